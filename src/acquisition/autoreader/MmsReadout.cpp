/*
 * Brings the ticked journals of one MMS device up to date in the database and reports the result
 * as an end code. run() opens the database and the link, associates with the device, passes the
 * journal handles to readArchive() and then closes the link. readArchive() turns the ticked slots
 * into a list of journals through MmsSlots() and drives the shared readers, which see this program
 * through TAutoJournalPage. A stop travels as an exception, ReadoutStopped from the page or
 * MmsWaitCancelled from the link, and stopped() picks the end code for either.
 */
#include "acquisition/autoreader/MmsReadout.h"

#include "common/FirebirdUtils.h"
#include "reader/mms/JournalStore.h"
#include "reader/mms/MmsCodec.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"

#include <array>

namespace quorvel::acquisition::autoreader {

namespace {

using reader::JournalKind;

// Shown when the link cannot be opened at all; the next text is for a device that was reached but
// let an answer time out.
const QString kNoConnection = QStringLiteral("Невозможно подключиться к прибору! Проверьте настройки подключения!");
const QString kNoAnswer = QStringLiteral("Прибор не отвечает! Проверьте настройки подключения!");

// The exit period ran out during a journal: the read-out stops after the page in hand.
struct ReadoutStopped {};

// The automatic reader shows no journal grid: its rows are counted, their texts not kept, so that a long
// read holds no more than the page in hand.
class TCountingGrid : public common::TextGrid {
public:
  int columnCount() const override { return m_columns; }
  void setColumnCount(int count) override { m_columns = count; }
  int rowCount() const override { return m_rows; }
  void setRowCount(int count) override { m_rows = count; }
  // Whatever a reader writes into a cell is dropped, so reading it back gives an empty text; only
  // the two counts survive.
  QString cell(int, int) const override { return {}; }
  void setCell(int, int, const QString &) override {}

private:
  int m_columns = 0;
  int m_rows = 0;
};

// What the shared journal readers see of the automatic reader: its link, handles, database and device, a
// between-dates range from the resume point, and the frame's progress bar instead of grids.
class TAutoJournalPage : public reader::MmsJournalPage {
public:
  // The page keeps references to the link, handles, database and stop function, so all of them
  // must outlive it. It is a local of readArchive(), whose caller holds them.
  TAutoJournalPage(TReaderProcess &process, reader::MmsTransport &link, const reader::JournalHandles &handles,
                   common::FirebirdDatabase &db, qint64 device, const std::function<bool()> &stop)
      : m_process(process), m_link(link), m_handles(handles), m_db(db), m_device(device), m_stop(stop)
  {
  }
  // Must be called before each journal is read, because readOptions() and now() answer from these
  // two dates.
  void setRange(const QDateTime &from, const QDateTime &to)
  {
    m_from = from;
    m_to = to;
  }

