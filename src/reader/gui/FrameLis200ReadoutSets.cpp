// The parameter-set sub-page of the LIS-200 page: choosing a set, single, periodic and daily runs, writing a
// set into the device and saving the table.
#include "reader/gui/FrameLis200Readout.h"

#include "common/Conversions.h"
#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "platform/AppFolder.h"
#include "reader/ConnectOptions.h"
#include "reader/Lis200Console.h"
#include "reader/ReaderState.h"
#include "reader/gui/Lis200ConsolePanel.h"
#include "readout/ParamArchive.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutErrors.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace quorvel::reader {

namespace {

const QString kBadEntry = QStringLiteral("Записанный параметр набора неверен!");

// A cell whose item was never created reads as empty, just like a blank one, so callers can test
// any cell of the table without a null check of their own.
QString cell(const QTableWidget *t, int row, int col)
{
  const QTableWidgetItem *item = t->item(row, col);
  return item ? item->text() : QString();
}

void putCell(QTableWidget *t, int row, int col, const QString &text)
{
  // Writes outside the table are dropped without a message, so a caller that needs a new row has
  // to grow the table first, as Lis200ReadSingleListPrm does.
  if (row < 0 || col < 0 || row >= t->rowCount() || col >= t->columnCount())
    return;
  if (QTableWidgetItem *item = t->item(row, col))
    item->setText(text);
  else
    t->setItem(row, col, new QTableWidgetItem(text));
}

// A driver error "#<code>": a negative code is a broken link.
[[noreturn]] void rethrowOrder(const readout::EReadOutErr &e)
{
  const QString text = QString::fromUtf8(e.what());
  // "#-5" parses to -5 and is replaced by the broken-link text with the code in it; "#12", "#abc"
  // and texts without the sign go on as the error that was caught. Either way the function throws,
  // so callers need no return after it.
  if (text.startsWith(u'#')) {
    bool ok = false;
    const int code = text.mid(1).trimmed().toInt(&ok);
    if (ok && code < 0)
      throw readout::EReadOutErr(QStringLiteral("Ошибка %1. Возможен обрыв соединения.").arg(code));
  }
  throw e;
}

// Lets a period carry its unit: "15 мин" gives "15". A text without digits gives an empty string,
// whose toInt fails, and the caller then leaves the schedule as it was.
QString nonDigitsDropped(const QString &text)
{
  QString digits;
  for (const QChar c : text)
    if (c.isDigit())
      digits += c;
  return digits;
}

}  // namespace

// --- choosing a set --------------------------------------------------------------------------------------------

void TFrameLis200Readout::btn4Click()
{
  // A second press on an open page changes nothing: refilling the lists would reset the chosen row
  // and the activity marks of a running set.
  if (pnlsldngvmdParam->isVisible())
    return;
  openSubPage(pnlsldngvmdParam);
  // The values of the read-out context win; the reader state fills in while the context has none.
  // The same order of preference is used when a run is stored.
  const QString protocol = m_ctx.ProtocolDev.isEmpty() ? m_st.ProtocolDev : m_ctx.ProtocolDev;
  const QString type = m_ctx.TypeDevice.isEmpty() ? m_st.TypeDevice : m_ctx.TypeDevice;
  // Without a connected database the virtual archive list keeps its former rows, while the sets
  // from the ini file are refilled in any case.
  if (database && database->connected()) {
    const QStringList names =
        common::GetQuerySingleFieldValuesAsStringList(*database,
                                                      QStringLiteral("SELECT name FROM Group_Param_Name where paramprotocol=:p4"),
                                                      Lis200SetProtocolKey(protocol, type))
            .value_or(QStringList());
    fillVirtualArchiveList(names);
  }
  const QStringList fileSets =
      GetNumberOfSections(platform::appFolder() + QStringLiteral("NaborParam.ini"), protocol, type, m_ctx.boolQS);
  fillSetList(fileSets);
  if (vledLis200ReadyToOrderVirtArc->isEnabled())
    vledLis200ReadyToOrderVirtArc->setFocus();
  if (controls)
    controls->setValue(QStringLiteral("FormReadOut"), QStringLiteral("sbMain"), QStringLiteral("panel0"), QString());
  m_ctx.gwo_ROMode = 3;
}

