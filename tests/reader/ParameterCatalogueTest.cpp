/*
 * Pins the parameter catalogues, the lists of "name(address)" strings offered for a set, together
 * with the two string helpers that go with them. A selection of device kind, protocols, type and
 * model goes into one of two builders, and a table of cases checks the length of the result and
 * one entry at a known position. The helpers take the address out of an entry and derive the
 * protocol key of a new set. No window or database is involved, so the cases depend on nothing but
 * their arguments.
 */
#include <gtest/gtest.h>

#include "reader/ParameterCatalogue.h"

using namespace quorvel::reader;

namespace {

// One row of the table: `edit` picks the builder, `count` is the exact length expected, and `what`
// names the row in a failure.
struct CatalogueCase {
  const char *what;
  CatalogueSelection sel;
  bool edit;
  int count;
  int at;                 // index of `entry` in the list, -1: not checked
  const char *entry;
};

// The argument order differs from the field order: `nabor` comes last here but goes third into the
// selection, between the protocol and the type. sel(true, "", "", "FC1", "MMS") thus leaves
// protocol and type empty and gives the model FC1 with the set protocol MMS.
CatalogueSelection sel(bool qs, const char *protocol, const char *type, const char *model = "",
                       const char *nabor = "")
{
  return {qs, QString::fromUtf8(protocol), QString::fromUtf8(nabor), QString::fromUtf8(type), QString::fromUtf8(model)};
}

}  // namespace

TEST(ParameterCatalogue, TablesByProtocolAndModel)
{
  // Some rows pin precedence. Type QSonic with model FC1 joins both tables, 117 + 15 = 132, so
  // index 117 is the first FC1 entry. Model EK290 turns the 28 entries of EK270 into 41, but not
  // when editing, and type EK220 keeps its 16 in spite of it.
  const CatalogueCase cases[] = {
      {"QSonic over MMS", sel(true, "MMS", "QSonic"), false, 117, 0, "серийный номер(0)"},
      {"QSonic over MMS, after 3", sel(true, "MMS", "QSonic"), false, 117, 4, "Число допустимых образцов пути1(5)"},
      {"QSonic over MMS, last", sel(true, "MMS", "QSonic"), false, 117, 116, "Статус(117)"},
      {"QSonic over MMS, transducer", sel(true, "MMS", "QSonic"), false, 117, 13,
       "Требуется усиление для полученных импульсов для правильного измерения. Преобразователь 1B(14)"},
      {"FC1 over MMS", sel(true, "MMS", "FC1"), false, 15, 0, "Абсолютное давление(12)"},
      {"FC1 over MMS, two blanks", sel(true, "MMS", "FC1"), false, 15, 12, "Общий  объем стандартный поток 1(24)"},
      {"FC1 over MMS by the set protocol", sel(true, "", "", "FC1", "MMS"), false, 15, 14,
       "Общий объем стандартный поток 2(26)"},
      {"QSonic over Modbus", sel(true, "Modbus", "QSonic"), false, 22, 0, "Идентификационный код расходомера(0)"},
      {"QSonic over Modbus, after a gap", sel(true, "Modbus", "QSonic"), false, 22, 5,
       "Эксплуатационный статус расходомера(45)"},
      {"FC1 over Modbus", sel(true, "Modbus", "FC1"), false, 27, 0, "Vp(1000)"},
      {"FC1 over Modbus, last", sel(true, "Modbus", "FC1"), false, 27, 26, "pc(1062)"},
      {"EK over Modbus", sel(false, "Modbus", "EK280"), false, 28, 22, "Рабочий объём (801)"},
      {"EK over Modbus, edited", sel(false, "Modbus", "EK280"), true, 28, 22, "Общий Рабочий объём (801)"},
      {"EK over Modbus, edited 805", sel(false, "Modbus", "EK280"), true, 28, 23, "Общий Стандартный объём (805)"},
      {"LIS-200 220", sel(false, "Lis200", "TC220"), false, 16, 2, "Стандартное Давление (7:312)"},
      {"LIS-200 by TC2 model", sel(false, "", "", "TC220", "Lis200"), false, 16, 15, "Начало газового дня (2:141)"},
      {"LIS-200 ОРН-TK12", sel(false, "Lis200", "ОРН-TK12"), false, 16, -1, ""},
      {"LIS-200 270", sel(false, "Lis200", "EK270"), false, 28, 5, "Измеренное давление (6:211_1)"},
      {"LIS-200 280", sel(false, "Lis200", "EK280"), false, 28, 27, "Начало газового дня (2:141)"},
      {"LIS-200 260", sel(false, "Lis200", "EK260"), false, 28, 5, "Измеренное давление (6:210)"},
      {"LIS-200 290", sel(false, "Lis200", "EK290"), false, 41, 2, "Стандартное Давление поток_1 (7:312_1)"},
      {"LIS-200 290, flow 2", sel(false, "Lis200", "EK290"), false, 41, 3, "Стандартное Давление поток_2 (27:312_1)"},
      {"LIS-200 290, last", sel(false, "Lis200", "EK290"), false, 41, 40, "Начало газового дня (2:141)"},
      {"LIS-200 290 by the model", sel(false, "Lis200", "EK270", "EK290"), false, 41, -1, ""},
      {"LIS-200 290 model not used when editing", sel(false, "Lis200", "EK270", "EK290"), true, 28, -1, ""},
      {"220 wins over 290", sel(false, "Lis200", "EK220", "EK290"), false, 16, -1, ""},
      {"QSonic first, then FC1", sel(true, "MMS", "QSonic", "FC1"), false, 132, 117, "Абсолютное давление(12)"},
      {"QSonic with LIS-200", sel(true, "Lis200", "QSonic"), false, 0, -1, ""},
      {"corrector over MMS", sel(false, "MMS", "EK280"), false, 0, -1, ""},
      {"editing ignores the set protocol", sel(false, "", "EK280", "", "Modbus"), true, 0, -1, ""},
  };
  for (const CatalogueCase &c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList list = c.edit ? BuildEditCatalogue(c.sel) : BuildParameterCatalogue(c.sel);
    EXPECT_EQ(list.size(), c.count);
    // A list that came out too short fails on its count above and is not read past its end here.
    if (c.at >= 0 && c.at < list.size())
      EXPECT_EQ(list.at(c.at), QString::fromUtf8(c.entry));
    for (const QString &e : list)
      EXPECT_LE(e.size(), 100) << e.toStdString();
    // Address 4 is left out of the QSonic table: index 4 holds (5), index 13 holds (14) and index
    // 116 holds (117), so 0 to 117 makes 117 entries, not 118.
    if (c.sel.ProtocolDev == QLatin1String("MMS"))
      for (const QString &e : list)
        EXPECT_NE(CatalogueAddress(e), "4") << "no entry for index 4";
  }
  // A second build must equal the first, so nothing may pile up between calls.
  EXPECT_EQ(BuildParameterCatalogue(sel(true, "MMS", "QSonic")), BuildParameterCatalogue(sel(true, "MMS", "QSonic")));
}

