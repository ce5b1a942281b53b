#pragma once

// What a simulated Modbus slave holds: its bus address, the width and word order of its registers,
// register values and an interval archive read in blocks. Loaded from a small INI-shaped text file
// (see parse) or built in code by tests.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace quorvel::sim {

struct ModbusContent
{
    int address = 1;             // bus address 1..247
    int registerBits = 16;       // 16: two bytes per register; 32: four bytes per register
    bool lowWordFirst = false;   // 32-bit values: the low word in the first register (16-bit mode) or first
    bool missingIsError = false; // reading an unset register: exception 2 instead of zeros
    QMap<int, QByteArray> registers; // register number -> its bytes (2 or 4, high byte first)

    // Interval archive: record k (0 = newest) answers a read of `archiveBlock` registers at
    // archiveStart + k * archiveBlock; reads past the last record get the exception archiveEndCode.
    int archiveStart = 2000;
    int archiveBlock = 46;
    int archiveEndCode = 4;
    QList<QByteArray> archiveRecords;

    // Sets a value: "u16:N", "u32:N", "f32:X" (word order of the content) or "hex:AABB..." (raw bytes over
    // consecutive registers). False when the text is not such a value.
    bool setValue(int reg, const QString &text);
    // Appends `count` archive records numbered count..1 (record number in registers 0-1, BCD time in
    // registers 2-4: 2024-03-15, hour counting down from 23), the rest of each block zero.
    void generateArchive(int count);

    // A few stock devices: an EK corrector (the EK poll's registers), an EK260 (26-register archive), a
    // QSonic meter and an FC1 flow computer.
    static ModbusContent ek(int registerBits = 16);
    static ModbusContent ek260();
    static ModbusContent qsonic();
    static ModbusContent fc1();

    // Sections: [device] (address, register_size 16|32, word_order high|low, missing zero|exception),
    // [registers] ("reg=value" as setValue), [archive] (start, block, end_exception, records = generated
    // count, record=hex bytes). Lines starting with ';' or '#' are comments.
    bool parse(const QString &text, QString *error = nullptr);
    bool loadFile(const QString &path, QString *error = nullptr);

    int bytesPerRegister() const { return registerBits / 8; }
};

} // namespace quorvel::sim
