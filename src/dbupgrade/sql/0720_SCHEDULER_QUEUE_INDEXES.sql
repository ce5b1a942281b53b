/* The scheduler's device queues read the latest stored hour of every device on each call: a descending
   index on (DEVNUM, DEVDATE) lets that read walk one index entry per device. The fresh queue looks the
   channels of a device up by device and port. Each is made only when missing. */
SET TERM ^ ;

EXECUTE BLOCK
AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES X WHERE X.RDB$INDEX_NAME = 'INT260_IDX6')) THEN
    EXECUTE STATEMENT 'CREATE DESCENDING INDEX INT260_IDX6 ON INT260 (DEVNUM, DEVDATE)';
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES X WHERE X.RDB$INDEX_NAME = 'X_CHANNEL_IDX1')) THEN
    EXECUTE STATEMENT 'CREATE INDEX X_CHANNEL_IDX1 ON X_CHANNEL (DEVNUM, COMPORT)';
END^

SET TERM ; ^

COMMIT WORK;
