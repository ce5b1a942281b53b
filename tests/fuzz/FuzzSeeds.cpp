// Writes the seed inputs of every fuzz target below a folder (<folder>/<target>/<seed>): files and replies as
// the suite's writers and simulators make them. Also builds the targets' database template when missing.
#include "acquisition/protocol/MessQuorvel.h"
#include "acquisition/protocol/MessStream.h"
#include "comm/ModbusBytes.h"
#include "common/Win1251.h"
#include "mmssim/MmsSimDevice.h"
#include "modbussim/ModbusDevice.h"
#include "processing-programs/TxtReadoutFiles.h"
#include "reader/mms/JournalRequests.h"
#include "reader/mms/MmsCodec.h"
#include "readout/CheckSums.h"
#include "readout/RdtFile.h"
#include "readout/ReadoutContext.h"
#include "support/AgrTestData.h"
#include "support/Lis100TempFileWriter.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportZip.h"
#include "transfer/TransferSession.h"

#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

// Set once in main before a seeder runs; seed() puts every target's folder below it.
QString g_out;

// Makes the target's folder when it is missing and overwrites a file of the same name, so a second
// run over the same folder replaces its seeds. A short write counts as a failure like a failed
// open: both end the program with exit code 1 and leave the seeds written so far.
void seed(const QString &target, const QString &name, const QByteArray &bytes)
{
    const QString dir = g_out + u'/' + target;
    QDir().mkpath(dir);
    QFile f(dir + u'/' + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

// An unreadable file gives empty bytes, just as an empty one does, so a caller cannot tell the two
// apart.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// RDT files as the read-out's writer makes them: sections of device answers sealed by checksums, the CRC tail.
void rdtSeeds()
{
    QTemporaryDir dir;
    // Makes one file per call with a context and writer of its own. All calls share the temporary
    // folder, which is removed on return, so each result is read back here and kept through
    // seed().
    const auto write = [&](const QString &name, const QList<QPair<QString, QStringList>> &sections) {
        readout::ReadoutContext ctx;
        ctx.gre_Settings.mst_ArcFilePath = dir.path();
        ctx.gst_LogFile = dir.filePath(u"readout.log"_s);
        ctx.gst_FileName_txt = dir.filePath(name + u".~rdt"_s);
        readout::TRdtFile rdt{ctx};
        rdt.TxtFileMakeHead(u"1.2.2.0"_s, u"1.2.2.0"_s);
        // The archive title goes with the first section alone; later sections pass an empty
        // string.
        bool first = true;
        for (const auto &[title, lines] : sections) {
            rdt.BeginSection(title, first ? u"*[Corrector Archive]"_s : QString());
            first = false;
            // Each answer stands between the bytes 0x02 and 0x03, with one more character after
            // them. The literal is split before the A because a hex escape takes in every hex
            // digit that follows: "\x03A" would be the single character 0x3A, a colon.
            for (const QString &line : lines)
                rdt.AppendLine("\x02" + common::toWin1251(line) + "\x03" "A");
            rdt.CloseSection();
        }
        // Finish returns the name of the finished file, which is the one to seal and read, not the
        // .~rdt name set above.
        const QString done = rdt.Finish();
        // Has to run between Finish and readAll, or the seed would lack the CRC tail.
        readout::CRC16Files(done, true);
        seed(u"rdt"_s, name, readAll(done));
    };
    // These answers open all three files. In the last four the bracket holds a unit alone, while
    // the counters below carry a value and its unit, joined by an asterisk.
    const QStringList device{u"1:180.0(12345678)"_s, u"1:181.0(EK280)"_s, u"1:400.0(2023-04-15,10:14:58)"_s,
                             u"4:3302.0(m3)"_s, u"2:3302.0(kWh/m3)"_s, u"7:3310.0(bar)"_s, u"6:3310.0(C)"_s};
    const QStringList counters{u"2:302.0(12345.678*m3)"_s, u"2:300.0(10.5*m3)"_s, u"4:302.0(23456.5*m3)"_s,
                               u"4:300.0(99.5*m3)"_s, u"7:310.0(1.01325*bar)"_s, u"6:310_1.0(293.15*K)"_s};
    write(u"device"_s, {{u"[Device data]"_s, device}});
    write(u"counters"_s, {{u"[Device data]"_s, device}, {u"[Actual counters]"_s, counters}});
    // The counters file again, with one more answer that has neither address nor brackets, as a
    // reading with a failed block leaves it.
    write(u"crc-error"_s, {{u"[Device data]"_s, device}, {u"[Actual counters]"_s, counters + QStringList{u"CRC ERR"_s}}});
}

// AGR archives of the read-out's layout.
void agrSeeds()
{
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0));
    // The archive number goes into the text and into the seed's name, so the list must stay free
    // of duplicates: 7 gives archive7, 27 gives archive27.
    for (int archive : {7, 3, 1, 2, 4, 5, 27}) {
        testsupport::AgrText a;
        a.archive = archive;
        // Rows count from 1 and lie an hour apart: k = 0 gives row 1 at 10:00, k = 3 gives row 4
        // at 13:00.
        for (int k = 0; k < 4; ++k)
            a.row(k + 1, start.addSecs(3600 * k).toString(u"dd.MM.yyyy hh:mm:ss"_s));
        seed(u"agr"_s, u"archive%1"_s.arg(archive), common::toWin1251(a.text()));
    }
    // The loop above keeps the helper's default device type; this one sets another and needs just
    // one row.
    testsupport::AgrText ek290;
    ek290.type = u"EK290"_s;
    ek290.row(1, u"01.05.2024 10:00:00"_s);
    seed(u"agr"_s, u"ek290"_s, common::toWin1251(ek290.text()));
    // Written by hand, not through AgrText: a section of name=value*unit lines instead of archive
    // rows.
    seed(u"agr"_s, u"params"_s, common::toWin1251(u"[PARAMS]\r\nVb=1000.5*m3\r\nVm=800.25*m3\r\np=1.2*bar\r\n"_s));
}

