// The text of an AGR archive file as the read-out writes it, for the tests that process such files.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace quorvel::testsupport {

using namespace Qt::Literals::StringLiterals;

// An AGR archive file in the read-out's layout: "[DATA]", the archive line, the version block, the
// ";KEY=value" head, the column header, the units and types lines, then the rows.
struct AgrText
{
    QString type = u"EK270"_s;
    int archive = 7;
    QString number = u"12345678"_s;
    QList<QPair<QString, QString>> head{
        {u"DATERO"_s, u"15.05.2024 12:00:00"_s}, {u"DEVICETYPE"_s, {}},     {u"DEVVSW"_s, u"3.30"_s},
        {u"DEVNO"_s, {}},                         {u"BEGINOFDAY"_s, u"10"_s}, {u"INTERVAL"_s, u"60"_s},
        {u"COUNTERA"_s, u"Vm"_s},                 {u"COUNTERB"_s, u"VmT"_s},  {u"COUNTERC"_s, u"VbT"_s},
        {u"COUNTERD"_s, u"Vb"_s},                 {u"COUNTERE"_s, u"p"_s},    {u"COUNTERF"_s, u"T"_s},
        {u"COUNTERG"_s, u"C"_s},                  {u"COUNTERH"_s, u"K"_s},    {u"MRROA"_s, u"800.5"_s},
        {u"MRROB"_s, u"700.25"_s},                {u"MRROC"_s, u"900.25"_s},  {u"MRROD"_s, u"1000.5"_s},
        {u"MRSROA"_s, u"2.5"_s},                  {u"MRSROD"_s, u"1.5"_s},    {u"MRROE"_s, u"1.2"_s},
        {u"MRROF"_s, u"20.5"_s},                  {u"DEVNOA"_s, u"12345678"_s}, {u"DEVNOD"_s, u"12325678"_s},
        {u"DEVNOE"_s, u"12375678"_s},             {u"DEVNOF"_s, u"12365678"_s}, {u"DIMENSIONA"_s, u"m3"_s},
        {u"DIMENSIOND"_s, u"m3"_s},               {u"DIMENSIONE"_s, u"bar"_s}, {u"DIMENSIONF"_s, u"°C"_s},
        {u"INSTSTATA"_s, u"Ст.4"_s},              {u"INSTSTATD"_s, u"Ст.2"_s}, {u"INSTSTATE"_s, u"Ст.7"_s},
        {u"INSTSTATF"_s, u"Ст.6"_s},              {u"SYSSTAT"_s, u"СисСт"_s}, {u"EVENT"_s, u"Соб."_s}};
    QStringList columns{u"Время"_s, u"VmT"_s, u"Vm"_s, u"VbT"_s, u"Vb"_s, u"p"_s, u"T"_s, u"K"_s, u"C"_s,
                        u"Ст.2"_s, u"Ст.4"_s, u"Ст.7"_s, u"Ст.6"_s, u"СисСт"_s, u"Соб."_s, u"GONo"_s, u"Check"_s};
    QStringList units{u""_s, u"m3"_s, u"m3"_s, u"m3"_s, u"m3"_s, u"bar"_s, u"°C"_s};
    QStringList rows;
    bool withHeader = true;
    // The name of the first column (field 0), right after the marker "#": files of devices that name their
    // values carry it.
    QString firstColumn;

    AgrText &set(const QString &key, const QString &value)
    {
        for (auto &pair : head)
            if (pair.first == key) {
                pair.second = value;
                return *this;
            }
        head << qMakePair(key, value);
        return *this;
    }
    // A row in column order; `extra` goes between the C column and the status columns' end (EK280/EK290).
    AgrText &row(int arcNo, const QString &when, const QString &p = u"1.5"_s, const QString &t = u"15.5"_s,
                 const QString &sysStatus = u"1;3"_s, const QString &event = u"0x8103"_s,
                 const QString &glNo = {}, const QString &check = u"OK"_s)
    {
        const QString gl = glNo.isNull() ? QString::number(1000 + arcNo) : glNo;
        rows << QStringList{QString::number(arcNo), when, u"10.5"_s, u"100.25"_s, u"12.5"_s, u"120.75"_s, p, t,
                            u"0.998"_s, u"1.02"_s, u"0"_s, u"2"_s, u"0"_s, u"0"_s, sysStatus, event, gl, check}
                    .join(u'\t');
        return *this;
    }

    QString text() const
    {
        QStringList lines{u"[DATA]"_s, u"M\tArchiv %1\t%2\t%3"_s.arg(archive).arg(number, type), u";"_s, u";"_s, u";"_s,
                          u"QuorvelRelease=1.2.2.0"_s, u"ApplVersion=1.2.3.4"_s, u"ApplBuildDate=01.02.2024"_s,
                          u";"_s, u";"_s, u";"_s};
        for (const auto &[key, value] : head) {
            if (key == u"DEVICETYPE")
                lines << u";DEVICETYPE="_s + (value.isNull() ? type : value);
            else if (key == u"DEVNO")
                lines << u";DEVNO="_s + number;
            else if (!value.isNull())
                lines << u';' + key + u'=' + value;
        }
        lines << u";"_s;
        if (withHeader)
            lines << u"#"_s + firstColumn + u'\t' + columns.join(u'\t') << u"E\t"_s + units.join(u'\t') << u"O\tT\tC\tC\tC\tC\tV\tV"_s;
        lines << rows;
        return lines.join(u"\r\n") + u"\r\n"_s;
    }
};

}  // namespace quorvel::testsupport
