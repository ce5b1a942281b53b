/*
 * Builds the registers and archive records of a simulated Modbus device, from presets or from a
 * text of sections with key=value lines. Both ways fill the registers through setValue, which
 * turns a typed text such as u16:5 into big-endian bytes, and make up numbered records with
 * generateArchive. These two use the register size, word order and record length in force when
 * they are called, so a setting has to be made before the values that depend on it; later changes
 * do not convert what is stored.
 */
#include "modbussim/ModbusContent.h"

#include "peerserver/ContentFile.h"

#include <QStringList>

#include <cstring>

namespace quorvel::sim {

namespace {

// The lowest bytes of v, highest first: 0x1234 in 4 bytes is 00 00 12 34. More than 4 bytes would
// shift past the width of v.
QByteArray bigEndian(quint32 v, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

} // namespace

bool ModbusContent::setValue(int reg, const QString &text)
{
    const int colon = int(text.indexOf(QLatin1Char(':')));
    if (colon < 0 || reg < 0 || reg > 65535)
        return false;
    const QString type = text.left(colon).trimmed().toLower();
    const QString value = text.mid(colon + 1).trimmed();
    bool ok = false;
    const int width = bytesPerRegister();
    if (type == QLatin1String("u16")) {
        const uint v = value.toUInt(&ok, 0);
        if (!ok || v > 0xFFFF)
            return false;
        // Fills the whole register, so in a 4-byte register 5 is stored as 00 00 00 05 whatever
        // the word order.
        registers[reg] = bigEndian(v, width);
        return true;
    }
    if (type == QLatin1String("hex")) {
        // fromHex skips characters that are not hex digits, so the bytes may be spaced. They are
        // spread over consecutive registers and must fill the last one: with 2-byte registers,
        // "hex:12 34 56 78" fills two, and three bytes are refused.
        const QByteArray bytes = QByteArray::fromHex(value.toLatin1());
        if (bytes.isEmpty() || bytes.size() % width)
            return false;
        for (int i = 0; i * width < bytes.size(); ++i)
            registers[reg + i] = bytes.mid(i * width, width);
        return true;
    }
    quint32 bits = 0;
    if (type == QLatin1String("u32")) {
        // Read as a signed 64-bit number so that negative values work too: -1 becomes FFFFFFFF.
        bits = quint32(value.toLongLong(&ok, 0));
    } else if (type == QLatin1String("f32")) {
        const float f = value.toFloat(&ok);
        // Copies the float's bit pattern instead of converting its value: 1.0 becomes 3F800000.
        std::memcpy(&bits, &f, sizeof bits);
    }
    // An unknown type ends here as well, because neither branch has set ok.
    if (!ok)
        return false;
    QByteArray high = bigEndian(bits >> 16, 2), low = bigEndian(bits & 0xFFFF, 2);
    // Only the two words change places, not the bytes within them: 1.0 is 3F 80 00 00, or 00 00 3F
    // 80 with the low word first.
    const QByteArray words = lowWordFirst ? low + high : high + low;
    if (width == 4) {
        registers[reg] = words;
    } else {
        registers[reg] = words.left(2);
        registers[reg + 1] = words.mid(2);
    }
    return true;
}

// Appends records with falling numbers, so a count of 3 gives 3, 2, 1. The number takes bytes 0 to
// 3 and the time bytes 4 to 9; archiveBlock must be at least 5 registers for the record to keep
// its length.
void ModbusContent::generateArchive(int count)
{
    for (int k = 0; k < count; ++k) {
        QByteArray record(archiveBlock * 2, '\0');
        const quint32 number = quint32(count - k);
        const QByteArray high = bigEndian(number >> 16, 2), low = bigEndian(number & 0xFFFF, 2);
        record.replace(0, 4, lowWordFirst ? low + high : high + low);
        // Runs backwards with the numbers and is packed one decimal digit per half byte: 23
        // becomes 0x23, 9 becomes 0x09. After 24 records the times repeat, and only the numbers
        // tell them apart.
        const int hour = 23 - (k % 24);
        const char time[] = {0x20, 0x24, 0x03, 0x15, char(((hour / 10) << 4) | (hour % 10)), 0x00};
        record.replace(4, 6, QByteArray(time, 6));
        archiveRecords << record;
    }
}

ModbusContent ModbusContent::ek(int registerBits)
{
    ModbusContent c;
    c.registerBits = registerBits;
    // The EK poll's registers, each with a value of its own (register number + 1).
    QList<int> regs{1, 2, 3, 4, 5, 101, 103, 105, 501, 504, 507, 801, 805, 809, 813, 817, 820};
    for (int r = 301; r <= 339; r += 2)
        regs << r;
    // Register r is stored at address r - 1, and each address holds its own number plus 1:
    // register 301 fills addresses 300 to 304 with 301 to 305. Neighbouring runs overlap but write
    // the same values there.
    for (const int r : regs)
        for (int i = 0; i < 5; ++i)
            c.setValue(r - 1 + i, QStringLiteral("u16:%1").arg((r - 1 + i + 1) & 0xFFFF));
    c.generateArchive(3);
    return c;
}

ModbusContent ModbusContent::ek260()
{
    ModbusContent c = ek();
    c.archiveBlock = 26;
    // ek() has already made three records of its own length; left in place, they would stand
    // before the 52-byte ones made here.
    c.archiveRecords.clear();
    c.generateArchive(3);
    return c;
}

ModbusContent ModbusContent::qsonic()
{
    ModbusContent c;
    c.address = 1;
    for (int r = 0; r <= 46; ++r)
        c.setValue(r, QStringLiteral("u16:%1").arg(r));
    // The next values lie one register apart, so each register has to hold all four bytes; split
    // over two, every value would overwrite the second half of the one before.
    c.registerBits = 32;
    for (int r = 200; r <= 213; ++r)
        c.setValue(r, QStringLiteral("u32:%1").arg(100000 + r));
    // Quarters, and the eighths below, are exact in binary, so a reader can compare for equality:
    // register 401 holds 100.25.
    for (int r = 400; r <= 424; ++r)
        c.setValue(r, QStringLiteral("f32:%1").arg(r / 4.0));
    for (int r = 600; r <= 662; r += 2)
        c.setValue(r, QStringLiteral("f32:%1").arg(r / 8.0));
    // The values above keep their four bytes; this changes only the register size the content
    // reports from now on.
    c.registerBits = 16;
    return c;
}

ModbusContent ModbusContent::fc1()
{
    ModbusContent c;
    c.address = 1;
    // Floats (two registers each) from 1000 to the factor K at 1070, the alarm volume as one register at
    // 1072, then the four differences at the odd registers 1073 to 1079.
    for (int r = 1000; r <= 1070; r += 2)
        c.setValue(r, QStringLiteral("f32:%1").arg(r / 10.0));
    c.setValue(1072, QStringLiteral("u16:0"));
    // The last one holds 107.9 and takes registers 1079 and 1080.
    for (int r = 1073; r <= 1079; r += 2)
        c.setValue(r, QStringLiteral("f32:%1").arg(r / 10.0));
    return c;
}

// Clears nothing first: entries replace or add to what the content already holds, and those before
// a bad line stay applied when it returns false. Put register_size and word_order before
// [registers], since setValue uses them at once.
bool ModbusContent::parse(const QString &text, QString *error)
{
    auto fail = [error](int line, const QString &why) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(line).arg(why);
        return false;
    };
    QString section;
    int archiveCount = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also removes the carriage return of files with CRLF line ends.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Any name is accepted here; an unknown section fails at its first entry, as does an
            // entry before the first header.
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const int eq = int(line.indexOf(QLatin1Char('=')));
        if (eq < 0)
            return fail(i + 1, QStringLiteral("no '='"));
        // Only the key is lowered, so "Word_Order=low" is accepted and "word_order=Low" is not.
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        bool ok = true;
        if (section == QLatin1String("device")) {
            if (key == QLatin1String("address")) {
                // 1 to 247 are the addresses Modbus gives to single devices; 0 is broadcast.
                address = value.toInt(&ok);
                ok = ok && address >= 1 && address <= 247;
            } else if (key == QLatin1String("register_size")) {
                registerBits = value.toInt(&ok);
                ok = ok && (registerBits == 16 || registerBits == 32);
            } else if (key == QLatin1String("word_order")) {
                ok = value == QLatin1String("high") || value == QLatin1String("low");
                lowWordFirst = value == QLatin1String("low");
            } else if (key == QLatin1String("missing")) {
                ok = value == QLatin1String("zero") || value == QLatin1String("exception");
                missingIsError = value == QLatin1String("exception");
            } else {
                ok = false;
            }
        } else if (section == QLatin1String("registers")) {
            // The register number is decimal, while its value may be hexadecimal. A key that is no
            // number clears ok, which the second operand then catches.
            ok = setValue(key.toInt(&ok), value) && ok;
        } else if (section == QLatin1String("archive")) {
            if (key == QLatin1String("start"))
                archiveStart = value.toInt(&ok);
            else if (key == QLatin1String("block"))
                archiveBlock = value.toInt(&ok);
            else if (key == QLatin1String("end_exception"))
                archiveEndCode = value.toInt(&ok);
            else if (key == QLatin1String("records"))
                archiveCount = value.toInt(&ok);
            else if (key == QLatin1String("record"))
                archiveRecords << QByteArray::fromHex(value.toLatin1());
            else
                ok = false;
        } else {
            ok = false;
        }
        if (!ok)
            return fail(i + 1, QStringLiteral("bad entry \"%1\"").arg(line));
    }
    // Waits for the end of the text, so block and word_order may follow the records line. Records
    // given in hex come before the generated ones.
    if (archiveCount > 0)
        generateArchive(archiveCount);
    return true;
}

bool ModbusContent::loadFile(const QString &path, QString *error)
{
    return tools::loadContentFile(*this, path, error);
}

} // namespace quorvel::sim
