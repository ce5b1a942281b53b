/*
 * Rewrites the database rows that tie a device to a protocol and derives the panel caption that
 * goes with them. SetNewProtocol is the entry: it turns away an empty, unknown or already named
 * protocol before it touches the database, then updates Connectopt and follows one branch per
 * protocol, with Modbus split by device type. The helpers build the single statements; the commit
 * after the branches, or the rollback when anything throws, closes the work as a whole.
 */
#include "reader/ProtocolSwitch.h"

#include "common/DeviceHelpers.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"

namespace quorvel::reader {

namespace {

bool namesAfterFirst(const QString &text, const QString &word) { return text.mid(1).contains(word); }

// The test skips the first character and is case-sensitive, but once it passes, every occurrence
// of the word is replaced in any case.
QString replacedWord(const QString &caption, const QString &from, const QString &to)
{
  if (!namesAfterFirst(caption, from))
    return caption;
  return QString(caption).replace(from, to, Qt::CaseInsensitive);
}

// A row whose TYPE is NULL counts as missing; only the first row found is looked at.
bool hasTypedRow(common::FirebirdDatabase &db, const QString &table, qint64 devNum)
{
  const auto query = common::OpenIBQuery(&db, QStringLiteral("select * from ") + table +
                                                  QStringLiteral(" where DEVNUM = :p1"), QVariantList{devNum});
  return query && !query->eof() && !query->value(QStringLiteral("TYPE")).isNull();
}

void setProtocol(common::FirebirdDatabase &db, const QString &P, qint64 devNum)
{
  common::ExecIBQuery(db, QStringLiteral("UPDATE Connectopt SET PROTOCOL = :p10 WHERE Devnum = :p1"),
                      QVariantList{P, QString::number(devNum)});
}

// The values follow the order of the placeholders in the statement: P, W, T, N, then the device
// number. Clearing writes NULL to the four columns instead of the numbers from CalcCorrectChanNum.
void setChannels(common::FirebirdDatabase &db, qint64 devNum, bool clear)
{
  QVariantList values;
  for (QChar letter : {QLatin1Char('P'), QLatin1Char('W'), QLatin1Char('T'), QLatin1Char('N')})
    values << (clear ? QVariant() : QVariant(QString::number(common::CalcCorrectChanNum(devNum, letter))));
  values << devNum;
  common::ExecIBQuery(
      db, QStringLiteral("UPDATE Devices set PChNum = :p5,VChNum = :p6,TChNum = :p7,NChNum = :p8 WHERE DevNum = :p1"),
      values);
}

void insertDeviceRow(common::FirebirdDatabase &db, const QString &table, const QString &numberColumn, qint64 devNum,
                     const QString &type, const QVariant &custNum)
{
  // The second column is the flow or path number, which is 1 for each row added here.
  common::ExecIBQuery(db, QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (Devnum,") + numberColumn +
                              QStringLiteral(", Type, CustNum)VALUES (:p1,:p2,:p3,:p5)"),
                      QVariantList{devNum, 1, type, custNum});
}

}  // namespace

TProtocolSwitchResult SetNewProtocol(common::FirebirdDatabase &db, const QString &P, const QString &nameQS,
                                     const QString &panelCaption, qint64 devNum, const QString &typeDevice,
                                     const QString &protocolDev)
{
  TProtocolSwitchResult r{false, panelCaption, protocolDev};
  if (P.isEmpty() || nameQS.contains(P))
    return r;
  if (P != QLatin1String("Lis200") && P != QLatin1String("MMS") && P != QLatin1String("Modbus"))
    return r;
  try {
    const QVariant custNum = common::GetQueryAloneFieldValue(
        db, QStringLiteral("select CUSTNUM from Devices where DEVNUM = :p1"), QVariantList{devNum}, QVariant());
    setProtocol(db, P, devNum);
    if (P == QLatin1String("Lis200")) {
      setChannels(db, devNum, false);
      if (namesAfterFirst(r.caption, QStringLiteral("Modbus"))) {
        r.caption = replacedWord(r.caption, QStringLiteral("Modbus"), P);
        r.protocolDev = P;
      }
    } else if (P == QLatin1String("MMS")) {
      if (!hasTypedRow(db, QStringLiteral("MMS_Devices"), devNum))
        insertDeviceRow(db, QStringLiteral("MMS_Devices"), QStringLiteral("pathNUM"), devNum, typeDevice, custNum);
      r.caption = replacedWord(r.caption, QStringLiteral("Modbus"), P);
    } else if (nameQS.contains(QLatin1String("QSonic")) || nameQS.contains(QLatin1String("FC1"))) {
      if (!hasTypedRow(db, QStringLiteral("MB_Devices"), devNum))
        insertDeviceRow(db, QStringLiteral("MB_Devices"), QStringLiteral("FLOWNUM"), devNum, typeDevice, custNum);
      setChannels(db, devNum, true);
      r.caption = replacedWord(r.caption, QStringLiteral("MMS"), P);
    } else {
      // Sets transfer type and bus address in addition to the protocol that setProtocol has
      // already written.
      common::ExecIBQuery(
          db, QStringLiteral("UPDATE Connectopt SET PROTOCOL = :p10,TIPMODBUS = :p11,BUSADRESS = :p12 WHERE Devnum = :p1"),
          QVariantList{P, 1, 1, QString::number(devNum)});
      // The numbers are cleared only along with a new row, so a device that already has its Modbus
      // row keeps them.
      if (!hasTypedRow(db, QStringLiteral("MB_Devices"), devNum)) {
        insertDeviceRow(db, QStringLiteral("MB_Devices"), QStringLiteral("FLOWNUM"), devNum, typeDevice, custNum);
        setChannels(db, devNum, true);
      }
      r.caption = replacedWord(r.caption, QStringLiteral("Lis200"), P);
    }
    common::Commit_Transaction(db);
  } catch (...) {
    db.rollback();
    throw;
  }
  // Reached only after the commit, so a caller that sees true can rely on the stored rows.
  r.switched = true;
  return r;
}

}  // namespace quorvel::reader
