// atpcall <library file> [--core]
// Loads the library by its path, calls DLL_ShowAbout("atpcall") and prints "RESULT:<value>". Without --core the
// process has no application object at all; with it, a QCoreApplication (no GUI). Exit code 0 when the call
// was made, 2 when the library or its export is missing.
#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>

extern "C" const char *__asan_default_options()
{
    return QUORVEL_ASAN_OPTIONS;
}
extern "C" const char *__lsan_default_options()
{
    return QUORVEL_LSAN_OPTIONS;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::unique_ptr<QCoreApplication> app;
    if (argc > 2 && std::strcmp(argv[2], "--core") == 0)
        app = std::make_unique<QCoreApplication>(argc, argv);
    void *library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 2;
    using Show = std::uint8_t (*)(const unsigned char *);
    auto show = reinterpret_cast<Show>(::dlsym(library, "DLL_ShowAbout"));
    if (!show)
        return 2;
    const unsigned char name[] = "\x07" "atpcall";
    std::printf("RESULT:%u\n", unsigned(show(name)));
    ::dlclose(library);
    return 0;
}
