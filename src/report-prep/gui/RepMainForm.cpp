/*
 * Runs the report preparation window: the user picks a sample, a report kind, a period and
 * options, and the window hands them to PrepareReport as one RepRequest. A change of sample goes
 * through GroupCombo_Change, which enables the kinds and then calls rbEK_Month_Click, the common
 * refresh that fits the panels, option pages and buttons to the current state.
 * InitializeDesktopMode has to connect m_db before a report is prepared. The preparation is called
 * straight from the button's handler, so the window stays alive through the pump hook, and a break
 * travels through the shared flag IsReportBrokenByUser. The sample editor is kept for the window's
 * whole life and also supplies the device entries of a report.
 */
#include "report-prep/gui/RepMainForm.h"

#include <QSpinBox>

#include "common/DbConnect.h"
#include "common/FormUtils.h"
#include "common/QuorvelIni.h"
#include "common/gui/PanelLook.h"
#include "common/gui/ProgressForm.h"
#include "common/gui/ServerLoginForm.h"
#include "common/gui/GasTreeWidget.h"
#include "platform/AppFolder.h"
#include "platform/ProcessLauncher.h"
#include "platform/TerminationSignals.h"
#include "report-prep/gui/SampleEditorForm.h"
#include "reports/gui/GuiReportOutput.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace quorvel::report_prep::gui {

namespace {

// Blue is in the high byte and red in the low one: 115 * 65536 + 89 * 256 + 63 = 7559487.
constexpr quint32 kThemeColour = 7559487;  // RGB(63, 89, 115)

// Message texts here part their lines by carriage returns, which are turned into line feeds for
// the box. The result is the standard button pressed, to be compared with QMessageBox::Yes and the
// like.
int showBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    QMessageBox box(icon, caption, QString(text).replace(u'\r', u'\n'), buttons, parent);
    return box.exec();
}

// The last millisecond of the day, so that a period ending on this date takes in the whole day.
QDateTime endOfDay(const QDate &d) { return QDateTime(d, QTime(23, 59, 59, 999)); }

}  // namespace

QString QuorvelXMLFolder()
{
    // The closing slash belongs to the result, so a file name can be appended directly.
    return QDir(platform::appFolder()).filePath(QStringLiteral("XML")) + u'/';
}

// The dot is included: RefreshGroupList puts "*" before it to get the mask "*.xek".
QString GetSampleFileExt() { return QStringLiteral(".xek"); }

TMonthPicker::TMonthPicker(QWidget *parent) : QWidget(parent)
{
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    month = new QComboBox(this);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // The locale is fixed, so the names are Russian whatever the system's language. The items go
    // in calendar order because date() and setDate() turn the index into the month number.
    for (int m = 1; m <= 12; ++m)
        month->addItem(russian.standaloneMonthName(m, QLocale::LongFormat).toLower());
    year = new QSpinBox(this);
    year->setRange(1997, 2100);
    l->addWidget(month);
    l->addWidget(year);
}

QDate TMonthPicker::date() const
{
    // The day is the 1st: index 4 with year 2024 gives 1 May 2024.
    return QDate(year->value(), month->currentIndex() + 1, 1);
}

void TMonthPicker::setDate(const QDate &date)
{
    // The day of the given date is dropped, and the spin box holds a year outside 1997 to 2100 at
    // the nearer limit.
    month->setCurrentIndex(date.month() - 1);
    year->setValue(date.year());
}

TMainForm::TMainForm(QWidget *parent) : QDialog(parent)
{
    m_prompt = std::make_unique<common::GuiDbConnectPrompt>(this);
    // The widgets must exist before anything below runs, as RefreshGroupList and the refreshes it
    // calls touch nearly every control. The editor is given m_db here, before
    // InitializeDesktopMode connects it.
    buildWindow();
    m_editor = std::make_unique<TSampleEditorForm>(m_db, this);

    // FormCreate.
    RefreshGroupList();
    StatusText->clear();
    const QDate d = QDate::currentDate();
    dtpMonth->setDate(QDate(d.year(), d.month(), 1));
    // The default period runs from the first day of the month four months back to the end of
    // today: opened on 17 May, it is 1 January 00:00 to 17 May 23:59:59.999.
    dtpReportStart->setDateTime(QDateTime(QDate(d.year(), d.month(), 1).addMonths(-4), QTime(0, 0)));
    dtpReportStop->setDateTime(endOfDay(d));
    dtpGasDayBegin->setTime(QTime(10, 0));
    cmbLastRedoutMonthsFilter->setCurrentIndex(0);
    cmbLastRedoutDateSorting->setCurrentIndex(0);
    cbTemperature->setCurrentIndex(0);
    edRepDir->setText(common::Quorvel_INIRead(QStringLiteral("Directories"), QStringLiteral("RepDir"), QString()));
    rbEK_Month->setChecked(true);
    rbCustomer->setChecked(true);
    // Called directly as well, so that the panels and pages fit the defaults without relying on a
    // toggle signal having been sent.
    rbEK_Month_Click();
}