  reader::MmsTransport &MMSClient() override { return m_link; }
  const reader::JournalHandles &journalHandles() const override { return m_handles; }
  common::FirebirdDatabase &IBDatabase1() override { return m_db; }
  qint64 NumberDevice() const override { return m_device; }
  QString TypeDevice() const override { return m_process.settings().mst_Devtype; }
  reader::JournalReadOptions readOptions() const override
  {
    reader::JournalReadOptions o;
    o.rgArchivaMMS = reader::JournalReadMode::BetweenDates;
    o.dtpBeginDate = m_from;
    o.dtpEndDate = m_to;
    return o;
  }
  // The enum value is the index into m_grids, so kJournalGridCount has to cover each value of
  // JournalGrid.
  common::TextGrid &journalGrid(reader::JournalGrid grid) override { return m_grids[size_t(grid)]; }
  void setJournalProgress(int position, int maximum) override
  {
    m_process.Bridge.pbArhive.setMax(maximum);
    m_process.Bridge.pbArhive.setPosition(position);
    m_process.Bridge.showProgress();
    // The stop is asked after the progress is shown, and the exception unwinds through the shared
    // reader up to the handlers in readArchive().
    if (m_stop && m_stop())
      throw ReadoutStopped{};
  }
  void setStatusText(const QString &text) override { m_process.Bridge.showSbMessage(text); }
  void Write2LogMMS(const QString &, const QString &message) override { m_process.debug(message); }
  void showError(const QString &message) override { m_process.plain(kKindPlain, message); }
  // Nothing to do here: run() closes the link itself once the read has ended, however it ended.
  void connectionBroken() override {}
  // The reader's present time is the end of the range, so both stay the same for the whole journal
  // however long it takes.
  QDateTime now() const override { return m_to; }

private:
  TReaderProcess &m_process;
  reader::MmsTransport &m_link;
  const reader::JournalHandles &m_handles;
  common::FirebirdDatabase &m_db;
  qint64 m_device;
  const std::function<bool()> &m_stop;
  QDateTime m_from, m_to;
  std::array<TCountingGrid, reader::kJournalGridCount> m_grids;
};

}  // namespace

// The slot is the index of the selection, not the number in the box name: slot 6 belongs to cbArc7
// and slot 21 to cbArc8. Slots 1 and 3 have two rows because the start line differs between the
// models. The table is static, so readArchive() may keep pointers to its rows.
const QList<TMmsSlot> &MmsSlots()
{
  using K = JournalKind;
  static const QList<TMmsSlot> table{
      {1, "cbArc1", K::Fc1MonthlyStream1, {}, {}, "Считывание месячного архива"},
      {1, "cbArc1", {}, K::QSonicHourly, {}, "Считывание часового архива"},
      {2, "cbArc2", K::Fc1DailyStream1, K::QSonicDaily, {}, "Считывание суточного архива"},
      {3, "cbArc3", K::Fc1IntervalStream1, {}, {}, "Считывание интервального архива"},
      {3, "cbArc3", {}, K::QSonicErrors, {}, "Считывание архива ошибок"},
      {4, "cbArc4", {}, {}, K::Events, "Считывание архива событий"},
      {5, "cbArc5", {}, {}, K::SysParamChanges, "Считывание архива системных параметров"},
      {6, "cbArc7", {}, {}, K::MetParamChanges, "Считывание архива метрологических параметров"},
      {21, "cbArc8", K::Fc1GasQuality, {}, {}, "Считывание Интервальный архив (Состав газа)"},
  };
  return table;
}

// The names are compared whole and with case, unlike the substring tests IsFc1Type() and
// IsQsType().
int MmsFlowCount(const QString &type)
{
  if (type == QLatin1String("QsonicMax"))
    return 8;
  if (type == QLatin1String("QsonicPlus"))
    return 6;
  return 1;
}

TMmsReadout::TMmsReadout(TReaderProcess &process, comm::Clock &clock, readout::ReadoutContext &context,
                         QString programFolder)
    : m_process(process), m_clock(clock), m_context(context), m_programFolder(std::move(programFolder))
{
  // The default comes from the reader settings; a caller may still change `times` until run()
  // copies the value into the link.
  times.association.replyMs = reader::mmsAnswerTimeoutMs();
}

// The local date and time are relabelled as UTC without conversion: 14:30 on the local clock
// becomes 14:30 UTC. Date arithmetic on the result is therefore free of daylight-saving jumps.
QDateTime TMmsReadout::wallClockNow() const
{
  const QDateTime t = now ? now() : QDateTime::currentDateTime();
  return QDateTime(t.date(), t.time(), Qt::UTC);
}

// Looks for the device's TYPE first and writes only when that is empty. The rows are built from
// the process settings, and an error in any insert undoes them all and is passed on to run(),
// which ends with kMmsFailed.
bool TMmsReadout::registerDevice(common::FirebirdDatabase &db)
{
  const TSettings &s = m_process.settings();
  const qint64 device = s.mst_devicenum.trimmed().toLongLong();
  const QVariant type = common::GetQueryAloneFieldValue(db, QStringLiteral("select TYPE from Devices where DevNum = :p1"),
                                                        QVariantList{QVariant::fromValue(device)}, QVariant());
  if (!type.toString().trimmed().isEmpty())
    return false;

  const QString devType = s.mst_Devtype;
  const int flows = MmsFlowCount(devType);
  // Null variants that still carry a type, so that the columns without a value are bound as NULL
  // of a matching type rather than as empty text or zero.
  const QVariant noDate(QMetaType::fromType<QDateTime>());
  const QVariant noNumber(QMetaType::fromType<qint64>());
  const QVariant noInt(QMetaType::fromType<int>());
  const QString empty;
  // The context goes into BuildLis200Option(), so it must hold the present settings before that
  // call.
  m_context.gre_Settings = s;
  readout::TLis200_Option option =
      readout::BuildLis200Option(m_context, device, devType, {false, QString(), s.mst_ModemType},
                                 m_programFolder + QStringLiteral("QuorvelRDS.ini"));
  // The range texts as far as their columns hold them.
  constexpr int kRangeWidth = 20;
  // Longer texts are cut, not refused: of a 25-character range the first 20 characters are stored.
  option.FRORange = s.mst_RORange.left(kRangeWidth);
  option.FRORangeStatic = option.FRORange;
  option.FfromRORange = option.FfromRORange.left(kRangeWidth);
  option.FtoRORange = option.FtoRORange.left(kRangeWidth);
  // This test is wider than IsFc1Type(): any type containing "FC" gets "0" in these three archive
  // fields, not just "FC1".
  if (devType.contains(QLatin1String("FC")))
    option.FARCHIV1 = option.FARCHIV21 = option.FARCHIV22 = QStringLiteral("0");

  db.startTransaction();
  try {
    // The values are bound by position, so the list must keep the order of the 27 columns.
    // DayBoundPr takes a time of day, 10:00, placed on 30.12.1899, the zero day of OLE dates.
    common::ExecIBQuery(
        db,
        QStringLiteral("INSERT INTO Devices (Devnum, FLOWNUM, Type, PChNum, VChNum, TChNum, NChNum, CustNum, Adres, "
                       "Phone, Contact, Attestation, BatRep, INIFile, DayBoundPr, DeviceCI, MeterType, MeterNum, "
                       "MeterCI, MeterAttest, ComplType, ComplNum, ComplCI, ComplAttest, ContractNum, FlowLowBoundPr, "
                       "Telemetry) VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9, :p10, :p11, :p12, :p13, :p14, "
                       ":p15, :p16, :p17, :p18, :p19, :p20, :p21, :p22, :p23, :p24, :p25, :p26, :p27)"),
        QVariantList{QVariant::fromValue(device), flows, devType, noNumber, noNumber, noNumber, noNumber, 1, empty,
                     empty, empty, noDate, noDate, empty, QDateTime(QDate(1899, 12, 30), QTime(10, 0)), noInt, empty,
                     empty, noInt, noDate, empty, empty, noInt, noDate, empty,
                     QVariant(QMetaType::fromType<double>()), empty});
    // For an MMS device mst_Init holds the IP address and min_COM the IP port, which is why they
    // land in IPadress and IPport while ComPort and Speed get fixed values.
    common::ExecIBQuery(db,
                        QStringLiteral("INSERT INTO Connectopt (Devnum, Type, CustNum, ComPort, Speed, Format, IPadress, "
                                       "IPport, PhysInterface, Protocol, Tipmodbus, Busadress) VALUES (:p1, :p2, :p3, "
                                       ":p4, :p5, :p6, :p7, :p8, :p9, :p10, :p11, :p12)"),
                        QVariantList{QVariant::fromValue(device), devType, 1, QStringLiteral("1"), 9600,
                                     QStringLiteral("8n1"), s.mst_Init, s.min_COM, empty, QStringLiteral("MMS"), 1, 1});
    common::ExecIBQuery(db,
                        QStringLiteral("INSERT INTO MMS_Devices (Devnum, PathNUM, Type, CustNum) VALUES (:p1, :p2, :p3, "
                                       ":p4)"),
                        QVariantList{QVariant::fromValue(device), flows, devType, 1});
    // Written before the commit, so that a device does not end up in Devices without its option
    // row.
    readout::PutLis200Option(db.sqlDatabase(), option);
    db.commit();
  } catch (...) {
    // The transaction may already be over when the exception arrives, and only an active one can
    // be rolled back.
    if (db.transactionActive())
      db.rollback();
    throw;
  }
  m_process.plain(kKindStatus, QStringLiteral("Прибор ") + s.mst_devicenum + QStringLiteral(" зарегистрирован в базе данных."));
  return true;
}

// Called back during the association with the device's serial reply; false makes run() leave
// without reading a journal.
bool TMmsReadout::checkDevice(const reader::SerialReply &serial)
{
  // Only an FC1's number is checked, when its reply holds it (ended by 0x90); a QSonic is not checked.
  TSettings &s = m_process.settings();
  // The number read is kept in the settings even when it turns out wrong; it is cleared when the
  // device gave none, so no number of an earlier attempt remains.
  s.mst_devicenumR = serial.fc1 ? serial.number.value_or(QString()) : QString();
  if (!serial.fc1 || !serial.number || reader::sameDeviceNumber(*serial.number, s.mst_devicenum))
    return true;
  m_process.debug(QStringLiteral("Ошибка соединения: Номер прибора неверен! Проверьте выбранный и подключенный прибор!"));
  m_process.debug(m_process.process.gst_LogFile_Reader + QStringLiteral("_Error") +
                  QStringLiteral("Считыватель завершает работу."));
  return false;
}

// Says goodbye to the device before closing the socket. A transport error here is swallowed
// because the result of the read is already settled, and the link is closed after it all the same.
void TMmsReadout::close(reader::MmsTransport &link)
{
  try {
    // Conclude and release only on an association the device confirmed.
    if (link.associated()) {
      link.send(reader::concludeRequest());
      m_clock.wait(20);
      link.send(reader::releaseRequest());
      m_clock.wait(20);
    }
  } catch (const reader::MmsTransportError &) {
  }
  link.close();
}

// Each step needs the one before it: without a database there is nowhere to store, so the device
// is not even contacted. Registration is committed before the link opens, so a new device stays
// registered even if it then cannot be reached.
int TMmsReadout::run(const std::function<bool()> &stopRequested)
{
  TSettings &s = m_process.settings();
  if (m_process.PathAndNameDataBase.trimmed().isEmpty()) {
    m_process.plain(kKindStatus, QStringLiteral("В Quorvel.ini не задана серверная база данных "
                                                "([DatabaseConnection] ServerDatabase): считывание невозможно."));
    return kMmsFailed;
  }
  common::FirebirdDatabase db;
  try {
    if (!common::OpenQuorvelInterbaseDatabase(db, m_process.PathAndNameDataBase))
      throw common::Error(QStringLiteral("нет соединения"));
    registerDevice(db);
  } catch (const std::exception &e) {
    m_process.plain(kKindStatus, QStringLiteral("Ошибка базы данных: ") + QString::fromUtf8(e.what()));
    return kMmsFailed;
  }

  m_process.plain(kKindStatus, QStringLiteral(" Старт задания"));
  m_process.plain(kKindStatus, QStringLiteral("Используются: IP адрес: ") + s.mst_Init + QStringLiteral(", IP Порт: ") +
                                   QString::number(s.min_COM));
  reader::MmsTransport link(m_clock);
  link.setAnswerTimeout(times.association.replyMs);
  // A stop cuts the wait in hand, whatever the read waits on.
  link.setCancel([this] { return m_process.gbo_UsrCancel; });
  try {
    // The cast keeps the low 16 bits only, so min_COM has to lie within 0 to 65535.
    link.open(s.mst_Init, quint16(s.min_COM), times.connectMs);
  } catch (const reader::MmsWaitCancelled &) {
    return stopped();
  } catch (const reader::MmsTransportError &) {
    m_process.plain(kKindStatus, kNoConnection);
    m_process.debug(kNoConnection);
    return kMmsFailed;
  }
  // Failure is the starting value, so a refused device and the handlers that only write a message
  // end with 7202 without setting it.
  int code = kMmsFailed;
  try {
    const reader::MmsAssociationResult association = reader::associateMmsDevice(
        link, times.association, [this](const reader::SerialReply &serial) { return checkDevice(serial); });
    for (const QString &dropped : association.dropped)
      m_process.debug(QStringLiteral("Пропущен ответ прибора не на свой запрос: ") + dropped);
    // A refused description is reported but does not end the read-out; the handles go on to
    // readArchive() as they are.
    for (const QString &journal : association.handles.undescribed)
      m_process.plain(kKindStatus, QStringLiteral("Прибор отклонил запрос описания архива ") + journal);
    if (association.refused) {
      // The frame asks for this through refused(); the user-visible status gets no line here, as
      // checkDevice() has written its reason to the debug log.
      m_refused = true;
    } else {
      code = readArchive(link, association.handles, db, stopRequested);
      if (code == kMmsDone)
        m_process.plain(kKindStatus, QStringLiteral("Задание завершено."));
    }
  } catch (const reader::MmsWaitCancelled &) {
    code = stopped();
  } catch (const reader::MmsTransportError &e) {
    if (e.failure() == reader::MmsFailure::Timeout) {
      m_process.plain(kKindStatus, kNoAnswer);
      // The status line keeps the short text, while the debug log also gets the transport's
      // detail.
      m_process.debug(kNoAnswer + u' ' + e.message());
    } else if (e.failure() == reader::MmsFailure::ErrorPdu || e.failure() == reader::MmsFailure::Reject ||
               e.failure() == reader::MmsFailure::Incomplete) {
      m_process.plain(kKindStatus, e.message());
    } else {
      m_process.plain(kKindStatus, QStringLiteral("Обрыв соединения с прибором: ") + e.message());
    }
  } catch (const std::exception &e) {
    m_process.plain(kKindStatus, QStringLiteral("Ошибка считывания: ") + QString::fromUtf8(e.what()));
  }
  close(link);
  return code;
}

// Without a `cancelled` callback, or when it returns false, the stop counts as the exit period's.
int TMmsReadout::stopped()
{
  if (cancelled && cancelled()) {
    m_process.plain(kKindStatus, QStringLiteral("Считывание прервано: задание отменено пользователем."));
    return kMmsCancelled;
  }
  m_process.plain(kKindStatus, QStringLiteral("Считывание завершено по превышению лимита времени сеанса!"));
  return kMmsExitPeriod;
}

// Plans the journals, then reads them one after another. Each journal starts from what the
// database already holds, so a run cut short can be continued by the next. Stops are turned into
// an end code here, while other exceptions are passed on to run() after the unread journals have
// been named.
int TMmsReadout::readArchive(reader::MmsTransport &link, const reader::JournalHandles &handles,
                             common::FirebirdDatabase &db, const std::function<bool()> &stopRequested)
{
  TSettings &s = m_process.settings();
  const QString type = s.mst_Devtype;
  const bool fc1 = IsFc1Type(type);
  const bool qs = IsQsType(type);
  const qint64 device = s.mst_devicenum.trimmed().toLongLong();
  m_process.debug(QStringLiteral("Чтение архивов."));

  TrProgress &steps = m_process.Bridge.pbComData;
  steps.setMin(0);
  steps.setPosition(0);
  // The maximum counts ticked slots, not journals, and must follow the same conditions as the list
  // built below. An FC1 with slots 1, 3 and 21 ticked gives 3; a QSonic with the same ticks gives
  // 2, as slot 21 is left out for it.
  int maximum = 0;
  for (int slot : {1, 2, 3, 4, 5, 6})
    maximum += s.mar_ReadArcOut[size_t(slot)] ? 1 : 0;
  if (s.mar_ReadArcOut[21] && fc1)
    ++maximum;
  steps.setMax(maximum);
  m_steps = maximum;
  m_process.Bridge.showProgress();

  TAutoJournalPage page(m_process, link, handles, db, device, stopRequested);
  reader::MmsJournalReaders readers(page);
  reader::JournalStore store(db);
  const bool qsonicTables = reader::isQSonicType(type);
  // The journals to read in their order, each with its slot and start line; a slot of no journal of the
  // model holds a step of the progress all the same.
  struct Journal {
    int slot;
    std::optional<JournalKind> kind;
    const TMmsSlot *row;
  };
  QList<Journal> journals;
  for (int n : {1, 2, 3, 4, 5, 6, 21}) {
    if (!s.mar_ReadArcOut[size_t(n)] || (n == 21 && !fc1))
      continue;
    // The size before the search shows afterwards whether the slot found a journal.
    const qsizetype before = journals.size();
    for (const TMmsSlot &slot : MmsSlots())
      if (slot.slot == n)
        if (const std::optional<JournalKind> kind = slot.any ? slot.any : fc1 && slot.fc1 ? slot.fc1 : qs ? slot.qsonic : std::nullopt)
          journals.append({n, kind, &slot});
    if (journals.size() == before)
      journals.append({n, std::nullopt, nullptr});
  }
  bool complete = true;
  QStringList notRead;  // after the device fell silent: the journals no longer asked
  // Declared outside the loop so that leftUnread() still knows the position after an exception has
  // left it.
  qsizetype at = 0;
  bool inHand = false;  // the journal at `at` is being read
  // A read-out cut short names the journal in hand and those after it.
  const auto leftUnread = [&] {
    QStringList names;
    for (qsizetype k = at; k < journals.size(); ++k)
      if (journals[k].kind)
        names.append(reader::journalTitle(*journals[k].kind) +
                     (k == at && inHand ? QStringLiteral(" (не до конца)") : QString()));
    if (!names.isEmpty())
      m_process.plain(kKindStatus, QStringLiteral("Не считаны архивы: ") + names.join(QStringLiteral(", ")) + u'.');
  };
  // Moves the bar only after the last journal of a slot. If slot 1 holds two journals, the first
  // sees its own slot next and returns, and the second makes the one step.
  const auto slotDone = [&](int slot) {
    if (at + 1 < journals.size() && journals[at + 1].slot == slot)
      return;
    steps.setPosition(steps.Position() + 1);
    m_process.Bridge.showProgress();
  };
  try {
    for (; at < journals.size(); ++at) {
      const Journal &j = journals[at];
      if (!j.kind) {
        slotDone(j.slot);
        continue;
      }
      // Asked before each journal as well, since the page asks only when a reader reports
      // progress.
      if (stopRequested && stopRequested())
        throw ReadoutStopped{};
      const QString start = QString::fromUtf8(j.row->startLine);
      // Once the device is silent the remaining journals are only collected, which spares a
      // time-out for each. Their steps are still made, so the bar reaches its maximum.
      if (!notRead.isEmpty() || readers.silent()) {
        notRead.append(start);
        slotDone(j.slot);
        continue;
      }
      m_process.plain(kKindStatus, start);
      inHand = true;
      // Taken anew for each journal, so a late one also covers the time spent on those before it.
      const QDateTime to = wallClockNow();
      const QString table = reader::journalTable(*j.kind, qsonicTables);
      // Looked up per table, device and stream, so each journal resumes at its own newest entry.
      // If there is none and `to` is 15.03.2024, the range begins on 15.03.2022.
      const auto from = store.highestEntryTime(table, device, reader::journalStream(*j.kind));
      page.setRange(from.value_or(to.addMonths(-24)), to);
      switch (readers.read(*j.kind, reader::JournalReadMode::BetweenDates)) {
      case reader::JournalReadResult::Complete:
        m_process.Bridge.showArchive(QString::fromLatin1(j.row->box), TBoxState::Checked);
        break;
      // A skipped journal leaves its box unticked but does not spoil the end code: the run can
      // still end with 7201.
      case reader::JournalReadResult::Skipped:
        m_process.plain(kKindStatus, start + QStringLiteral(": ") + readers.failure() +
                                         QStringLiteral(", архив пропущен."));
        break;
      case reader::JournalReadResult::Failed:
        // One failed journal is enough for 7202 at the end, yet the loop goes on to the next.
        complete = false;
        m_process.plain(kKindStatus, start + QStringLiteral(": архив не считан до конца: ") + readers.failure());
        break;
      }
      m_process.plain(kKindStatus, start + QStringLiteral(" завершено"));
      // Cleared only after the closing line, so an exception from the read itself finds the
      // journal still marked as in hand.
      inHand = false;
      slotDone(j.slot);
    }
  } catch (const ReadoutStopped &) {
    leftUnread();
    return stopped();
  } catch (const reader::MmsWaitCancelled &) {
    leftUnread();
    return stopped();
  } catch (...) {
    // The unread journals are named first; run() then words the error itself and closes the link.
    leftUnread();
    throw;
  }
  // This list is only reported; the end code follows `complete`, which a Failed result alone
  // clears.
  if (readers.silent() && !notRead.isEmpty())
    m_process.plain(kKindStatus, QStringLiteral("Прибор не отвечает: не считаны: ") + notRead.join(QStringLiteral(", ")));
  return complete ? kMmsDone : kMmsFailed;
}

}  // namespace quorvel::acquisition::autoreader