// Clears the whole table, read values included, and writes the titles into row 0. Offset 0 puts
// m_list[0] into column 0 for reading; offset 1 puts m_list[1] there for writing, which leaves the
// time column out. The bound on c + offset gives the column past the last entry an empty title.
void TFrameLis200Readout::titleTable(int columns, int offset)
{
  QTableWidget *t = sgLis200ViewOnlineMini;
  const QFontMetrics fm(t->font());
  for (int c = 0; c < t->columnCount(); ++c) {
    for (int r = 0; r < t->rowCount(); ++r)
      if (t->item(r, c))
        t->item(r, c)->setText(QString());
    const QString title = c + offset < columns ? m_list.value(c + offset) : QString();
    putCell(t, 0, c, title);
    t->setColumnWidth(c, std::max(t->horizontalHeader()->defaultSectionSize(), fm.horizontalAdvance(title) + 5));
  }
}

void TFrameLis200Readout::setActivity(const QString &text)
{
  // fillVirtualArchiveList sets the chosen row to -1, and then there is no row to mark.
  if (m_chosenRow >= 0 && m_chosenRow < vledLis200ReadyToOrderVirtArc->rowCount())
    putCell(vledLis200ReadyToOrderVirtArc, m_chosenRow, 1, text);
}

void TFrameLis200Readout::vledLis200ReadyToOrderVirtArcClick(int row)
{
  // The list is disabled while a periodic or daily run is on, and the check also stops calls made
  // from code, so m_list cannot be exchanged under a running set.
  if (!vledLis200ReadyToOrderVirtArc->isEnabled() || row < 0 || row >= vledLis200ReadyToOrderVirtArc->rowCount())
    return;
  // numrow is the table column of the next value and numcol the table row of the next run, as the
  // putCell call in Lis200ReadSingleListPrm shows. Row 0 holds the titles, so the first run goes
  // to row 1.
  m_ctx.numrow = 0;
  m_ctx.numcol = 1;
  // The list gets its full length here, with empty strings as the end mark. The loops over the set
  // index it directly and stop at the first empty entry.
  m_list.fill(QString(), kLis200SetEntries);
  const QString name = cell(vledLis200ReadyToOrderVirtArc, row, 0).trimmed();
  if (showResultView)
    showResultView(name, false);
  NameNabor = name;
  if (!name.isEmpty() && database) {
    const QVariant id = common::GetQueryAloneFieldValue(
        *database, QStringLiteral("SELECT ID FROM Group_Param_name where Name = :p2"), name, QVariant());
    const QStringList entries =
        common::GetQuerySingleFieldValuesAsStringList(*database,
                                                      QStringLiteral("SELECT paramname FROM Group_Param where GROUPID = :p1"),
                                                      id.toString())
            .value_or(QStringList());
    // Slot 0 is taken by the time column, so entry i of the database lands in slot i + 1. Entries
    // beyond the fixed length are dropped.
    m_list[0] = kSetTimeColumn;
    for (int i = 0; i < entries.size() && i + 1 < kLis200SetEntries; ++i)
      m_list[i + 1] = entries[i].trimmed();
  }
  titleTable(kLis200SetEntries, 0);
  // The old marks go first, since only one row may read as chosen; m_chosenRow has to be set
  // before setActivity, which writes to that row.
  for (int r = 0; r < vledLis200ReadyToOrderVirtArc->rowCount(); ++r)
    putCell(vledLis200ReadyToOrderVirtArc, r, 1, QString());
  m_chosenRow = row;
  setActivity(QStringLiteral("Выбран"));
}

void TFrameLis200Readout::fillVirtualArchiveList(const QStringList &virtualArchives)
{
  vledLis200ReadyToOrderVirtArc->setRowCount(0);
  for (const QString &n : virtualArchives) {
    const int row = vledLis200ReadyToOrderVirtArc->rowCount();
    vledLis200ReadyToOrderVirtArc->insertRow(row);
    putCell(vledLis200ReadyToOrderVirtArc, row, 0, n.trimmed());
    putCell(vledLis200ReadyToOrderVirtArc, row, 1, QString());
  }
  // The stored row number belonged to the old list; kept, it would make setActivity and the daily
  // activation work on a different set.
  m_chosenRow = -1;
}

