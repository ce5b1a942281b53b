/*
 * Reads the ticked journal boxes of an MMS device one after the other and reports the course on
 * the page; a smaller part saves a journal grid as text. The click handler walks the boxes,
 * runBranch reads one box for one device family and turns exceptions into messages, and runReaders
 * reads the journals behind that box. A false from runBranch ends the whole read-out, and
 * m_notRead then supplies the journals for the closing log line. A silent device does not end it:
 * m_silent makes the loop name the remaining ticked boxes without reading them.
 */
#include "reader/mms/MmsArchiveReadout.h"

#include "common/FirebirdUtils.h"
#include "reader/NewDeviceRules.h"

#include <QCoreApplication>
#include <QFile>

namespace quorvel::reader {

namespace {

using K = JournalKind;

const QString kLogKind = QStringLiteral("M");
const QString kLinkBrokenText = QStringLiteral("Обрыв соединения с прибором! Проверьте настройки подключения!");

// Names of a box's journal in the log lines: "Считывание <name>." and "Считывание <name> завершено.".
QString journalName(ArchiveBox box, bool fc1)
{
  // Boxes 1 and 3 stand for different journals by family: box 1 is the hourly archive on a QSonic
  // and the monthly one on an FC1, box 3 the error or the interval archive.
  switch (box) {
  case ArchiveBox::chkMMSArc1HourlyCounters:
    return fc1 ? QStringLiteral("месячного архива") : QStringLiteral("часового архива");
  case ArchiveBox::chkMMSArc2DailyCounters: return QStringLiteral("суточного архива");
  case ArchiveBox::chkMMSArc3Errors:
    return fc1 ? QStringLiteral("интервального архива") : QStringLiteral("архива ошибок");
  case ArchiveBox::chkMMSArc4EventLog: return QStringLiteral("архива событий");
  case ArchiveBox::chkArc5SysParam: return QStringLiteral("архива системных параметров");
  case ArchiveBox::chkArc6MetParam: return QStringLiteral("архива метрологических параметров");
  case ArchiveBox::chkMMSArc7IntervalGQ: return QStringLiteral("интервального архива (Состав газа)");
  }
  return {};
}

// The journals a box reads on a device of the family: none, one, or the stream 1 and 2 journals.
QList<JournalKind> boxJournals(ArchiveBox box, bool fc1, const JournalReadOptions &options)
{
  // Stream 1 comes before stream 2; with neither stream chosen the list is empty.
  auto streams = [&](K s1, K s2) {
    QList<K> out;
    if (options.chkStream1)
      out.append(s1);
    if (options.chkStream2)
      out.append(s2);
    return out;
  };
  switch (box) {
  case ArchiveBox::chkMMSArc1HourlyCounters:
    return fc1 ? streams(K::Fc1MonthlyStream1, K::Fc1MonthlyStream2) : QList<K>{K::QSonicHourly};
  case ArchiveBox::chkMMSArc2DailyCounters:
    return fc1 ? streams(K::Fc1DailyStream1, K::Fc1DailyStream2) : QList<K>{K::QSonicDaily};
  case ArchiveBox::chkMMSArc3Errors:
    return fc1 ? streams(K::Fc1IntervalStream1, K::Fc1IntervalStream2) : QList<K>{K::QSonicErrors};
  case ArchiveBox::chkMMSArc4EventLog: return {K::Events};
  case ArchiveBox::chkArc5SysParam: return {K::SysParamChanges};
  case ArchiveBox::chkArc6MetParam: return {K::MetParamChanges};
  case ArchiveBox::chkMMSArc7IntervalGQ: return fc1 ? QList<K>{K::Fc1GasQuality} : QList<K>{};
  }
  return {};
}

// Boxes whose journals depend on the device family, for which the box loop picks the branch by
// family. The gas quality box is one of them because boxJournals gives it a journal on an FC1
// only.
bool familyBox(ArchiveBox box)
{
  return box == ArchiveBox::chkMMSArc1HourlyCounters || box == ArchiveBox::chkMMSArc2DailyCounters ||
         box == ArchiveBox::chkMMSArc3Errors || box == ArchiveBox::chkMMSArc7IntervalGQ;
}

}  // namespace

// btn1Click finds a text here by exact comparison and casts its position to JournalGrid, so the
// order must follow that enum and the page's list must hold the same texts.
QStringList MmsArchiveReadout::archiveListItems()
{
  return {QStringLiteral("Часовой Счетчик"),
          QStringLiteral("Суточный Счетчик"),
          QStringLiteral("Ошибки"),
          QStringLiteral("Протокол событий"),
          QStringLiteral("Протокол изменений(Сист. Парам.)"),
          QStringLiteral("Протокол изменений(Метрол. Парам.)")};
}

// The index is checked before the cast, so -1, which Qt lists report when nothing is selected,
// gives none.
std::optional<JournalGrid> MmsArchiveReadout::cbbListOfNamesArchivesChange(int index)
{
  if (index < 0 || index >= kJournalGridCount)
    return std::nullopt;
  return JournalGrid(index);
}

bool MmsArchiveReadout::btn1Click(const QString &listText, const std::optional<QString> &chosenFile)
{
  if (!chosenFile || chosenFile->isEmpty())
    return true;
  const qsizetype index = archiveListItems().indexOf(listText);
  // A text that is not in the list counts as nothing to save, not as a failed write.
  if (index < 0)
    return true;
  return SaveStringGrid(m_page.journalGrid(JournalGrid(index)), *chosenFile);
}

QString NothingNewText(const QString &title, const MmsJournalReaders &readers)
{
  if (readers.taken() > 0)
    return QStringLiteral("%1: новых записей нет: все прочитанные (%2) уже есть в базе.").arg(title).arg(readers.taken());
  return QStringLiteral("%1: новых записей нет: прибор не прислал ни одной записи (запрошены %2).")
      .arg(title, readers.asked());
}

bool SaveStringGrid(const common::TextGrid &grid, const QString &fileName)
{
  QString text;
  for (int row = 0; row < grid.rowCount(); ++row) {
    if (row > 0 && !grid.cell(0, row).isEmpty())
      text += QStringLiteral("\r\n");
    // The column number is written because empty cells are left out: the cells "12", "" and " 3.5
    // " become "0:(12) 2:(3.5) ". The test for emptiness comes before the trimming, so a cell of
    // blanks still appears, as empty brackets.
    for (int column = 0; column < grid.columnCount(); ++column) {
      const QString cell = grid.cell(column, row);
      if (!cell.isEmpty())
        text += QStringLiteral("%1:(%2) ").arg(column).arg(cell.trimmed());
    }
  }
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
    return false;
  const QByteArray bytes = text.toUtf8();
  return file.write(bytes) == bytes.size();
}

// Returns false when a journal of the box failed, and lets exceptions through to runBranch after
// noting what stayed unread.
bool MmsArchiveReadout::runReaders(ArchiveBox box, bool fc1, JournalReadMode mode)
{
  MmsJournalReaders readers(m_page);
  bool complete = true;
  const QList<JournalKind> kinds = boxJournals(box, fc1, m_page.readOptions());
  for (qsizetype k = 0; k < kinds.size(); ++k) {
    const JournalKind kind = kinds[k];
    JournalReadResult result;
    try {
      result = readers.read(kind, mode);
    } catch (...) {
      // Cut by a stop or a broken link: what the journal stored is told, and what is left unread.
      if (readers.inserted() > 0)
        m_page.Write2LogMMS(kLogKind, QStringLiteral("%1: сохранено новых записей: %2.")
                                          .arg(journalTitle(kind))
                                          .arg(readers.inserted()));
      m_notRead.append(journalTitle(kind) + QStringLiteral(" (не до конца)"));
      // The journals of this box that were not begun are noted here because endedEarly starts at
      // the next box. A break in stream 1 leaves stream 1 marked as partly read and stream 2 by
      // its title alone.
      for (qsizetype later = k + 1; later < kinds.size(); ++later)
        m_notRead.append(journalTitle(kinds[later]));
      // Rethrown unchanged, so that runBranch can choose its handler by the exception's type.
      throw;
    }
    // A failure sticks, but does not stop the later journals: Failed for stream 1 and Complete for
    // stream 2 still gives false, with both read.
    complete = result != JournalReadResult::Failed && complete;
    // What the read brought the database; a journal read to its end without one says so.
    if (readers.inserted() > 0)
      m_page.Write2LogMMS(kLogKind, QStringLiteral("%1: сохранено новых записей: %2.")
                                        .arg(journalTitle(kind))
                                        .arg(readers.inserted()));
    else if (result == JournalReadResult::Complete)
      m_page.Write2LogMMS(kLogKind, NothingNewText(journalTitle(kind), readers));
    if (readers.silent()) {
      m_silent = true;
      break;
    }
  }
  return complete;
}

// The result tells whether the read-out may go on, not whether the journal was complete: a journal
// with a failed read returns true and only keeps its box ticked. The counter done belongs to the
// caller and runs on over all branches.
bool MmsArchiveReadout::runBranch(ArchiveBox box, bool fc1, int &done)
{
  const QString name = journalName(box, fc1);
  m_page.Write2LogMMS(kLogKind, QStringLiteral("Считывание %1.").arg(name));
  bool complete = true;
  if (const auto mode = m_page.readOptions().rgArchivaMMS) {
    // Handlers are tried in order, so the two specific types must stay above std::exception; below
    // it, they would never be reached if they derive from it.
    try {
      complete = runReaders(box, fc1, *mode);
    } catch (const MmsWaitCancelled &) {
      // The program leaves its event loop (a stop): the read ends here, without a box, the link released.
      m_page.Write2LogMMS(kLogKind, QStringLiteral("Считывание %1 прервано.").arg(name));
      m_page.btnDisConnMMSClick();
      return false;
    } catch (const MmsLinkBroken &) {
      m_page.showError(kLinkBrokenText);
      m_page.Write2LogMMS(kLogKind, kLinkBrokenText);
      m_page.connectionBroken();
      return false;
    } catch (const std::exception &e) {
      const QString text = QStringLiteral("Ошибка считывания %1: %2").arg(name, QString::fromUtf8(e.what()));
      m_page.showError(text);
      m_page.Write2LogMMS(kLogKind, text);
      m_page.btnDisConnMMSClick();
      return false;
    }
  }
  // Waiting page events run here and may include a disconnect, so the link state is asked again
  // right after. If the link is gone, the box stays ticked and the read-out ends.
  QCoreApplication::processEvents();
  if (!m_page.EnableConnectMMS())
    return false;
  m_page.setArchiveProgress(++done, m_enumArc);
  if (!complete) {  // the box stays ticked: the journal was not read to its end
    m_page.Write2LogMMS(kLogKind, QStringLiteral("Считывание %1 завершено с ошибкой.").arg(name));
    return true;
  }
  m_page.setBoxTicked(box, false);
  m_page.Write2LogMMS(kLogKind, QStringLiteral("Считывание %1 завершено.").arg(name));
  return true;
}

bool MmsArchiveReadout::btnReadoutArcMMSClick()
{
  m_page.showArchivePanels();
  SetCaptionTable(m_page);
  m_page.setStatusText(QString());
  m_page.setReadButtonEnabled(false);

  m_enumArc = 0;
  // The ticked boxes are counted before the reading because both progress bars need their maximum
  // first.
  for (int b = 1; b <= kArchiveBoxCount; ++b) {
    if (!m_page.boxTicked(ArchiveBox(b)))
      continue;
    ++m_enumArc;
    // Boxes count from 1 and grids from 0, so box 3 clears grid 2. Boxes above kJournalGridCount
    // have no grid to clear.
    if (b <= kJournalGridCount) {
      common::TextGrid &grid = m_page.journalGrid(JournalGrid(b - 1));
      // Going down to one row first discards the old data rows, so that the second row starts
      // empty instead of keeping text from the previous read-out.
      grid.setRowCount(1);
      grid.setRowCount(2);
    }
  }
  m_page.setArchiveProgress(0, m_enumArc);
  m_page.setCardProgress(0, m_enumArc);

  const QString caption = m_page.infoCaption();
  // The two flags are independent. If the caption named both families, a family box would run both
  // branches, while the other boxes would be read the QSonic way.
  const bool qsonic = NamesQSonic(caption);
  const bool fc1 = caption.contains(QStringLiteral("FC1"));
  int done = 0;
  int card = 0;
  m_silent = false;
  m_notRead.clear();
  // Boxes passed over because the device fell silent; m_notRead holds the journals left by an
  // early end, and the two go into different log lines.
  QStringList notRead;
  // A read-out ended early names the journals it left unread: the one in hand and the boxes after it.
  const auto endedEarly = [&](int from) {
    for (int later = from + 1; later <= kArchiveBoxCount; ++later) {
      const ArchiveBox next = ArchiveBox(later);
      if (!m_page.boxTicked(next))
        continue;
      const JournalReadOptions options = m_page.readOptions();
      QList<JournalKind> kinds;
      // The two conditions repeat the branch choice of the box loop below and must change together
      // with it. On an FC1, box 1 fails the first and passes the second, so its journals are named
      // once.
      if (!familyBox(next) || (qsonic && next != ArchiveBox::chkMMSArc7IntervalGQ))
        kinds += boxJournals(next, !familyBox(next) && fc1 && !qsonic, options);
      if (familyBox(next) && fc1)
        kinds += boxJournals(next, true, options);
      for (JournalKind kind : std::as_const(kinds))
        m_notRead.append(journalTitle(kind));
    }
    if (!m_notRead.isEmpty())
      m_page.Write2LogMMS(kLogKind, QStringLiteral("Не считаны архивы: %1.").arg(m_notRead.join(QStringLiteral(", "))));
    // The fixed false lets the callers end the read-out and pass on the result in one statement.
    return false;
  };
  for (int b = 1; b <= kArchiveBoxCount; ++b) {
    const ArchiveBox box = ArchiveBox(b);
    // Both states are asked afresh for each box, since the events handled in runBranch may have
    // changed a tick or closed the link.
    if (!m_page.boxTicked(box) || !m_page.EnableConnectMMS())
      continue;
    if (m_silent) {
      notRead.append(journalName(box, fc1 && !qsonic));
      continue;
    }
    m_page.setKeepAlive(false);
    if (familyBox(box)) {
      // A QSonic meter keeps no gas-quality journal: its box is left as it is.
      if (qsonic && box != ArchiveBox::chkMMSArc7IntervalGQ && !runBranch(box, false, done))
        return endedEarly(b);
      if (fc1 && !runBranch(box, true, done))
        return endedEarly(b);
    } else if (!runBranch(box, fc1 && !qsonic, done)) {
      return endedEarly(b);
    }
    m_page.setBoxColor(box, kReadBoxColor);
    m_page.setStatusText(archiveStatusText(100));
    m_page.setCardProgress(++card, m_enumArc);
    m_page.setKeepAlive(true);
  }

  if (!notRead.isEmpty())
    m_page.Write2LogMMS(kLogKind, QStringLiteral("Прибор не отвечает: не считаны: %1.").arg(notRead.join(QStringLiteral(", "))));
  m_page.fillParameterProgress();
  // Must come before the disconnect below, as the records are read from the device; a silent
  // device is not asked again.
  if (fc1 && !m_silent)
    m_page.readFc1Software();
  m_page.btnDisConnMMSClick();
  SetCaptionTable(m_page);
  m_page.alignJournalColumns();
  recordReadoutTime();
  return true;
}

// Reached only when the read-out was not ended early, so an early end leaves the stored time as it
// was. The page and the database get the same moment, and a failed write is only logged: the
// journals are stored by then, and the read-out still counts as done.
void MmsArchiveReadout::recordReadoutTime()
{
  const QDateTime now = m_page.now();
  m_page.setOptionDates(now);
  try {
    common::ExecIBQueryInTransaction(
        m_page.IBDatabase1(),
        QStringLiteral("UPDATE OR INSERT INTO Z_PUNKT (KPRGNUM, CALIBRATIONDATE) VALUES (:p1, :p2) MATCHING (KPRGNUM)"),
        QVariantList{QVariant::fromValue(m_page.NumberDevice()), now});
  } catch (const std::exception &e) {
    m_page.Write2LogMMS(kLogKind, QStringLiteral("Время считывания прибора не записано: %1").arg(QString::fromUtf8(e.what())));
  }
}

}  // namespace quorvel::reader
