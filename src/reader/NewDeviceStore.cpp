/*
 * Writes a new device with its customer, operator and connection rows in one transaction, so that
 * either the whole set is stored or none of it. StoreNewDevice clears old connection rows, lets
 * storeCustomer settle the customer number the later rows need, then adds the device row and the
 * rows of its family. The value lists follow the order in which the placeholders appear in the SQL
 * text, not the numbers in their names, so a statement and its list must be changed together.
 */
#include "reader/NewDeviceStore.h"

#include <QDateTime>

#include "common/DateWindows.h"
#include "common/FirebirdUtils.h"
#include "readout/ReaderSettings.h"

namespace quorvel::reader {

namespace {

const QString kDevicesInsert = QStringLiteral(
    "INSERT INTO Devices (Devnum, FLOWNUM, Type, PChNum, VChNum, TChNum, NChNum, CustNum, Adres, Phone, Contact, "
    "INIFile, DayBoundPr, UNITP, UNITT, UNITV, UNITN, MeterType, MeterNum, ComplType, ComplNum, ContractNum, "
    "Telemetry) VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9, :p10, :p11, :p12, :p13, :p14, :p15, :p16, "
    ":p17, :p18, :p19, :p20, :p21, :p22, :p23)");

bool hasUnits(const QString &type) { return type.contains(QLatin1String("FC1")) || type.contains(QLatin1String("QS")); }

void insertDevicesRow(common::FirebirdDatabase &db, const TNewDeviceRows &r, int flow, int custNum)
{
  const bool units = hasUnits(r.type);
  // A LIS-200 device uses its own number for the four channel columns. Other families get 0 here,
  // which clearChannels turns into null for MMS and Modbus.
  const QVariant channel = r.family == QLatin1String("Lis200") ? QVariant(r.number) : QVariant(0);
  // 10 * 3600 is 36000 seconds, so the value lies ten hours after the empty date.
  const QDateTime dayBound = common::GetEmptyDate().addSecs(10 * 3600);
  const QVariant none(QMetaType::fromType<QString>());
  common::ExecIBQuery(db, kDevicesInsert,
                      QVariantList{r.number, flow, r.type, channel, channel, channel, channel, custNum,
                                   r.organisation, QString(), r.contact, QString(), dayBound,
                                   units ? QVariant(QStringLiteral("бар")) : none,
                                   units ? QVariant(QStringLiteral("°C")) : none,
                                   units ? QVariant(QStringLiteral("м3")) : none,
                                   units ? QVariant(QStringLiteral("м3")) : none, QString(), QString(), QString(),
                                   QString(), QString(), QString()});
}

void clearChannels(common::FirebirdDatabase &db, qint64 number)
{
  // A typed null, so that the columns are emptied rather than set to 0. The Devices row must
  // already exist, because this is an update.
  const QVariant null(QMetaType::fromType<qint64>());
  common::ExecIBQuery(db,
                      QStringLiteral("UPDATE Devices set PChNum = :p5, VChNum = :p6, TChNum = :p7, NChNum = :p8 "
                                     "WHERE DevNum = :p1"),
                      QVariantList{null, null, null, null, number});
}

QVariantList operatorValues(int id, const TNewDeviceRows &r)
{
  // The order matches the column list of the USEROPTION inserts, with the ID first; FIRSTNAME and
  // NIKNAME stay empty.
  return {id, r.operatorName, QString(), QString(), r.levelAccess, r.accessRights, r.password};
}

int storeCustomer(common::FirebirdDatabase &db, const TNewDeviceRows &r)
{
  switch (r.customer) {
  case TNewCustomer::None:
    // The device joins number 1, one of the service folders, and no customer row is written.
    return 1;
  case TNewCustomer::New: {
    // The generator's next number that is no service folder (1 to 3) and not taken by a row numbered by hand.
    int custNum = 0;
    // If the generator yields 3 and then a 4 already taken by hand, the loop goes on to 5.
    // Firebird generators stand outside transactions, so numbers drawn here are not given back by
    // a rollback and gaps are normal.
    do {
      custNum = common::GetQueryAloneFieldValue(
                    db, QStringLiteral("select gen_id(GEN_CUST_CUSTNUM, 1) from rdb$database"), {}, 0)
                    .toInt();
    } while (custNum <= 3 || common::GetQueryAloneFieldValue(
                                 db, QStringLiteral("select count(*) from Cust where CustNum = :p1"), custNum, 0)
                                     .toInt() > 0);
    // Kind "ek" is what NextWizardCustNum looks for. The operator's name goes into Person as well
    // as into SECONDNAME below, whose ID equals the customer number.
    common::ExecIBQuery(db,
                        QStringLiteral("INSERT INTO Cust (CustNum, Name, Adress, Phone, Person, Duty, Kind, "
                                       "CONTRACTNUM) VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8)"),
                        QVariantList{custNum, r.custName, r.custAddress, QString(), r.operatorName, QString(),
                                     QStringLiteral("ek"), QString()});
    common::ExecIBQuery(db,
                        QStringLiteral("INSERT INTO USEROPTION (ID, SECONDNAME, FIRSTNAME, NIKNAME, LEVELACCESS, "
                                       "ACCESSRIGHTS, PASSWORD) VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7)"),
                        operatorValues(custNum, r));
    return custNum;
  }
  case TNewCustomer::Stored: {
    const int rows = common::GetQueryAloneFieldValue(
                         db, QStringLiteral("select count(*) from USERoption where ID = :p1"), r.custNum, 0)
                         .toInt();
    if (rows == 1) {
      // Person and SECONDNAME hold the same operator name, so both are updated together.
      common::ExecIBQuery(db, QStringLiteral("UPDATE CUST set Person = :p6 WHERE CustNum = :p1"),
                          QVariantList{r.operatorName, r.custNum});
      QVariantList values = operatorValues(r.custNum, r);
      // The UPDATE has its ID placeholder at the end, so the ID moves from the front of the list
      // to the back.
      values.append(values.takeFirst());
      common::ExecIBQuery(db,
                          QStringLiteral("UPDATE Useroption set SECONDNAME = :p2, FIRSTNAME = :p3, NIKNAME = :p4, "
                                         "LEVELACCESS = :p5, ACCESSRIGHTS = :p6, PASSWORD = :p7 WHERE ID = :p1"),
                          values);
    } else {
      common::ExecIBQuery(db,
                          QStringLiteral("INSERT INTO USEROPTION (ID, SECONDNAME, FIRSTNAME, NIKNAME, LEVELACCESS, "
                                         "ACCESSRIGHTS, PASSWORD) VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7)"),
                          operatorValues(r.custNum, r));
    }
    return r.custNum;
  }
  }
  return 1;
}

}  // namespace

int NewDeviceFlowNum(const QString &type)
{
  // Exact comparisons, letter case included; any other type gets flow 1.
  if (type == QLatin1String("QsonicMax"))
    return 8;
  if (type == QLatin1String("QsonicPlus"))
    return 6;
  return 1;
}

bool DeviceNumberStored(common::FirebirdDatabase &db, qint64 number)
{
  // StoreNewDevice does not ask this itself, so checking for a duplicate number is left to its
  // caller.
  return common::GetQueryAloneFieldValue(db, QStringLiteral("select count(*) from Devices where DevNum = :p1"), number,
                                         0)
             .toInt() > 0;
}

int StoreNewDevice(common::FirebirdDatabase &db, const TNewDeviceRows &r)
{
  // Earlier work is committed first, so that a rollback below undoes nothing but this device.
  common::Commit_Transaction(db);
  db.startTransaction();
  try {
    // Connection and option rows left under the same number must go before the inserts;
    // ReadStoredConnection takes the first row it finds and could otherwise return the old link.
    common::ExecIBQuery(db, QStringLiteral("DELETE FROM connectopt WHERE DevNum = :p1"), r.number);
    common::ExecIBQuery(db, QStringLiteral("DELETE FROM lis200_option WHERE DevNum = :p1"), r.number);
    const int custNum = storeCustomer(db, r);
    const int flow = NewDeviceFlowNum(r.type);
    insertDevicesRow(db, r, flow, custNum);
    const bool mms = r.family == QLatin1String("MMS");
    // The placeholder names jump from :p12 to :p14, yet the 13 columns match the 13 values. An
    // empty port is stored as null and an empty bus address as 1.
    common::ExecIBQuery(
        db,
        QStringLiteral("INSERT INTO Connectopt (Devnum, Type, CustNum, ComPort, Speed, Format, IPadress, IPport, "
                       "PhysInterface, Protocol, Tipmodbus, Busadress, USEADDRESS) VALUES (:p1, :p2, :p3, :p4, :p5, "
                       ":p6, :p7, :p8, :p9, :p10, :p11, :p12, :p14)"),
        QVariantList{r.number, r.type, custNum, r.comPort, r.speed.toLongLong(), r.format, r.ipAddress,
                     r.ipPort.toString().isEmpty() ? QVariant(QMetaType::fromType<int>()) : QVariant(r.ipPort.toInt()),
                     QString(), mms ? QStringLiteral("MMS") : r.family, r.tipModbus,
                     r.busAddress.toString().isEmpty() ? QVariant(1) : QVariant(r.busAddress.toInt()),
                     r.wifi ? QStringLiteral("Да") : QStringLiteral("Нет")});
    if (mms) {
      common::ExecIBQuery(db,
                          QStringLiteral("INSERT INTO MMS_Devices (Devnum, PathNUM, Type, CustNum) VALUES (:p1, :p2, "
                                         ":p3, :p5)"),
                          QVariantList{r.number, flow, r.type, custNum});
      // Has to follow insertDevicesRow, which has just written 0 into these columns.
      clearChannels(db, r.number);
    } else if (r.family == QLatin1String("Modbus")) {
      common::ExecIBQuery(db,
                          QStringLiteral("INSERT INTO MB_Devices (Devnum, FLOWNUM, Type, CustNum) VALUES (:p1, :p2, "
                                         ":p3, :p4)"),
                          QVariantList{r.number, flow, r.type, custNum});
      clearChannels(db, r.number);
    } else if (r.type.contains(QLatin1String("290"))) {
      // Such a type outside MMS and Modbus gets a second Devices row for flow 2; the first was
      // stored with flow 1, as NewDeviceFlowNum gives for it.
      insertDevicesRow(db, r, 2, custNum);
    }
    if (r.options)
      readout::PutLis200Option(db.sqlDatabase(), *r.options);
    db.commit();
    return custNum;
  } catch (...) {
    // The failure may already have ended the transaction, so it is rolled back only while active.
    // The exception then goes on to the caller, and a customer number is returned only after a
    // commit.
    if (db.transactionActive())
      db.rollback();
    throw;
  }
}

}  // namespace quorvel::reader
