#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include "common/ClientDataset.h"
#include "common/Localization.h"
#include "common/gui/DatePicker.h"
#include "support/RussianInterface.h"
#include "support/Screenshots.h"

using namespace quorvel::common;

using quorvel::testsupport::RussianInterface;

namespace {

// A folder with a subfolder and two files of 163 and 1270 bytes.
struct DialogFolder
{
    DialogFolder()
    {
        QDir(dir.path()).mkdir(QStringLiteral("Архив"));
        for (const auto &[name, size] : {std::pair{"отчёт.txt", 163}, std::pair{"данные.dat", 1270}}) {
            QFile f(dir.filePath(QString::fromUtf8(name)));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(size, 'x'));
        }
    }
    QTemporaryDir dir;
};

// Opens the folder in the open-file dialog as the programs do (QFileDialog::getOpenFileName) and gives the
// dialog, in its detail view with every row listed, to `look`; then cancels it.
void lookAtOpenFileDialog(const QString &folder, const std::function<void(QFileDialog &, QTreeView &)> &look)
{
    bool looked = false;
    QTimer::singleShot(100, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->setViewMode(QFileDialog::Detail);
        auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        if (view && QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 3; }, 10000)) {
            dialog->resize(760, 420);
            QTest::qWait(300);
            look(*dialog, *view);
            looked = true;
        }
        dialog->reject();
    });
    QFileDialog::getOpenFileName(nullptr, QString(), folder);
    EXPECT_TRUE(looked) << "no file dialog listed the folder";
}

}  // namespace

// Every program's start-up: Russian names and calendars, Qt's standard dialogs in Russian.
TEST(Localization, TheProgramsSpeakRussian)
{
    RussianInterface russian;
    ASSERT_NE(russian.translator, nullptr) << "Qt's Russian translations (qt6-translations-l10n) are not installed";
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Перейти к:"));
    QCalendarWidget calendar;
    EXPECT_EQ(calendar.locale().standaloneMonthName(1), QStringLiteral("январь"));
    EXPECT_EQ(calendar.firstDayOfWeek(), Qt::Monday);

    // Month names in the nominative without a day, in the genitive with one; fixed formats stay as they are.
    const QDateTime moment(QDate(2026, 12, 18), QTime(7, 5, 9));
    const std::pair<const char *, const char *> cases[] = {
        {"MMMM yyyy", "декабрь 2026"},
        {"MMMM yyyy 'г.'", "декабрь 2026 г."},
        {"d MMMM yyyy 'г.'", "18 декабря 2026 г."},
        {"dd MMMM yyyy", "18 декабря 2026"},
        {"d MMM yyyy  HH:00", "18 дек. 2026  07:00"},
        {"dddd, MMMM", "пятница, декабрь"},
        {"'MMMM' MMMM", "MMMM декабрь"},
        {"dd.MM.yyyy hh:mm:ss", "18.12.2026 07:05:09"},
    };
    for (const auto &[format, text] : cases)
        EXPECT_EQ(FormatLocalDateTime(moment, QString::fromUtf8(format)), QString::fromUtf8(text)) << format;

    // Grids show dates with these names, and every number with the decimal comma, with or without a picture;
    // texts stay as they are.
    ClientDataset ds;
    ds.AddField(QStringLiteral("dtStart"), TFieldType::DateTime).DisplayFormat = QStringLiteral("MMMM yyyy");
    ds.AddField(QStringLiteral("P"), TFieldType::Float);
    ds.AddField(QStringLiteral("V"), TFieldType::Float).DisplayFormat = QStringLiteral("0.0000");
    ds.AddField(QStringLiteral("Read"), TFieldType::Variant);
    ds.AddField(QStringLiteral("N"), TFieldType::Integer);
    ds.AddField(QStringLiteral("Text"), TFieldType::String);
    ds.Open();
    ds.AppendRecord({moment, 1.0334, 223929.0148, 241.9, 12, QStringLiteral("1.2.3")});
    const QStringList shown = {QStringLiteral("декабрь 2026"), QStringLiteral("1,0334"), QStringLiteral("223929,0148"),
                               QStringLiteral("241,9"), QStringLiteral("12"), QStringLiteral("1.2.3")};
    for (int f = 0; f < shown.size(); ++f)
        EXPECT_EQ(ds.DisplayText(0, f), shown[f]) << f;
}

