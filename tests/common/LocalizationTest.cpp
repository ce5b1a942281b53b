#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QLocale>
#include <QTranslator>

#include "common/ClientDataset.h"
#include "common/Localization.h"

using namespace quorvel::common;

namespace {

// The Russian interface for the length of a test.
struct RussianInterface
{
    QTranslator *translator = InstallRussianInterface(*qApp);
    ~RussianInterface()
    {
        if (translator)
            QCoreApplication::removeTranslator(translator);
        delete translator;
        QLocale::setDefault(QLocale::c());
    }
};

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

    // Grids show dates with these names.
    ClientDataset ds;
    ds.AddField(QStringLiteral("dtStart"), TFieldType::DateTime).DisplayFormat = QStringLiteral("MMMM yyyy");
    ds.Open();
    ds.AppendRecord({moment});
    EXPECT_EQ(ds.DisplayText(0, 0), QStringLiteral("декабрь 2026"));
}
