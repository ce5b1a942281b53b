#include "common/QuorvelIni.h"

#include "common/ConnectParams.h"
#include "common/FormUtils.h"
#include "common/IniFile.h"
#include "common/Utils.h"

#include <QFileInfo>

#include <cstdio>

namespace quorvel::common {

namespace {
const QString kDbSection = QStringLiteral("DatabaseConnection");
}

QString QuorvelIniFile()
{
    return D_AppFolder() + QStringLiteral("Quorvel.ini");
}

QString Quorvel_INIRead(const QString &section, const QString &key, const QString &defaultValue)
{
    const QString value = ReadIni(QuorvelIniFile(), section, key, QString());
    return value.isEmpty() ? defaultValue : value;
}

void Quorvel_INIWrite(const QString &section, const QString &key, const QString &value)
{
    WriteIni(QuorvelIniFile(), section, key, value);
}

bool QuorvelIniDeleteKey(const QString &section, const QString &key)
{
    return IniDeleteKey(QuorvelIniFile(), section, key);
}

bool QuorvelIniDeleteSection(const QString &section)
{
    return IniDeleteSection(QuorvelIniFile(), section);
}

QString missingIniCaption()
{
    return QStringLiteral("Внимание!");
}

QString missingIniText()
{
    return QStringLiteral("КВОРВЕЛ некорректно установлен на этом\r\nкомпьютере. Попробуйте установить заново.");
}

void EnsureIniFileExists(const MissingIniHandler &tell)
{
    if (QFileInfo::exists(QuorvelIniFile()))
        return;
    if (tell) {
        tell(missingIniCaption(), missingIniText());
    } else {
        std::fprintf(stderr, "%s\n%s\n", missingIniCaption().toLocal8Bit().constData(),
                     missingIniText().toLocal8Bit().constData());
        std::fflush(stderr);
    }
    KillTheProcess();
}

QString QuorvelServerDBFileName()
{
    return Quorvel_INIRead(kDbSection, QStringLiteral("ServerDatabase"), QString());
}

QString QuorvelLocalDBFileName()
{
    return ExcludeLocalhostFromDbName(Quorvel_INIRead(kDbSection, QStringLiteral("LocalDatabase"), QString()));
}

QString QuorvelLocalDBDir()
{
    const QString file = QuorvelLocalDBFileName();
    if (file.isEmpty())
        return QString();
    QString dir = QFileInfo(file).path();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

void RepairMMSDatabasePath()
{
    const QString file = QuorvelIniFile();
    if (!QFileInfo::exists(file))
        return;
    try {
        IniFile(file).update([](IniDocument &doc) {
            const QString server = doc.value(kDbSection, QStringLiteral("ServerDatabase"));
            const QString mms = doc.value(kDbSection, QStringLiteral("MMSDatabase"));
            if (server.compare(mms, Qt::CaseInsensitive) != 0)
                doc.setValue(kDbSection, QStringLiteral("MMSDatabase"), server);
        });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "RepairMMSDatabasePath: %s\n", e.what());
    }
}

LibraryLifetime::LibraryLifetime()
{
    RepairMMSDatabasePath();
}

LibraryLifetime::~LibraryLifetime()
{
    RepairMMSDatabasePath();
}

}  // namespace quorvel::common
