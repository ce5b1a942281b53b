/*
 * Identifies the connected device by polling its values and builds the list of archives to read
 * out. The type comes first, because the archive filters, the remapping and the notice logic all
 * depend on m_type; the number check follows, then the archive list. Results are shared through
 * the context, the device record and m_device, whose min_cArchivs tells CheckDevice whether the
 * list already exists. While archives are listed, exceptions serve as control flow: some drop one
 * archive, others end the whole listing.
 */
#include "readout/DeviceIdent.h"

#include "comm/Modem.h"
#include "readout/ArchivDef.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutErrors.h"
#include "readout/ReadoutHelpers.h"
#include "readout/ReadoutRange.h"
#include "common/Token.h"
#include "readout/ValueOrders.h"

namespace quorvel::readout {

using comm::UserPrompt;

namespace {

// Members of this family get the fixed archive list (3) and skip the notice checks in
// CheckArchivsofdevice. The match is exact, so a new model must be added here to be treated the
// same way.
bool isTcFamily(const QString &type)
{
  static const QStringList tc = {QStringLiteral("TC210"), QStringLiteral("TC215"), QStringLiteral("TC220"),
                                 QStringLiteral("TK220"), QStringLiteral("ОРН-TK12")};
  return tc.contains(type);
}

bool isBk(const QString &type)
{
  return type == QLatin1String("BK-G4_TC") || type == QLatin1String("BK-G6_TC");
}

// Separates failures that end the whole archive listing, such as link errors, a user abort or a
// missing carrier, from those that drop one archive. Rethrowing the pointer lets the catch clauses
// test the type of the stored exception.
bool passes(const std::exception_ptr &e)
{
  try {
    std::rethrow_exception(e);
  } catch (const EReadOutErr &) {
    return true;
  } catch (const comm::ELinkError &) {
    return true;
  } catch (const EUserAbort &) {
    return true;
  } catch (const comm::EModemNotReady &) {
    return true;
  } catch (const comm::EModemNoCarrier &) {
    return true;
  } catch (...) {
    return false;
  }
}

// An exception not derived from std::exception gives an empty text.
QString messageOf(const std::exception_ptr &e)
{
  try {
    std::rethrow_exception(e);
  } catch (const std::exception &x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
    return {};
  }
}

}  // namespace

// Text outside the brackets is ignored and an unclosed group ends the scan: "a(1)b( 2 )(3" gives
// "1" and "2". Empty groups are kept as empty strings, so callers have to filter them.
QStringList BracketGroups(const QString &text)
{
  QStringList out;
  QString rest = text;
  for (qsizetype open = rest.indexOf(u'('); open >= 0; open = rest.indexOf(u'(')) {
    const qsizetype close = rest.indexOf(u')', open);
    if (close < 0)
      break;
    out << rest.mid(open + 1, close - open - 1).trimmed();
    rest = rest.mid(close + 1);
  }
  return out;
}

TArchivClass ClassOfArchiv(int type)
{
  // The second modulo brings negative types into 0..15, since % keeps the sign in C++: -14 becomes
  // 2, and 65 becomes 1.
  switch (((type % 16) + 16) % 16) {
  case 1: return atInterval;
  case 2: return atMonthly;
  case 3: return atLog;
  default: return atUnkown;
  }
}

QList<int> StringToList(const QString &deviceType, const QString &list)
{
  QList<int> out;
  // A group that passes the filter but is no number is added as 0, which CheckArchivsofdevice
  // rejects as an undefined archive.
  for (const QString &group : BracketGroups(list))
    if (!group.isEmpty() && GetActualStrNumArc(deviceType, group))
      out << group.toInt();
  return out;
}

// For EK290, an answer of 65 becomes 653 at archive 3 and 652 at archive 23. Archive 20 itself
// matches neither branch, and EK280R answers are changed only below 20; the rest is returned
// unchanged.
QString RemapArchiveType(const QString &deviceType, int archive, const QString &answer)
{
  const bool ek290 = deviceType == QLatin1String("EK290");
  const bool ek280r = deviceType == QLatin1String("EK280R");
  if (archive < 20) {
    if (answer == QLatin1String("65") && (ek290 || ek280r))
      return ek290 ? QStringLiteral("653") : QStringLiteral("651");
    if (answer == QLatin1String("20") && (ek290 || ek280r))
      return ek290 ? QStringLiteral("203") : QStringLiteral("201");
  } else if (archive > 20 && ek290) {
    if (answer == QLatin1String("65"))
      return QStringLiteral("652");
    if (answer == QLatin1String("20"))
      return QStringLiteral("202");
  }
  return answer;
}

// The job record is copied, so later changes to the caller's record are not seen here. The
// context, connection, device and sign-on type are only referenced and must outlive this object.
TDeviceIdent::TDeviceIdent(ReadoutContext &ctx, comm::TCommClass &cc, TS2DeviceInfo &device,
                           const TReadoutParameter &job, QString *signOnType)
    : m_ctx(ctx), m_cc(cc), m_device(device), m_job(job), m_signOnType(signOnType)
{
}

void TDeviceIdent::pause(bool on)
{
  if (on && m_ctx.gre_Settings.mbo_ViaModem)
    m_ctx.clock->wait(200);
}

// Returns the last answer even when done never accepted it, so callers must cope with unsuitable
// text. adjust runs before done and thus changes both what is tested and what is returned. A
// maxReads of 0 gives an empty text without reading.
QString TDeviceIdent::readUntil(const QString &address, TStripMode mode, const std::function<bool(const QString &)> &done,
                                bool modemPause, const std::function<void(QString &)> &adjust, int maxReads)
{
  QString answer;
  for (int reads = 0; reads < maxReads; ++reads) {
    pause(modemPause);
    answer = ReadValue(m_ctx, m_cc, address, mode);
    pause(modemPause);
    if (adjust)
      adjust(answer);
    if (done(answer))
      break;
  }
  return answer;
}

// m_type is assigned at the very end, so it stays as it was when an exception leaves this method.
// Until then the callbacks and the device record work with the local type.
QString TDeviceIdent::VerifyDeviceType()
{
  m_ctx.logLine(kLogMessage, QStringLiteral("Запрос типа прибора"));
  const auto containsAny = [](std::initializer_list<const char *> parts) {
    return [parts](const QString &a) {
      for (const char *p : parts)
        if (a.contains(QLatin1String(p)))
          return true;
      return false;
    };
  };
  QString type;
  // This one type is taken over from the sign-on without asking the device again.
  if (m_signOnType && *m_signOnType == QStringLiteral("ЭK270"))
    type = QStringLiteral("ЭK270");
  else
    type = readUntil(QStringLiteral("1:181.0(1)"), smAll, containsAny({"EK", "TC", "TK"}), true);
  // The generic answer names just the family; the second read supplies the model, so ORN-TK with
  // an answer of 12 becomes ОРН-TK12. The completed name also goes back to the sign-on type if the
  // caller passed one.
  if (type == QLatin1String("ORN-TK")) {
    type = QStringLiteral("ОРН-TK") + readUntil(QStringLiteral("1:195.0(1)"), smAll, containsAny({"12", "13", "14"}), true);
    if (m_signOnType)
      *m_signOnType = type;
    m_ctx.gre_Settings.min_UseModemWithTK12 = ReadValue(m_ctx, m_cc, QStringLiteral("2:195.0(1)"), smAll).trimmed().toInt();
  } else if (type == QLatin1String("ORN-EK")) {
    type = QStringLiteral("ОРН-ЭK") + readUntil(QStringLiteral("3:193.0(1)"), smAll, containsAny({"22"}), true);
    if (m_signOnType)
      *m_signOnType = type;
  }
  if (m_ctx.flagDefinitionsDevice && identifiedType)
    identifiedType(type == QLatin1String("TK12") ? QStringLiteral("ОРН-TK12") : type);
  if (typeKnown)
    typeKnown(type);

  try {
    TDeviceRecord &rec = m_ctx.gDeviceRecord;
    rec.mst_DeviceType = type;
    // A version that already contains a dot is kept, which saves the read.
    if (!rec.mst_VersValue.contains(u'.'))
      rec.mst_VersValue = readUntil(QStringLiteral("2:190.0(1)"), smAll, containsAny({"."}), false);
    const auto read = [&](const char *address) { return ReadValue(m_ctx, m_cc, QLatin1String(address), smAll); };
    if (type == QLatin1String("EK270") || type == QStringLiteral("ЭK270") || type == QStringLiteral("ОРН-ЭK22"))
      rec.mst_QEK270Value = read("3:0C21.0(1)");
    else if (type == QLatin1String("EK280") || type == QLatin1String("EK280R"))
      rec.mst_QEK280Value = read("3:0C21.0(1)");
    else if (type == QLatin1String("EK290"))
      rec.mst_QEK290Value = read("3:0C21.0(1)");
    if (type == QLatin1String("EK260") || type == QLatin1String("EK280") || type == QLatin1String("EK280R") ||
        type == QLatin1String("EK290"))
      rec.mst_PeKValue = read("8:317.0(1)");
    // Both spellings are brought to one before the archive definitions are chosen and m_type is
    // set, because isTcFamily knows only the long form.
    if (type == QLatin1String("TK12"))
      type = QStringLiteral("ОРН-TK12");
    m_ctx.logLine(kLogMessage, QStringLiteral("Тип прибора %1").arg(type));
    if (!m_ctx.paramMOdbusChaked && m_ctx.gcl_Archiv)
      m_ctx.gcl_Archiv->SetDeviceType(type);
  } catch (const EArchiveNoFormat &) {
    m_ctx.ask(QStringLiteral("Корректоры EK280 и EK290 не поддерживают формат *.agr!"), UserPrompt::mtInformation,
              UserPrompt::mbOK, UserPrompt::mrOk);
    throw;
  } catch (const EUserAbort &) {
    throw;
  } catch (const comm::EModemError &) {
    throw;
  } catch (...) {
    // Outside the Modbus mode a remaining failure is reported as an undefined type. In Modbus mode
    // it is dropped and the type found so far is still stored and returned.
    if (!m_ctx.paramMOdbusChaked)
      throw EDeviceNotDefined(QStringLiteral("Тип прибора %1 не имеет определения").arg(type));
  }
  m_type = type;
  return type;
}

QString TDeviceIdent::VerifyDeviceNo()
{
  m_ctx.logLine(kLogMessage, QStringLiteral("Запрос номера прибора"));
  // Answers shorter than six characters or holding a dot, comma or colon are read again, up to
  // deviceNumberReads times: "12345" is repeated, "123456" is accepted. The last answer is used
  // even if it never qualified, so the conversion below has to check it.
  m_number = readUntil(QStringLiteral("1:180.0(1)"), smAll, [](const QString &a) {
    return a.size() >= 6 && !a.contains(u'.') && !a.contains(u',') && !a.contains(u':') && a != QLatin1String("0") &&
           a != QLatin1String("1");
  }, false, {}, m_ctx.deviceNumberReads);
  m_ctx.gst_DeviceNo = m_number;
  m_ctx.logLine(kLogMessage, QStringLiteral("Номер прибора %1").arg(m_number));
  bool ok = false;
  const qint64 number = m_number.trimmed().toLongLong(&ok);
  if (!ok)
    throw common::ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(m_number));
  // Identification mode only reports the number; it returns before the comparison, so no device is
  // refused and the range is not prepared.
  if (m_ctx.flagDefinitionsDevice) {
    if (identifiedNumber)
      identifiedNumber(number);
    return m_number;
  }
  // A selected number of 0 accepts whichever device answers. The comparison is numeric, so leading
  // zeros do not matter.
  if (number == m_ctx.NumberDevice || m_ctx.NumberDevice == 0) {
    if (range)
      range->CreateParamsDevNo(m_number);
    return m_number;
  }
  const QString message = QStringLiteral("Номер прибора неверен! Проверьте выбранный и подключенный прибор!");
  m_ctx.ask(message, UserPrompt::mtWarning, UserPrompt::mbOK, UserPrompt::mrOk);
  throw EWrongDevice(message);
}

