/*
 * Edits the reader's user, device and archive settings on three tabs, working on the settings of
 * the shared ReadoutContext. The constructor builds and connects the widgets and ends with
 * FormActivate(), which loads the stored values. Clicks on a reading period or file format go into
 * the context at once; the other fields wait for OKBtnClick(), which checks them, copies them over
 * and writes the settings file. Only when it returns true does the dialog accept. Key presses in
 * the name and password fields pass through eventFilter() first, which swallows characters the
 * fields do not take.
 */
#include "classic-reader/gui/UsrStngDialog.h"

#include "classic-reader/CheckCorrectData.h"
#include "classic-reader/ClassicSettings.h"
#include "common/DateWindows.h"
#include "common/Error.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "readout/ReadoutHelpers.h"
#include "readout/gui/AddressDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quorvel::classic_reader {

namespace {
constexpr quint32 kPanelColour = 7559487;
}  // namespace

namespace {

// The password field cuts its text at this length and OKBtnClick() refuses a shorter one, so a
// saved password has exactly 8 characters.
constexpr int kPasswordLength = 8;
constexpr int kUserNameLength = 12;
// Lower limit of the date pickers; FormActivate() also replaces stored dates before this day.
const QDate kEarliest(1997, 1, 1);

// The values are the button ids in RadioGroup1 and the positions in the constructor's list of
// captions, so the two orders have to match.
enum Period { pAuto = 0, pLastSession = 1, pFromDate = 2, pBetween = 3 };

QString dateText(const QDateTime &moment)
{
    return common::DayNumberText(moment);
}

// The date-time of the number after the colon of a range text; invalid when it is not a number.
QDateTime dateOf(const QString &range)
{
    const qsizetype colon = range.indexOf(QLatin1Char(':'));
    bool ok = false;
    const double v = range.mid(colon + 1).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok && colon >= 0 ? common::DateTimeOfValue(v) : QDateTime();
}

// Returned without a parent; the layout it is added to hands it to the surrounding group box,
// which then owns it.
QDateTimeEdit *picker()
{
    auto *p = new QDateTimeEdit;
    p->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    p->setMinimumDate(kEarliest);
    p->setCalendarPopup(true);
    return p;
}

void showError(const QString &text)
{
    common::MessageDlgCenter(text, common::MsgDlgType::Error, QMessageBox::Ok, QStringLiteral("Ошибка"));
}

// Other modifiers held together with Ctrl make no difference.
bool isCtrl(const QKeyEvent *key, Qt::Key k)
{
    return (key->modifiers() & Qt::ControlModifier) && key->key() == k;
}

}  // namespace

