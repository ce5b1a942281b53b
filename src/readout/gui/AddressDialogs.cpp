/*
 * Builds the dialogs for choosing and editing device addresses and for picking the read mode.
 * TFrame1 edits an address list in memory: its buttons call methods that get the line edit and the
 * list as arguments, and CheckStringList must pass before an address is added or replaced.
 * TfrmEditList puts that frame into a dialog and maps save and cancel to accept and reject.
 * TfrmDevAddres offers one address out of a list. TfrmModeSel writes the user's choice into the
 * shared ReadoutContext before it closes, so the caller reads the mode there and not from the
 * dialog result.
 */
#include "readout/gui/AddressDialogs.h"

#include "readout/ReadoutHelpers.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/gui/MessageDlgCenter.h"
#include "readout/ModbusPoll.h"
#include "readout/ReadoutContext.h"

namespace quorvel::readout {

namespace {

constexpr auto kAttention = "Внимание!";

// No is the default button and just an explicit Yes counts, so pressing Enter by habit changes
// nothing.
bool ask(const QString &question)
{
    return common::MessageDlgCenter(question, common::MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No,
                                    QStringLiteral("Подтверждение"), QMessageBox::No)
           == QMessageBox::Yes;
}

// Returns the pressed button, so that CheckStringList can also use the warning as a yes/no
// question.
QMessageBox::StandardButton warn(const QString &text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    return common::MessageDlgCenter(text, common::MsgDlgType::Warning, buttons, QString::fromUtf8(kAttention),
                                    defaultButton);
}

QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

}  // namespace

TFrame1::TFrame1(QWidget *parent) : QFrame(parent)
{
    auto *grid = new QGridLayout(this);
    ListBox1 = new QListWidget;
    Edit1 = new QLineEdit;
    Button1 = new QPushButton(QStringLiteral("Добавить"));
    Button2 = new QPushButton(QStringLiteral("Заменить"));
    Button3 = new QPushButton(QStringLiteral("Удалить"));
    Button4 = new QPushButton(QStringLiteral("Вверх"));
    Button5 = new QPushButton(QStringLiteral("Вниз"));
    Button6 = new QPushButton(QStringLiteral("Сохранить"));
    Button7 = new QPushButton(QStringLiteral("Отменить"));
    grid->addWidget(Edit1, 0, 0);
    // The list spans rows 1 to 7 beside the button column, which fills rows 0 to 6; a further
    // button would need the span checked.
    grid->addWidget(ListBox1, 1, 0, 7, 1);
    int row = 0;
    for (QPushButton *b : {Button1, Button2, Button3, Button4, Button5, Button6, Button7})
        grid->addWidget(b, row++, 1);

    // itemClicked answers to the mouse alone. Selecting a row from code does not refresh the edit
    // field, which is why DelStringList calls CurrStringView itself.
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { CurrStringView(Edit1, ListBox1); });
    connect(Button1, &QPushButton::clicked, this, [this] { AddStringList(Edit1, ListBox1); });
    connect(Button2, &QPushButton::clicked, this, [this] { ReplaceStringList(Edit1, ListBox1); });
    connect(Button3, &QPushButton::clicked, this, [this] { DelStringList(Edit1, ListBox1); });
    connect(Button4, &QPushButton::clicked, this, [this] { UpStringList(ListBox1); });
    connect(Button5, &QPushButton::clicked, this, [this] { DownStringList(ListBox1); });
    // Forwarded as signals: the frame neither stores the list nor closes a window, which is left
    // to its host.
    connect(Button6, &QPushButton::clicked, this, &TFrame1::saveClicked);
    connect(Button7, &QPushButton::clicked, this, &TFrame1::cancelClicked);
}

void TFrame1::LoadList(QLineEdit *edit, QListWidget *list, const QString &text, const QStringList &items)
{
    list->clear();
    list->addItems(items);
    edit->setText(text);
    // A text that is not among the items gives index -1, which leaves the list without a current
    // row; with duplicates the first one is selected.
    list->setCurrentRow(int(items.indexOf(text)));
}