void TDeviceIdent::CheckDevice()
{
  VerifyDeviceType();
  VerifyDeviceNo();
  CheckAbort(m_ctx);
  // A negative count marks a list that has not been built yet. CheckArchivsofdevice sets it as its
  // last step, so a listing ended by an exception is started afresh next time.
  if (!m_ctx.paramMOdbusChaked && m_device.min_cArchivs < 0)
    CheckArchivsofdevice();
}

bool TDeviceIdent::IfNoticeInstanceExists(int instance)
{
  // The list is read once and then kept, even when no number was found in it. If the read throws,
  // nothing is stored and the next call reads again.
  if (!m_instances) {
    const QString list = readUntil(QStringLiteral("1:01B.0(1)"), smOrder, [](const QString &a) { return a.size() > 11; },
                                   false, [this](QString &a) {
                                     // Drops the first and last character before the length test,
                                     // so for these types an answer of 13 characters shrinks to 11
                                     // and is read again.
                                     if (isBk(m_type) && a.size() >= 2)
                                       a = a.mid(1, a.size() - 2);
                                   });
    m_ctx.logLine(kLogMessage, QStringLiteral("Инстанция для считывания: %1").arg(list));
    QList<int> numbers;
    for (const QString &group : BracketGroups(list)) {
      bool ok = false;
      const int n = group.toInt(&ok);
      if (ok)
        numbers << n;
    }
    m_instances = numbers;
  }
  // The device's list counts from 1 and the parameter from 0: instance 2 is present when the list
  // holds (3).
  return m_instances->contains(instance + 1);
}

