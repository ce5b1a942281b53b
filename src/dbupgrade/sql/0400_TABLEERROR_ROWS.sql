/* Status and event codes shipped with the schema: the codes whose texts are known here (texts of
   the TC210 rows; 0x0101, 0x8004 and 0x8104 with the texts of the event catalogue, EK290). The
   complete catalogue is loaded from its "|" file by the catalogue loader; rows are matched by code,
   so this script may run again. "0x220С" is spelt with a Cyrillic С. */
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x0001', 1, 'Энергия в пределах границ предупреждения', 'TC210', 1, 'Энергия')
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x0101', 257, 'Тревога энкодера на входе 1 устранилась поток 1 ', 'EK290', 1, 'Входы')
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x0706', 1798, 'Температура окружающей среды в пределах границ предупреждения', 'TC210', 1, NULL)
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x0D01', 3329, 'Закрыт калибровочный замок', 'TC210', 1, 'Замки')
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x0F01', 3841, 'Доступ во временное окно 1 завершён', 'TC210', 1, 'Интерфейс')
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x220С', 8716, 'Предупреждение на входе давления 4', 'TC210', 1, NULL)
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x2D01', 11521, 'Открыт калибровочный замок', 'TC210', 1, 'Замки')
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x3002', 12290, 'Перезапуск без восстановления данных. Обратитесь в сервисный центр', 'TC210', 1, 'Статус')
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x3F02', 16130, 'Летнее время', 'TC210', 1, 'Сервис')
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x8004', 32772, 'Поправка часов назад', 'EK290', 1, 'Сервис')
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x8103', 33027, 'Новые газовые сутки архива', 'TC210', 1, 'Архив')
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x8104', 33028, 'Новый интервал архива', 'EK290', 1, 'Архив')
  MATCHING (SOB);
UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION)
  VALUES ('0x8503', 34051, 'Интервальный архив заморожен', 'TC210', 1, 'Архив')
  MATCHING (SOB);

COMMIT WORK;