TMainForm::~TMainForm()
{
    // The editor goes first, while m_db and this window, both given to it, still exist. This does
    // not depend on the order of the members in the class.
    m_editor.reset();
}

void TMainForm::buildWindow()
{
    setWindowTitle(QStringLiteral("КВОРВЕЛ - Подготовка отчётов"));
    setObjectName(QStringLiteral("TMainForm"));
    auto *root = new QVBoxLayout(this);

    auto *samples = new QGroupBox(QStringLiteral("Выборка:"), this);
    auto *sl = new QHBoxLayout(samples);
    GroupCombo = new QComboBox(samples);
    GroupCombo->setObjectName(QStringLiteral("GroupCombo"));
    GroupCombo->setMinimumWidth(260);
    btnEditSample = new QPushButton(QStringLiteral("Создать\\Редакт."), samples);
    btnCreateSample = new QPushButton(QStringLiteral("Удалить выборку"), samples);
    sl->addWidget(GroupCombo, 1);
    sl->addWidget(btnEditSample);
    sl->addWidget(btnCreateSample);
    root->addWidget(samples);

    auto *middle = new QHBoxLayout;
    auto *kinds = new QGroupBox(QStringLiteral("Тип отчёта:"), this);
    auto *kl = new QVBoxLayout(kinds);
    auto *kindGroup = new QButtonGroup(this);
    // Makes one report kind button, stores it in the member passed by reference and joins it to
    // the exclusive group. The inner handler captures just `this`, because the locals of
    // buildWindow are gone by the time it runs.
    const auto kind = [&](QRadioButton *&rb, const char *caption, const char *name) {
        rb = new QRadioButton(QString::fromUtf8(caption), kinds);
        rb->setObjectName(QLatin1String(name));
        kl->addWidget(rb);
        kindGroup->addButton(rb);
        // A change of kind sends two signals, one from the button going off and one from the
        // button going on. Only the second refreshes the window.
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rbEK_Month_Click();
        });
    };
    kind(rbEK_Month, "Отчёт за месяц (краткий)", "rbEK_Month");
    kind(rbMonthDaily, "Отчёт за месяц (посуточный)", "rbMonthDaily");
    kind(rbContingency, "Нештатные ситуации", "rbContingency");
    kind(rbEK_Register, "Перечень узлов учёта", "rbEK_Register");
    kind(rbDisturbed, "Помесячный о возмущённом Vст.", "rbDisturbed");
    kind(rbFullness, "Полнота собранных данных", "rbFullness");
    kind(rbByEveryNode, "По каждому узлу", "rbByEveryNode");
    kl->addStretch();
    middle->addWidget(kinds);

    auto *right = new QVBoxLayout;
    auto *periodRow = new QHBoxLayout;
    lblPeriod = new QLabel(QStringLiteral("Период отчёта:"), this);
    periodRow->addWidget(lblPeriod);
    pnlMonth = new QWidget(this);
    auto *ml = new QHBoxLayout(pnlMonth);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->addWidget(new QLabel(QStringLiteral("за"), pnlMonth));
    dtpMonth = new TMonthPicker(pnlMonth);
    ml->addWidget(dtpMonth);
    periodRow->addWidget(pnlMonth);
    pnlPeriod = new QWidget(this);
    auto *pl = new QHBoxLayout(pnlPeriod);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(new QLabel(QStringLiteral("с"), pnlPeriod));
    dtpReportStart = new QDateTimeEdit(pnlPeriod);
    // The format shows the date alone, but the value is a date with a time, and Request() passes
    // on both.
    dtpReportStart->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dtpReportStart->setCalendarPopup(true);
    pl->addWidget(dtpReportStart);
    pl->addWidget(new QLabel(QStringLiteral("по"), pnlPeriod));
    dtpReportStop = new QDateTimeEdit(pnlPeriod);
    dtpReportStop->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dtpReportStop->setCalendarPopup(true);
    pl->addWidget(dtpReportStop);
    btnSetPeriod = new QPushButton(QStringLiteral("Указать период"), pnlPeriod);
    pl->addWidget(btnSetPeriod);
    periodRow->addWidget(pnlPeriod);
    periodRow->addStretch();
    right->addLayout(periodRow);
    pmPeriod = new QMenu(this);
    // The command's name is both the menu caption and the argument of PeriodCommand. It is
    // captured by value because the loop variable does not outlive the loop.
    for (const QString &command : PeriodCommandNames())
        pmPeriod->addAction(command, this, [this, command] { PeriodCommand(command); });
    connect(btnSetPeriod, &QPushButton::clicked, this, [this] { pmPeriod->popup(QCursor::pos()); });

    pcParamPages = new QTabWidget(this);
    // General options.
    tsCommon = new QWidget;
    auto *cg = new QGridLayout(tsCommon);
    cg->addWidget(new QLabel(QStringLiteral(" Начало газового дня: "), tsCommon), 0, 0);
    dtpGasDayBegin = new QTimeEdit(tsCommon);
    dtpGasDayBegin->setDisplayFormat(QStringLiteral("HH:mm"));
    cg->addWidget(dtpGasDayBegin, 0, 1);
    cbPages = new QCheckBox(QStringLiteral("Нумерация страниц"), tsCommon);
    cbPages->setChecked(true);
    cbRepeatHead = new QCheckBox(QStringLiteral("Заголовки на каждой странице"), tsCommon);
    cbRepeatHead->setChecked(true);
    cg->addWidget(cbPages, 1, 0, 1, 2);
    cg->addWidget(cbRepeatHead, 2, 0, 1, 2);
    auto *units = new QGroupBox(QStringLiteral("Единицы измерения"), tsCommon);
    auto *ul = new QGridLayout(units);
    cbVolume = new QComboBox(units);
    cbVolume->addItems({QStringLiteral("м3")});
    cbPrerssure = new QComboBox(units);
    cbPrerssure->addItems({QStringLiteral("бар"), QStringLiteral("кПа"), QStringLiteral("МПа"), QStringLiteral("кгс/см2")});
    cbTemperature = new QComboBox(units);
    cbTemperature->addItems({QStringLiteral("°C"), QStringLiteral("K")});
    ul->addWidget(new QLabel(QStringLiteral("Объем:"), units), 0, 0);
    ul->addWidget(cbVolume, 0, 1);
    ul->addWidget(new QLabel(QStringLiteral("Давление:"), units), 1, 0);
    ul->addWidget(cbPrerssure, 1, 1);
    ul->addWidget(new QLabel(QStringLiteral("Температура:"), units), 2, 0);
    ul->addWidget(cbTemperature, 2, 1);
    cg->addWidget(units, 0, 2, 3, 1);
    auto *contract = new QGroupBox(QStringLiteral("№ договора из:"), tsCommon);
    auto *col = new QVBoxLayout(contract);
    rbCustomer = new QRadioButton(QStringLiteral("«Потребитель»\\«№ договора»"), contract);
    rbDeviceComplex = new QRadioButton(QStringLiteral("«Прибор»\\«Комплекс»\\«№ договора»"), contract);
    col->addWidget(rbCustomer);
    col->addWidget(rbDeviceComplex);
    cg->addWidget(contract, 3, 0, 1, 3);
    // The general page stays in for every report kind; rbEK_Month_Click adds and removes just the
    // four pages built below.
    pcParamPages->addTab(tsCommon, QStringLiteral("Общие"));

    // The page starts hidden and outside the tab widget, with the window as its parent, so it has
    // an owner until its report kind calls for it. The three pages that follow are built the same
    // way.
    tsMonth = new QWidget(this);
    tsMonth->hide();
    auto *mo = new QVBoxLayout(tsMonth);
    cbGroupByNodes = new QCheckBox(QStringLiteral("группировать по узлам учёта"), tsMonth);
    cb_Print_Vst_Counter = new QCheckBox(QStringLiteral("печатать столбец счётчика Vст.общ."), tsMonth);
    cb_Print_Vst_Counter->setChecked(true);
    cb_Print_Vst_Counter->setEnabled(false);
    mo->addWidget(cbGroupByNodes);
    mo->addWidget(cb_Print_Vst_Counter);
    mo->addStretch();

    tsDisturbed = new QWidget(this);
    tsDisturbed->hide();
    auto *di = new QVBoxLayout(tsDisturbed);
    cbDisplayOnlyObjectsWithDisturbedVs = new QCheckBox(QStringLiteral("Отобразить только объекты с ненулевым Vст.возм."), tsDisturbed);
    cbDisplayOnlyObjectsWithDisturbedVs->setChecked(true);
    di->addWidget(cbDisplayOnlyObjectsWithDisturbedVs);
    di->addStretch();

    tsFullness = new QWidget(this);
    tsFullness->hide();
    auto *fu = new QGridLayout(tsFullness);
    cbDisplayOnlyObjectsWithDataHoles = new QCheckBox(QStringLiteral("отобразить объекты только с пропусками данных"), tsFullness);
    cbDisplayOnlyObjectsWithDataHoles->setChecked(true);
    cbFindHolesOnlyFromDataBeginning = new QCheckBox(QStringLiteral("искать пропуски только от первых архивных данных"), tsFullness);
    cmbLastRedoutMonthsFilter = new QComboBox(tsFullness);
    // The item's index is what Request() passes on, and here it equals the number of months: 0 for
    // all dates, 2 for more than 2 months. Reordering the items would change the meaning of the
    // filter.
    cmbLastRedoutMonthsFilter->addItems({QStringLiteral("всe даты"), QStringLiteral("больше 1 месяца"),
                                         QStringLiteral("больше 2 месяцев"), QStringLiteral("больше 3 месяцев"),
                                         QStringLiteral("больше 4 месяцев")});
    cmbLastRedoutDateSorting = new QComboBox(tsFullness);
    // Here too the index is passed on, so the order of the items carries the meaning: 0 unsorted,
    // 1 ascending, 2 descending.
    cmbLastRedoutDateSorting->addItems({QStringLiteral("не сортировать"), QStringLiteral("по возрастанию"),
                                        QStringLiteral("по убыванию")});
    fu->addWidget(cbDisplayOnlyObjectsWithDataHoles, 0, 0, 1, 2);
    fu->addWidget(cbFindHolesOnlyFromDataBeginning, 1, 0, 1, 2);
    fu->addWidget(new QLabel(QStringLiteral("Давность даты последнего считывания (фильтр):"), tsFullness), 2, 0);
    fu->addWidget(cmbLastRedoutMonthsFilter, 2, 1);
    fu->addWidget(new QLabel(QStringLiteral("Сортировать по дате последнего считывания:"), tsFullness), 3, 0);
    fu->addWidget(cmbLastRedoutDateSorting, 3, 1);

    tsEveryNode = new QWidget(this);
    tsEveryNode->hide();
    auto *en = new QGridLayout(tsEveryNode);
    cbByEveryNodeReportKind = new QComboBox(tsEveryNode);
    // The texts serve as keys, not just labels: the current one goes to
    // PerNodeKindPrintsAlarmsAndCounters and into the request. Filling the list selects its first
    // item, but the change handler is connected further down, when the boxes it sets exist.
    cbByEveryNodeReportKind->addItems(PerNodeKindTexts());
    cbRepOutput = new QComboBox(tsEveryNode);
    cbRepOutput->addItems({QStringLiteral("PDF-файл"), QStringLiteral("Excel-таблица (XML)")});
    en->addWidget(new QLabel(QStringLiteral("Вид отчёта:"), tsEveryNode), 0, 0);
    en->addWidget(cbByEveryNodeReportKind, 0, 1);
    en->addWidget(new QLabel(QStringLiteral("Формат экспорта:"), tsEveryNode), 1, 0);
    en->addWidget(cbRepOutput, 1, 1);
    cbDarkenAlarms = new QCheckBox(QStringLiteral("затемнять поля с нештатными ситуациями"), tsEveryNode);
    cbDarkenAlarms->setChecked(true);
    cbPrintComplCountHead = new QCheckBox(QStringLiteral("печатать данные комплекса и счётчика"), tsEveryNode);
    cbPrintAlarmTimers = new QCheckBox(QStringLiteral("печатать таймеры событий"), tsEveryNode);
    cbPrintCorrectorParams = new QCheckBox(QStringLiteral("печатать параметры корректора"), tsEveryNode);
    cbPrintColTitlesNotes = new QCheckBox(QStringLiteral("печатать памятку о заголовках столбцов"), tsEveryNode);
    cbPrintCounters = new QCheckBox(QStringLiteral("печатать в столбцах счётчиков объём:"), tsEveryNode);
    // The two radio buttons share a parent of their own, which makes them exclusive between
    // themselves and lets cbPrintCountersClick switch both at once.
    rgPrintCounters = new QWidget(tsEveryNode);
    auto *rg = new QHBoxLayout(rgPrintCounters);
    rg->setContentsMargins(0, 0, 0, 0);
    rbCounterCommon = new QRadioButton(QStringLiteral("общий"), rgPrintCounters);
    rbCounterUndisturbed = new QRadioButton(QStringLiteral("невозмущённый"), rgPrintCounters);
    rbCounterCommon->setChecked(true);
    rg->addWidget(rbCounterCommon);
    rg->addWidget(rbCounterUndisturbed);
    // Rows 0 and 1 hold the two combo boxes, the five boxes take rows 2 to 6, and cbPrintCounters
    // with its choice ends up in row 7.
    int row = 2;
    for (QCheckBox *cb : {cbDarkenAlarms, cbPrintComplCountHead, cbPrintAlarmTimers, cbPrintCorrectorParams,
                          cbPrintColTitlesNotes})
        en->addWidget(cb, row++, 0, 1, 2);
    en->addWidget(cbPrintCounters, row, 0);
    en->addWidget(rgPrintCounters, row, 1);
    connect(cbPrintCounters, &QCheckBox::toggled, this, [this] { cbPrintCountersClick(); });
    connect(cbByEveryNodeReportKind, &QComboBox::currentIndexChanged, this, [this] { cbByEveryNodeReportKindChange(); });

    right->addWidget(pcParamPages, 1);
    middle->addLayout(right, 1);
    root->addLayout(middle);

    auto *buttons = new QHBoxLayout;
    StatusText = new QLabel(this);
    StatusBar = new QProgressBar(this);
    StatusBar->setTextVisible(false);
    edRepDir = new QLineEdit(this);
    edRepDir->hide();
    btnPrepare = new QPushButton(QStringLiteral("Подготовить"), this);
    btnPrepare->setObjectName(QStringLiteral("btnPrepare"));
    btnBreak = new QPushButton(QStringLiteral("Отмена"), this);
    btnBreak->setObjectName(QStringLiteral("btnBreak"));
    CloseBtn = new QPushButton(QStringLiteral("Закрыть"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    buttons->addWidget(StatusText, 1);
    buttons->addWidget(btnPrepare);
    buttons->addWidget(btnBreak);
    buttons->addWidget(CloseBtn);
    root->addLayout(buttons);
    root->addWidget(StatusBar);

    // Connected after the controls are built, since the handlers reach across the window.
    // GroupCombo is still empty here, and its first filling in RefreshGroupList is done with
    // signals blocked.
    connect(GroupCombo, &QComboBox::currentIndexChanged, this, [this] { GroupCombo_Change(); });
    connect(btnEditSample, &QPushButton::clicked, this, [this] { btnEditSampleClick(); });
    connect(btnCreateSample, &QPushButton::clicked, this, [this] { btnCreateSample_Click(); });
    connect(rbCustomer, &QRadioButton::toggled, this, [this] { rbEK_Month_Click(); });
    connect(btnPrepare, &QPushButton::clicked, this, [this] { btnPrepare_Click(); });
    connect(btnBreak, &QPushButton::clicked, this, [this] { btnBreakClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);

    // A fixed-size window: it can be neither maximised nor sized.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    adjustSize();
    setFixedSize(sizeHint());
}

// Checks the program's arguments and opens the database. False means there is no usable
// connection; an empty argument list and a problem in the arguments are told to the user here.
bool TMainForm::InitializeDesktopMode(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        showBox(this, QMessageBox::Critical, QString(), kRepBareStartText);
        return false;
    }
    const common::ProgramArguments a = common::ParseProgramArguments(arguments, common::kStorageLocalFB);
    // An empty text means the arguments are in order.
    if (const QString problem = common::ProgramArgumentsProblem(a.dbType, a.encryptedPassword); !problem.isEmpty()) {
        showBox(this, QMessageBox::Critical, QString(), problem);
        return false;
    }
    // The second call, which differs in its fourth argument, is made when the first fails, and
    // also when a server database was opened but no user name came back in m_login. For other
    // databases an empty user name is accepted. If the second call fails too, the start is given
    // up.
    if (!common::ConnectToQuorvel_DB(m_db, a.dbType, false, false, a.encryptedPassword, m_login, *m_prompt) ||
        (common::IsServerDB(a.dbType) && m_login.CurrentSequrityUser.isEmpty()))
        if (!common::ConnectToQuorvel_DB(m_db, a.dbType, false, true, a.encryptedPassword, m_login, *m_prompt))
            return false;
    return m_db.connected();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events can come repeatedly, so the colours and edges are done once. The flag also tells
    // changeEvent that the window has been shown.
    if (!m_coloured) {
        common::SetColorTPanel(this, kThemeColour);
        common::DeleteQuorvelRBevelEdges(this);
        m_coloured = true;
    }
    // The folder is read again on each show; a sample already chosen stays chosen if its file is
    // still there.
    RefreshGroupList();
    GroupCombo->setEnabled(true);
    btnEditSample->setEnabled(true);
}

void TMainForm::changeEvent(QEvent *event)
{
    // FormActivate: the list shows what the sample editor saved meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_coloured) {
        RefreshGroupList();
        GroupCombo->setEnabled(true);
        btnEditSample->setEnabled(true);
    }
    QDialog::changeEvent(event);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The editor is shown as a window of its own, so it is closed along with this one. The pointer
    // is tested because the editor is created late in the constructor and reset in the destructor.
    if (m_editor && m_editor->isVisible())
        m_editor->close();
    QDialog::closeEvent(event);
}

