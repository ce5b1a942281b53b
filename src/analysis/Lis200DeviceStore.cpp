/*
 * Removes a device's data and stores the texts of its twelve discrete-input alarms. Each job runs
 * in a transaction of its own and commits as its last step, so an exception on the way skips the
 * commit.
 */
#include "analysis/Lis200DeviceStore.h"

#include "common/GasTree.h"
#include "common/GasTreeDb.h"

namespace quorvel::analysis {

// The position counts: texts[i] in SaveDiscreteInputDescriptions belongs to the code at i, so
// reordering this list would attach descriptions to other alarms.
const std::array<QString, 12> kDiscreteInputAlarmCodes = {
    QStringLiteral("0x0701"), QStringLiteral("0x0702"), QStringLiteral("0x0703"), QStringLiteral("0x0704"),
    QStringLiteral("0x0709"), QStringLiteral("0x070A"), QStringLiteral("0x2701"), QStringLiteral("0x2702"),
    QStringLiteral("0x2703"), QStringLiteral("0x2704"), QStringLiteral("0x2709"), QStringLiteral("0x270A")};

void DeleteDeviceData(common::FirebirdDatabase &db, qint64 DevNum, const std::function<void()> &step)
{
    if (step)
        step();
    common::gastreedb::Transaction transaction(db);
    // Read before the deletion, which is given the type; trimmed because fixed-width columns come
    // back padded with spaces.
    const QString type = common::gastreedb::value(db, QStringLiteral("SELECT FIRST 1 Type FROM Devices WHERE DevNum = :p1"),
                                                  {DevNum})
                             .toString()
                             .trimmed();
    common::DeleteDeviceRows(db, DevNum, type, step);
    transaction.commit();
}

void SaveDiscreteInputDescriptions(common::FirebirdDatabase &db, qint64 devNum, const std::array<QString, 12> &texts)
{
    common::gastreedb::Transaction transaction(db);
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString &code = kDiscreteInputAlarmCodes[i];
        const QString text = texts[i].left(kAlarmDescriptionLength);
        // This test chooses between update and insert, so a second save changes the stored row
        // instead of adding another. An empty text is stored too.
        const bool stored = common::gastreedb::anyRow(
            db, QStringLiteral("SELECT 1 FROM AlarmEK280 WHERE (DevNum = :pDN) and (AlarmCode = :pAC)"), {devNum, code});
        if (stored)
            common::gastreedb::exec(db,
                                    QStringLiteral("UPDATE ALARMEK280 SET AlarmDescript = :pAlarmDescript WHERE DevNum = "
                                                   ":pDevNum and AlarmCode = :pAlarmCode"),
                                    {text, devNum, code});
        else
            common::gastreedb::exec(db,
                                    QStringLiteral("INSERT INTO ALARMEK280 (DevNum, AlarmCode, AlarmDescript) VALUES "
                                                   "(:pDevNum, :pAlarmCode, :pAlarmDescript)"),
                                    {devNum, code, text});
    }
    transaction.commit();
}

}  // namespace quorvel::analysis
