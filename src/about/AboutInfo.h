#pragma once

#include <QDate>
#include <QString>

namespace quorvel::about {

// Caption of the About box.
inline constexpr const char *kAboutCaption = "О программе";

// "КВОРВЕЛ версия <version>." + line break + "Модуль издан: <DD.MM.YYYY>".
QString AboutText(const QString &version, const QDate &issued);
// The text for the running program: the version of the analysis program of the program folder (of the running
// program when that is missing) and the file date of the running program.
QString AboutTextOfRunningProgram();

}  // namespace quorvel::about