void TFrame1::LoadCurrText(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
}

void TFrame1::CurrStringView(QLineEdit *edit, QListWidget *list)
{
    // Without a current row currentItem() is null, so the edit field keeps its text.
    if (list->currentRow() >= 0)
        edit->setText(list->currentItem()->text());
}

int TFrame1::CheckCipher(const QString &text, int length)
{
    // The namespace must be named: an unqualified call would find this member and recurse without
    // end.
    return readout::CheckCipher(text, length);
}

// Returns -2 when the address may be used. Otherwise the user has already been told and the caller
// just stops: -4 is a duplicate, -3 too short, -1 too long, and 0 an empty text or a wrong
// character.
int TFrame1::CheckStringList(QLineEdit *edit, QListWidget *list)
{
    const QString text = edit->text();
    // The search covers the selected row too, so replacing an address with itself is reported as a
    // duplicate.
    if (!list->findItems(text, Qt::MatchExactly).isEmpty()) {
        warn(QStringLiteral("Прибор с адресом %1 уже есть в списке!").arg(quoted(text)));
        edit->setFocus();
        edit->selectAll();
        return -4;
    }
    const int check = CheckCipher(text, kAddressLength);
    switch (check) {
    case 0:
        warn(QStringLiteral("Введите адрес в поле редактирования!"));
        edit->setFocus();
        edit->setSelection(0, 1);
        return 0;
    // Returns -3 even when the zeros were added, so the padded address is not taken over until the
    // user presses the button again and it passes every check, the duplicate test included.
    case -3: {
        const auto answer = warn(QStringLiteral("Количество символов в адресе %1 меньше допустимого!\n\rДобавить символы?")
                                     .arg(quoted(text)),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        edit->setFocus();
        if (answer == QMessageBox::Yes) {
            // A text three characters short gets three zeros in front, and these are selected so
            // the user can type over them.
            const int zeros = kAddressLength - int(text.size());
            edit->setText(QString(zeros, QLatin1Char('0')) + text);
            edit->setSelection(0, zeros);
        } else {
            edit->setCursorPosition(0);
        }
        return -3;
    }
    case -1:
        warn(QStringLiteral("Количество символов в адресе %1 больше допустимого.\n\rПроизведите редактирование адреса.")
                 .arg(quoted(text)));
        edit->setFocus();
        // Selects the surplus: with two characters too many the last two are marked, ready to be
        // deleted.
        edit->setSelection(kAddressLength, int(text.size()) - kAddressLength);
        return -1;
    case -2:
        return -2;
    default:
        warn(QStringLiteral("Недопустимый символ!"));
        edit->setFocus();
        // A positive check result is the 1-based place of the wrong character, so 4 selects the
        // one at index 3.
        edit->setSelection(check - 1, 1);
        return 0;
    }
}

void TFrame1::AddStringList(QLineEdit *edit, QListWidget *list)
{
    // -2 is the pass value, so any other result ends the method here after its warning.
    if (CheckStringList(edit, list) != -2)
        return;
    const QString text = edit->text();
    if (!ask(QStringLiteral("Добавить прибор с адресом %1 в список?").arg(quoted(text))))
        return;
    list->addItem(text);
    list->setCurrentRow(list->count() - 1);
}

void TFrame1::ReplaceStringList(QLineEdit *edit, QListWidget *list)
{
    const int row = list->currentRow();
    // The row is tested first, so with nothing selected the method ends without a warning about
    // the text.
    if (row < 0 || CheckStringList(edit, list) != -2)
        return;
    const QString old = list->item(row)->text(), text = edit->text();
    if (!ask(QStringLiteral("Заменить адрес %1 на адрес %2?").arg(quoted(old), quoted(text))))
        return;
    list->item(row)->setText(text);
    list->setCurrentRow(row);
}

void TFrame1::DelStringList(QLineEdit *edit, QListWidget *list)
{
    const int row = list->currentRow();
    if (row < 0)
        return;
    if (!ask(QStringLiteral("Удалить прибор с адресом %1 из списка?").arg(quoted(list->item(row)->text()))))
        return;
    // takeItem hands the item over to the caller, so it must be deleted here or it leaks.
    delete list->takeItem(row);
    // The row above becomes current: deleting row 2 selects row 1, deleting row 0 selects the new
    // row 0, and an emptied list gets -1.
    list->setCurrentRow(list->count() == 0 ? -1 : std::max(row - 1, 0));
    // Shows the newly selected address; once the list is empty the edit field keeps the deleted
    // one, which can then be added again.
    CurrStringView(edit, list);
}

void TFrame1::UpStringList(QListWidget *list)
{
    const int row = list->currentRow();
    if (row < 0 || list->count() < 2)
        return;
    QListWidgetItem *item = list->takeItem(row);
    // Moving up from the top wraps to the end. The count is taken after the removal: with four
    // items and row 0 it is 3, the last place once the item is back.
    const int to = row == 0 ? list->count() : row - 1;
    list->insertItem(to, item);
    list->setCurrentRow(to);
}

void TFrame1::DownStringList(QListWidget *list)
{
    const int row = list->currentRow();
    if (row < 0 || list->count() < 2)
        return;
    QListWidgetItem *item = list->takeItem(row);
    // After the removal, row equals the count just when the item was the last one: with four
    // items, row 3 meets count 3 and wraps to 0.
    const int to = row == list->count() ? 0 : row + 1;
    list->insertItem(to, item);
    list->setCurrentRow(to);
}

TfrmEditList::TfrmEditList(QWidget *parent) : QDialog(parent), Frame1(new TFrame1(this))
{
    setObjectName(QStringLiteral("frmEditList"));
    setWindowTitle(QStringLiteral("Редактирование списка"));
    auto *l = new QVBoxLayout(this);
    l->addWidget(Frame1);
    // Saving closes the dialog with accept and writes nothing; the edited entries stay in Frame1's
    // list for the caller to read.
    connect(Frame1, &TFrame1::saveClicked, this, &QDialog::accept);
    connect(Frame1, &TFrame1::cancelClicked, this, &QDialog::reject);
}

TfrmDevAddres::TfrmDevAddres(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDevAddres"));
    setWindowTitle(QStringLiteral("Адрес прибора"));
    auto *l = new QVBoxLayout(this);
    Label4 = new QLabel(QStringLiteral("Адрес корректора"));
    ComboBox1 = new QComboBox;
    ComboBox1->setMaxVisibleItems(4);
    Button2 = new QPushButton(QStringLiteral("Перейти"));
    // Makes Enter accept the shown address.
    Button2->setDefault(true);
    Button1 = new QPushButton(QStringLiteral("Отмена"));
    l->addWidget(Label4);
    l->addWidget(ComboBox1);
    auto *b = new QHBoxLayout;
    b->addWidget(Button2);
    b->addWidget(Button1);
    l->addLayout(b);
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmDevAddres::SetAddresses(const QStringList &addresses, const QString &current)
{
    ComboBox1->clear();
    for (const QString &a : addresses)
        if (!a.isEmpty())
            ComboBox1->addItem(a);
    // Adding the first item to an empty box selects it by itself, so the index is set explicitly;
    // an address not in the list gives -1 and the box shows no choice.
    ComboBox1->setCurrentIndex(ComboBox1->findText(current));
}

TfrmModeSel::TfrmModeSel(ReadoutContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmModeSel"));
    setWindowTitle(QStringLiteral("КВОРВЕЛ"));
    // The customised title bar has no close button, so the choice is made with the buttons below.
    // Escape still rejects the dialog, and gwo_ROMode then keeps its earlier value.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    auto *grid = new QGridLayout(this);
    // Takes the pointers by reference, so that each call fills in the member fields that FormShow
    // and the connections below use.
    auto row = [&](QLabel *&label, QPushButton *&button, const QString &text, int r) {
        label = new QLabel(text);
        button = new QPushButton(QStringLiteral(">>"));
        grid->addWidget(label, r, 0);
        grid->addWidget(button, r, 1);
    };
    row(Label1, Button1, QStringLiteral("Считать архив"), 0);
    row(Label2, Button2, QStringLiteral("Чтение-запись отдельных значений"), 1);
    row(Label5, Button3, QStringLiteral("Чтение-запись параметров газа"), 2);
    row(Label3, Button5, QStringLiteral("Выбрать следующий корректор"), 3);
    // Hiding both widgets keeps this row out of view while the members and their connection stay
    // valid.
    Label5->hide();
    Button3->hide();
    Label4 = new QLabel(QStringLiteral("Адрес корректора"));
    StaticText1 = new QLabel;
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    grid->addWidget(Label4, 4, 0);
    grid->addWidget(StaticText1, 4, 1);
    Button4 = new QPushButton(QStringLiteral("Выход"));
    grid->addWidget(Button4, 5, 0, 1, 2);

    // The handler runs before accept(), so the context is already set when the dialog returns. The
    // exit button accepts as well, so gwo_ROMode is what tells the choices apart.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); accept(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); accept(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); accept(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); accept(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); accept(); });
}

void TfrmModeSel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Called on each show and not in the constructor, so a dialog that is reused picks up the
    // current address and settings.
    FormShow();
}

void TfrmModeSel::FormShow()
{
    const bool useAddresses = m_ctx.gre_Settings.mbo_UseDevAddr;
    StaticText1->setText(m_ctx.gre_Settings.mst_DevAddr);
    // Without device addresses, the label and the row for the next device stay visible but
    // disabled, while the address itself is hidden. The casts give the braced list one common
    // type.
    for (QWidget *w : {static_cast<QWidget *>(Label4), static_cast<QWidget *>(Label3), static_cast<QWidget *>(Button5)}) {
        w->show();
        w->setEnabled(useAddresses);
    }
    StaticText1->setVisible(useAddresses);
    Button1->setEnabled(true);
}

void TfrmModeSel::Button1Click()
{
    m_ctx.gwo_ROMode = RM_Archive;
    // In Modbus mode the write happens here, while the dialog is still open and after the mode is
    // set; without a link it is skipped.
    if (m_ctx.paramMOdbusChaked && link)
        m_ctx.modbusPoll().WriteValuemodebus(*link);
}

void TfrmModeSel::Button2Click()
{
    m_ctx.gwo_ROMode = RM_Data;
    if (m_ctx.paramMOdbusChaked && link)
        m_ctx.modbusPoll().WriteValuemodebus(*link);
}

void TfrmModeSel::Button3Click()
{
    // The callback is optional, so it is tested before the call.
    if (clearStatus)
        clearStatus();
    m_ctx.gwo_ROMode = RM_SingleValue;
}

void TfrmModeSel::Button5Click()
{
    if (clearStatus)
        clearStatus();
    // Stores just the mode; the next address is not chosen in this dialog.
    m_ctx.gwo_ROMode = RM_ReadDevice;
}

void TfrmModeSel::Button4Click()
{
    // Besides the mode, exit resets the archive flag, the pressed archive number and the text file
    // name, because the context outlives the dialog and would carry the old choices on.
    m_ctx.gre_Settings.mbo_NoUseArc = false;
    m_ctx.gwo_ROMode = RM_Exit;
    m_ctx.gin_PressNumberArc = 0;
    m_ctx.gst_FileName_txt.clear();
}

}  // namespace quorvel::readout