void TFrameLis200Readout::fillSetList(const QStringList &sets)
{
  vledLis200ReadyToOrderListPrm->setRowCount(0);
  for (const QString &n : sets) {
    const int row = vledLis200ReadyToOrderListPrm->rowCount();
    vledLis200ReadyToOrderListPrm->insertRow(row);
    putCell(vledLis200ReadyToOrderListPrm, row, 0, n);
  }
}

void TFrameLis200Readout::vledLis200ReadyToOrderListPrmClick(int row)
{
  if (row < 0 || row >= vledLis200ReadyToOrderListPrm->rowCount())
    return;
  NameNabor = cell(vledLis200ReadyToOrderListPrm, row, 0).trimmed();
  // Column 1 may name the ini section of the set; when it is blank, the set name itself is the
  // section.
  const QString section = cell(vledLis200ReadyToOrderListPrm, row, 1).trimmed().isEmpty()
                              ? NameNabor
                              : cell(vledLis200ReadyToOrderListPrm, row, 1).trimmed();
  if (showResultView)
    showResultView(section, false);
  m_list.fill(QString(), kLis200SetEntries);
  const common::IniFile ini(platform::appFolder() + QStringLiteral("NaborParam.ini"));
  const QStringList keys = ini.keyNames(section);
  // Unlike a set from the database, the values fill the list from slot 0 on, in the order of the
  // keys, so the section itself supplies the first column.
  for (int i = 0; i < keys.size() && i < kLis200SetEntries; ++i)
    m_list[i] = ini.readString(section, keys[i]);
  titleTable(kLis200SetEntries, 0);
}

// --- one run ---------------------------------------------------------------------------------------------------

QString TFrameLis200Readout::readEntry(const QString &address)
{
  readout::TIECCommand cmd;
  // An address that cannot be parsed as a command gives an empty value and no exchange; the caller
  // then shows and assigns an empty answer.
  if (!readout::CheckCommand(address, cmd))
    return {};
  comm::TCommClass *cc = link ? link() : nullptr;
  if (!cc)
    throw readout::EReadOutErr(Lis200ErrorText(-24));
  const QString request =
      QStringLiteral("%1:%2%3.%4(%5)").arg(cmd.mst_Instance, QString(cmd.mch_Attribute), cmd.mst_Typecode, cmd.mst_MCode,
                                           QStringLiteral("1"));
  // CheckResult stands inside the try so that an EReadOutErr it raises about the answer passes
  // through rethrowOrder too, just as one from the exchange does.
  try {
    QString answer = Lis200ReadValue(*cc, request, readout::smAll);
    readout::CheckResult(answer);
    return answer;
  } catch (const readout::EReadOutErr &e) {
    rethrowOrder(e);
  }
}