void TMainForm::RefreshGroupList()
{
    // The choice is remembered by file, not by index, because samples added or deleted shift the
    // indexes.
    const QString remembered = ChosenSampleFile();
    const QString folder = QuorvelXMLFolder();
    // Creates the folder when it is missing, with any missing parents; an existing one is left as
    // it is.
    QDir().mkpath(folder);
    QStringList files;
    common::FindFiles(folder, QStringLiteral("*") + GetSampleFileExt(), 0, files);
    // Clearing and filling the list would each send an index change, and each would read a sample
    // file. The signals are held back, and GroupCombo_Change is called once at the end.
    const QSignalBlocker block(GroupCombo);
    GroupCombo->clear();
    // A sample is listed by its name; the item holds its file.
    for (const QString &f : files)
        GroupCombo->addItem(QFileInfo(f).completeBaseName(), f);
    // Qt selects the first item added to an empty combo box by itself, so the index is set even
    // when nothing was chosen before. If the remembered file has gone, findData gives -1 and no
    // sample is chosen.
    GroupCombo->setCurrentIndex(remembered.isEmpty() ? -1 : GroupCombo->findData(remembered));
    GroupCombo_Change();
}

QString TMainForm::ChosenSampleFile() const
{
    // Empty when no sample is chosen, which RefreshGroupList takes as nothing to restore.
    return GroupCombo->currentIndex() < 0 ? QString() : GroupCombo->currentData().toString();
}

