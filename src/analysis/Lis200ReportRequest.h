#pragma once
// What a LIS-200 report panel's "Подготовить" asks of the report builder: the kind chosen by its caption,
// the options ticked, the device and the two picker moments.
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

#include "analysis/ReportEasel.h"

namespace quorvel::analysis {

// The kind index of a list caption ("Интервальный" 1 … "Перепад давления" 9); any other caption counts as 1.
int Lis200ReportTypeIndex(const QString &caption);
// The builder's kind of an index, the variant with additional inputs when asked and one exists.
TQuorvelReportType Lis200ReportTypeOfIndex(int index, bool additionalParameters);
// Kinds 6 and 7 pick months, the others days.
bool Lis200ReportPicksMonths(int index);

struct Lis200ReportRequest
{
    // The device: a virtual node by its number, a real device by number and flow; the stored DayBoundPr of
    // the device or node gives the gas-day start (Null: 00:00 for a device, 10:00 for a node).
    bool virtualDevice = false;
    qint64 devNum = 0;
    int flowNum = 1;
    QVariant dayBoundPr;
    TReportProgress *progress = nullptr;  // shown while the rows are pulled

    QString kindCaption;
    bool additionalParameters = false;   // "печатать параметры доп. датчиков"
    bool darkenAlarms = true;            // "затемнять поля с нештатными ситуациями"
    bool complexAndCounter = false;      // "печатать данные комплекса и счётчика"
    bool timers = false;                 // "печатать таймеры событий"
    bool correctorParams = false;        // "печатать параметры корректора"
    bool columnLegend = false;           // "печатать памятку о заголовках столбцов"
    bool printCounters = false;          // "печатать счётчики объёма:"
    int counterItem = 0;                 // 0 "общий", 1 "невозмущённый"

    QDateTime start, stop;               // the pickers; a months kind moves them (below)
};

// Runs the panel's report: kind 6 moves the pickers to the first and last day of their months; a stop day
// before the start day gives the error text "Начало отчёта: … позже его окончания: …" and builds nothing;
// otherwise the builder runs with output sroPreview into `output`. Afterwards kind 6 moves the stop picker
// to the 15th of its month. Returns the error text, empty on success; errors of the builder propagate.
QString RunLis200PanelReport(common::FirebirdDatabase &db, Lis200ReportRequest &request,
                             reports::ReportOutput &output);

}  // namespace quorvel::analysis
