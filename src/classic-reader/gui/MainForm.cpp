/*
 * Builds the main window and links the operator, the settings and the read-out job. The
 * constructor creates the widgets, hands the context views of them, loads the settings and lets a
 * zero timer start the automatic run when there are arguments. Edits go through one cycle: change
 * the context, write QuorvelRDS.ini, read it back and repaint the boxes from the context. The job
 * calls back into the window for questions, progress and enabling; while it runs the archive boxes
 * display its progress, and the selection itself stays in mar_ReadArc.
 */
#include "classic-reader/gui/MainForm.h"

#include "classic-reader/ClassicSettings.h"
#include "classic-reader/gui/TelephoneDialog.h"
#include "common/gui/WidgetUtils.h"
#include "classic-reader/gui/UsrStngDialog.h"
#include "common/AtpLibrary.h"
#include "common/Error.h"
#include "common/WinPath.h"
#include "common/gui/HelpFile.h"
#include "common/gui/MessageDlgCenter.h"
#include "readout/LinkSetup.h"
#include "readout/ReaderLog.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutFiles.h"
#include "readout/ReadoutTypes.h"
#include "readout/gui/AddressDialogs.h"
#include "readout/gui/ConnectionSettingsDialog.h"
#include "readout/gui/SingleValuesForm.h"
#include "readout/gui/WidgetViews.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::classic_reader {

namespace {

const QString kTitle = QStringLiteral("КВОРВЕЛ - Считыватель классический");
const QString kReadoutPage = QStringLiteral("Lis200Readout");
constexpr int kFormWidth = 538;

using readout::BarView;
using readout::ComboLog;

// The read-out's archive boxes ("chkArc<n>", "chkParam25", "chkParam36" of its page) are this window's
// "cbArc<n>", "cbParam25" and "cbParam36"; other controls the read-out touches are only remembered.
class WindowControls : public readout::FrameControls {
public:
  // The map is held by reference, so boxes added later are found too, and it must outlive this
  // object.
  explicit WindowControls(const QMap<QString, QCheckBox *> &boxes) : m_boxes(boxes) {}
  bool hasFrame(const QString &frame) const override { return frame == kReadoutPage; }
  // The three properties of a known box are read live from the widget, so operator clicks show up;
  // anything else returns what setValue stored, or an invalid QVariant if nothing was.
  QVariant value(const QString &frame, const QString &control, const QString &property) const override
  {
    if (QCheckBox *box = boxOf(frame, control)) {
      if (property == u"enabled")
        return box->isEnabled();
      if (property == u"checked")
        return box->isChecked();
      if (property == u"checkState")
        return int(box->checkState());
    }
    return m_values.value(frame + u'.' + control + u'.' + property);
  }
  void setValue(const QString &frame, const QString &control, const QString &property, const QVariant &v) override
  {
    if (QCheckBox *box = boxOf(frame, control)) {
      if (property == u"enabled")
        box->setEnabled(v.toBool());
      else if (property == u"checked")
        box->setChecked(v.toBool());
      else if (property == u"checkState") {
        // The third state can serve as a progress mark during a job; showSelection and
        // ResetArchiveBoxes switch it off again.
        box->setTristate(true);
        box->setCheckState(Qt::CheckState(v.toInt()));
      }
    }
    m_values.insert(frame + u'.' + control + u'.' + property, v);
  }

private:
  // "chkArc6" on the read-out page becomes "cbArc6"; a name without a box gives null, which the
  // callers take as a control to be remembered.
  QCheckBox *boxOf(const QString &frame, const QString &control) const
  {
    if (frame != kReadoutPage || !control.startsWith(QLatin1String("chk")))
      return nullptr;
    return m_boxes.value(QStringLiteral("cb") + control.mid(3));
  }
  const QMap<QString, QCheckBox *> &m_boxes;
  QMap<QString, QVariant> m_values;
};

// Box name of an archive number.
QString boxName(int archive)
{
  // The names follow the read-out's controls rather than the archive numbers: archive 7 has
  // "cbArc6" and 16 has "cbParam25", while 21 keeps its own number as "cbArc21".
  switch (archive) {
  case 7: return QStringLiteral("cbArc6");
  case 16: return QStringLiteral("cbParam25");
  case 36: return QStringLiteral("cbParam36");
  default: return QStringLiteral("cbArc%1").arg(archive);
  }
}

}  // namespace

