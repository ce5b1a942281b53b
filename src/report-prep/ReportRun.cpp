/*
 * Reports a builder's progress through optional callbacks and picks the contract number each row
 * prints.
 */
#include "report-prep/ReportRun.h"

#include <QVariant>

namespace quorvel::report_prep {

void ReportProgress::Device(qint64 devNum) const
{
    Status(QStringLiteral("Корректор № %1").arg(devNum));
    Step();
    // Events are pumped last so that the window can show the new text and step.
    Pump();
}

void ReportProgress::Done(const QElapsedTimer &timer) const
{
    // The elapsed milliseconds are added to midnight to get a clock text: 3725000 gives 01:02:05.
    Status(QStringLiteral("отчёт подготовлен за ") + QTime(0, 0).addMSecs(int(timer.elapsed())).toString(QStringLiteral("hh:mm:ss")));
}

QString ContractOf(ContractSource source, const QVariant &custContract, const QVariant &devContract)
{
    switch (source) {
    case ContractSource::Customer:
        return custContract.toString();
    case ContractSource::Device:
        return devContract.toString();
    default:
        return QStringLiteral("UndefinedContractSource");
    }
}

ContractSource ContractSourceOfText(const QString &text)
{
    if (text == u"«Потребитель»\\«№ договора»" || text == u"CustContract")
        return ContractSource::Customer;
    if (text == u"«Прибор»\\«Комплекс»\\«№ договора»" || text == u"DevContract")
        return ContractSource::Device;
    // An unmatched text isn't an error here; ContractOf then prints its marker in the column.
    return ContractSource::Undefined;
}

}  // namespace quorvel::report_prep