// Returns 0 both for an archive the type does not have and for a notice that is empty or no
// number. The access level is used as an index, so it must lie within TInstance and TInstance2.
int TDeviceIdent::GetArchivNoticeMode(int archive, bool remap)
{
  if (!GetActualNumArc(m_type, archive))
    return 0;
  const size_t level = size_t(m_device.men_Access);
  int instance = TInstance[level];
  // The second table is a fallback used only on request; the instance finally chosen is checked
  // again, because the substitute may be absent too.
  if (remap && !IfNoticeInstanceExists(instance))
    instance = TInstance2[level];
  if (!IfNoticeInstanceExists(instance))
    throw EArchiveNotToReadout(QStringLiteral("Отсутствует метка считывания для инстанции"));
  return GetRONoticeValue(archive, instance, nvMode).toInt();
}

QString TDeviceIdent::GetRONoticeValue(int archive, int instance, TNoticeValues value)
{
  if (!GetActualNumArc(m_type, archive))
    return {};
  // Archive 3 and instance 2 give "3:B", the text for the requested value, then "2.0". The "(1)"
  // is added only for reading, so the same order also serves the write below.
  const QString order = QStringLiteral("%1:B%2%3.0").arg(archive).arg(QLatin1String(TNVString[size_t(value)])).arg(instance);
  if (m_ctx.gbo_Debug)
    m_ctx.logLine(kLogQuestion, QStringLiteral("Архив %1: Чтение меток %2").arg(archive).arg(order));
  const QString result = ReadValue(m_ctx, m_cc, order + QStringLiteral("(1)"), smAll).trimmed();
  if (!result.isEmpty())
    return result;
  // An undefined notice is set to 0 only if the user agrees. A refusal returns an empty text,
  // which GetArchivNoticeMode also turns into mode 0.
  if (m_ctx.ask(QStringLiteral("Метка пользователя не определена.\r\nСчитать архив %1 полностью и установить метку?").arg(archive),
                UserPrompt::mtConfirmation, UserPrompt::mbYes | UserPrompt::mbNo, UserPrompt::mrNo) == UserPrompt::mrYes) {
    WriteValue(m_cc, order, QStringLiteral("0"));
    m_ctx.logLine(kLogQuestion, QStringLiteral("Архив %1  установлена метка %2").arg(archive).arg(QStringLiteral("0")));
    return QStringLiteral("0");
  }
  m_ctx.logLine(kLogQuestion, QStringLiteral("Метка пользователя не определена. Архив %1 будет считан автоматически").arg(archive));
  return {};
}

