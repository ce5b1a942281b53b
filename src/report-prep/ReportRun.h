#pragma once
// What every group report builder takes besides the database and the sample: the window's options, the
// user's break flag and the sink of its progress and messages.
#include <QElapsedTimer>
#include <QString>
#include <QTime>

#include <functional>

#include "common/Error.h"

namespace quorvel::report_prep {

// Builders throw this to end a preparation with a message.
class ReportError : public common::Error
{
public:
    using Error::Error;
};

// Where the contract number of a row comes from.
enum class ContractSource { Customer, Device, Undefined };

// The choices of the report window.
struct ReportOptions
{
    ContractSource contractSource = ContractSource::Customer;
    QTime gasDayStart = QTime(10, 0);
    QString unitV, unitP, unitT;  // wanted units of volume, pressure, temperature
    bool fromDataBeginning = false;    // blank periods searched only from the first archive data
    bool onlyWithBlanks = false;       // data fullness: only devices with blank periods
    int lastReadoutFilter = 0;         // 0 all dates, 1..4: read out k months ago or earlier
    int lastReadoutOrder = 0;          // 0 none, 1 ascending, 2 descending
    bool onlyNonzeroDisturbed = false; // disturbed volume: only months with disturbed standard volume
};

// Progress and messages of a builder; every member may be empty.
struct ReportProgress
{
    std::function<void(int total)> start;                           // both bars sized
    std::function<void()> step;                                     // both bars stepped once
    std::function<void(const QString &)> status;                    // status panel text
    std::function<void(const QString &, const QString &)> inform;  // information message (caption, text)
    std::function<void()> pump;                                     // let the window process its events

    void Start(int total) const { if (start) start(total); }
    void Step() const { if (step) step(); }
    void Status(const QString &text) const { if (status) status(text); }
    void Inform(const QString &caption, const QString &text) const { if (inform) inform(caption, text); }
    void Pump() const { if (pump) pump(); }
    // "Корректор № " + number, one step, events.
    void Device(qint64 devNum) const;
    // "отчёт подготовлен за hh:nn:ss".
    void Done(const QElapsedTimer &timer) const;
};

// A builder's run: options, the break flag the window sets, progress.
struct ReportRun
{
    ReportOptions options;
    const bool *broken = nullptr;
    ReportProgress progress;

    bool Broken() const { return broken && *broken; }
};

// The contract column: the customer's or the device's number, "UndefinedContractSource" otherwise.
QString ContractOf(ContractSource source, const QVariant &custContract, const QVariant &devContract);
// The window's texts of the contract source ("«Потребитель»\«№ договора»", "«Прибор»\«Комплекс»\«№ договора»",
// or "CustContract", "DevContract").
ContractSource ContractSourceOfText(const QString &text);

}  // namespace quorvel::report_prep
