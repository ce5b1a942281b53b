// The Russian interface of every program: dates, month and day names, calendars and the standard dialogs.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

class QCoreApplication;
class QTranslator;

namespace quorvel::common {

// Makes Russian the default locale of the program's windows (month and day names, calendars, numbers shown
// in widgets) and installs Qt's Russian translations of its standard dialogs when they are present. Files,
// SQL and exports never take their formats from the default locale: they use QLocale::c() or fixed formats.
// Returns the installed translator (owned by `app`), or nullptr when none was found.
QTranslator *InstallRussianInterface(QCoreApplication &app);

// The moment in a Qt date-time format with the locale's names; a format that shows a month name without a
// day gives the month in the nominative ("декабрь 2026", not "декабря 2026").
QString FormatLocalDateTime(const QDateTime &moment, const QString &format, const QLocale &locale = QLocale());

}  // namespace quorvel::common
