// fuzz_replay [--database <template.fdb>] <target> <input file>...
// Runs kept inputs through the entry of a fuzz target (FuzzEntries.h) in an ordinary build, one after the
// other, and prints "done <file>" after each. Exit code 0 when every input ended, 1 when an entry reported a
// fault, 2 on bad arguments or an unreadable file. --database: the file the entries' databases are copied
// from (else a template is built beside the program).
#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include <QFile>
#include <QHash>

#include <cstdio>
#include <functional>

using namespace quorvel;

int main(int argc, char **argv)
{
    fuzz::initProcess(&argc, &argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() >= 2 && args.first() == QLatin1String("--database")) {
        fuzz::useDatabaseTemplate(args[1]);
        args = args.mid(2);
    }
    using Entry = std::function<bool(const uint8_t *, size_t)>;
    const QHash<QString, Entry> entries{
        {QStringLiteral("frames"), fuzz::framesInput},
        {QStringLiteral("mms"), fuzz::mmsInput},
        {QStringLiteral("modbus"), fuzz::modbusInput},
        {QStringLiteral("transport_zip"), fuzz::transportZipInput},
    };
    const QString target = args.value(0);
    const QString file = fuzz::readoutFileName(target);
    const Entry entry = !file.isEmpty() ? Entry([&file](const uint8_t *data, size_t size) {
        return fuzz::processFileInput(file, data, size);
    })
                                        : entries.value(target);
    if (args.size() < 2 || !entry) {
        std::fprintf(stderr, "usage: fuzz_replay [--database <template.fdb>] <target> <input file>...\n");
        return 2;
    }
    for (const QString &name : args.mid(1)) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
            return 2;
        }
        const QByteArray bytes = f.readAll();
        if (!entry(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()))) {
            std::printf("fault %s\n", qPrintable(name));
            return 1;
        }
        std::printf("done %s\n", qPrintable(name));
        std::fflush(stdout);
    }
    return 0;
}
