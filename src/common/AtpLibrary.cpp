/*
 * Calls two exports of a shared library that is loaded for one call at a time. Each call opens the
 * library through LoadedLibrary, resolves its export by name, passes texts as ShortStrings in
 * local buffers, and unloads on scope exit. A failed load or lookup ends the call quietly, with an
 * empty text from the query.
 */
#include "common/AtpLibrary.h"

#include "common/Win1251.h"
#include "platform/AppFolder.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>
#include <limits>

namespace quorvel::common {

namespace {

// The library, loaded for the lifetime of the object.
class LoadedLibrary
{
public:
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a call.
    LoadedLibrary() : m_handle(::dlopen(QFile::encodeName(AtpLibraryPath()).constData(), RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
    // A copy would close the same handle twice.
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    bool loaded() const { return m_handle != nullptr; }
    template <typename F>
    F resolve(const char *name) const
    {
        return reinterpret_cast<F>(::dlsym(m_handle, name));
    }

private:
    void *m_handle;
};

void processPendingEvents()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

}  // namespace

QString AtpLibraryPath()
{
    return platform::appFolder() + QLatin1String(kAtpLibraryFileName);
}

void DoShowAbout(const QString &moduleName)
{
    {
        LoadedLibrary library;
        if (!library.loaded())
            return;
        if (auto show = library.resolve<TDllShowAbout>(kDllShowAbout)) {
            unsigned char name[kShortStringSize];
            toShortString(moduleName, name);
            show(name);
        }
        // Deferred deletions run while the library is still mapped, since destructors living in it
        // are gone after dlclose.
        processPendingEvents();
    }
    processPendingEvents();
}

QString DoGetLIS200FirstDBHole(qint64 devNum, const QString &devType, std::uint8_t flowNum, int monthCount)
{
    LoadedLibrary library;
    if (!library.loaded())
        return QString();
    auto query = library.resolve<TDllGetLIS200FirstDBHole>(kDllGetLIS200FirstDBHole);
    if (!query)
        return QString();
    unsigned char type[kShortStringSize];
    toShortString(devType, type);
    unsigned char result[kShortStringSize] = {};
    // Clamped before narrowing: 70000 becomes 65535, where a bare cast would wrap to 4464.
    const int months = qBound(0, monthCount, int(std::numeric_limits<std::uint16_t>::max()));
    // The answer is read from the own buffer, whatever address comes back.
    query(result, devNum, type, flowNum, std::uint16_t(months));
    return fromShortString(result);
}

}  // namespace quorvel::common