TfrmUsrStng::TfrmUsrStng(readout::ReadoutContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmUsrStng"));
    setWindowTitle(QStringLiteral("Настройки пользователя"));
    setModal(true);
    auto *root = new QVBoxLayout(this);
    pages = new QTabWidget;
    root->addWidget(pages);

    // "Пользователь"
    auto *userPage = new QWidget;
    auto *ul = new QFormLayout(userPage);
    EdtUserName = new QLineEdit;
    EdtUserName->setMaxLength(kUserNameLength);
    EdtUserName->installEventFilter(this);
    ul->addRow(QStringLiteral("Имя пользователя"), EdtUserName);
    sEdtUserMark = new QSpinBox;
    sEdtUserMark->setRange(10, 127);
    ul->addRow(QStringLiteral("Метка пользователя"), sEdtUserMark);
    cbDialog = new QCheckBox(QStringLiteral("Интерактивный режим "));
    ul->addRow(cbDialog);
    auto *logRow = new QHBoxLayout;
    edLogFile = new QLineEdit;
    btSeleLogFile = new QPushButton(QStringLiteral("..."));
    btSeleLogFile->setFixedWidth(30);
    logRow->addWidget(edLogFile);
    logRow->addWidget(btSeleLogFile);
    ul->addRow(QStringLiteral("Файл протокола"), logRow);
    pages->addTab(userPage, QStringLiteral("Пользователь"));

    // "Корректор"
    auto *devPage = new QWidget;
    auto *dl = new QVBoxLayout(devPage);
    auto *df = new QFormLayout;
    cbUserLevel = new QComboBox;
    cbUserLevel->addItems({QStringLiteral("Потребитель/Оператор"), QStringLiteral("Поставщик")});
    df->addRow(QStringLiteral("Уровень доступа"), cbUserLevel);
    LEditPassword = new QLineEdit;
    LEditPassword->setMaxLength(kPasswordLength);
    LEditPassword->setEchoMode(QLineEdit::Password);
    LEditPassword->installEventFilter(this);
    df->addRow(QStringLiteral("Пароль "), LEditPassword);
    cbDevAddr = new QCheckBox(QStringLiteral("Использовать адрес корректора"));
    df->addRow(cbDevAddr);
    auto *addrRow = new QHBoxLayout;
    cbDevAddrs = new QComboBox;
    BitBtn1 = new QPushButton(QStringLiteral("..."));
    BitBtn1->setFixedWidth(30);
    addrRow->addWidget(cbDevAddrs, 1);
    addrRow->addWidget(BitBtn1);
    df->addRow(QStringLiteral("Адрес корректора"), addrRow);
    dl->addLayout(df);
    auto *periodBox = new QGroupBox(QStringLiteral(" Считать архив за период: "));
    auto *pl = new QGridLayout(periodBox);
    RadioGroup1 = new QButtonGroup(this);
    const QStringList periods = {QStringLiteral("автоматически"), QStringLiteral("от последнего сеанса"),
                                 QStringLiteral("от указанной даты"), QStringLiteral("между указанными датами")};
    // The index serves as button id and grid row alike, so checkedId() can be compared with the
    // Period values.
    for (int i = 0; i < periods.size(); ++i) {
        auto *rb = new QRadioButton(periods[i]);
        RadioGroup1->addButton(rb, i);
        pl->addWidget(rb, i, 0);
    }
    dtpArcDate = picker();
    DateTimePickefromRORange = picker();
    DateTimePickertoRORange = picker();
    // Row 2 is the row of the pFromDate button, so its picker stands beside it. The two pickers of
    // pBetween go below the last button, which is in row 3, and span both columns.
    pl->addWidget(dtpArcDate, 2, 1);
    auto *between = new QHBoxLayout;
    between->addWidget(DateTimePickefromRORange);
    between->addWidget(DateTimePickertoRORange);
    pl->addLayout(between, 4, 0, 1, 2);
    dl->addWidget(periodBox);
    auto *clockBox = new QGroupBox;
    auto *cl = new QFormLayout(clockBox);
    ChkBoxCheckTime = new QCheckBox(QStringLiteral("Проверять время корректора"));
    ChkBoxAdTime = new QCheckBox(QStringLiteral("Автоматически синхронизировать время "));
    SpEditMin = new QSpinBox;
    SpEditMin->setRange(1, 30);
    SpEditMax = new QSpinBox;
    SpEditMax->setRange(1, 30);
    cl->addRow(ChkBoxCheckTime);
    cl->addRow(ChkBoxAdTime);
    cl->addRow(QStringLiteral("Минимальная разница (мин)"), SpEditMin);
    cl->addRow(QStringLiteral("Максимальная разница (мин)"), SpEditMax);
    dl->addWidget(clockBox);
    pages->addTab(devPage, QStringLiteral("Корректор"));

    // "Архивы"
    auto *arcPage = new QWidget;
    auto *al = new QGridLayout(arcPage);
    const QStringList captions = {QStringLiteral("Месячный архив №1"), QStringLiteral("Месячный архив №2"),
                                  QStringLiteral("Интервальный архив"), QStringLiteral("Архив событий"),
                                  QStringLiteral("Протокол изменений"), QStringLiteral("Суточный архив"),
                                  QStringLiteral("Архив параметров")};
    // Archive numbers in the order of the captions above. Each number of flow 2 is that of flow 1
    // plus 20, for example 7 and 27 or 16 and 36; the connection for archives 4 and 5 below relies
    // on this.
    const int flow1[] = {1, 2, 3, 4, 5, 7, 16};
    const int flow2[] = {21, 22, 23, 24, 25, 27, 36};
    // Builds one column of seven boxes and enters each in archiveBoxes under its archive number,
    // the key by which the rest of the class finds it.
    auto flowBox = [&](const QString &title, const int *numbers, int column) {
        auto *box = new QGroupBox(title);
        auto *bl = new QVBoxLayout(box);
        for (int i = 0; i < 7; ++i) {
            auto *cb = new QCheckBox(captions[i]);
            const int n = numbers[i];
            cb->setObjectName(n == 16 ? QStringLiteral("cbParametric")
                              : n == 36 ? QStringLiteral("cbParametric2")
                                        : QStringLiteral("cbYNArc%1").arg(n));
            archiveBoxes.insert(n, cb);
            bl->addWidget(cb);
        }
        al->addWidget(box, 0, column);
    };
    flowBox(QStringLiteral("Поток 1"), flow1, 0);
    flowBox(QStringLiteral("Поток 2"), flow2, 1);
    auto *formatBox = new QGroupBox(QStringLiteral("Формат архивных файлов"));
    auto *fl = new QHBoxLayout(formatBox);
    rgFileFormat = new QButtonGroup(this);
    auto *rdt = new QRadioButton(QStringLiteral("*.RDT"));
    auto *agr = new QRadioButton(QStringLiteral("*.AGR"));
    // Id 0 stands for gbo_WriteArcTxt being true; FormActivate() and rgFileFormatClick() rely on
    // it.
    rgFileFormat->addButton(rdt, 0);
    rgFileFormat->addButton(agr, 1);
    fl->addWidget(rdt);
    fl->addWidget(agr);
    al->addWidget(formatBox, 1, 0, 1, 2);
    pages->addTab(arcPage, QStringLiteral("Архивы"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("Сохранить"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Отменить"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    root->addLayout(buttons);

    // idClicked comes from the user's clicks and not from setChecked(), so code that checks a
    // button has to call the handler itself, as FormActivate() does.
    connect(RadioGroup1, &QButtonGroup::idClicked, this, &TfrmUsrStng::RadioGroup1Click);
    connect(rgFileFormat, &QButtonGroup::idClicked, this, &TfrmUsrStng::rgFileFormatClick);
    connect(sEdtUserMark, &QSpinBox::valueChanged, this, &TfrmUsrStng::sEdtUserMarkChange);
    connect(cbDevAddr, &QCheckBox::clicked, this, &TfrmUsrStng::cbDevAddrClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmUsrStng::BitBtn1Click);
    // The two parameter archive boxes mirror each other. As setChecked() does not emit clicked,
    // one handler does not set off the other.
    connect(archiveBoxes[16], &QCheckBox::clicked, this, [this] { archiveBoxes[36]->setChecked(archiveBoxes[16]->isChecked()); });
    connect(archiveBoxes[36], &QCheckBox::clicked, this, [this] { archiveBoxes[16]->setChecked(archiveBoxes[36]->isChecked()); });
    // Archive 3 cannot be dropped while 23 is chosen: with 23 checked, a click that clears 3 is
    // undone here at once.
    connect(archiveBoxes[3], &QCheckBox::clicked, this, [this] {
        if (archiveBoxes[23]->isChecked())
            archiveBoxes[3]->setChecked(true);
    });
    // Boxes 24 and 25 are disabled for the user and just show the state of 4 and 5.
    for (const int n : {4, 5})
        connect(archiveBoxes[n], &QCheckBox::clicked, this,
                [this, n] { archiveBoxes[n + 20]->setChecked(archiveBoxes[n]->isChecked()); });
    // The dialog puts a full path into the field, but OKBtnClick() keeps only the file name of it.
    connect(btSeleLogFile, &QPushButton::clicked, this, [this] {
        QFileDialog dialog(this, QString(), m_ctx.gre_Settings.mst_LogFilePath, QStringLiteral("Файлы протокола (*.log)"));
        dialog.setDefaultSuffix(QStringLiteral("log"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            edLogFile->setText(dialog.selectedFiles().constFirst());
    });
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (OKBtnClick())
            accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Has to come last, since it reads and sets the widgets created above, including the entries
    // of archiveBoxes.
    FormActivate();
}

void TfrmUsrStng::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    common::SetColorTPanel(this, kPanelColour);
    common::DeleteQuorvelRBevelEdges(this);
}

// Loads the settings into the widgets. The period is not restored from the settings but starts at
// automatic, and that choice is written to mst_RORange straight away.
void TfrmUsrStng::FormActivate()
{
    const comm::TSettings &s = m_ctx.gre_Settings;
    rgFileFormat->button(m_ctx.gbo_WriteArcTxt ? 0 : 1)->setChecked(true);
    RadioGroup1->button(pAuto)->setChecked(true);
    RadioGroup1Click();
    cbDevAddr->setEnabled(true);
    ChkBoxAdTime->setEnabled(true);
    SpEditMin->setEnabled(true);
    SpEditMax->setEnabled(true);

    EdtUserName->setText(s.mst_Reader);
    sEdtUserMark->setValue(s.min_CodeMark);
    // The limits pass through a helper first, so the values shown may differ from the stored ones,
    // and OK saves those shown.
    const readout::TimeDifferenceLimits limits = readout::ShownTimeDifferences(s.min_MinDifTime, s.min_MaxDifTime);
    SpEditMin->setValue(limits.minimum);
    SpEditMax->setValue(limits.maximum);
    ChkBoxCheckTime->setChecked(s.mbo_CheckTime);
    ChkBoxAdTime->setChecked(s.mbo_AutoAdjTime);
    cbDevAddrs->clear();
    for (const QString &a : s.mar_DevAddrs)
        if (!a.isEmpty())
            cbDevAddrs->addItem(a);
    // findText gives -1 for an address that is not in the list, which leaves the combo box without
    // a selection.
    cbDevAddrs->setCurrentIndex(cbDevAddrs->findText(s.mst_DevAddr));
    cbDevAddr->setChecked(s.mbo_UseDevAddr);
    cbDevAddrClick();
    edLogFile->setText(s.mst_LogFile);
    cbDialog->setChecked(s.mbo_Dialog);
    LEditPassword->setText(s.mst_KeyCode);
    // A stored level other than 0 or 1 selects nothing; OKBtnClick() then leaves that level as it
    // is.
    cbUserLevel->setCurrentIndex(s.min_UserLevel == 0 ? 0 : s.min_UserLevel == 1 ? 1 : -1);

    // Archives 24, 25 and 36 are missing from this list because the lines below treat them
    // separately.
    for (const int n : {1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 27})
        archiveBoxes[n]->setChecked(s.mar_ReadArc[n]);
    archiveBoxes[24]->setEnabled(false);
    archiveBoxes[25]->setEnabled(false);
    // The parameter archives of the two flows are chosen together, here as in the main window.
    archiveBoxes[36]->setChecked(s.mar_ReadArc[16]);

    // RadioGroup1Click() above has just set mst_RORange to "RO:5", so the picker starts disabled
    // and its date is taken from mst_RORangeStatic further down.
    dtpArcDate->setEnabled(s.mst_RORange.contains(QLatin1String("TO")));
    const QDateTime firstOfMonth(QDate(now().date().year(), now().date().month(), 1), QTime(0, 0));
    // A date that is unreadable or before kEarliest becomes midnight on the first of the current
    // month: on 17 May the picker would show 1 May, 00:00.
    auto orFirst = [&](const QDateTime &d) { return d.isValid() && d.date() >= kEarliest ? d : firstOfMonth; };
    DateTimePickefromRORange->setDateTime(orFirst(dateOf(s.mst_fromRORange)));
    DateTimePickertoRORange->setDateTime(orFirst(dateOf(s.mst_toRORange)));
    dtpArcDate->setDateTime(orFirst(dateOf(dtpArcDate->isEnabled() ? s.mst_RORange : s.mst_RORangeStatic)));
    pages->setCurrentIndex(1);
}

// Enables the pickers that belong to the chosen period and writes the matching range text: "RO:5"
// for automatic, "MO:1" for the last session, "TO:" with a day number for one start date, "TA:"
// for a span. OKBtnClick() builds the texts again from the widgets, so both places have to use the
// same prefixes.
void TfrmUsrStng::RadioGroup1Click()
{
    comm::TSettings &s = m_ctx.gre_Settings;
    switch (RadioGroup1->checkedId()) {
    case pAuto:
    case pLastSession:
        s.mst_RORange = RadioGroup1->checkedId() == pAuto ? QStringLiteral("RO:5") : QStringLiteral("MO:1");
        dtpArcDate->setEnabled(false);
        DateTimePickefromRORange->setEnabled(false);
        DateTimePickertoRORange->setEnabled(false);
        break;
    case pFromDate:
        dtpArcDate->setEnabled(true);
        DateTimePickefromRORange->setEnabled(false);
        DateTimePickertoRORange->setEnabled(false);
        s.mst_RORange = QStringLiteral("TO:") + dateText(dtpArcDate->dateTime());
        // The second copy keeps the date when another period overwrites mst_RORange, so that
        // FormActivate() can show it again.
        s.mst_RORangeStatic = s.mst_RORange;
        break;
    case pBetween:
        dtpArcDate->setEnabled(false);
        DateTimePickefromRORange->setEnabled(true);
        DateTimePickertoRORange->setEnabled(true);
        s.mst_RORange = QStringLiteral("TA:") + dateText(dtpArcDate->dateTime());
        s.mst_fromRORange = QStringLiteral("TA:") + dateText(DateTimePickefromRORange->dateTime());
        break;
    default:
        break;
    }
}

void TfrmUsrStng::rgFileFormatClick()
{
    m_ctx.gbo_WriteArcTxt = rgFileFormat->checkedId() == 0;
}

void TfrmUsrStng::sEdtUserMarkChange()
{
    // The bounds equal the range of the spin box. Setting an unchanged value emits no
    // valueChanged, so the handler does not call itself endlessly.
    sEdtUserMark->setValue(qBound(10, sEdtUserMark->value(), 127));
}

void TfrmUsrStng::cbDevAddrClick()
{
    cbDevAddrs->setEnabled(cbDevAddr->isChecked());
    BitBtn1->setEnabled(cbDevAddr->isChecked());
}

// Edits a copy of the address list. Cancelling leaves the combo box untouched, and accepted
// changes reach the settings only through OKBtnClick().
void TfrmUsrStng::BitBtn1Click()
{
    readout::TfrmEditList editor(this);
    QStringList items;
    for (int i = 0; i < cbDevAddrs->count(); ++i)
        items << cbDevAddrs->itemText(i);
    editor.Frame1->LoadList(editor.Frame1->Edit1, editor.Frame1->ListBox1, cbDevAddrs->currentText(), items);
    if (editor.exec() != QDialog::Accepted)
        return;
    // The texts are copied out while the editor still exists, since it is destroyed at the end of
    // this method. A current row of -1 leaves no address selected.
    QListWidget *list = editor.Frame1->SaveList(editor.Frame1->ListBox1);
    cbDevAddrs->clear();
    for (int i = 0; i < list->count(); ++i)
        cbDevAddrs->addItem(list->item(i)->text());
    cbDevAddrs->setCurrentIndex(list->currentRow());
}

// Takes the widgets over into the settings from top to bottom and writes the file at the end.
// False keeps the dialog open; by then the fields handled before the failing step are already in
// the settings, while later ones are not. A wrong password length, bad time limits or a failed
// write stop the saving, whereas a bad date only changes the period.
bool TfrmUsrStng::OKBtnClick()
{
    readout::ReadoutContext &ctx = m_ctx;
    comm::TSettings &s = ctx.gre_Settings;
    // Any folder is dropped, so "logs/a.log" becomes "a.log". A blank field or a path ending in a
    // slash leaves an empty name, which the default replaces.
    s.mst_LogFile = QFileInfo(edLogFile->text().trimmed()).fileName();
    if (s.mst_LogFile.isEmpty())
        s.mst_LogFile = QStringLiteral("reader.log");
    // Computed from the settings, so it has to follow the choice of mst_LogFile.
    ctx.gst_LogFile = RunLogFileName(s, now());
    s.mst_Reader = EdtUserName->text();
    s.min_CodeMark = sEdtUserMark->value();
    // Only the length is tested here; the characters are dealt with in passwordKey() during input.
    if (LEditPassword->text().size() < kPasswordLength) {
        showError(QStringLiteral("Пароль должен состоять из 8 цифр!"));
        pages->setCurrentIndex(1);
        LEditPassword->setFocus();
        return false;
    }
    s.mst_KeyCode = LEditPassword->text();
    if (cbUserLevel->currentIndex() >= 0)
        s.min_UserLevel = cbUserLevel->currentIndex();

    const QDateTime moment = now();
    const QString single = QStringLiteral("TO:") + dateText(dtpArcDate->dateTime());
    // Both texts first take the single date, whatever the period. The switch then replaces
    // mst_RORange where needed, so the picker's date survives in mst_RORangeStatic, and pFromDate
    // with a good date needs no further step.
    s.mst_RORange = single;
    s.mst_RORangeStatic = single;
    const QString autoText = QStringLiteral(" Установлен автоматический режим.");
    switch (RadioGroup1->checkedId()) {
    case pAuto:
        s.mst_RORange = QStringLiteral("RO:5");
        break;
    case pLastSession:
        s.mst_RORange = QStringLiteral("MO:1");
        break;
    case pFromDate:
        // A rejected date does not stop the saving: the user is told and the period falls back to
        // automatic.
        if (!readout::ChekDate(dtpArcDate->dateTime(), moment)) {
            showError(QStringLiteral("Некорректная дата считывания.") + autoText);
            s.mst_RORange = QStringLiteral("RO:5");
        }
        break;
    // The start is checked before the end, then their order. Equal moments count as a wrong range,
    // because the end must be later than the start.
    case pBetween: {
        const QDateTime from = DateTimePickefromRORange->dateTime(), to = DateTimePickertoRORange->dateTime();
        if (!readout::ChekDate(from, moment)) {
            showError(QStringLiteral("Некорректная исходная дата считывания.") + autoText);
            s.mst_RORange = QStringLiteral("RO:5");
        } else if (!readout::ChekDate(to, moment)) {
            showError(QStringLiteral("Некорректная конечная дата считывания.") + autoText);
            s.mst_RORange = QStringLiteral("RO:5");
        } else if (to > from) {
            // mst_RORange carries the date of the single picker even here; the limits of the span
            // are in the from and to texts.
            s.mst_RORange = QStringLiteral("TA:") + dateText(dtpArcDate->dateTime());
            s.mst_fromRORange = QStringLiteral("TA:") + dateText(from);
            s.mst_toRORange = QStringLiteral("TA:") + dateText(to);
        } else {
            showError(QStringLiteral("Некорректный диапазон считывания.") + autoText);
            s.mst_RORange = QStringLiteral("RO:5");
            // Offers the last 24 hours instead: at 14:00 on 10 March the pickers show 9 March
            // 14:00 to 10 March 14:00. They are set first because the texts below are read back
            // from them.
            DateTimePickefromRORange->setDateTime(moment.addSecs(-24 * 3600));
            DateTimePickertoRORange->setDateTime(moment);
            s.mst_fromRORange = QStringLiteral("TA:") + dateText(DateTimePickefromRORange->dateTime());
            s.mst_toRORange = QStringLiteral("TA:") + dateText(DateTimePickertoRORange->dateTime());
        }
        break;
    }
    default:
        break;
    }
    // The limits matter only with automatic adjustment, and the minimum has to be strictly
    // smaller: 4 and 5 pass, 5 and 5 are refused.
    if (ChkBoxAdTime->isChecked() && SpEditMin->value() >= SpEditMax->value()) {
        common::MessageDlgCenter(QStringLiteral("Ошибка в установке Минимального и Максимального времени"),
                                 common::MsgDlgType::Error, QMessageBox::Ok, QStringLiteral("Ошибка"));
        pages->setCurrentIndex(1);
        return false;
    }

    for (const int n : {1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 27, 36}) {
        s.mar_ReadArc[n] = archiveBoxes[n]->isChecked();
        s.mar_ReadArcOut[n] = s.mar_ReadArc[n];
    }
    // These two are saved as not chosen even when their boxes show the checks mirrored from 4 and
    // 5.
    for (const int n : {24, 25}) {
        s.mar_ReadArc[n] = false;
        s.mar_ReadArcOut[n] = false;
    }
    // The callback is optional. It is called for chosen archives only, always with true, so boxes
    // of dropped archives are not reported here.
    if (enableArchiveBox)
        for (const int n : {1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 27, 36})
            if (s.mar_ReadArc[n])
                enableArchiveBox(n, true);

    s.min_MinDifTime = SpEditMin->value();
    s.min_MaxDifTime = SpEditMax->value();
    s.mbo_AutoAdjTime = ChkBoxAdTime->isChecked();
    s.mbo_CheckTime = ChkBoxCheckTime->isChecked();
    s.mbo_Dialog = cbDialog->isChecked();
    s.mbo_UseDevAddr = cbDevAddr->isChecked();
    // All slots are rewritten: with three addresses slots 0 to 2 are filled and the others
    // emptied, which removes deleted addresses. Entries beyond the last slot are not stored.
    for (int i = 0; i < comm::kDevAddrSlots; ++i)
        s.mar_DevAddrs[i] = i < cbDevAddrs->count() ? cbDevAddrs->itemText(i) : QString();
    s.mst_DevAddr = cbDevAddrs->currentText();
    // min_COM is used as an index, so a value outside the slots must not reach the array.
    if (s.min_COM >= 0 && s.min_COM < comm::kDevAddrSlots)
        s.mar_UseDevAddr[s.min_COM] = s.mbo_UseDevAddr;
    // Comes last so that the file holds all the values set above. After a failure the new values
    // remain in memory and the user can press the button again.
    try {
        WriteIni_(ctx, RdsIniPath(ctx));
    } catch (const common::Error &e) {
        showError(e.message());
        return false;
    }
    return true;
}

void TfrmUsrStng::warnUserName()
{
    common::MessageDlgCenter(
        QStringLiteral("Недопустимый символ!\nМожно использовать только латинские символы a-z и цифры"),
        common::MsgDlgType::Warning, QMessageBox::Ok, QStringLiteral("Внимание!"));
}

void TfrmUsrStng::warnPassword()
{
    common::MessageDlgCenter(
        QStringLiteral("Недопустимый символ!\nМожно использовать только латинские символы A, B, C, D, E, F и цифры"),
        common::MsgDlgType::Warning, QMessageBox::Ok, QStringLiteral("Внимание!"));
}

void TfrmUsrStng::pasteChecked(QLineEdit *edit)
{
    const QString text = QApplication::clipboard()->text();
    // Replaces the whole field, cut to its maximum length. It precedes the selection below, which
    // a later setText would clear.
    edit->setText(text);
    edit->setFocus();
    // A result above 0 is taken as a position counted from 1, while setSelection counts from 0: a
    // result of 3 selects the character at index 2.
    const int at = CheckCipher(text, kPasswordLength);
    if (at > 0)
        edit->setSelection(at - 1, 1);
}

// True means the key is swallowed, false that the line edit handles it as usual.
bool TfrmUsrStng::userNameKey(QKeyEvent *key)
{
    const QString text = key->text();
    const QChar c = text.isEmpty() ? QChar() : text.at(0);
    if (key->key() == Qt::Key_Backspace || isCtrl(key, Qt::Key_A) || isCtrl(key, Qt::Key_Z))
        return false;
    if (isCtrl(key, Qt::Key_C))
        return false;
    if (isCtrl(key, Qt::Key_V) || isCtrl(key, Qt::Key_X)) {
        warnUserName();
        pasteChecked(EdtUserName);
        return true;
    }
    // Arrows, Tab and similar keys carry no printable text and must pass, or the field could not
    // be navigated.
    if (c.isNull() || !c.isPrint())
        return false;
    // The range runs from А to я; Ё and ё have codes outside it and need their own tests. These
    // letters, Latin capitals and the listed punctuation are swallowed without a message.
    const bool cyrillic = (c >= QChar(0x0410) && c <= QChar(0x044F)) || c == QChar(0x0401) || c == QChar(0x0451);
    if (cyrillic || (c >= u'A' && c <= u'Z') || QStringLiteral(" /|\\:*?<>.,!\"").contains(c))
        return true;
    // For a single character, -2 is the result treated as acceptable; with any other the warning
    // appears and the key is dropped.
    if (CheckAlphaCipher(QString(c), kUserNameLength) != -2) {
        warnUserName();
        EdtUserName->setFocus();
        return true;
    }
    return false;
}

bool TfrmUsrStng::passwordKey(QKeyEvent *key)
{
    const QString text = key->text();
    const QChar c = text.isEmpty() ? QChar() : text.at(0);
    if (key->key() == Qt::Key_Backspace || isCtrl(key, Qt::Key_A) || isCtrl(key, Qt::Key_Z) || isCtrl(key, Qt::Key_C))
        return false;
    if (isCtrl(key, Qt::Key_V) || isCtrl(key, Qt::Key_X)) {
        // A result above 0 means an unsuitable character: the text is still inserted, with a
        // character selected for correction. Otherwise the line edit does the work itself.
        if (CheckHexCipher(QApplication::clipboard()->text(), kPasswordLength) > 0) {
            warnPassword();
            pasteChecked(LEditPassword);
            return true;
        }
        return false;
    }
    if (c.isNull() || !c.isPrint())
        return false;
    // Uses the same convention as the user name: only -2 lets the character through.
    if (CheckHexCipher(QString(c), kPasswordLength) != -2) {
        warnPassword();
        return true;
    }
    return false;
}

// Only key presses of the two fields are examined; everything else goes to the base class.
bool TfrmUsrStng::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == EdtUserName)
            return userNameKey(key);
        if (watched == LEditPassword)
            return passwordKey(key);
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace quorvel::classic_reader
