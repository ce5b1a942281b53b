#pragma once
// The preparation of the group reports and of the reports node by node, without the window: kinds and
// their option rules, the period commands, the report variables and the run.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantMap>

#include <functional>

#include "analysis/ReportEasel.h"
#include "common/FirebirdDatabase.h"
#include "common/GasTree.h"
#include "report-prep/ReportRun.h"
#include "report-prep/SampleFiles.h"

namespace quorvel::reports {
class ReportOutput;
}

namespace quorvel::report_prep {

// The kinds of the window, in the order of its buttons.
enum class TRepKind { EK_Month, MonthDaily, Contingency, Register, Disturbed, Fullness, ByEveryNode };

enum class TRepTimeInput { Month, Period, None };
TRepTimeInput RepKindTimeInput(TRepKind kind);

// The layout of a group kind ("S_Monthly" …); empty for the per-node kind.
QString RepKindTemplate(TRepKind kind, bool groupByNodes);

// The option pages besides "Общие".
struct TRepOptionPages
{
    bool month = false, disturbed = false, fullness = false, everyNode = false;
};
TRepOptionPages RepOptionPages(TRepKind kind);

// The per-node kinds as listed, and the report type of a text ("Часовой КПРГ" too). Another text throws
// ReportError "Неизвестный вид отчёта по каждому узлу".
QStringList PerNodeKindTexts();
analysis::TQuorvelReportType PerNodeReportType(const QString &kindText);
// False for the kinds that print neither darkened alarms nor counters.
bool PerNodeKindPrintsAlarmsAndCounters(const QString &kindText);

// The period menu: command names in menu order, and the dates a command gives on `today`. The pickers'
// times of day stay.
QStringList PeriodCommandNames();
void ApplyPeriodCommand(const QString &command, const QDate &today, QDateTime &start, QDateTime &stop);

// Entries "N" or "N.F" split into device numbers and flows ("1" without a dot; the first character after it).
void SplitDevNumAndFlow(QStringList &devices, QStringList &flows);

// The device entries of a sample tree's device nodes in tree order.
QStringList DeviceEntriesOfTree(const common::TreeView &tree);

// "“да”" / "“нет”".
QString QuotedYesNo(bool value);
// "с "01.02.2024 10:00:01" по "01.03.2024 10:00:00"".
QString ContingencyRepPeriod(const QDateTime &start, const QDateTime &stop);

// Everything the window gives to a preparation.
struct RepRequest
{
    TRepKind kind = TRepKind::EK_Month;
    QString sampleFile;
    QString groupComment;          // the sample's comment
    QDate month;                   // the month picker
    QDateTime start, stop;         // the period pickers
    QTime gasDayStart = QTime(10, 0);
    bool pageNumbers = true;
    bool repeatHeader = true;
    bool groupByNodes = false;
    ContractSource contractSource = ContractSource::Customer;
    QString vUnit = QStringLiteral("м3"), pUnit = QStringLiteral("бар"), tUnit = QStringLiteral("°C");
    bool onlyWithDisturbed = true;
    bool onlyWithHoles = true;
    bool holesFromDataBeginning = false;
    int lastReadoutFilter = 0;
    QString lastReadoutFilterText = QStringLiteral("всe даты");
    int lastReadoutOrder = 0;

    // Node by node.
    QString perNodeKind = QStringLiteral("Интервальный");
    QString outputText = QStringLiteral("PDF-файл");
    bool darkenAlarms = true;
    bool complexAndCounter = false;
    bool alarmTimers = false;
    bool correctorParams = false;
    bool columnLegend = false;
    bool printCounters = false;
    int counterItem = 0;
    QString currentFolder;         // where ".\Reports\" lies; the process's current folder when empty
    QDateTime now;                 // the run's moment (the output folder's name); the clock when invalid
    QDate today;                   // the fullness filter's reference day; the clock when invalid
};

// What a preparation shows and asks.
struct RepHooks
{
    ReportProgress progress;
    const bool *broken = nullptr;
    std::function<void()> setBroken;
    // Message boxes: caption, text.
    std::function<void(const QString &, const QString &)> warn;
    std::function<void(const QString &, const QString &)> inform;
    // "Открыть папку с отчётами?": true opens the folder.
    std::function<bool(const QString &caption, const QString &text)> ask;
    std::function<void(const QString &folder)> openFolder;
    reports::ReportOutput *output = nullptr;
};

enum class RepOutcome { Refused, NoDevices, Broken, NoRows, Previewed, FilesWritten, NoFiles };

// The report variables every group layout prints.
QVariantMap CommonReportVariables(common::FirebirdDatabase &db, const RepRequest &request);

// One preparation: the period check, the sample's devices (`sampleEntries`, from the sample tree loaded on the
// database), then the group report previewed or the reports node by node written. Errors of the builders
// propagate (the per-node run swallows each node's own).
RepOutcome PrepareReport(common::FirebirdDatabase &db, const RepRequest &request, const QStringList &sampleEntries,
                         const RepHooks &hooks);

// The per-node output folder: `currentFolder`/Reports/<sample name>/<dd.mm.yyyy hh-nn-ss>/.
QString PerNodeOutputFolder(const QString &currentFolder, const QString &sampleFile, const QDateTime &now);
// "№N_F <kind> dd.mm.yyyy-dd.mm.yyyy" (start day and stop day).
QString PerNodeFileName(qint64 devNum, const QString &flow, const QString &kindText, const QDate &start,
                        const QDate &stop);

// The texts of the window.
inline const QString kRepBareStartText = QStringLiteral("КВОРВЕЛ - отчёты по выборке - ошибка: неправильно указаны параметры!");
inline const QString kRepPeriodErrorText = QStringLiteral("Дата начала периода не должна быть больше даты конца периода.");
inline const QString kRepNoRowsText = QStringLiteral("В БД нет данных по указанному критерию");
extern const QString kRepNoDevicesText;
extern const QString kRepTcTkWarningText;
inline const QString kRepNoFileText = QStringLiteral("Отчёт не создан, возможно создать только для корректоров семейства ЭK/EK.");

}  // namespace quorvel::report_prep
