/* The scheduler's device queues read the latest stored hour of every device on each call: a descending
   index on (DEVNUM, DEVDATE) lets that read walk one index entry per device. Made only when missing. */
SET TERM ^ ;

EXECUTE BLOCK
AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES X WHERE X.RDB$INDEX_NAME = 'INT260_IDX6')) THEN
    EXECUTE STATEMENT 'CREATE DESCENDING INDEX INT260_IDX6 ON INT260 (DEVNUM, DEVDATE)';
END^

SET TERM ; ^

COMMIT WORK;
