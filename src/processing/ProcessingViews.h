// What the processing shows while it runs: progress, the coloured processing log, a list of general facts
// of the file and three grids (interval, monthly and actual rows). A window implements it with widgets;
// unattended programs and tests use the headless form, which keeps everything in memory.
#pragma once

#include "common/TextGrid.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace quorvel::processing {

// Colours of processing-log lines (0x00BBGGRR): green progress, red failures, blue and purple notes, the
// window text for the rest.
enum class LogColour : quint32
{
    WindowText = 0xFF000008u,
    Green = 0x008000u,
    Red = 0x0000FFu,
    Blue = 0xFF0000u,
    Purple = 0x800080u
};

// A grid of texts; row 0 is the header row.
using ProcessingGrid = common::TextGrid;
using common::MemoryGrid;

// Keeps row 0, empties the cells of every other row and leaves one empty data row (row count 2).
void _GridClear(ProcessingGrid &grid);

class ProcessingViews
{
public:
    virtual ~ProcessingViews() = default;

    // A processing-log line with its colour (the text without a time stamp).
    virtual void logLine(const QString &text, LogColour colour) = 0;
    virtual void clearLog() = 0;
    virtual void setProgress(int position, int maximum) = 0;

    virtual ProcessingGrid &intervalGrid() = 0;
    virtual ProcessingGrid &monthGrid() = 0;
    virtual ProcessingGrid &actualGrid() = 0;

    // The list of general facts ("key" = "value" rows).
    virtual void clearValues() = 0;
    virtual void setValue(const QString &key, const QString &value) = 0;

    // Lets pending events run (a window stays responsive); nothing by default.
    virtual void processEvents() {}
};

// Views in memory; also what a call without views of its own gets.
class HeadlessProcessingViews : public ProcessingViews
{
public:
    void logLine(const QString &text, LogColour colour) override { lines << qMakePair(text, colour); }
    void clearLog() override { lines.clear(); }
    void setProgress(int position, int maximum) override
    {
        progressPosition = position;
        progressMaximum = maximum;
    }
    ProcessingGrid &intervalGrid() override { return interval; }
    ProcessingGrid &monthGrid() override { return month; }
    ProcessingGrid &actualGrid() override { return actual; }
    void clearValues() override { values.clear(); }
    void setValue(const QString &key, const QString &value) override;
    // The value of a key, empty when missing.
    QString value(const QString &key) const;

    QList<QPair<QString, LogColour>> lines;
    int progressPosition = 0;
    int progressMaximum = 100;
    MemoryGrid interval, month, actual;
    QList<QPair<QString, QString>> values;
};

}  // namespace quorvel::processing