// A picker names the month as the grids do: nominative without a day, genitive with one; stepping the month
// goes on from the name shown.
TEST(Localization, PickersNameTheMonthAsTheyShowIt)
{
    RussianInterface russian;
    struct Picker : TDatePicker {
        using TDatePicker::lineEdit;
    };
    const struct {
        const char *format, *shown, *stepped;
    } cases[] = {{"MMMM yyyy г.", "март 2024 г.", "апрель 2024 г."},
                 {"MMMM yyyy 'г.'", "март 2024 г.", "апрель 2024 г."},
                 {"dd MMMM yyyy г.", "05 марта 2024 г.", "05 апреля 2024 г."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        Picker picker;
        picker.setDisplayFormat(QString::fromUtf8(c.format));
        picker.setDateTime(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
        EXPECT_EQ(picker.lineEdit()->text(), QString::fromUtf8(c.shown));
        picker.setCurrentSection(QDateTimeEdit::MonthSection);
        picker.stepBy(1);
        EXPECT_EQ(picker.date(), QDate(2024, 4, 5));
        EXPECT_EQ(picker.lineEdit()->text(), QString::fromUtf8(c.stepped));
        picker.setCurrentSection(QDateTimeEdit::YearSection);
        picker.stepBy(1);
        EXPECT_EQ(picker.date(), QDate(2025, 4, 5));
    }
}

// The file dialogs the programs open are Qt's own, in Russian: column titles, folders typed "Папка", sizes in
// bytes and kilobytes with the decimal comma, dates as the interface writes them.
TEST(Localization, FileDialogsListFilesInRussian)
{
    RussianInterface russian;
    DialogFolder folder;
    lookAtOpenFileDialog(folder.dir.path(), [&](QFileDialog &, QTreeView &view) {
        const QAbstractItemModel *model = view.model();
        QStringList titles;
        for (int c = 0; c < 4; ++c)
            titles << model->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(titles, (QStringList{"Имя", "Размер", "Тип", "Дата изменения"}));
        QHash<QString, QStringList> rows;
        for (int r = 0; r < model->rowCount(view.rootIndex()); ++r) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << model->index(r, c, view.rootIndex()).data().toString();
            rows.insert(cells.first(), cells);
        }
        const QString modified =
            QLocale().toString(QFileInfo(folder.dir.filePath(QStringLiteral("Архив"))).lastModified(), QLocale::ShortFormat);
        EXPECT_EQ(rows.value(QStringLiteral("Архив")), (QStringList{"Архив", "", "Папка", modified}));
        EXPECT_EQ(rows.value(QStringLiteral("отчёт.txt")).value(1), QStringLiteral("163 байт"));
        EXPECT_EQ(rows.value(QStringLiteral("данные.dat")).value(1), QStringLiteral("1,24 кБ"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"))
                        .match(rows.value(QStringLiteral("отчёт.txt")).value(3))
                        .hasMatch())
            << rows.value(QStringLiteral("отчёт.txt")).value(3).toStdString();
    });
}

TEST(LocalizationUnderXvfb, FileDialogScreenshot)
{
    quorvel::testsupport::expectShotsUnderXvfb(QStringLiteral("Localization.DISABLED_FileDialogShown"),
                                               {QStringLiteral("file-dialog.png")});
}

// Run by LocalizationUnderXvfb.FileDialogScreenshot on the X server.
TEST(Localization, DISABLED_FileDialogShown)
{
    RussianInterface russian;
    DialogFolder folder;
    lookAtOpenFileDialog(folder.dir.path(), [](QFileDialog &dialog, QTreeView &) {
        EXPECT_TRUE(quorvel::testsupport::saveGrab(dialog, QStringLiteral("file-dialog.png")));
    });
}
