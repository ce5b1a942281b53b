// "Номер телефона": the number to dial and the kind of the remote modem, asked before a modem job.
#pragma once

#include "readout/ReadoutContext.h"

#include <QDialog>

class QComboBox;
class QPushButton;
class QRadioButton;

namespace quorvel::classic_reader {

class TFoTelephone : public QDialog
{
    Q_OBJECT
public:
    explicit TFoTelephone(readout::ReadoutContext &ctx, QWidget *parent = nullptr);

    // "Набрать номер": an empty number cancels; otherwise the number becomes phone entry 0, the EM100
    // choice is taken, the settings are written and the dialog closes with OK.
    void Button1Click();

    QComboBox *ComboBox1;
    QRadioButton *rbEM100;
    QRadioButton *rbOther;
    QPushButton *Button1;  // "Набрать номер"
    QPushButton *Button2;  // "Отменить"

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    readout::ReadoutContext &m_ctx;
};

}  // namespace quorvel::classic_reader