TEST(ParameterCatalogue, AddressOfEntry)
{
  // The address is the text inside the brackets, with or without a blank before them; an entry
  // without brackets gives an empty string.
  EXPECT_EQ(CatalogueAddress("Серийный номер (1:180)"), "1:180");
  EXPECT_EQ(CatalogueAddress("Коэф. сжимаемости раб. Zm поток 1(15)"), "15");
  EXPECT_EQ(CatalogueAddress("без адреса"), "");
}

TEST(ParameterCatalogue, ProtocolKeyOfNewSet)
{
  // The Lis200 rows pass an empty caption, so their keys have to come from the type: TC220 and
  // ОРН-TK12 share one key, EK290 has its own and EK280 gets the plain protocol name.
  struct Case {
    const char *protocol, *type;
    bool qs;
    const char *caption, *key;
  } cases[] = {
      {"Modbus", "QSonic", true, "Доступные параметры Modbus Qsonic", "ModbusQS"},
      {"Modbus", "FC1", true, "Доступные параметры Modbus FC1", "ModbusFC"},
      {"Modbus", "EK280", false, "Доступные параметры Modbus ЭК270, ЕК260, ЕК270, ЕК280", "ModbusEK"},
      {"Lis200", "TC220", false, "", "Lis200220"},
      {"Lis200", "ОРН-TK12", false, "", "Lis200220"},
      {"Lis200", "EK290", false, "", "Lis200EK290"},
      {"Lis200", "EK280", false, "", "Lis200"},
      {"MMS", "QSonic", true, "Доступные параметры MMS", "MMS"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(NewSetProtocolKey(QString::fromUtf8(c.protocol), QString::fromUtf8(c.type), c.qs,
                                QString::fromUtf8(c.caption)),
              QString::fromUtf8(c.key))
        << c.protocol << " " << c.type;
}