// LIS-100 temporary files as the classic reader leaves them.
void lis100Seeds()
{
    using testsupport::Lis100TempFileWriter;
    // The other times are counted back from this end at 04:00: the month boundary falls at 01:00,
    // the time setting at 02:00 and the reading start at 00:00 of the same day.
    const QDateTime end(QDate(2021, 3, 1), QTime(4, 0));
    seed(u"lis100"_s, u"values"_s, Lis100TempFileWriter().readingEnd(end).value(1).value(2).value(3).bytes());
    seed(u"lis100"_s, u"month"_s,
         Lis100TempFileWriter().readingEnd(end).value(4).monthBoundary(end.addSecs(-3 * 3600), 1234, 60).value(5).bytes());
    seed(u"lis100"_s, u"changes"_s,
         Lis100TempFileWriter().readingEnd(end).value(1).impulseChange(u"01"_s, u"02"_s).value(2)
             .timeSet(true, end.addSecs(-7200)).value(3).readingStart(end.addSecs(-4 * 3600), 7).bytes());
    seed(u"lis100"_s, u"pressure"_s, Lis100TempFileWriter().set(u"Y"_s, u"02"_s).set(u"V"_s, u"aa"_s)
                                         .readingEnd(end).value(100).value(200).bytes());
}

// TXT read-outs: a LIS-200 text export and a KPRG archive.
void txtSeeds()
{
    seed(u"txt"_s, u"lis200"_s, testing::txt::crlf(testing::txt::Lis200Export{}.lines()));
    seed(u"txt"_s, u"kprg"_s, testing::txt::crlf(testing::txt::KprgFile{}.lines()));
}

// SMS reports of a KPRG controller (24 sensors) and a BPEK unit (6).
void smsSeeds()
{
    // Builds a header, an optional value line and three blocks with one line per sensor. With 24
    // sensors and no value that is 4 + 3 * 25 = 79 lines, with 6 sensors and a value 5 + 3 * 7 =
    // 26.
    const auto report = [](const QString &type, int sensors, bool value) {
        QStringList lines{u"Date/Time 15.03.2021 10:20:30"_s, u"Telephone  +79001234567"_s, u"Device name "_s + type,
                          u"Device number 4711"_s};
        if (value)
            lines << u"Sensor Val 12.5"_s;
        for (const char *word : {"ALARM", "NORM", "REGISTER"}) {
            lines << u"  "_s + QLatin1String(word);
            // Sensor numbers are padded to two digits and the states alternate: k = 7 gives
            // "Sensor07 1", k = 12 gives "Sensor12 0".
            for (int k = 1; k <= sensors; ++k)
                lines << u"Sensor%1 %2"_s.arg(k, 2, 10, QLatin1Char('0')).arg(k % 2);
        }
        return common::toWin1251(lines.join(u"\r\n"_s) + u"\r\n"_s);
    };
    seed(u"sms"_s, u"kprg"_s, report(u"KPRG-24"_s, 24, false));
    seed(u"sms"_s, u"bpek"_s, report(u"BPEK-6"_s, 6, true));
}

