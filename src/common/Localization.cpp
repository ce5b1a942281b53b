/*
 * Makes Russian the default locale and the language of Qt's dialogs, and formats moments so that a
 * month standing without a day keeps its nominative name. The formatter first looks for a day of
 * the month outside quotes; when there is none, it replaces the long month name by a quoted
 * literal and leaves the rest to QLocale.
 */
#include "common/Localization.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quorvel::common {

QTranslator *InstallRussianInterface(QCoreApplication &app)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    auto *translator = new QTranslator(&app);
    if (translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator))
        return translator;
    // The default locale stays Russian even when no translation could be loaded or installed.
    delete translator;
    return nullptr;
}

namespace {

// Whether the format shows the day of the month ("d" or "dd", not "ddd" day names), outside quotes.
bool showsDayOfMonth(const QString &format)
{
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || format[i] != u'd')
            continue;
        qsizetype n = 1;
        while (i + n < format.size() && format[i + n] == u'd')
            ++n;
        if (n <= 2)
            return true;
        // Jumps over the whole run, so that the tail of "dddd" is not taken for a day number.
        i += n - 1;
    }
    return false;
}

}  // namespace

QString FormatLocalDateTime(const QDateTime &moment, const QString &format, const QLocale &locale)
{
    if (showsDayOfMonth(format) || !format.contains(QLatin1String("MMMM")))
        return locale.toString(moment, format);
    // Replace the long month name, outside quotes, by the quoted nominative name.
    const QString name = u'\'' + locale.standaloneMonthName(moment.date().month(), QLocale::LongFormat) + u'\'';
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == u'\'')
            quoted = !quoted;
        // In December "MMMM yyyy" becomes "'декабрь' yyyy"; the quotes make QLocale copy the name
        // as it is.
        if (!quoted && format.mid(i, 4) == QLatin1String("MMMM") && format.mid(i + 4, 1) != QLatin1String("M")) {
            out += name;
            i += 3;
            continue;
        }
        out += format[i];
    }
    return locale.toString(moment, out);
}

}  // namespace quorvel::common
