#pragma once

// What a simulated LIS-200 device holds: identification, values by address, locks, clock and archives.
// Loaded from a small INI-shaped text file (see loadFile) or built in code by tests.

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

namespace quorvel::sim {

struct Lis200Archive
{
    int type = 0;           // answer of n:A32.0
    QString descriptions;   // answer of n:V.2 (column descriptions)
    QString units;          // answer of n:V.3
    QString sources;        // answer of n:V.4
    QStringList records;    // record lines as the device sends them, without CR LF
    int timeColumn = 3;     // bracketed value holding the time stamp (mode 3 ranges)
    int ordinalColumn = 2;  // bracketed value holding the record number (modes 1 and 2)
    QString check;          // check value closing every generated record ("CRC Ok"); empty: none
};

struct Lis200Lock
{
    QString code;        // code that opens the lock when written to n:171.0
    bool open = false;
};

struct Lis200Content
{
    QString identification = QStringLiteral("/LNT6EK270");
    QString address;               // device address of the sign-on; empty accepts any address
    bool echoAddress = true;       // answers repeat the address before the bracketed value
    int blockSize = 0;             // records per R3 block whatever the master asks (0: the range's)
    bool lineEcho = false;         // the line hands every telegram of the master back before the answer
    bool endlessArchives = false;  // an R3 transfer never ends: its blocks come round again and again
    int writeLock = 0;             // lock that must be open for writes (0: none)
    qint64 clockOffsetSecs = 0;    // device clock minus host clock
    QMap<int, Lis200Lock> locks;   // lock number 1..4
    QMap<QString, QString> values; // normalized address -> value (in brackets, bare, or "=raw answer")
    // normalized address -> "0012" (error answer), "NAK", "SILENT" or "RAW:<bytes>" (sent as they
    // stand, no frame)
    QMap<QString, QString> errors;
    QMap<QString, int> readLocks;  // normalized address -> lock that must be open to read it
    QMap<int, Lis200Archive> archives;
    // Answers handed out before the stored value, one per read of that address ("EK" after two "0").
    QMap<QString, QStringList> answerSequences;

    // The stock EK270 with a few values, all locks closed (code 0 for lock 4, 12345 for lock 3).
    static Lis200Content defaultEk270();
    // A device of the family with the head values an interval read-out asks for and `records` hourly
    // interval records in archive 3, the last one an hour ago.
    static Lis200Content withHourlyRecords(const QString &type, int records);
    // An EK270 in service: number, type, clock, units and counters, `records` hourly interval records
    // (ordinals, time, working and base volume, status, event, pressure, temperature) in archive 3, the last
    // one an hour ago, marked for automatic read-out.
    static Lis200Content ek270InService(qint64 number, int records);
    // The company's command file ActualData.wpp that reads the values of ek270InService into an RDT file.
    static QByteArray ek270InServiceCommands();
    // Marks the archive as waiting for an automatic read-out by every instance (mode 1, the other notice
    // values unset).
    void markForAutomaticReadout(int archive);

    // Parses the content file. Sections: [device], [values], [errors], [readlock], [sequence],
    // [archive N]. Lines "key=value"; lines starting with ';' or '#' are comments.
    bool parse(const QString &text, QString *error = nullptr);
    bool loadFile(const QString &path, QString *error = nullptr);

    // "1:0181.0" and "1:181.0" name the same value: instance, ':', object without leading zeros,
    // '.', measuring code; letters in capitals; any data part "(..)" dropped.
    static QString normalizeAddress(const QString &address);
    // Appends `count` hourly-style records "(n)(n)(yyyy-MM-dd,hh:mm:ss)(value)(0x8104)", followed by
    // "(check)" when the archive has a check value, starting at record number `first`, time `start`,
    // one every `stepSecs`.
    static void generateRecords(Lis200Archive &archive, int count, qint64 first, const QDateTime &start,
                                int stepSecs);
};

} // namespace quorvel::sim
