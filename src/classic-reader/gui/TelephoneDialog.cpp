/*
 * Asks for the number to dial and the kind of remote modem, working directly on the settings of
 * the shared ReadoutContext. The constructor fills the widgets from them, the event filter keeps
 * unsuitable characters out of the number while it is typed or pasted, and Button1Click() stores
 * both choices and writes the settings file. The dialog is accepted only after that write
 * succeeds. It holds the context by reference, so the context has to outlive it.
 */
#include "classic-reader/gui/TelephoneDialog.h"

#include "classic-reader/ClassicSettings.h"
#include "common/Error.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "readout/ReadoutHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quorvel::classic_reader {

namespace {
constexpr quint32 kPanelColour = 7559487;
}  // namespace

TFoTelephone::TFoTelephone(readout::ReadoutContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("FoTelephone"));
    setWindowTitle(QStringLiteral("Номер телефона"));
    setModal(true);
    auto *root = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    ComboBox1 = new QComboBox;
    ComboBox1->setEditable(true);
    // An editable combo box takes its typing in an inner line edit, so the filter has to sit
    // there.
    ComboBox1->lineEdit()->installEventFilter(this);
    ComboBox1->setMinimumWidth(180);
    form->addRow(QStringLiteral("Номер телефона"), ComboBox1);
    root->addLayout(form);
    auto *group = new QGroupBox(QStringLiteral("Удаленный модем"));
    auto *gl = new QHBoxLayout(group);
    rbEM100 = new QRadioButton(QStringLiteral("EM100"));
    rbOther = new QRadioButton(QStringLiteral("Другой"));
    rbOther->setChecked(true);
    gl->addWidget(rbEM100);
    gl->addWidget(rbOther);
    root->addWidget(group);
    auto *buttons = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("Набрать номер"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Отменить"));
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    root->addLayout(buttons);

    const comm::TSettings &s = m_ctx.gre_Settings;
    for (int i = 0; i < 10; ++i)
        ComboBox1->addItem(s.mar_Phones[i]);
    ComboBox1->setCurrentIndex(0);
    if (s.mbo_EM100)
        rbEM100->setChecked(true);

    connect(Button1, &QPushButton::clicked, this, &TFoTelephone::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFoTelephone::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    common::SetColorTPanel(this, kPanelColour);
    common::DeleteQuorvelRBevelEdges(this);
}

void TFoTelephone::Button1Click()
{
    const QString number = ComboBox1->currentText().trimmed();
    if (number.isEmpty()) {
        reject();
        return;
    }
    comm::TSettings &s = m_ctx.gre_Settings;
    // The settings in memory change before the file is written; when the write fails the message
    // appears and the dialog stays open for another try.
    readout::PushPhone(s.mar_Phones, number);
    s.mbo_EM100 = rbEM100->isChecked();
    try {
        WriteIni_(m_ctx, RdsIniPath(m_ctx));
    } catch (const common::Error &e) {
        common::MessageDlgCenter(e.message(), common::MsgDlgType::Error, QMessageBox::Ok);
        return;
    }
    accept();
}

bool TFoTelephone::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ComboBox1->lineEdit() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Paste)) {
            // Replaces the whole number, not just the selection; returning true keeps the line
            // edit from pasting the raw text as well.
            ComboBox1->lineEdit()->setText(readout::PhoneTextOf(QApplication::clipboard()->text()));
            return true;
        }
        // Enter only moves the focus to the dial button, so dialling takes a second key press.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Button1->setFocus();
            return true;
        }
        const QString text = key->text();
        // Backspace and other keys without printable text go through to the line edit.
        if (!text.isEmpty() && text.at(0).isPrint() && !readout::IsPhoneChar(text.at(0)))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace quorvel::classic_reader
