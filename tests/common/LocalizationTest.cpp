#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QLocale>

#include "common/ClientDataset.h"
#include "common/Localization.h"
#include "common/gui/DatePicker.h"
#include "support/RussianInterface.h"

using namespace quorvel::common;

using quorvel::testsupport::RussianInterface;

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
