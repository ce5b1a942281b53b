// The standard steps of a job that belong to other units: locks, clock, device check, range, RDT head,
// parameter archive.
#include "readout/ReadoutEntryJob.h"

#include "comm/IecDriver.h"
#include "comm/Modem.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutErrors.h"
#include "readout/ReadoutFiles.h"
#include "readout/ReadoutHelpers.h"
#include "readout/ValueOrders.h"

#include <QRegularExpression>

namespace quorvel::readout {

using namespace quorvel::comm;

namespace {

int lockOfAccess(TAccess access)
{
  switch (access) {
  case acApproval: return loApproval;
  case acManufacturer: return loManufacturer;
  case acDistributor: return loDistributor;
  case acCustomer: return loCustomer;
  default: return loNone;
  }
}

QString lockName(const ReadoutContext &ctx, int lock)
{
  const bool fresh = ctx.TypeDevice.isEmpty() || ctx.TypeDevice.contains(QStringLiteral("ОРН-TK"))
                     || ctx.TypeDevice.contains(QStringLiteral("ОРН-ЭK"));
  return fresh ? TCommClass::GetLockNameNew(lock) : TCommClass::GetLockName(lock);
}

// Reads an address until the answer passes, at most 16 times.
QString readUntil(TReadoutJob &job, const QString &address, TStripMode mode, const std::function<bool(const QString &)> &ok)
{
  QString answer;
  for (int i = 0; i < 16; ++i) {
    answer = ReadValue(job.ctx, job.cc(), address, mode);
    if (ok(answer))
      break;
  }
  return answer;
}

// Numbers of a bracketed list "(1)(2)(3)".
QList<int> listNumbers(const QString &list)
{
  QList<int> out;
  static const QRegularExpression item(QStringLiteral("\\((\\d+)\\)"));
  for (auto it = item.globalMatch(list); it.hasNext();)
    out << it.next().captured(1).toInt();
  return out;
}

// The line of an answer as the driver received it: start character, answer, end character, check.
QByteArray answerLine(const ReadoutContext &ctx, const QString &answer)
{
  return bytesOfText(ctx.gstr_BegChar + answer + ctx.gstr_EndChar + ctx.gstr_ch_BCC);
}

}  // namespace

void TReadoutSteps::CheckLocks(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  const int lock = lockOfAccess(job.dev.men_Access);
  job.lockOfAccess = lock;
  if (lock == loNone)
    return;
  job.log(QStringLiteral("Попытка открыть %1").arg(lockName(ctx, lock)));
  bool ok = false;
  const int code = job.dev.mst_LockVal.trimmed().toInt(&ok);
  if (!ok)
    throw EReadOutErr(QStringLiteral("Код замка не является числом"));
  job.cc().OpenLock(lock, code);
  const auto state = [&] { return ReadValue(ctx, job.cc(), QStringLiteral("%1:170.0(1)").arg(lock), smAll); };
  QString answer = state();
  for (int i = 1; i < 16 && answer != QLatin1String("0") && answer != QLatin1String("1") && lock > loManufacturer; ++i)
    answer = state();
  if (answer != QLatin1String("1"))
    throw ECouldNotOpenLock(QStringLiteral("Невозможно открыть %1").arg(lockName(ctx, lock)));
  if (lock != loManufacturer)
    job.log(QStringLiteral("Состояние замков: %1 открыт").arg(lockName(ctx, lock)));
}

void TReadoutSteps::CloseLockQuestion(TReadoutJob &job)
{
  const QString name = lockName(job.ctx, loDistributor);
  if (job.ctx.ask(QStringLiteral("Закрыть \"%1\"?").arg(name), UserPrompt::mtInformation,
                  UserPrompt::mbYes | UserPrompt::mbNo, UserPrompt::mrNo) == UserPrompt::mrYes) {
    QString text = QStringLiteral("3:170.0(0)");
    qint64 p1 = 'W', p2 = 1;
    job.cc().ProtDriver(fnSend, text, p1, p2);
  }
}

void TReadoutSteps::CheckDateTimeBeforeRead(TReadoutJob &) {}

void TReadoutSteps::CheckDateTime(TReadoutJob &) {}

void TReadoutSteps::CheckDevice(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  job.log(QStringLiteral("Запрос типа прибора"));
  QString type = readUntil(job, QStringLiteral("1:181.0(1)"), smAll, [](const QString &a) {
    return a.contains(QLatin1String("EK")) || a.contains(QLatin1String("TC")) || a.contains(QLatin1String("TK"));
  });
  if (job.link.iec && job.link.iec->gst_DevType == QStringLiteral("ЭK270"))
    type = QStringLiteral("ЭK270");
  job.deviceType = type;
  ctx.gDeviceRecord.mst_DeviceType = type;
  job.log(QStringLiteral("Тип прибора %1").arg(type));
  try {
    if (ctx.gcl_Archiv)
      ctx.gcl_Archiv->SetDeviceType(type);
  } catch (const std::exception &) {
    throw EDeviceNotDefined(QStringLiteral("Тип прибора %1 не имеет определения").arg(type));
  }

  job.log(QStringLiteral("Запрос номера прибора"));
  const QString number = readUntil(job, QStringLiteral("1:180.0(1)"), smAll, [](const QString &a) {
    return a.size() >= 6 && !a.contains(QLatin1Char('.')) && !a.contains(QLatin1Char(','))
           && !a.contains(QLatin1Char(':')) && a != QLatin1String("0") && a != QLatin1String("1");
  });
  job.deviceNumber = number;
  ctx.gst_DeviceNo = number;
  job.log(QStringLiteral("Номер прибора %1").arg(number));
  bool ok = false;
  const qint64 n = number.toLongLong(&ok);
  if (!ok)
    throw EReadOutErr(QStringLiteral("'%1' не является номером прибора").arg(number));
  if (ctx.NumberDevice != 0 && n != ctx.NumberDevice && !ctx.gre_Settings.mbo_UseDevAddr) {
    ctx.ask(QStringLiteral("Номер прибора неверен! Проверьте выбранный и подключенный прибор!"), UserPrompt::mtWarning,
            UserPrompt::mbOK, UserPrompt::mrOk);
    ctx.actions->btnDisconnectClick();
    ctx.gbo_UsrCancel = true;
    return;
  }
  if (job.dev.min_cArchivs >= 0 || ctx.paramMOdbusChaked)
    return;

  job.log(QStringLiteral("Определение количества архивов в приборе"));
  const QString list = GetActualStrListArc(
      type, readUntil(job, QStringLiteral("2:030.0(1)"), smOrder, [](const QString &a) { return a.size() > 14; }));
  job.log(QStringLiteral("Найденные архивы %1").arg(list));
  int count = 0;
  for (const int a : listNumbers(list)) {
    if (a < 1 || a > kMaxArchivs || !GetActualStrNumArc(type, QString::number(a)))
      continue;
    try {
      TArchivData &ad = job.dev.archiv(a);
      if (ctx.gcl_Archiv)
        ctx.gcl_Archiv->SetArchivNo(quint16(a));
      const QString answer = readUntil(job, QStringLiteral("%1:A32.0(1)").arg(a), smAll,
                                       [](const QString &t) { return t.size() <= 4 && t != QLatin1String("1"); });
      int archType = answer.toInt(&ok);
      if (!ok || archType < 1)
        archType = ctx.gcl_Archiv ? ctx.gcl_Archiv->ArchivTypeNo() : 0;
      if (ctx.gcl_Archiv) {
        try {
          ctx.gcl_Archiv->SetArchivTypeNum(archType);
        } catch (const EArchivDefError &) {
          archType = ctx.gcl_Archiv->ArchivTypeNo();  // the type of the archive's own definition
        }
      }
      ++count;
      ad.men_State = asToReadout;
      ad.min_Type = archType;
      ad.min_RON_Mode = 0;
      for (int b = 0; b < 3; ++b)
        ad.min_BlockSize[size_t(b)] = ctx.gcl_Archiv ? ctx.gcl_Archiv->GetBlockSize(b) : 1;
    } catch (const EUserAbort &) {
      throw;
    } catch (const EReadOutErr &) {
      throw;
    } catch (const EModemError &) {
      throw;
    } catch (const std::exception &e) {
      job.dev.archiv(a).men_State = asNotToReadout;
      job.log(QStringLiteral("Архив %1: %2 ").arg(a).arg(QString::fromLocal8Bit(e.what())));
    }
  }
  job.log(QStringLiteral("Прибор содержит %1 архивов").arg(count));
  job.dev.min_cArchivs = count;
}

QString TReadoutSteps::SetReadOutRange(TReadoutJob &job, int archive)
{
  ReadoutContext &ctx = job.ctx;
  if (!job.range) {
    TRangeServices services;
    services.firstDbHole = firstDbHole ? firstDbHole
                                       : std::function<QString(const QString &, int, int, const QString &)>(
                                             [](const QString &, int, int, const QString &) { return QStringLiteral("#"); });
    services.noticeValue = [&job](int a, int instance, TNoticeValues value) {
      return ReadValue(job.ctx, job.cc(), QStringLiteral("%1:B%2%3.0(1)").arg(a).arg(int(value)).arg(instance), smAll)
          .trimmed();
    };
    job.range = std::make_unique<TReadoutRange>(ctx, job.param, job.dev, services);
  }
  const QString text = job.range->SetReadOutRange(archive);
  job.untilLastReadout = job.range->ReadUntilLast();
  return text;
}

bool TReadoutSteps::GetPametricArc(TReadoutJob &, int)
{
  return false;
}

bool TReadoutSteps::GetPametricArcTxt(TReadoutJob &, int)
{
  return false;
}

void TReadoutSteps::WriteRdtHead(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  TRdtFile &rdt = job.rdtFile();
  rdt.DrawName();
  rdt.TxtFileMakeHead(GetQuorvelAnalizVersion(ctx.gst_Path), GetApplicationVersion());
  job.log(QStringLiteral("Считывание информации о текущих параметрах"));
  rdt.BeginSection(QStringLiteral("[Device data]"), QStringLiteral("*[Corrector Archive]"));
  for (const char *address : {"1:180.0(1)", "1:181.0(1)"})
    rdt.AppendLine(answerLine(ctx, ReadValue(ctx, job.cc(), QLatin1String(address), smOrder)));
  rdt.CloseSection();
  rdt.Save();
  rdt.BeginSection(QStringLiteral("[Actual counters]"));
  rdt.AppendLine(answerLine(ctx, ReadValue(ctx, job.cc(), QStringLiteral("1:400.0(1)"), smOrder)));
  rdt.CloseSection();
  rdt.Save();
  job.log(QStringLiteral("Архив актуальных параметров записывается в файл"));
}

void TReadoutSteps::ModbusPrepare(TReadoutJob &job)
{
  job.ctx.gre_Settings.mbo_Dialog = true;
}

void TReadoutSteps::ModbusTurn(TReadoutJob &job)
{
  job.ctx.clock->wait(50);
}

}  // namespace quorvel::readout
