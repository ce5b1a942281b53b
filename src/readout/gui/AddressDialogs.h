#pragma once

#include <QDialog>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::readout {

struct ReadoutContext;

// Editor of a list of corrector addresses (twelve decimal digits each). Every operation takes the edit box
// and the list box it works on.
class TFrame1 : public QFrame
{
    Q_OBJECT
public:
    explicit TFrame1(QWidget *parent = nullptr);

    static constexpr int kAddressLength = 12;

    void LoadList(QLineEdit *edit, QListWidget *list, const QString &text, const QStringList &items);
    void LoadCurrText(QLineEdit *edit, const QString &text);
    QListWidget *SaveList(QListWidget *list) { return list; }
    void CurrStringView(QLineEdit *edit, QListWidget *list);
    void AddStringList(QLineEdit *edit, QListWidget *list);
    void ReplaceStringList(QLineEdit *edit, QListWidget *list);
    void DelStringList(QLineEdit *edit, QListWidget *list);
    void UpStringList(QListWidget *list);
    void DownStringList(QListWidget *list);
    // -2 accepts the edit text; other results were reported to the user.
    int CheckStringList(QLineEdit *edit, QListWidget *list);
    // 0 empty, -1 too long, -3 too short, -2 all digits, else the 1-based position of the first non-digit.
    static int CheckCipher(const QString &text, int length);

    QListWidget *ListBox1;
    QLineEdit *Edit1;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7;

signals:
    void saveClicked();
    void cancelClicked();
};

// "Редактирование списка": the address list editor as a dialog.
class TfrmEditList : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditList(QWidget *parent = nullptr);
    TFrame1 *Frame1;
};

// "Адрес прибора": the choice of one corrector address of the line.
class TfrmDevAddres : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmDevAddres(QWidget *parent = nullptr);
    // Lists the line's addresses (the non-empty ones) and selects the current one.
    void SetAddresses(const QStringList &addresses, const QString &current);
    QLabel *Label4;
    QComboBox *ComboBox1;
    QPushButton *Button2;  // "Перейти"
    QPushButton *Button1;  // "Отмена"
};

// What to do next with a connected corrector; the choice goes to ctx.gwo_ROMode.
class TfrmModeSel : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmModeSel(ReadoutContext &ctx, QWidget *parent = nullptr);

    void FormShow();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    // Clears the first status panel of the main window.
    std::function<void()> clearStatus;
    // The open link: in Modbus mode the archive and single-value choices send the next poll request on it.
    comm::TCommClass *link = nullptr;

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5;
    QLabel *StaticText1;

protected:
    void showEvent(QShowEvent *event) override;

private:
    ReadoutContext &m_ctx;
};

}  // namespace quorvel::readout
