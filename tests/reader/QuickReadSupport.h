// A reader's program folder with a database copied from the template, and rows of customers, devices and
// their connection options for the quick-read list.
#pragma once

#include <gtest/gtest.h>

#include <QDir>

#include <memory>

#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "reader/Lis200QuickSave.h"
#include "reader/ReaderDatabases.h"
#include "reader/gui/FormReadOut.h"
#include "readout/ReadoutTypes.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

namespace quorvel::testing {

// The connection rows of the options frame as a read-out page's quick save reads them.
struct ConnectionRows : reader::TConnectionRowsSource {
  QStringList rows{"COM3", "9600", "8N1", "RTU", "1"};
  QString connectionRow(int row) const override { return rows.value(row - 1); }
  QString ipAddress() const override { return {}; }
  int ipPort() const override { return 0; }
  bool useWiFi() const override { return false; }
  void showStored(const reader::QuickReadDeviceData &) override { ++shown; }
  int shown = 0;
};

// The LIS-200 options of a device read interactively from its card: every archive ticked, the automatic
// range, into RDT files or (`rdt` false) AGR files.
inline readout::TLis200_Option interactiveLis200Option(qint64 number, const QString &type, bool rdt)
{
  readout::TLis200_Option o;
  o.FDevNum = number;
  o.FDevType = type;
  o.FDialog = QStringLiteral("1");  // interactive: the fast read-out presses the archive buttons
  o.FWriteArcTxt = rdt ? QStringLiteral("1") : QStringLiteral("0");
  o.FRORange = QStringLiteral("RO:5");
  o.FKeyCode = QStringLiteral("0");
  o.FMinDifTime = 1;
  o.FMaxDifTime = 30;
  for (QString *a : {&o.FARCHIV1, &o.FARCHIV2, &o.FARCHIV3, &o.FARCHIV4, &o.FARCHIV5, &o.FARCHIV7, &o.FARCHIV16})
    *a = QStringLiteral("1");
  return o;
}

struct QuickReadDb {
  QuickReadDb()
  {
    testsupport::writeBytes(app.ini(), "[Directories]\r\n");
    dbFile = app.dir.filePath(QStringLiteral("Quorvel.fdb"));
    testsupport::copyTemplateDatabase(dbFile);
    EXPECT_TRUE(common::OpenInterbaseDatabase(db, dbFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
  }
  ~QuickReadDb() { db.close(); }

  void exec(const QString &sql, const QVariantList &params = {})
  {
    common::ExecIBQueryInTransaction(db, sql, params.isEmpty() ? QVariant() : QVariant(params));
  }
  qint64 count(const QString &sql, const QVariantList &params = {})
  {
    return common::GetQueryAloneFieldValue(db, sql, params.isEmpty() ? QVariant() : QVariant(params), 0).toLongLong();
  }
  QVariant value(const QString &sql, const QVariantList &params = {})
  {
    return common::GetQueryAloneFieldValue(db, sql, params.isEmpty() ? QVariant() : QVariant(params), QVariant());
  }
  void customer(int custNum, const QString &name, const QString &address, const QString &kind = QStringLiteral("ek"))
  {
    exec(QStringLiteral("INSERT INTO Cust (CUSTNUM, PARENTCUST, NAME, ADRESS, KIND) VALUES (:p1, -1, :p2, :p3, :p4)"),
         {custNum, name, address, kind});
  }
  void device(qint64 number, const QString &type, int custNum, int flow = 1)
  {
    exec(QStringLiteral("INSERT INTO Devices (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM) VALUES (:p1, :p2, :p3, :p4)"),
         {number, flow, type, custNum});
  }
  void connectRow(qint64 number, const QString &protocol, int tipModbus = 1, const QString &useAddress = QString())
  {
    exec(QStringLiteral("INSERT INTO Connectopt (DEVNUM, PROTOCOL, COMPORT, SPEED, FORMAT, TIPMODBUS, USEADDRESS) "
                        "VALUES (:p1, :p2, 'COM3', 9600, '8N1', :p3, :p4)"),
         {number, protocol, tipModbus, useAddress});
  }
  QString rdsIni() const { return app.dir.filePath(QStringLiteral("QuorvelRDS.ini")); }
  // The copy opened as the reader's main database.
  void openAsMainDatabase(reader::TDM &dm) const
  {
    dm.IBDatabase1.setDatabaseName(dbFile);
    dm.IBDatabase1.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=masterkey"),
                              QStringLiteral("lc_ctype=UTF8")});
    dm.IBDatabase1.open();
  }
  // The main window over the copy, opened as its main database (the system clock when `clock` is null).
  std::unique_ptr<reader::TFormReadOut> openReaderWindow(reader::TDM &dm, reader::ReaderState &state,
                                                         readout::ReadoutContext &ctx, common::LoginState &login,
                                                         common::DbConnectPrompt &prompt,
                                                         comm::Clock *clock = nullptr) const
  {
    reader::TFormReadOut::Services s;
    s.dm = &dm;
    s.state = &state;
    s.ctx = &ctx;
    s.login = &login;
    s.prompt = &prompt;
    s.clock = clock;
    openAsMainDatabase(dm);
    return std::make_unique<reader::TFormReadOut>(s);
  }

  testsupport::TempAppFolder app;
  QString dbFile;
  common::FirebirdDatabase db;
};

// Widths of the caption tests: 8 pixels per character.
inline int charWidth(const QString &text)
{
  return int(text.size()) * 8;
}

}  // namespace quorvel::testing