// Chooses the sample by its file, or by its name when the path is spelt differently from the
// listed one. Failing both, the first sample is chosen, or none in an empty list.
void TMainForm::SelectSample(const QString &fileName)
{
    RefreshGroupList();
    int at = GroupCombo->findData(fileName);
    if (at < 0)
        at = GroupCombo->findText(QFileInfo(fileName).completeBaseName());
    // The list has already been refreshed for the old choice, so the handler is called by hand
    // after the index is set. That way it runs once, even if the index did not change.
    const QSignalBlocker block(GroupCombo);
    GroupCombo->setCurrentIndex(at >= 0 ? at : (GroupCombo->count() > 0 ? 0 : -1));
    GroupCombo_Change();
}

void TMainForm::GroupCombo_Change()
{
    const bool chosen = GroupCombo->currentIndex() >= 0;
    // Cleared first, so a failed read leaves an empty comment and not that of the sample chosen
    // before. The error is swallowed here and the sample stays chosen.
    strGroupDescriptionEdit.clear();
    if (chosen) {
        try {
            strGroupDescriptionEdit = GetSampleFirstDevNum(ChosenSampleFile());
        } catch (const std::exception &) {
        }
    }
    btnCreateSample->setEnabled(chosen);
    dtpMonth->setEnabled(chosen);
    // Must come before the refresh below: ActiveKind reports a kind as active only while its
    // button is enabled, and btnPrepare depends on that.
    for (QRadioButton *rb : {rbEK_Month, rbMonthDaily, rbContingency, rbEK_Register, rbDisturbed, rbFullness, rbByEveryNode})
        rb->setEnabled(chosen);
    rbEK_Month_Click();
}