// The order matters: the boxes exist before the context receives its views, the path is set before
// the settings are loaded, and the settings are loaded before the summary, the log name and the
// selection are derived from them.
TfrmMain::TfrmMain(const QString &programFolder, const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), job(ctx, *this), m_arguments(arguments)
{
  if (!programFolder.isEmpty())
    ctx.gst_Path = common::withTrailingSlash(programFolder);
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(kTitle);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  QFont font(QStringLiteral("Calibri"));
  font.setPointSize(10);
  setFont(font);

  // Actions and menu.
  auto action = [this](const QString &caption, const QKeySequence &key = {}) {
    auto *a = new QAction(caption, this);
    if (!key.isEmpty())
      a->setShortcut(key);
    return a;
  };
  acRestore = action(QStringLiteral("Восстановить настройки"));
  acSave = action(QStringLiteral("Сохранить настройки"));
  acExit = action(QStringLiteral("Выход"));
  acUsrSettings = action(QStringLiteral("Настройки пользователя"));
  acIntSettings = action(QStringLiteral("Настройки связи"));
  acConnect = action(QStringLiteral("Старт"), Qt::Key_F3);
  acConnect->setToolTip(QStringLiteral("Начать сеанс связи - F3"));
  acDisconnect = action(QStringLiteral("Стоп"), Qt::Key_F4);
  acDisconnect->setEnabled(false);
  acAbout = action(QStringLiteral("О программе"), Qt::Key_F12);
  HelpContents1 = action(QStringLiteral("Руководство пользователя"), Qt::Key_F11);
  QMenu *file = menuBar()->addMenu(QStringLiteral("Файл"));
  file->addAction(acRestore);
  file->addAction(acSave);
  file->addSeparator();
  file->addAction(acExit);
  QMenu *settings = menuBar()->addMenu(QStringLiteral("Настройки"));
  settings->addAction(acUsrSettings);
  settings->addAction(acIntSettings);
  menuBar()->addAction(acConnect);
  menuBar()->addAction(acDisconnect);
  QMenu *help = menuBar()->addMenu(QStringLiteral("Справка"));
  help->addAction(HelpContents1);
  help->addAction(acAbout);

  // Pages, log list, status bar.
  auto *central = new QWidget;
  auto *root = new QVBoxLayout(central);
  pcDevices = new QTabWidget;
  // This empty page takes index 0 and is hidden below, so the working page has index 1, the number
  // that setCurrentIndex and ShowWorkingPage use.
  pcDevices->addTab(new QWidget, QString());
  auto *page = new QWidget;
  auto *pl = new QVBoxLayout(page);
  auto *bars = new QGridLayout;
  pbComData2 = new QProgressBar;
  pbArchive2 = new QProgressBar;
  for (QProgressBar *bar : {pbComData2, pbArchive2}) {
    bar->setRange(0, 100);
    bar->setValue(0);
  }
  bars->addWidget(new QLabel(QStringLiteral("Заголовок архива")), 0, 0);
  bars->addWidget(pbComData2, 0, 1);
  bars->addWidget(new QLabel(QStringLiteral("Данные архива")), 1, 0);
  bars->addWidget(pbArchive2, 1, 1);
  pl->addLayout(bars);
  const QStringList captions = {QStringLiteral("Месячный архив №1"), QStringLiteral("Месячный архив №2"),
                                QStringLiteral("Интервальный архив"), QStringLiteral("Архив событий"),
                                QStringLiteral("Протокол изменений"), QStringLiteral("Суточный архив"),
                                QStringLiteral("Архив параметров")};
  // Captions are matched by position, so each list must name its archives in the order of the
  // captions and hold at most seven. The grid fills downwards, four to a column: the fifth box, i
  // = 4, lands in row 0 of column 1.
  auto group = [&](const QString &title, std::initializer_list<int> archives) {
    auto *box = new QGroupBox(title);
    auto *gl = new QGridLayout(box);
    int i = 0;
    for (const int n : archives) {
      auto *cb = new QCheckBox(captions[i]);
      cb->setObjectName(boxName(n));
      archiveBoxes.insert(cb->objectName(), cb);
      gl->addWidget(cb, i % 4, i / 4);
      ++i;
    }
    pl->addWidget(box);
    return box;
  };
  flow1 = group(QStringLiteral("Считывание архивов поток 1"), {1, 2, 3, 4, 5, 7, 16});
  flow2 = group(QStringLiteral("Считывание архивов поток 2"), {21, 22, 23, 24, 25, 27, 36});
  // Between jobs the boxes show and change the archives chosen; a job shows its progress in them.
  for (const int n : kArchiveBoxes)
    connect(boxOfArchive(n), &QCheckBox::clicked, this, [this, n](bool checked) { archiveBoxClicked(n, checked); });
  pcDevices->addTab(page, QStringLiteral("Корректоры объема газа"));
  pcDevices->setTabVisible(0, false);
  root->addWidget(pcDevices);
  cb_Log = new QComboBox;
  cb_Log->setObjectName(QStringLiteral("cb_Log"));
  root->addWidget(cb_Log);
  setCentralWidget(central);
  statusPanel0 = new QLabel;
  statusPanel0->setFixedWidth(200);
  statusPanel1 = new QLabel;
  statusBar()->addWidget(statusPanel0);
  statusBar()->addWidget(statusPanel1, 1);

  m_logView = std::make_unique<ComboLog>(cb_Log);
  m_comDataView = std::make_unique<BarView>(pbComData2);
  m_archiveView = std::make_unique<BarView>(pbArchive2);
  m_controls = std::make_unique<WindowControls>(archiveBoxes);
  ctx.lis200Log = m_logView.get();
  ctx.pbComData2 = m_comDataView.get();
  ctx.pbArchive2 = m_archiveView.get();
  ctx.controls = m_controls.get();
  ctx.actions = this;

  frmModeSel = new readout::TfrmModeSel(ctx, this);
  frmDevAddres = new readout::TfrmDevAddres(this);
  frmEditList = new readout::TfrmEditList(this);

  connect(acConnect, &QAction::triggered, this, &TfrmMain::acConnectExecute);
  connect(acDisconnect, &QAction::triggered, this, &TfrmMain::acDisconnectExecute);
  connect(acExit, &QAction::triggered, this, &QWidget::close);
  connect(acUsrSettings, &QAction::triggered, this, &TfrmMain::acUsrSettingsExecute);
  connect(acIntSettings, &QAction::triggered, this, &TfrmMain::acIntSettingsExecute);
  connect(acAbout, &QAction::triggered, this, [] { common::DoShowAbout(kTitle); });
  connect(HelpContents1, &QAction::triggered, this,
          [this] { common::OpenHelpFile(this, QStringLiteral("Quorvel1000_manual.pdf"), QStringLiteral(".\\Help")); });
  connect(acRestore, &QAction::triggered, this, [this] {
    QFileDialog dialog(this, QStringLiteral("Загрузка файла настроек"), ctx.gre_Settings.mst_IniFilePath,
                       QStringLiteral("Файлы настроек (*.ini)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      acRestoreSettings(dialog.selectedFiles().constFirst());
  });
  connect(acSave, &QAction::triggered, this, [this] {
    QFileDialog dialog(this, QStringLiteral("Сохранение файла настроек"), ctx.gre_Settings.mst_IniFilePath,
                       QStringLiteral("Файлы настроек (*.ini)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("ini"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      acSaveSettings(dialog.selectedFiles().constFirst());
  });

  job.automatic = !m_arguments.isEmpty();
  job.debug = QFileInfo::exists(QDir::current().filePath(QStringLiteral("debug")));
  if (job.debug)
    job.Debug(ctx.gst_Path);
  // A failed load is shown in the log list and the window still opens, with whatever values the
  // context holds by then.
  try {
    LoadAllSettings(ctx);
  } catch (const common::Error &e) {
    common::InsertLogOnTop(cb_Log, e.message());
  }
  // From here on the window keeps the TCP choice; the settings field is replaced at each reload
  // and gets the choice back in acConnectExecute.
  bUseICPIP = ctx.gre_Settings.mbo_UseWiFi;
  // The folders the run writes into.
  for (const QString &folder : {ctx.gre_Settings.mst_LogFilePath, ctx.gre_Settings.mst_ArcFilePath})
    QDir().mkpath(folder);
  CreateComSettings();
  ctx.gst_LogFile = RunLogFileName(ctx.gre_Settings, ctx.now());
  showSelection();
  ctx.gre_Settings.min_LIS = 200;
  pcDevices->setCurrentIndex(1);
  adjustSize();
  setFixedSize(kFormWidth, sizeHint().height());

  // Timer1: the automatic-mode check once the message loop runs.
  QTimer::singleShot(0, this, [this] {
    ctx.clock->wait(100);
    acAutoLaunchExecute();
  });
}

// The context points at the window and at views the window owns, so these pointers are cleared
// before the members are destroyed.
TfrmMain::~TfrmMain()
{
  ctx.actions = nullptr;
  ctx.controls = nullptr;
  ctx.lis200Log = nullptr;
  ctx.pbComData2 = nullptr;
  ctx.pbArchive2 = nullptr;
}

QCheckBox *TfrmMain::boxOfArchive(int archive) const
{
  return archiveBoxes.value(boxName(archive));
}

void TfrmMain::enableArchiveBoxes()
{
  for (QCheckBox *box : std::as_const(archiveBoxes))
    box->setEnabled(box->objectName() != u"cbArc24" && box->objectName() != u"cbArc25");
}

void TfrmMain::showSelection()
{
  for (const int n : kArchiveBoxes) {
    QCheckBox *box = boxOfArchive(n);
    box->setTristate(false);
    box->setChecked(ctx.gre_Settings.mar_ReadArc[size_t(n)]);
  }
  enableArchiveBoxes();
}

// Runs on clicks and not on setChecked, so showSelection can repaint without coming back here. By
// this time the box has already changed, and a refusal sets it back to !checked. After an accepted
// click on 4 the repaint ticks 24 as well. If writing fails, the error is logged and the reload
// brings back the selection the file holds.
void TfrmMain::archiveBoxClicked(int archive, bool checked)
{
  if (job.Busy() || !ChooseArchive(ctx.gre_Settings, archive, checked)) {
    boxOfArchive(archive)->setChecked(!checked);
    return;
  }
  try {
    WriteIni_(ctx, RdsIniPath(ctx));
  } catch (const common::Error &e) {
    ctx.logLine(readout::kLogError, e.message());
  }
  reloadSettings();
  showSelection();
}

void TfrmMain::CreateComSettings()
{
  ctx.gre_Settings.min_LIS = 200;
  // The qualified call is needed because the member of the same name hides the free function.
  statusPanel1->setText(classic_reader::CreateComSettings(ctx.gre_Settings, bUseICPIP));
}

// The two masks match names such as "a.~dat" and "~a.dat"; showEvent and closeEvent both call
// this, so it also covers files left there by an earlier session.
void TfrmMain::renameArchiveFiles()
{
  QString message;
  for (const QString &mask : {QStringLiteral("*.~*"), QStringLiteral("~*.*")})
    readout::RenameFileArc(ctx, ctx.gre_Settings.mst_ArcFilePath, mask, 1, message);
}

void TfrmMain::showEvent(QShowEvent *event)
{
  QMainWindow::showEvent(event);
  renameArchiveFiles();
}

void TfrmMain::stopOnSignal()
{
  job.End();
  close();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
  renameArchiveFiles();
  job.Stop();
  QMainWindow::closeEvent(event);
}

void TfrmMain::changeEvent(QEvent *event)
{
  // Neither maximised nor sized: a maximise request is undone at once.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
    QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMaximized); });
  QMainWindow::changeEvent(event);
}

// The reads come in the order of the start-up load but leave out the modem file. An error ends the
// sequence and is logged, so the callers go on to repaint from what the context then holds.
void TfrmMain::reloadSettings()
{
  try {
    ReadIni_COM_TO(ctx, RdsIniPath(ctx));
    readout::ReadIni(ctx, QuorvelIniPath(ctx));
    ReadIni_(ctx, RdsIniPath(ctx));
  } catch (const common::Error &e) {
    ctx.logLine(readout::kLogError, e.message());
  }
}

// A reload follows in both cases: after acceptance it reads back what was written, after
// cancelling it undoes edits made in the context. Writing must therefore come before the reload.
// showSelection also resets the enabled states that a dialog may have changed through
// enableArchiveBox.
void TfrmMain::runSettingsDialog(QDialog *dialog)
{
  dialog->move(geometry().left(), geometry().top() + pcDevices->y());
  if (dialog->exec() == QDialog::Accepted) {
    try {
      WriteIni_(ctx, RdsIniPath(ctx));
    } catch (const common::Error &e) {
      ctx.logLine(readout::kLogError, e.message());
    }
  }
  // Whatever was not saved is dropped again.
  reloadSettings();
  CreateComSettings();
  showSelection();
}

void TfrmMain::acUsrSettingsExecute()
{
  TfrmUsrStng dialog(ctx, this);
  dialog.enableArchiveBox = [this](int archive, bool on) {
    if (QCheckBox *box = boxOfArchive(archive))
      box->setEnabled(on);
  };
  runSettingsDialog(&dialog);
  ctx.gre_Settings.min_LIS = 200;
  pcDevices->setCurrentIndex(1);
}

void TfrmMain::acIntSettingsExecute()
{
  readout::TfrmIntStng dialog(ctx, this, readout::TIntStngVariant::Classic);
  dialog.onUseTcp = [this](bool on) { bUseICPIP = on; };
  runSettingsDialog(&dialog);
}

// Loads the chosen file into the context and leaves QuorvelRDS.ini alone, so the values last until
// the next reload unless an accepted dialog or a box click writes them first. On an error the
// boxes and the summary are not repainted and the success message does not appear.
void TfrmMain::acRestoreSettings(const QString &fileName)
{
  try {
    ReadIni_(ctx, fileName);
  } catch (const common::Error &e) {
    common::MessageDlgCenter(e.message(), common::MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  CreateComSettings();
  showSelection();
  common::MessageDlgCenter(QStringLiteral("Настройки востановлены!"), common::MsgDlgType::Information, QMessageBox::Ok);
}

void TfrmMain::acSaveSettings(const QString &fileName)
{
  try {
    WriteIni_(ctx, fileName);
  } catch (const common::Error &e) {
    common::MessageDlgCenter(e.message(), common::MsgDlgType::Error, QMessageBox::Ok);
  }
}

void TfrmMain::acConnectExecute()
{
  // The settings may have been reread since the choice was made, so the window's value goes in
  // right before the job starts.
  ctx.gre_Settings.mbo_UseWiFi = bUseICPIP;
  job.Run();
  if (!job.automatic)
    CreateComSettings();
}

void TfrmMain::acDisconnectExecute()
{
  job.Stop();
}

// Without arguments the window stays open for the operator. Otherwise the result of RunAutomatic
// is kept, the window is closed and the event loop ends with that result as its exit code.
void TfrmMain::acAutoLaunchExecute()
{
  if (job.debug)
    job.Debug(QStringLiteral("Сработал таймер"));
  if (m_arguments.isEmpty())
    return;
  m_exitCode = job.RunAutomatic(m_arguments);
  close();
  QCoreApplication::exit(m_exitCode);
}

bool TfrmMain::ConfirmPartialSelection()
{
  return common::MessageDlgCenter(QStringLiteral("Выбраны не все архивы. Продолжить считывание?"),
                                  common::MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No,
                                  QStringLiteral("Предупреждение"))
         == QMessageBox::Yes;
}

void TfrmMain::NothingToRead()
{
  common::MessageDlgCenter(kNothingToReadText + u'!', common::MsgDlgType::Warning, QMessageBox::Ok);
}

bool TfrmMain::AskTelephone()
{
  TFoTelephone dialog(ctx, this);
  return dialog.exec() == QDialog::Accepted;
}

// Stop is the inverse of the other actions. The boxes are not disabled here; archiveBoxClicked
// turns clicks away while the job is busy.
void TfrmMain::JobRunning(bool running)
{
  for (QAction *a : {acConnect, acAbout, acExit, acUsrSettings, acIntSettings, acRestore, acSave})
    a->setEnabled(!running);
  acDisconnect->setEnabled(running);
  if (!running) {
    unsetCursor();
    // The job showed its progress in the boxes; they show again the choice the next job reads.
    showSelection();
  }
}

void TfrmMain::PagesEnabled(bool enabled)
{
  for (int i = 0; i < pcDevices->count(); ++i)
    pcDevices->widget(i)->setEnabled(enabled);
}

// Enabling the page undoes PagesEnabled(false) for it and its children, except for boxes disabled
// on their own, such as 24 and 25.
void TfrmMain::ShowWorkingPage()
{
  pcDevices->widget(1)->setEnabled(true);
  pcDevices->setCurrentIndex(1);
}

// Clears what the boxes show and leaves mar_ReadArc alone, so the selection is still there for
// showSelection to restore when the job ends.
void TfrmMain::ResetArchiveBoxes()
{
  for (QCheckBox *box : std::as_const(archiveBoxes)) {
    box->setTristate(false);
    box->setChecked(false);
  }
  boxOfArchive(24)->setEnabled(false);
  boxOfArchive(25)->setEnabled(false);
  pbComData2->setValue(0);
  pbArchive2->setValue(0);
}

void TfrmMain::ClearLog()
{
  cb_Log->clear();
}

void TfrmMain::SetStatus(const QString &text)
{
  statusPanel0->setText(text);
}

void TfrmMain::DebugMessage(const QString &text)
{
  common::MessageDlgCenter(text, common::MsgDlgType::Information, QMessageBox::Ok);
}

void TfrmMain::ShowSingleValues(comm::TCommClass &link)
{
  readout::TfrmESValue dialog(ctx, this);
  dialog.link = &link;
  dialog.exec();
}

// The mode is preset to RM_Exit so that closing the first dialog without a choice ends the
// read-out. For RM_ReadDevice an address is also required: cancelling or an empty text returns
// RM_Exit, but gwo_ROMode is not changed back here, so the caller must go by the return value.
int TfrmMain::SelectReadMode()
{
  ctx.gwo_ROMode = readout::RM_Exit;
  frmModeSel->exec();
  if (ctx.gwo_ROMode != readout::RM_ReadDevice)
    return ctx.gwo_ROMode;
  frmDevAddres->SetAddresses(readout::DeviceAddressList(ctx.gre_Settings), ctx.gre_Settings.mst_DevAddr);
  if (frmDevAddres->exec() != QDialog::Accepted || frmDevAddres->ComboBox1->currentText().isEmpty())
    return readout::RM_Exit;
  // The address is not written to the ini file here, so the next reload of the settings replaces
  // it.
  ctx.gre_Settings.mst_DevAddr = frmDevAddres->ComboBox1->currentText();
  return readout::RM_ReadDevice;
}

}  // namespace quorvel::classic_reader
