// The exports of Quorvel_ATP. The library works in the folder it was loaded from, which is the program folder
// (the programs load it only from there): Quorvel.ini and the analysis program are looked for there.
#include "about/AtpExports.h"

#include "about/FirstDbHole.h"
#include "about/gui/AboutForm.h"
#include "common/Win1251.h"
#include "platform/AppFolder.h"

#include <QFileInfo>
#include <QString>

#include <dlfcn.h>

using namespace quorvel;

namespace {

QString libraryFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void *>(&DLL_ShowAbout), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::uint8_t DLL_ShowAbout(const unsigned char *moduleName)
{
    if (!moduleName)
        return 0;
    try {
        platform::ScopedAppFolderOverride folder(libraryFolder());
        return about::gui::ShowAboutBox(common::fromShortString(moduleName)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" __attribute__((visibility("default"))) unsigned char *
DLL_GetLIS200FirstDBHole(unsigned char *result, std::int64_t devNum, const unsigned char *devType,
                         std::uint8_t flowNum, std::uint16_t monthCount)
{
    if (!result)
        return nullptr;
    result[0] = 0;
    if (!devType)
        return nullptr;
    try {
        platform::ScopedAppFolderOverride folder(libraryFolder());
        common::toShortString(
            about::FirstDbHoleAnswer(devNum, common::fromShortString(devType), flowNum, monthCount), result);
    } catch (const std::exception &e) {
        common::toShortString(QString::fromUtf8(e.what()), result);
    } catch (...) {
        result[0] = 0;
    }
    return result;
}