// Gives the kind whose button is checked. `any`, when passed, tells whether that button is also
// enabled; it is false without a chosen sample, though the kind is still returned. With no button
// checked the result is EK_Month and `any` is false.
TRepKind TMainForm::ActiveKind(bool *any) const
{
    const std::pair<QRadioButton *, TRepKind> kinds[] = {
        {rbEK_Month, TRepKind::EK_Month},     {rbMonthDaily, TRepKind::MonthDaily}, {rbContingency, TRepKind::Contingency},
        {rbEK_Register, TRepKind::Register},  {rbDisturbed, TRepKind::Disturbed},   {rbFullness, TRepKind::Fullness},
        {rbByEveryNode, TRepKind::ByEveryNode}};
    for (const auto &[rb, kind] : kinds)
        if (rb->isChecked()) {
            if (any)
                *any = rb->isEnabled();
            return kind;
        }
    if (any)
        *any = false;
    return TRepKind::EK_Month;
}

// Fits the whole window to the current kind and sample, whichever control called it. It works from
// the present state alone, so it can be called repeatedly.
void TMainForm::rbEK_Month_Click()
{
    bool active = false;
    const TRepKind kind = ActiveKind(&active);
    cbGroupByNodes->setEnabled(rbMonthDaily->isChecked());
    btnPrepare->setEnabled(active && !GroupCombo->currentText().isEmpty());
    const TRepTimeInput input = RepKindTimeInput(kind);
    // At most one of the two panels is visible; a kind that takes no time hides both and the label
    // as well.
    pnlMonth->setVisible(input == TRepTimeInput::Month);
    pnlPeriod->setVisible(input == TRepTimeInput::Period);
    lblPeriod->setVisible(input != TRepTimeInput::None);
    const TRepOptionPages pages = RepOptionPages(kind);
    const std::pair<QWidget *, std::pair<bool, const char *>> tabs[] = {
        {tsMonth, {pages.month, "Отчёт за месяц"}},
        {tsDisturbed, {pages.disturbed, "Помесячный о возмущ."}},
        {tsFullness, {pages.fullness, "Полнота данных"}},
        {tsEveryNode, {pages.everyNode, "По каждому узлу"}}};
    for (const auto &[page, shown] : tabs) {
        // A page is moved only when its presence differs from what the kind needs, so a repeated
        // refresh leaves the tabs and the user's current page alone.
        const int at = pcParamPages->indexOf(page);
        if (shown.first && at < 0)
            pcParamPages->addTab(page, QString::fromUtf8(shown.second));
        else if (!shown.first && at >= 0) {
            // removeTab() does not delete the page, so its settings survive a change of kind and
            // Request() can still read them.
            pcParamPages->removeTab(at);
            page->hide();
            page->setParent(this);  // kept until the window goes
        }
    }
    cbPrintCountersClick();
    // Disabling leaves the tick as it was, and Request() still passes it on.
    cbRepeatHead->setEnabled(!rbContingency->isChecked());
}

