// Helpers of the Modbus line fault tests: the job's log lines, a watchdog that ends a job that does not end
// by itself, a fast clock once the device falls silent, the stock device families on a storing rig, the
// stored row by column and an archive of 24 records.
#pragma once

#include "readout/ModbusStoringSupport.h"
#include "readout/ReaderLog.h"

#include <QFile>
#include <QMap>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quorvel::testing {

// A line of the list holds the text.
inline bool logged(const QStringList &entries, const QString &text)
{
  for (const QString &e : entries)
    if (e.contains(text))
      return true;
  return false;
}

// The job's log file (UTF-16LE).
inline QString jobLog(const readout::ReadoutContext &ctx)
{
  QFile file(ctx.gst_LogFile);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QByteArray bytes = file.readAll();
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

// A line the job showed on the Modbus page and wrote to its log file.
inline void expectModbusLine(const ModbusRig &rig, const QString &text)
{
  EXPECT_TRUE(logged(rig.modbusLog.entries, text)) << text.toStdString() << '\n'
                                                   << rig.modbusLog.entries.join(u'\n').toStdString();
  EXPECT_TRUE(jobLog(rig.ctx).contains(text)) << text.toStdString();
}

// A job that does not end by itself is ended after `ms` of real time, so a fault fails instead of hanging.
struct Watchdog {
  Watchdog(readout::ReadoutContext &ctx, int ms)
  {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&ctx, this] {
      fired = true;
      ctx.gbo_UsrCancel = true;
    });
    timer.start(ms);
  }
  QTimer timer;
  bool fired = false;
};

// Once the spoiler has spoiled its first request the device is silent from then on, and the clock runs
// fast: the time-outs the job waits for run out at once.
struct FastSilence {
  explicit FastSilence(ModbusRig &rig)
  {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&rig, this] {
      if (!quiet && rig.spoiler->spoiled() > 0)
        quiet.emplace(rig.clock);
    });
    timer.start();
  }
  QTimer timer;
  std::optional<TestClock::Silence> quiet;
};

inline sim::ModbusContent ekWithFloats()
{
  // Logical register N lives at N - 1; the floats 301, 303, 305 ... hold 1.5, 2.5, 3.5 ...
  sim::ModbusContent content = sim::ModbusContent::ek();
  for (int r = 301; r <= 339; r += 2)
    content.setValue(r - 1, QStringLiteral("f32:%1").arg(0.5 + (r - 299) / 2));
  content.setValue(819, QStringLiteral("hex:0600"));
  return content;
}

// A device of the family "EK", "QSonic" or "FC1" selected on the Modbus page.
struct FamilyRig : StoringRig {
  explicit FamilyRig(const QString &family, double clockFactor = kModbusClock,
                     sim::ModbusFraming framing = sim::ModbusFraming::Rtu)
      : StoringRig(family == QLatin1String("EK")       ? ekWithFloats()
                   : family == QLatin1String("QSonic") ? sim::ModbusContent::qsonic()
                                                       : sim::ModbusContent::fc1(),
                   framing, clockFactor)
  {
    if (family != QLatin1String("EK")) {
      ctx.boolQS = true;
      ctx.nameQS = ctx.TypeDevice = family;
    }
  }
};

// The columns of the table's first row as text ("NULL" for a Null), but the times of the reading.
inline QMap<QString, QString> storedRow(StoringRig &rig, const QString &table)
{
  QMap<QString, QString> row;
  QSqlQuery q(rig.db.sqlDatabase());
  if (!q.exec(QStringLiteral("SELECT * FROM ") + table) || !q.next())
    return row;
  const QSqlRecord record = q.record();
  for (int i = 0; i < record.count(); ++i)
    if (record.fieldName(i) != QLatin1String("DATETIME") && record.field(i).metaType().id() != QMetaType::QDateTime)
      row.insert(record.fieldName(i), q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString().trimmed());
  return row;
}

// An archive of 24 records on a rig whose clock runs twice as fast as real time (600 ms answer time-out).
struct ArchiveRig : StoringRig {
  ArchiveRig() : StoringRig(archive24(), sim::ModbusFraming::Rtu, 2)
  {
    ctx.ModbusTip = 3;
    ctx.CheckBox1 = true;
    ctx.gre_Settings.min_ModbusAnswerTO = 600;
  }
  static sim::ModbusContent archive24()
  {
    sim::ModbusContent content = sim::ModbusContent::ek();
    content.archiveRecords.clear();
    content.generateArchive(24);
    return content;
  }
  // A new read of the archive, as the page's connect starts it.
  int readAgain()
  {
    ctx.modbusPoll().ResetOnConnect(true);
    ctx.numcol = 1;
    ctx.gbo_UsrCancel = false;
    return run();
  }
  int stored() { return count("SELECT COUNT(DISTINCT RECORDNUMBER) FROM MB_EK_ARCHIVE"); }
};

}  // namespace quorvel::testing
