/*
 * Composes the About box text; for the running program it joins the version common gives with the
 * file date of the executable.
 */
#include "about/AboutInfo.h"

#include "common/DeviceHelpers.h"

#include <QFileInfo>

namespace quorvel::about {

QString AboutText(const QString &version, const QDate &issued)
{
    return QStringLiteral("КВОРВЕЛ версия ") + version + QStringLiteral(".\n") + QStringLiteral("Модуль издан: ")
           + issued.toString(QStringLiteral("dd.MM.yyyy"));
}

QString AboutTextOfRunningProgram()
{
    // The link leads to the executable itself, whatever the working folder.
    const QFileInfo program(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    return AboutText(common::GetQuorvelAnalizVersion(), program.lastModified().date());
}

}  // namespace quorvel::about