// Resets the two options that depend on the per-node kind: darkening follows what the kind can
// print, counters go back to off. Choices the user made for them before the change are lost.
void TMainForm::cbByEveryNodeReportKindChange()
{
    const bool both = PerNodeKindPrintsAlarmsAndCounters(cbByEveryNodeReportKind->currentText());
    cbDarkenAlarms->setEnabled(both);
    cbPrintCounters->setEnabled(both);
    cbDarkenAlarms->setChecked(both);
    cbPrintCounters->setChecked(false);
    // Needed because setChecked(false) sends no signal when the box was already clear.
    cbPrintCountersClick();
}

void TMainForm::cbPrintCountersClick()
{
    rgPrintCounters->setEnabled(cbPrintCounters->isChecked());
}

void TMainForm::PeriodCommand(const QString &command)
{
    QDateTime start = dtpReportStart->dateTime(), stop = dtpReportStop->dateTime();
    // The new limits come back through `start` and `stop`. The `today` function, when set,
    // supplies the date the command counts from; otherwise it is the system's date.
    ApplyPeriodCommand(command, today ? today() : QDate::currentDate(), start, stop);
    dtpReportStart->setDateTime(start);
    dtpReportStop->setDateTime(stop);
}

void TMainForm::btnEditSampleClick()
{
    // A break left over from an earlier report is cleared before the editor prepares its trees.
    IsReportBrokenByUser = false;
    m_editor->PrepareToShow();
    m_editor->GroupCommentEdit->setText(GroupCombo->currentText());
    // Cleared after the text is set, so that the editor opens as unchanged whatever the filling
    // did to the flag. show() returns at once, and the list picks up saved samples when this
    // window becomes active again.
    m_editor->ChangesNotSaved = false;
    m_editor->show();
}