// Acquisition frames of the messages the chain exchanges; the first byte is the size of the pieces.
void frameSeeds()
{
    // Collects the frames of the loop, so that the last seed holds four messages in a row.
    QByteArray all;
    int n = 0;
    for (const char *code : {"ReaderStart", "ReaderStop", "DeviceRead", "Status"}) {
        acquisition::TMessQuorvel m;
        m.MessCode = QString::fromLatin1(code);
        acquisition::MakeMessQuorvelReceiver(u"Scheduler"_s, u"0"_s, u"127.0.0.1"_s, u"30100"_s, m);
        m.GiveMessSender(acquisition::MakeAgentString(u"Reader"_s, u"1"_s, u"127.0.0.1"_s, u"30101"_s));
        // Cyrillic text in the note and the body takes characters beyond ASCII through the frame's
        // encoding.
        m.MessNote = u"Заметка (1)"_s;
        m.MessBody = u"DEVNUM=12345678\r\nPORT=COM1\r\nТекст"_s;
        const QByteArray frame = acquisition::MessFrameBytes(m);
        all += frame;
        // 0xFF is the largest piece size one byte can state, so these seeds are cut as little as
        // possible.
        seed(u"frames"_s, u"frame%1"_s.arg(++n), char(0xFF) + frame);
    }
    // Pieces of 7 bytes spread a frame over many reads, and one piece can hold the end of a frame
    // and the start of the next.
    seed(u"frames"_s, u"pieces"_s, char(7) + all);
}

// MMS replies of the simulated QSonic meter and FC1 flow computer to the read-out's requests; the first byte
// is the piece size, the second the TPDU size.
void mmsSeeds()
{
    const QByteArray head("\xFF\x06", 2);
    // Runs on over both devices and is shared by the reply and session names, so no seed
    // overwrites another.
    int n = 0;
    for (const sim::MmsSimContent &content : {sim::MmsSimContent::qsonic(6), sim::MmsSimContent::fc1()}) {
        sim::MmsSimDevice device(content);
        reader::JournalHandles handles;
        QList<reader::JournalKind> kinds;
        // Finds the journals this device has. A kind without a match gets no read requests below.
        for (int k = 0; k < reader::kJournalKindCount; ++k) {
            const auto kind = reader::JournalKind(k);
            QByteArray prefix = handles.journalName(kind);
            // Trailing zero bytes are cut off, since the rest must match the start of a name in
            // the device's list.
            while (prefix.endsWith('\0'))
                prefix.chop(1);
            for (const sim::MmsSimJournal &j : content.journals)
                if (j.name.startsWith(prefix)) {
                    // What follows the prefix in the device's own name becomes the handle, so the
                    // requests built below ask for journals the device really holds.
                    handles.handle(kind) = j.name.mid(prefix.size());
                    kinds << kind;
                }
        }
        // Connection and association come first, as in a real session; the same device object
        // answers all requests in this order.
        QList<QByteArray> requests{reader::cotpConnectRequest(), reader::associationRequest(),
                                   reader::getNameListJournals(), reader::identifyRequest(3),
                                   reader::serialNumberRequest()};
        const QDateTime now(QDate(2024, 5, 6), QTime(7, 0));
        // Each journal is asked in two ways: by a count of 3 entries and by a range of three days.
        // The end of the range is a fixed time, so the requests do not change with the clock.
        for (reader::JournalKind kind : kinds) {
            reader::ReadJournalParams p;
            p.kind = kind;
            p.count = 3;
            requests << reader::readJournalRequest(handles, p)
                     << reader::rangeRequest(handles, kind, now.addDays(-3), now);
        }
        QByteArray all;
        for (const QByteArray &request : requests) {
            // A request without an answer makes no seed and takes no number.
            const QByteArray answer = device.answer(request);
            if (answer.isEmpty())
                continue;
            all += answer;
            seed(u"mms"_s, u"reply%1"_s.arg(++n), head + answer);
        }
        // All answers of one device in request order, cut into pieces of 0x10 = 16 bytes, so that
        // a reply has to be put together from several.
        seed(u"mms"_s, u"session%1"_s.arg(++n), QByteArray("\x10\x06", 2) + all);
    }
}

