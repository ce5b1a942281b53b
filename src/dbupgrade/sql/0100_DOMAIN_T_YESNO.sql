/* Yes/No flag of the topology tables: null, 'N' or 'Y'. */
CREATE DOMAIN T_YESNO AS CHAR(1) DEFAULT 'N' CHECK (VALUE IS NULL OR VALUE IN ('N', 'Y'));
COMMIT WORK;