// Deletes the chosen sample's file once the user agrees; the button's caption says the same.
void TMainForm::btnCreateSample_Click()
{
    if (GroupCombo->currentIndex() < 0)
        return;
    if (showBox(this, QMessageBox::Question, QString(), QStringLiteral("Удалить выборку?"),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    QFile::remove(ChosenSampleFile());
    // The deleted file is no longer found, so no sample remains chosen and the report kinds are
    // disabled. If the removal failed, the file is listed again and stays chosen.
    RefreshGroupList();
}

void TMainForm::btnBreakClick()
{
    // Only the flag is set here. A running preparation sees it through the pointer in its hooks,
    // and the click itself gets in when the pump hook processes events.
    IsReportBrokenByUser = true;
    StatusText->setText(QStringLiteral("Прервано пользователем"));
}

// Takes a snapshot of the controls, so changes made in the window while a report runs do not reach
// it. Options that are hidden or disabled for the current kind are read all the same, and `kind`
// tells which report is meant.
RepRequest TMainForm::Request() const
{
    RepRequest r;
    r.kind = ActiveKind();
    r.sampleFile = ChosenSampleFile();
    r.groupComment = strGroupDescriptionEdit;
    r.month = dtpMonth->date();
    r.start = dtpReportStart->dateTime();
    r.stop = dtpReportStop->dateTime();
    r.gasDayStart = dtpGasDayBegin->time();
    r.pageNumbers = cbPages->isChecked();
    r.repeatHeader = cbRepeatHead->isChecked();
    r.groupByNodes = cbGroupByNodes->isChecked();
    r.contractSource = rbCustomer->isChecked() ? ContractSource::Customer
                       : rbDeviceComplex->isChecked() ? ContractSource::Device
                                                      : ContractSource::Undefined;
    r.vUnit = cbVolume->currentText();
    r.pUnit = cbPrerssure->currentText();
    r.tUnit = cbTemperature->currentText();
    r.onlyWithDisturbed = cbDisplayOnlyObjectsWithDisturbedVs->isChecked();
    r.onlyWithHoles = cbDisplayOnlyObjectsWithDataHoles->isChecked();
    r.holesFromDataBeginning = cbFindHolesOnlyFromDataBeginning->isChecked();
    // A combo box without a selection has index -1, which is raised to 0, the first item. The
    // filter's text is then taken from the same item.
    r.lastReadoutFilter = std::max(0, cmbLastRedoutMonthsFilter->currentIndex());
    r.lastReadoutFilterText = cmbLastRedoutMonthsFilter->itemText(r.lastReadoutFilter);
    r.lastReadoutOrder = std::max(0, cmbLastRedoutDateSorting->currentIndex());
    r.perNodeKind = cbByEveryNodeReportKind->currentText();
    r.outputText = cbRepOutput->currentText();
    r.darkenAlarms = cbDarkenAlarms->isChecked();
    r.complexAndCounter = cbPrintComplCountHead->isChecked();
    r.alarmTimers = cbPrintAlarmTimers->isChecked();
    r.correctorParams = cbPrintCorrectorParams->isChecked();
    r.columnLegend = cbPrintColTitlesNotes->isChecked();
    r.printCounters = cbPrintCounters->isChecked();
    r.counterItem = rbCounterUndisturbed->isChecked() ? 1 : 0;
    r.currentFolder = currentFolder;
    // Both functions may be unset; the request then keeps the values it was created with.
    if (now)
        r.now = now();
    if (today)
        r.today = today();
    return r;
}

void TMainForm::StartProgress(int total)
{
    // Qt shows a range of 0 to 0 as a busy bar, which is what a total of 0 gives.
    StatusBar->setRange(0, total);
    StatusBar->setValue(0);
    StatusBar->setEnabled(false);
    // Override cursors are stacked, so several starts leave several to take off; StopProgress does
    // that.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TMainForm::StopProgress()
{
    StatusBar->setValue(StatusBar->maximum());
    // Takes off all stacked override cursors. With none set the loop does nothing, so this also
    // works when StartProgress was not reached.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    StatusBar->setEnabled(true);
    StatusBar->setValue(0);
}

void TMainForm::btnPrepare_Click()
{
    const RepRequest request = Request();
    // The dates alone are compared, so a period within one day passes. Kinds without a period skip
    // the test, because their start and stop fields are hidden and the user could not correct
    // them.
    if (RepKindTimeInput(request.kind) == TRepTimeInput::Period && request.start.date() > request.stop.date()) {
        showBox(this, QMessageBox::Warning, QStringLiteral("Период отчёта"), kRepPeriodErrorText);
        return;
    }
    StatusText->clear();
    StatusBar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: rgb(62, 118, 151); }"));
    common::ProgressFormVar progress;
    common::ProgressFormInitialize(progress, true, 100, 10, QStringLiteral("Подготовка данных..."), QString());
    common::ProgressFormStepIt(progress);
    // Cleared before the hooks are handed over, or a break of the previous report would stop this
    // one at once.
    IsReportBrokenByUser = false;
    // Gives the windows a chance to draw before the long work holds the event loop.
    repaint();
    QApplication::processEvents();
    QThread::msleep(100);

    // Lives to the end of this method, past the PrepareReport call that uses it through the
    // pointer in the hooks. A set `output` takes its place.
    reports::GuiReportOutput gui(this);
    gui.setPreviewCaption(kRepPreviewCaption);
    RepHooks hooks;
    // A pointer, not a copy: a break clicked during the pump is seen at the next look at the flag.
    hooks.broken = &IsReportBrokenByUser;
    hooks.setBroken = [this] { IsReportBrokenByUser = true; };
    hooks.output = output ? output : &gui;
    // A program asked to end breaks the preparation as the user's break does, and asks and tells nothing more.
    hooks.warn = [this](const QString &c, const QString &t) {
        if (!platform::terminationRequested())
            showBox(this, QMessageBox::Warning, c, t);
    };
    hooks.inform = [this](const QString &c, const QString &t) {
        if (!platform::terminationRequested())
            showBox(this, QMessageBox::Information, c, t);
    };
    // A program asked to end counts as the answer No, and no box is opened that would wait for the
    // user.
    hooks.ask = [this](const QString &c, const QString &t) {
        return !platform::terminationRequested()
               && showBox(this, QMessageBox::Question, c, t, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    hooks.openFolder = [](const QString &folder) { platform::openWithDesktop(folder); };
    hooks.progress.start = [this](int total) { StartProgress(total); };
    // Steps beyond the total leave the bar full.
    hooks.progress.step = [this] { StatusBar->setValue(std::min(StatusBar->value() + 1, StatusBar->maximum())); };
    hooks.progress.status = [this](const QString &text) { StatusText->setText(text); };
    hooks.progress.inform = hooks.inform;
    // Lets clicks, the break button among them, and repaints through while the preparation holds
    // the GUI thread. A request to end the program becomes a break here.
    hooks.progress.pump = [this] {
        QApplication::processEvents();
        if (platform::terminationRequested())
            IsReportBrokenByUser = true;
    };
    // Closes the progress window and restores the cursor and the bar on each way out, exceptions
    // included. It is declared after `gui` and `hooks`, so it runs while both still exist.
    struct Cleanup {
        TMainForm *form;
        common::ProgressFormVar &progress;
        ~Cleanup()
        {
            common::ProgressFormQuit(progress);
            form->StopProgress();
            QApplication::processEvents();
        }
    } cleanup{this, progress};

    // The sample's devices present in the database, in the order of the sample tree.
    QStringList entries;
    // The editor builds the sample's tree without being shown. If that fails, the list stays empty
    // and PrepareReport is still called with it.
    if (m_editor->PrepareToShow())
        entries = DeviceEntriesOfTree(m_editor->tvTarget->tree());
    // The progress window covers just the gathering of the devices; from here on progress goes
    // through the hooks to the status bar.
    common::ProgressFormQuit(progress);
    PrepareReport(m_db, request, entries, hooks);
}

}  // namespace quorvel::report_prep::gui