// Modbus answers of the simulated correctors to the poll's reads; the 4 bytes before the frame give mode,
// options and the register asked.
void modbusSeeds()
{
    // Counts on over all devices, which keeps the names unique.
    int n = 0;
    const struct {
        sim::ModbusContent content;
        sim::ModbusFraming framing;
        quint8 mode;
    } devices[] = {
        {sim::ModbusContent::ek(), sim::ModbusFraming::Rtu, 0x04},
        {sim::ModbusContent::ek(32), sim::ModbusFraming::Rtu, 0x04},
        {sim::ModbusContent::ek(), sim::ModbusFraming::Ascii, 0x05},
        {sim::ModbusContent::ek260(), sim::ModbusFraming::Rtu, 0x0E},
    };
    for (const auto &d : devices) {
        sim::ModbusDevice device(d.content, d.framing);
        int taken = 0;
        // Takes at most 12 registers of a device, which bounds the number of seeds however large
        // its table is.
        for (auto it = d.content.registers.cbegin(); it != d.content.registers.cend() && taken < 12; ++it, ++taken) {
            const quint16 reg = quint16(it.key());
            // Register values are kept as bytes and a Modbus register has two, so a 4-byte value
            // is asked as 2 registers.
            const quint16 count = quint16(it.value().size() / 2);
            const QByteArray pdu = comm::ReadRequest(d.content.address, reg, count);
            // The request must be framed the way the device was set up above.
            const QByteArray request = d.framing == sim::ModbusFraming::Ascii ? comm::AsciiFrame(pdu) : comm::RtuFrame(pdu);
            // One request may bring several outputs, and each becomes a seed. The register goes in
            // high byte first, as modbusInput puts it together again: 300 is 0x012C and gives the
            // bytes 01 2C.
            for (const sim::ModbusOutput &out : device.handleFrame(request))
                seed(u"modbus"_s, u"reply%1"_s.arg(++n),
                     QByteArray(1, char(d.mode)) + char(0) + char(reg >> 8) + char(reg & 0xFF) + out.bytes);
        }
    }
}

// Transport files as the export packs them (a small stand-in for the database entry).
void transportSeeds()
{
    QTemporaryDir dir;
    // The archive entry must bear this name: the target asks for it and accepts no other file in
    // its work folder.
    const QString db = dir.filePath(transfer::kTransportDbName);
    QFile f(db);
    if (!f.open(QIODevice::WriteOnly))
        std::exit(1);
    // Plain text will do, since the target unpacks the entry but never opens it as a database.
    for (int i = 0; i < 64; ++i)
        f.write("Quorvel transport database page " + QByteArray::number(i) + '\n');
    // Closed before packing, so that the buffered lines are in the file when it is read.
    f.close();
    // The target unpacks with what TransportPassword() returns in its own process, so both sides
    // must see the same setting for this seed to open.
    const QString zip = transfer::ZipTransportFile(db, dir.path(), transfer::TransportPassword());
    seed(u"transport_zip"_s, u"transport"_s, readAll(zip));
}

}  // namespace

// A wrong argument count ends with 2 before anything is set up. The seeders do not depend on each
// other, but the first one that cannot write ends the whole run.
int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    // Comes before the template and the seeders: it makes the Qt application and the Firebird
    // environment that building the database needs.
    fuzz::initProcess(&argc, &argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    // The database template the targets share, built here so that no target spends its time on it.
    fuzz::freshDatabase(QStringLiteral("template-check.fdb"));
    rdtSeeds();
    agrSeeds();
    lis100Seeds();
    txtSeeds();
    smsSeeds();
    frameSeeds();
    mmsSeeds();
    modbusSeeds();
    transportSeeds();
    return 0;
}
