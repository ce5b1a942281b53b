/* The ID of a parameter row comes from its generator, as the upgrade gives older databases
   (PARAMARC_ID_GEN, BI_PARAMARC_ID): the readers insert parameter rows without an ID. */
CREATE GENERATOR PARAMARC_ID_GEN;

SET TERM ^ ;

CREATE TRIGGER BI_PARAMARC_ID FOR PARAMARC
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ID IS NULL) THEN
    NEW.ID = GEN_ID(PARAMARC_ID_GEN, 1);
END^

SET TERM ; ^

COMMIT WORK;
