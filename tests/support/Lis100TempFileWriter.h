// Writes LIS-100 temporary files as the classic reader leaves them: [COMMONDATA] with the header keys and
// [IVDATA] with the interval archive as keys x1, x2, ... of 12 characters each. The archive is given oldest
// record first, the way the processing reads it; the file holds it back to front.
#pragma once

#include "common/Win1251.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace quorvel::testsupport {

class Lis100TempFileWriter
{
public:
    // A volume channel (V) of device 123405678, an EK-88 with version 3.4, read on 15.03.2021 12:05:30, hourly
    // periods, impulse value 1, factor 1, day start 06:00.
    Lis100TempFileWriter()
    {
        m_keys = {{"a", "9234"}, {"b", "1"},       {"z", "210315120530"}, {"l", "123415678"}, {"j", "777"},
                  {"h", "1"},    {"^", "m3"},      {"t", "1234.5"},       {"s", "1240.25"},   {"r", "1"},
                  {"p", "60"},   {"|", "1000.5"},  {"n", "02"},           {"Y", "00"},        {"T", "100000000001"},
                  {"V", "Vx"},   {"e", "Оператор"}, {"\\", "0600"}};
    }

    // Header keys: set (appended when new) or removed.
    Lis100TempFileWriter &set(const QString &key, const QString &value)
    {
        for (auto &kv : m_keys)
            if (kv.first == key) {
                kv.second = value;
                return *this;
            }
        m_keys.append({key, value});
        return *this;
    }
    Lis100TempFileWriter &remove(const QString &key)
    {
        m_keys.removeIf([&](const auto &kv) { return kv.first == key; });
        return *this;
    }
    QString key(const QString &name) const
    {
        for (const auto &kv : m_keys)
            if (kv.first == name)
                return kv.second;
        return {};
    }

    // Fields of the archive, in reading order.
    Lis100TempFileWriter &token(const QString &three)
    {
        m_tokens << three;
        return *this;
    }
    Lis100TempFileWriter &dec(int v) { return token(QString::number(v).rightJustified(3, QLatin1Char('0'))); }
    Lis100TempFileWriter &hex(int v) { return token(QString::number(v, 16).toUpper().rightJustified(3, QLatin1Char('0'))); }
    // A two-character field: the group's first character is not read.
    Lis100TempFileWriter &two(const QString &chars) { return token(QLatin1Char('0') + chars); }
    Lis100TempFileWriter &date(const QDateTime &t)
    {
        return dec(t.date().year() % 100).dec(t.date().month()).dec(t.date().day()).dec(t.time().hour()).dec(t.time().minute());
    }
    // Counters are four decimal fields of two digits each.
    Lis100TempFileWriter &counter(qint64 c)
    {
        return dec(int(c / 1000000 % 100)).dec(int(c / 10000 % 100)).dec(int(c / 100 % 100)).dec(int(c % 100));
    }

    // Records.
    Lis100TempFileWriter &readingStart(const QDateTime &t, int value)
    {
        return token("FFC").date(t).dec(t.time().second()).hex(value);
    }
    Lis100TempFileWriter &readingEnd(const QDateTime &t) { return token("FFD").date(t).dec(t.time().second()); }
    Lis100TempFileWriter &oldStart(const QDateTime &t) { return token("FF2").date(t).dec(t.time().second()); }
    Lis100TempFileWriter &monthBoundary(const QDateTime &t, qint64 c, int period)
    {
        return token("FFA").date(t).counter(c).dec(period).dec(0);
    }
    Lis100TempFileWriter &dayStart(int day, int hour, int minute) { return token("FFB").dec(day).dec(hour).dec(minute).dec(0); }
    Lis100TempFileWriter &value(int v) { return hex(v); }
    Lis100TempFileWriter &values(const QList<int> &vs)
    {
        for (int v : vs)
            hex(v);
        return *this;
    }
    Lis100TempFileWriter &mark(int code) { return token(QStringLiteral("FF%1").arg(code)); }
    Lis100TempFileWriter &newStart() { return token("FF1"); }
    Lis100TempFileWriter &newInterval(int period) { return token("FFE").dec(period); }
    Lis100TempFileWriter &userMark(const QString &three) { return token("FF9").token(three); }
    Lis100TempFileWriter &event(int code) { return token("FF8").hex(2).hex(code); }
    Lis100TempFileWriter &impulseChange(const QString &oldCode, const QString &newCode)
    {
        return event(3).two(oldCode).two(newCode);
    }
    // A factor change: two factor fields of 12 characters, each as six two-character fields.
    Lis100TempFileWriter &factorChange(const QString &oldFactor, const QString &newFactor)
    {
        event(4);
        for (const QString &f : {oldFactor, newFactor})
            for (int i = 0; i < 12; i += 2)
                two(f.mid(i, 2));
        return *this;
    }
    Lis100TempFileWriter &actualCounter(qint64 c) { return event(8).counter(c); }
    Lis100TempFileWriter &timeSet(bool forward, const QDateTime &t)
    {
        event(forward ? 2 : 10).date(t);
        return dec(t.time().second());
    }

    // The archive text: tokens back to front, padded at its start with tokens that are read last and skipped.
    QString stream() const
    {
        qsizetype length = 0;
        for (const QString &t : m_tokens)
            length += t.size();
        QString s;
        s.reserve(length + 12);
        for (; (s.size() + length) % 12 != 0;)
            s += QStringLiteral("FFF");
        for (qsizetype i = m_tokens.size() - 1; i >= 0; --i)
            s += m_tokens.at(i);
        return s;
    }

    QByteArray bytes(const QString &section = QStringLiteral("COMMONDATA")) const
    {
        QString text = QLatin1Char('[') + section + QStringLiteral("]\r\n");
        for (const auto &kv : m_keys)
            text += kv.first + QLatin1Char('=') + kv.second + QStringLiteral("\r\n");
        text += QStringLiteral("[IVDATA]\r\n");
        const QString s = stream();
        QStringList values;
        for (qsizetype i = 0; i < s.size(); i += 12)
            values << s.mid(i, 12);
        values << m_extraValues;
        for (int i = 0; i < values.size(); ++i)
            text += QLatin1Char('x') + QString::number(i + 1) + QLatin1Char('=') + values.at(i) + QStringLiteral("\r\n");
        text += QStringLiteral("x%1=XXXXXXXXXXXX\r\n").arg(values.size() + 1);  // the end mark
        return common::toWin1251(text);
    }

    // An [IVDATA] value written after the archive as it is (for values of a wrong length).
    Lis100TempFileWriter &extraValue(const QString &v)
    {
        m_extraValues << v;
        return *this;
    }

    bool write(const QString &path, const QString &section = QStringLiteral("COMMONDATA")) const
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes(section)) >= 0;
    }

private:
    QList<QPair<QString, QString>> m_keys;
    QStringList m_tokens;
    QStringList m_extraValues;
};

}  // namespace quorvel::testsupport