// For each listed archive this settles type, state, block sizes and read mode, then logs what the
// user requested. An archive is first marked for read-out; a later check that throws changes its
// state in the catch block below.
void TDeviceIdent::CheckArchivsofdevice()
{
  m_ctx.logLine(kLogMessage, QStringLiteral("Определение количества архивов в приборе"));
  QString list;
  if (isTcFamily(m_type))
    list = QStringLiteral("(3)");
  else if (isBk(m_type))
    list = QStringLiteral("(1)(3)(4)(5)(7)");
  else
    list = GetActualStrListArc(
        m_type, readUntil(QStringLiteral("2:030.0(1)"), smOrder, [](const QString &a) { return a.size() > 14; }, false));
  m_ctx.logLine(kLogMessage, QStringLiteral("Найденные архивы %1").arg(list));

  TArchivDef *def = m_ctx.gcl_Archiv;
  int count = 0;
  for (const int n : StringToList(m_type, list)) {
    try {
      if (n <= 0)
        throw EArchiveNotDefined(QStringLiteral("Неопределенный номер архива"));
      // The definition object works on a current archive, so the number must be selected before
      // its type or block sizes are asked for.
      if (def)
        def->SetArchivNo(quint16(n));
      const int current = def ? def->CurrArchiv() : n;
      QString answer = readUntil(QStringLiteral("%1:A32.0(1)").arg(n), smAll,
                                 [](const QString &a) { return a.size() <= 4 && a != QLatin1String("1"); }, false);
      answer = RemapArchiveType(m_type, current, answer.trimmed());
      bool ok = false;
      int type = answer.toInt(&ok);
      const int held = def ? def->ArchivTypeNo() : 0;
      // An unusable answer falls back to the type the definition already holds, or to 0 without a
      // definition.
      if (!ok || type < 1)
        type = held;
      // With this stored value the EK270 models need type 166 where the device answers 165. The
      // change must come before SetArchivTypeNum, since the type chosen there is followed by the
      // block size queries.
      if (m_ctx.gDeviceRecord.mst_QEK270Value == QLatin1String("0002:0310") && type == 165 &&
          (m_type == QLatin1String("EK270") || m_type == QStringLiteral("ЭK270") || m_type == QStringLiteral("ОРН-ЭK22")))
        type = 166;
      try {
        if (def)
          def->SetArchivTypeNum(type);
      } catch (const std::exception &) {
        type = held;
      }
      // Counted before the job filters, so the total includes archives that will not be read out.
      ++count;
      TArchivData &ad = m_device.archiv(n);
      ad.men_State = asToReadout;
      ad.min_Type = type;
      ad.min_RON_Mode = 0;
      for (int b = 0; b < 3; ++b)
        ad.min_BlockSize[size_t(b)] = def ? def->GetBlockSize(b) : 1;
      // Throwing skips the remaining checks for this archive.
      if (!(m_job.mse_ROObjects & archivClassBit(ClassOfArchiv(type))))
        throw EArchiveNotToReadout(QStringLiteral("Тип архива не соответствует заданию"));
      int mode = 0;
      // An archive whose notice mode is 0 is treated as holding no data and left out. The TC
      // family is exempt from this check.
      if (m_job.mbo_OnlyUsedArcs && !isTcFamily(m_type)) {
        mode = GetArchivNoticeMode(n, true);
        if (mode == 0)
          throw EArchiveNotToReadout(QStringLiteral("Архив не содержит данных!"));
      }
      if (m_job.men_ArrRORange[n] == roWithMode) {
        if (isTcFamily(m_type)) {
          const QString text = QStringLiteral("Корректоры ТС210, TC215, TC220, TK220 и ОРН-TK12 не поддерживают режим "
                                              "считывания от предыдущего сеанса!   В настройках пользователя укажите "
                                              "дату и повторите сеанс!");
          m_ctx.ask(text, UserPrompt::mtInformation, UserPrompt::mbOK, UserPrompt::mrOk);
          throw EUserAbort(QString(text).replace(QStringLiteral("!   "), QStringLiteral("!\r\n")));
        }
        // Only 0 and 1 consult the notice. With 0, a mode of 0 excludes the archive; with 1, it
        // stays in the read-out with mode 0.
        const double value = m_ctx.gre_Parameter.mdo_ArrValue[n];
        if (value == 0 || value == 1) {
          mode = GetArchivNoticeMode(n, false);
          if (value == 0 && mode == 0)
            throw EArchiveNotToReadout(
                QStringLiteral("Отсутствует метка считывания для инстанции: режит чтения 'не считывать'"));
        }
      }
      ad.min_RON_Mode = mode;
      if (m_ctx.gbo_Debug) {
        m_ctx.logLine(kLogMessage, QStringLiteral("Архив %1: Тип архива %2").arg(n).arg(type));
        m_ctx.logLine(kLogMessage, QStringLiteral("Архив %1: BlockgrцЯen Small:%2  Medium:%3  Big:%4")
                                       .arg(n)
                                       .arg(ad.min_BlockSize[0])
                                       .arg(ad.min_BlockSize[1])
                                       .arg(ad.min_BlockSize[2]));
        m_ctx.logLine(kLogMessage, QStringLiteral("Архив %1: Режим чтения:%2 -> Статус:%3").arg(n).arg(mode).arg(int(ad.men_State)));
      }
    } catch (...) {
      const std::exception_ptr e = std::current_exception();
      if (passes(e))
        throw;
      QString message = messageOf(e);
      // The device entry is touched only for a positive number, because an invalid one has no
      // archive to mark.
      if (n > 0) {
        m_device.archiv(n).men_State = asNotToReadout;
        message = QStringLiteral("Архив %1: %2 ").arg(n).arg(message);
      }
      m_ctx.logLine(kLogMessage, message);
    }
  }
  m_ctx.logLine(kLogMessage, QStringLiteral("Прибор содержит %1 архивов").arg(count));

  const comm::TSettings &s = m_ctx.gre_Settings;
  // A repeated session takes its archive choice from mar_ReadArcOut instead of mar_ReadArc, and an
  // empty choice does not switch it to single-value mode.
  const bool repeated = s.min_CurrentSession != 0;
  QList<int> candidates = {1, 2, 3, 4, 5, 7, 16};
  if (m_type == QLatin1String("EK290"))
    candidates << 21 << 22 << 23 << 24 << 25 << 27 << 36;
  QStringList requested;
  for (const int a : candidates)
    if (repeated ? s.mar_ReadArcOut[size_t(a)] : s.mar_ReadArc[size_t(a)])
      requested << QString::number(a);
  if (isTcFamily(m_type)) {
    if (!requested.isEmpty())
      m_ctx.logLine(kLogMessage, repeated ? QStringLiteral("Повтор сеанса. Будет считан архив 3")
                                          : QStringLiteral("Пользователем запрошен архив 3"));
  } else if (!requested.isEmpty()) {
    m_ctx.logLine(kLogMessage, (repeated ? QStringLiteral("Повтор сеанса. Будут считаны архивы %1 ")
                                         : QStringLiteral("Пользователем запрошены архивы: %1 "))
                                   .arg(requested.join(QStringLiteral(", "))));
  }
  if (requested.isEmpty() && !repeated) {
    m_ctx.gre_Settings.mbo_NoUseArc = true;
    m_ctx.logLine(kLogMessage, QStringLiteral("Список запрошенных архивов пуст"));
    m_ctx.logLine(kLogMessage, QStringLiteral("Сеанс открыт в режиме \"Чтение-запись отдельных значений\""));
  }
  m_device.min_cArchivs = count;
}

}  // namespace quorvel::readout