// Works in two passes over m_list: the first checks the entries before anything is sent, the
// second reads them one after another into a table row. An exception from readEntry leaves the
// method before the store, so a row of the database stands for a set that was read to its end; the
// timer handlers catch it and show it.
bool TFrameLis200Readout::Lis200ReadSingleListPrm()
{
  const qint64 devNum = m_ctx.NumberDevice;
  const QString devType = m_ctx.TypeDevice.isEmpty() ? m_st.TypeDevice : m_ctx.TypeDevice;
  const QString protocol = m_ctx.ProtocolDev.isEmpty() ? m_st.ProtocolDev : m_ctx.ProtocolDev;
  TLis200SetRun run;
  if (protocol.contains(QStringLiteral("Lis200"))) {
    // The check starts at 1 because slot 0 may be the time column, which has no address. An entry
    // of blanks alone passes it; the first empty entry ends the set.
    for (int i = 1; i < kLis200SetEntries && !m_list[i].isEmpty(); ++i) {
      const std::optional<QString> address = Lis200SetAddress(m_list[i]);
      if (!m_list[i].trimmed().isEmpty() && (!address || address->isEmpty())) {
        message(QString(52, u' ') + kBadEntry + QStringLiteral("\n\r") +
                    QStringLiteral("Формат записи: <Описание не обязательно><(адрес)>. Примеры: Серийный номер(1:180), (1:180)."),
                QMessageBox::Critical);
        // Stops the periodic timer as the stop button does; otherwise the same bad entry would be
        // reported again each period.
        btnLis200ReadSingleListPrmClick();
        return false;
      }
    }
    QTableWidget *t = sgLis200ViewOnlineMini;
    // Rows are added when needed, because putCell would drop values written below the last one.
    if (m_ctx.numcol >= t->rowCount())
      t->setRowCount(m_ctx.numcol + 1);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor puts the cursor back on each way out, also when readEntry throws in the
    // middle of the set.
    struct Cursor {
      ~Cursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    for (int i = 0; i < kLis200SetEntries && !m_list[i].isEmpty(); ++i) {
      const std::optional<QString> address = Lis200SetAddress(m_list[i]);
      QString text;
      // An entry without an address is the time column and gets the wall time at the moment it is
      // reached; nothing is asked of the device for it.
      if (!address) {
        text = wallNow().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
      } else {
        const QString answer = readEntry(*address);
        run.assign(*address, answer);
        // The parentheses belong to the table only: for 1:100 an answer X is shown as (X), while
        // the run has already been given the plain X.
        text = *address == QLatin1String("1:100") ? u'(' + answer + u')' : answer;
      }
      putCell(t, m_ctx.numcol, m_ctx.numrow, text);
      ++m_ctx.numrow;
    }
    // The next run starts again at column 0, one row lower: the first run fills row 1, the second
    // row 2.
    m_ctx.numrow = 0;
    ++m_ctx.numcol;
  }
  if (database)
    run.store(*database, devNum, devType, NameNabor, wallNow());
  return true;
}

// --- periodic and daily runs -----------------------------------------------------------------------------------

void TFrameLis200Readout::cbbPeriodChange()
{
  const int item = cbbPeriod->currentIndex();
  // The text is compared as well as the index, because a box whose text reads like the first item
  // means no period whatever index it holds.
  const bool none = cbbPeriod->currentText() == cbbPeriod->itemText(0) || item <= 0;
  schedule.delay = Lis200SetBoxPeriodMs(none ? 0 : item);
  if (none) {
    TimerForRead->stop();
    return;
  }
  TimerForRead->start();
  // Counting from now puts the first run one full period ahead; the start button, in contrast,
  // dates the start back to get a run at once.
  schedule.starttime = clockNow();
}

void TFrameLis200Readout::TimerForReadTimer()
{
  if (!schedule.periodicDue(clockNow()))
    return;
  // The keep-alive exchange must not fall between the requests of the set on the same link;
  // restartKeepAlive brings it back after the run, failed or not.
  pnlsldngvmdOnline->TimerWarningMessage->stop();
  schedule.busy = true;
  try {
    Lis200ReadSingleListPrm();
  } catch (const std::exception &e) {
    message(QString::fromUtf8(e.what()), QMessageBox::Critical);
  }
  // A failed run counts as a run: the next one comes a period later.
  schedule.starttime = clockNow();
  // numcol already points to the next free row. With numcol at 12 the last run is in row 11 and
  // row 8 goes to the top, which keeps the last four runs in view. The first cell stands in when
  // that row has no item.
  if (chkAvtoScroll->isChecked() && m_ctx.numcol > 10)
    sgLis200ViewOnlineMini->scrollToItem(sgLis200ViewOnlineMini->item(m_ctx.numcol - 4, 0) ? sgLis200ViewOnlineMini->item(m_ctx.numcol - 4, 0)
                                                                                            : sgLis200ViewOnlineMini->item(0, 0),
                                         QAbstractItemView::PositionAtTop);
  schedule.busy = false;
  restartKeepAlive();
}

void TFrameLis200Readout::TimerForReadArcTimer()
{
  if (!schedule.takeDaily(wallNow()))
    return;
  // The field takes the next time before the run begins, so it is right even when the run fails.
  DataTimeToRead->setDateTime(schedule.nextDaily);
  schedule.busy = true;
  try {
    Lis200ReadSingleListPrm();
  } catch (const std::exception &e) {
    message(QString::fromUtf8(e.what()), QMessageBox::Critical);
  }
  schedule.busy = false;
}

// One button with two jobs: with the write box ticked it writes the set at once, otherwise it
// hands the set to the periodic timer and locks the controls until the stop button releases them.
void TFrameLis200Readout::btnLis200ReadAlwaysListPrmClick()
{
  const bool writing = chkWriteNaborToDevice->isChecked();
  // Column 1 is tested because column 0 can hold the time title alone; a filled column 1 means the
  // set has at least one entry to read.
  if (!writing && cell(sgLis200ViewOnlineMini, 0, 1).trimmed().isEmpty()) {
    message(QStringLiteral("Не выбран набор параметров! Выберите набор, нажав на ячейку перед названием набора, или создайте набор!"),
            QMessageBox::Warning);
    return;
  }
  setQuickPanels(false, true, false);
  btnLis200ActivateSelectedVirtArchive->setEnabled(false);
  sgLis200ViewOnlineMini->setCurrentCell(1, 0);
  if (cbbPeriod->currentText() != cbbPeriod->itemText(0)) {
    bool ok = false;
    const int minutes = nonDigitsDropped(cbbPeriod->currentText()).toInt(&ok);
    if (ok && minutes > 0) {
      schedule.delay = Lis200SetStartPeriodMs(minutes);
      // The elapsed time becomes the period plus 1 ms, so the period already counts as over and
      // the first run need not wait for it.
      schedule.starttime = clockNow() - schedule.delay - 1;
    }
  }
  if (!writing) {
    pnlsldngvmdOnline->TimerWarningMessage->stop();
    TimerForRead->start();
    setActivity(QStringLiteral("Да"));
    btnLis200ReadSingleListPrm->setEnabled(true);
    btnLis200ReadAlwaysListPrm->setEnabled(false);
    vledLis200ReadyToOrderVirtArc->setEnabled(false);
    return;
  }
  try {
    writeSetToDevice();
  } catch (const std::exception &e) {
    // writeSetToDevice stops the keep-alive before each exchange, and an exception skips its own
    // restart.
    restartKeepAlive();
    message(QString::fromUtf8(e.what()), QMessageBox::Critical);
  }
}

void TFrameLis200Readout::writeSetToDevice()
{
  QTableWidget *t = sgLis200ViewOnlineMini;
  // Each titled column must have a value before the first one is sent; a missing value thus stops
  // the job while the device is still unchanged.
  for (int c = 0; c < t->columnCount(); ++c)
    if (!cell(t, 0, c).trimmed().isEmpty() && cell(t, 1, c).trimmed().isEmpty()) {
      message(QStringLiteral("Не все записываемые параметры заполнены в ячейках таблицы. Заполните недостающие!"),
              QMessageBox::Warning);
      return;
    }
  // Column i belongs to m_list[i + 1], the same shift by one that titleTable uses while writing is
  // on. The first empty entry means that the whole set has gone out.
  for (int i = 0; i + 1 < kLis200SetEntries; ++i) {
    const QString entry = m_list[i + 1];
    if (entry.isEmpty()) {
      message(QStringLiteral("Запись параметров завершена!"), QMessageBox::Warning);
      return;
    }
    const std::optional<QString> address = Lis200SetAddress(entry);
    if (!address || address->isEmpty()) {
      message(kBadEntry + QStringLiteral("\n\r") + QStringLiteral("Формат записи: ") +
                  QStringLiteral("\"Описание параметра(можно и без него)\"(\"Адрес параметра в скобках\")") +
                  QStringLiteral(". Пример->Серийный номер(1:180)"),
              QMessageBox::Critical);
      return;
    }
    pnlsldngvmdOnline->TimerWarningMessage->stop();
    readout::TIECCommand cmd;
    if (readout::CheckCommand(*address, cmd)) {
      comm::TCommClass *cc = link ? link() : nullptr;
      if (!cc)
        throw readout::EReadOutErr(Lis200ErrorText(-24));
      QString value = cell(t, 1, i);
      readout::CheckValue(value);
      try {
        Lis200WriteValue(*cc, QStringLiteral("%1:%2%3.%4").arg(cmd.mst_Instance, QString(cmd.mch_Attribute), cmd.mst_Typecode, cmd.mst_MCode),
                         value);
      } catch (const readout::EReadOutErr &e) {
        rethrowOrder(e);
      }
    }
    restartKeepAlive();
  }
}

// Undoes what the start button locked. It also serves as the way out of a run with a bad entry, so
// it has to work when no timer is running.
void TFrameLis200Readout::btnLis200ReadSingleListPrmClick()
{
  btnLis200ActivateSelectedVirtArchive->setEnabled(true);
  restartKeepAlive();
  TimerForRead->stop();
  setActivity(QStringLiteral("Нет"));
  btnLis200ReadSingleListPrm->setEnabled(false);
  btnLis200ReadAlwaysListPrm->setEnabled(true);
  vledLis200ReadyToOrderVirtArc->setEnabled(true);
  setQuickPanels(true, true, true);
}

void TFrameLis200Readout::btnLis200ActivateSelectedVirtArchiveClick()
{
  btnLis200ReadAlwaysListPrm->setEnabled(false);
  setQuickPanels(false, true, false);
  const QString name = m_chosenRow >= 0 ? cell(vledLis200ReadyToOrderVirtArc, m_chosenRow, 0).trimmed() : QString();
  // Ten o'clock holds when no set is chosen, there is no database or the stored period is no valid
  // time.
  QTime timeForRead(10, 0);
  if (!name.isEmpty() && database) {
    const QVariant period = common::GetQueryAloneFieldValue(
        *database, QStringLiteral("SELECT PERIOD FROM Group_Param_name where Name = :p2"), name, QVariant());
    // The column may arrive as a time or as text; text goes through the conversion first.
    const QVariant t = period.typeId() == QMetaType::QTime ? period : common::EnsureStrToVarTime(period.toString());
    if (t.isValid())
      timeForRead = t.toTime();
  }
  setActivity(QStringLiteral("Да"));
  // The schedule has to be activated before nextDaily is shown below.
  schedule.activate(wallNow(), timeForRead);
  TimerForReadArc->start();
  DataTimeToRead->setDateTime(schedule.nextDaily);
  btnLis200ActivateSelectedVirtArchive->setEnabled(false);
  vledLis200ReadyToOrderVirtArc->setEnabled(false);
  btnLis200DeActivateSelectedVirtArchive->setEnabled(true);
}

void TFrameLis200Readout::btnLis200DeActivateSelectedVirtArchiveClick()
{
  btnLis200ReadAlwaysListPrm->setEnabled(true);
  setActivity(QStringLiteral("Нет"));
  TimerForReadArc->stop();
  btnLis200ActivateSelectedVirtArchive->setEnabled(true);
  btnLis200DeActivateSelectedVirtArchive->setEnabled(false);
  vledLis200ReadyToOrderVirtArc->setEnabled(true);
  setQuickPanels(true, true, true);
}

// --- table -----------------------------------------------------------------------------------------------------

void TFrameLis200Readout::chkWriteNaborToDeviceClick()
{
  QTableWidget *t = sgLis200ViewOnlineMini;
  // Without titles there is no set to write, so the tick is taken back before the mode is worked
  // out from it.
  if (cell(t, 0, 0).isEmpty())
    chkWriteNaborToDevice->setChecked(false);
  const bool writing = chkWriteNaborToDevice->isChecked();
  // Writing needs two rows, titles and values; reading gets room for 999 runs below the titles.
  // The rows are set before titleTable, which writes row 0 and empties the rest.
  t->setRowCount(writing ? 2 : 1000);
  titleTable(kLis200SetEntries, writing ? 1 : 0);
  t->setEditTriggers(writing ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
}

void TFrameLis200Readout::btnShowClick()
{
  // The results view takes the set's titles; the chosen set stays as it is.
  if (auto *view = window()->findChild<QTableWidget *>(QStringLiteral("sgViewAllTypesArchives"))) {
    for (int c = 0; c < view->columnCount() && c < kLis200SetEntries; ++c)
      putCell(view, 0, c, m_list[c]);
  }
  if (showResultView)
    showResultView(m_st.nameQS, true);
}

void TFrameLis200Readout::btnEditClick()
{
  if (openSetEditor)
    openSetEditor();
}

void TFrameLis200Readout::btnSaveParamInFileClick()
{
  const QString file = chooseSaveFile ? chooseSaveFile()
                                      : QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("(*.txt)"));
  if (file.isEmpty())
    return;
  QList<QStringList> rows;
  QTableWidget *t = sgLis200ViewOnlineMini;
  for (int r = 0; r < t->rowCount(); ++r) {
    QStringList row;
    for (int c = 0; c < t->columnCount(); ++c)
      row << cell(t, r, c);
    rows << row;
  }
  QFile f(file);
  // An existing file is continued, not replaced, so several tables can be collected in one file.
  if (!f.open(QIODevice::Append)) {
    message(QStringLiteral("Не удалось открыть файл ") + file, QMessageBox::Critical);
    return;
  }
  f.write(Lis200SetTableText(rows).toUtf8());
}

}  // namespace quorvel::reader
