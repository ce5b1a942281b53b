/*
 * Reshapes the tables of an old database in memory, reading them through a LegacySource. `table`
 * matches the name and hands the work to a mapping of its own or to simpleMigration, then filters
 * out rows with null keys or bad dates where the table needs it. Columns are found by name first
 * and addressed by position after that, so headings and row values must stay in step. Two tables
 * look beyond themselves: DailyValues judges its layout by Int260, and per-channel IntVal needs
 * Devices. `finish` belongs at the end, since it logs the time passed since construction.
 */
#include "transfer/AccessUpgrade.h"

#include "common/DeviceHelpers.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"
#include "transfer/TransportExport.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quorvel::transfer {

namespace {

// Lower limit for moments in MonValues and per-channel IntVal. The comparison is strict: a row at
// midnight of 1 January 1901 stays, one a second earlier is dropped.
const QDateTime kJetEpoch(QDate(1901, 1, 1), QTime(0, 0));

// A missing column is no error: the rows come back as they were. Otherwise the same index is
// removed from the headings and from each row, which keeps values under their headings.
LegacyRows withoutColumn(const LegacyRows &in, const QString &column)
{
    const int c = in.column(column);
    if (c < 0)
        return in;
    LegacyRows out;
    out.columns = in.columns;
    out.columns.removeAt(c);
    out.rows.reserve(in.rows.size());
    // The loop variable is a copy because the input is const and removeAt changes the row.
    for (QVariantList r : in.rows) {
        r.removeAt(c);
        out.rows << r;
    }
    return out;
}

// `keep` tells which rows stay, while remove_if wants the opposite, hence the negation. The
// remaining rows keep their relative order, which intvalChannels uses to settle ties.
template <typename Keep>
void keepRows(LegacyRows &rows, Keep keep)
{
    rows.rows.erase(std::remove_if(rows.rows.begin(), rows.rows.end(), [&](const QVariantList &r) { return !keep(r); }),
                    rows.rows.end());
}

// For columns a mapping cannot do without. The mappings that call it do not catch the error, so a
// missing column ends the `table` call instead of giving shifted values.
int requireColumn(const LegacyRows &rows, const QString &table, const QString &column)
{
    const int c = rows.column(column);
    if (c < 0)
        throw LegacyError(table + QStringLiteral(": нет столбца ") + column);
    return c;
}

// Qt orders an invalid QDateTime before valid ones, so a value that does not convert to a moment
// counts as before 1901 and is filtered out as well.
bool before1901(const QVariant &v)
{
    return v.toDateTime() < kJetEpoch;
}

// A channel number of the Devices row: trimmed text, empty gives 0.
qint64 channelNumber(const QVariant &v)
{
    const QString text = v.isNull() ? QString() : v.toString().trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // A text such as '12a' stops the whole IntVal conversion; reading it as 0 would quietly tie
    // the device to another channel number.
    if (!ok)
        throw LegacyError(QStringLiteral("Неправильное целое: '") + text + QLatin1Char('\''));
    return n;
}

QVariant statusMask(const QVariant &v)
{
    // Null takes the same path as an empty text, so the meaning of "no status" is decided in the
    // conversion function alone.
    return QVariant(common::CorrectorStatusStrToInt(v.isNull() ? QString() : v.toString()));
}

}  // namespace

QStringList ConnectionLegacySource::tableNames()
{
    // hasTable asks for this list on each call, so it is read once and kept. An empty list does
    // not count as kept and is read again.
    if (names_.isEmpty())
        GetADOTableNames(names_, c_);
    return names_;
}

LegacyRows ConnectionLegacySource::readTable(const QString &table)
{
    // With no date column and no key column named, nothing is filtered or removed, and the default
    // dates have no effect.
    return ReadADOTableRows(c_, table, {}, {}, {}, {});
}

QStringList MemoryLegacySource::tableNames()
{
    // The map orders its keys by exact spelling, which puts "Zeta" before "act"; the sort below
    // puts "act" first, as LegacySource promises sorted names.
    QStringList names = tables.keys();
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// The lookup ignores case, so the map has to be walked. An unknown table gives rows without
// columns: hasField is then false and requireColumn throws.
LegacyRows MemoryLegacySource::find(const QString &table) const
{
    for (auto it = tables.begin(); it != tables.end(); ++it)
        if (it.key().compare(table, Qt::CaseInsensitive) == 0)
            return it.value();
    return {};
}

// Built on first use and shared by reference. `devices` uses it as the list of columns allowed
// through when the source already has both UnitVU and Period.
const QStringList &Devices45Columns()
{
    static const QStringList columns = {
        "DevNum", "Type", "SWVersion", "PChNum", "VChNum", "TChNum", "NChNum", "CustNum", "Adres", "Phone",
        "Contact", "Attestation", "BatRep", "INIFile", "DayBound", "DayBoundPr", "UnitP", "UnitT", "UnitV", "UnitN",
        "Period", "NUChNum", "VUChNum", "UnitVU", "UnitNU", "DeviceCI", "MeterType", "MeterNum", "MeterCI",
        "MeterAttest", "ComplType", "ComplNum", "ComplCI", "ComplAttest", "AreaNum", "ContractNum",
        "FlowLowBoundPr", "Telemetry"};
    return columns;
}

TQuorvelMdbUpgrade::TQuorvelMdbUpgrade(TExpDataModule &dm, LegacySource &old)
    : dm_(dm), old_(old), started_(QDateTime::currentDateTime())
{
}

LegacyRows TQuorvelMdbUpgrade::table(const QString &name)
{
    const auto is = [&](const char *t) { return name.compare(QLatin1String(t), Qt::CaseInsensitive) == 0; };
    if (is("Cust"))
        return cust();
    if (is("Devices"))
        return devices();
    if (is("Locks"))
        return locks();
    if (is("ActValues")) {
        LegacyRows rows = simpleMigration(name);
        const int ch = rows.column(QStringLiteral("ChanNum"));
        const int at = rows.column(QStringLiteral("ActDate"));
        // The positions are tested first because r.at(-1) would be out of range. If either column
        // is absent, no row passes.
        keepRows(rows, [&](const QVariantList &r) {
            return ch >= 0 && at >= 0 && !r.at(ch).isNull() && r.at(ch).toLongLong() >= 0 && !r.at(at).isNull();
        });
        return rows;
    }
    if (is("MonValues")) {
        LegacyRows rows = simpleMigration(name);
        const int dev = rows.column(QStringLiteral("DevNum"));
        const int at = rows.column(QStringLiteral("MonDate"));
        // This SQL text is only logged; the filter below applies its conditions to the rows in
        // memory.
        dm_.LogToFile(QStringLiteral("DELETE FROM MonValues WHERE (DevNum IS NULL) OR (MonDate IS NULL) OR (MonDate < ") +
                      DateTimeToJetLiteral(kJetEpoch) + QLatin1Char(')'));
        keepRows(rows, [&](const QVariantList &r) {
            return dev >= 0 && at >= 0 && !r.at(dev).isNull() && !r.at(at).isNull() && !before1901(r.at(at));
        });
        return rows;
    }
    // These tables may be absent from a source. Asking first gives empty rows without a failed
    // read in the log.
    if (is("Audit") || is("SysStat") || is("ParamArc"))
        return old_.hasTable(name) ? simpleMigration(name) : LegacyRows{};
    if (is("DailyValues")) {
        if (!old_.hasTable(name))
            return {};
        // StVolRT is looked for in Int260, not in DailyValues: the status layout of the interval
        // table decides for both. Without an Int260 table the test is false and the rows are
        // copied as they are.
        if (old_.hasField(QStringLiteral("Int260"), QStringLiteral("StVolRT")))
            return int260Table(name);
        return simpleMigration(name);
    }
    if (is("Int260")) {
        if (!old_.hasTable(name))
            return {};
        if (old_.hasField(name, QStringLiteral("StVolRT")))
            return int260Table(name);
        // Without StVolRT there is nothing to restructure: ID is dropped and rows lacking device
        // or date are left out. Unlike simpleMigration, this route keeps repeated rows. A read
        // error is logged and gives empty rows.
        const QString step = QStringLiteral("MigrateTableFromADO2ADO() -  Int260");
        dm_.LogToFile(step);
        try {
            LegacyRows rows = withoutColumn(old_.readTable(name), QStringLiteral("ID"));
            const int dev = rows.column(QStringLiteral("DevNum"));
            const int at = rows.column(QStringLiteral("DevDate"));
            keepRows(rows, [&](const QVariantList &r) { return dev >= 0 && at >= 0 && !r.at(dev).isNull() && !r.at(at).isNull(); });
            return rows;
        } catch (const std::exception &e) {
            dm_.LogBoth(QStringLiteral("Сбой при: ") + step + QStringLiteral("; ") + QString::fromUtf8(e.what()));
            return {};
        }
    }
    if (is("IntVal")) {
        if (!old_.hasTable(name))
            return {};
        // ChanNum marks the layout with one row per channel and moment, which has to be gathered
        // into one row per device and moment.
        return old_.hasField(name, QStringLiteral("ChanNum")) ? intvalChannels() : intvalCopy();
    }
    // An unknown name is an error, so a misspelt table is not mistaken for one without data.
    throw LegacyError(QStringLiteral("Таблица не переносится: ") + name);
}

// The route for tables whose columns carry over unchanged. The key column must go before
// DistinctRows runs, because differing IDs would make otherwise equal rows look different. A
// failure is logged and gives empty rows; the progress step is made either way.
LegacyRows TQuorvelMdbUpgrade::simpleMigration(const QString &table, const QString &key)
{
    dm_.LogToFile(QStringLiteral("Миграция данных: ") + TableTitle(table));
    LegacyRows rows;
    try {
        rows = withoutColumn(old_.readTable(table), key);
        rows.rows = DistinctRows(rows.rows);
    } catch (const std::exception &e) {
        dm_.LogBoth(QStringLiteral("SimpleMigration() - ") + table + QStringLiteral("; ") + QString::fromUtf8(e.what()));
        rows = {};
    }
    dm_.StepProgress();
    return rows;
}

LegacyRows TQuorvelMdbUpgrade::cust()
{
    LegacyRows rows = simpleMigration(QStringLiteral("Cust"), QString());
    const QList<QPair<QString, QString>> fills = {{"Name", "ПОЛЬЗОВАТЕЛЬ"},
                                                  {"Adress", "АДРЕС"},
                                                  {"Phone", "00-000-000"},
                                                  {"Person", "Администратор"}};
    for (const auto &[column, text] : fills) {
        const int c = rows.column(column);
        if (c < 0)
            continue;
        // Nulls alone are replaced; an empty text stays as it is.
        for (QVariantList &r : rows.rows)
            if (r.at(c).isNull())
                r[c] = text;
    }
    // Heading and value are both appended last, so they line up in each row.
    if (rows.column(QStringLiteral("Kind")) < 0) {
        dm_.LogToFile(QStringLiteral("В таблице потребителей нет поля Kind: всем потребителям задан вид 'ek'"));
        rows.columns << QStringLiteral("Kind");
        for (QVariantList &r : rows.rows)
            r << QStringLiteral("ek");
    }
    // Filling the nulls can make two rows equal that differed before, for instance one with a null
    // Phone and one with 00-000-000, so repeats are removed a second time.
    rows.rows = DistinctRows(rows.rows);
    return rows;
}

// Works from two parallel lists: the column from.at(i) is given out under the name to.at(i). The
// columns present choose the pair. Without UnitVU, or with UnitVU but no Period, Interval is
// renamed to Period; otherwise the source columns known to 4.5 pass under their own names and in
// source order.
LegacyRows TQuorvelMdbUpgrade::devices()
{
    static const QStringList base = {"DevNum", "Type", "SWVersion", "PChNum", "VChNum", "TChNum", "NChNum",
                                     "CustNum", "Adres", "Phone", "Contact", "Attestation", "BatRep", "INIFile",
                                     "DayBound", "DayBoundPr", "UnitP", "UnitT", "UnitV", "UnitN"};
    static const QStringList universal = {"NUChNum", "VUChNum", "UnitVU", "UnitNU"};
    const LegacyRows old = old_.readTable(QStringLiteral("Devices"));
    QStringList from;
    QStringList to;
    if (old.column(QStringLiteral("UnitVU")) < 0) {
        from = base + QStringList{QStringLiteral("Interval")};
        to = base + QStringList{QStringLiteral("Period")};
    } else if (old.column(QStringLiteral("Period")) < 0) {
        from = base + QStringList{QStringLiteral("Interval")} + universal;
        to = base + QStringList{QStringLiteral("Period")} + universal;
    } else {
        for (const QString &c : old.columns)
            if (c.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0 && Devices45Columns().contains(c, Qt::CaseInsensitive))
                from << c;
        to = from;
    }
    dm_.LogToFile(QStringLiteral("Миграция данных: ") + TableTitle(QStringLiteral("Devices")) + QStringLiteral("; ") +
                  to.join(QStringLiteral(", ")) + QStringLiteral(" <- ") + from.join(QStringLiteral(", ")));
    // Positions are resolved before the first row is copied, so an absent column stops the mapping
    // with its table and name in the message.
    QList<int> take;
    for (const QString &c : from)
        take << requireColumn(old, QStringLiteral("Devices"), c);
    LegacyRows rows;
    rows.columns = to;
    for (const QVariantList &r : old.rows) {
        QVariantList out;
        for (int i : take)
            out << r.at(i);
        rows.rows << out;
    }
    dm_.StepProgress();
    return rows;
}

// The lock text is in Case or CaseT depending on the layout and leaves as CaseT in both cases. If
// a source has both columns, CaseT is taken.
LegacyRows TQuorvelMdbUpgrade::locks()
{
    if (!old_.hasTable(QStringLiteral("Locks")))
        return {};
    const LegacyRows old = old_.readTable(QStringLiteral("Locks"));
    const bool hasCaseT = old.column(QStringLiteral("CaseT")) >= 0;
    dm_.LogToFile(QStringLiteral("Миграция данных: словарь замков; Lock, ") +
                  (hasCaseT ? QStringLiteral("CaseT") : QStringLiteral("Case")));
    const int lock = requireColumn(old, QStringLiteral("Locks"), QStringLiteral("Lock"));
    const int text = requireColumn(old, QStringLiteral("Locks"), hasCaseT ? QStringLiteral("CaseT") : QStringLiteral("Case"));
    LegacyRows rows;
    rows.columns = QStringList{QStringLiteral("Lock"), QStringLiteral("CaseT")};
    for (const QVariantList &r : old.rows)
        rows.rows << QVariantList{r.at(lock), r.at(text)};
    dm_.StepProgress();
    return rows;
}

// Serves Int260 and DailyValues, which must have the same source column names here. Rows with a
// null device or date are dropped for Int260 alone.
LegacyRows TQuorvelMdbUpgrade::int260Table(const QString &table)
{
    dm_.LogToFile(QStringLiteral("Миграция Int260 + реструктуризация статусов (text->longint)"));
    LegacyRows old = old_.readTable(table);
    const auto col = [&](const char *name) { return requireColumn(old, table, QString::fromLatin1(name)); };
    if (table.compare(QLatin1String("Int260"), Qt::CaseInsensitive) == 0) {
        const int dev = col("DevNum");
        const int at = col("DevDate");
        keepRows(old, [&](const QVariantList &r) { return !r.at(dev).isNull() && !r.at(at).isNull(); });
    }
    // The order of `same`, then `statuses`, then GNo and ArcN has to match the headings below: 9 +
    // 5 + 2 = 16 values. StVolRT, the second status, thus lands in the eleventh column, StVr.
    const QList<int> same = {col("DevNum"), col("DevDate"), col("VolStTot"), col("VolStUn"), col("VolRTot"),
                             col("VolRUn"), col("Temp"), col("Pres"), col("StAE")};
    const QList<int> statuses = {col("StSys"), col("StVolRT"), col("stVolST"), col("stPress"), col("stTemp")};
    const int gno = col("GNo");
    const int arcN = col("ArcN");
    const int devDate = col("DevDate");
    LegacyRows rows;
    rows.columns = QStringList{"DevNum", "DevDate", "VolStTot", "VolStUn", "VolRTot", "VolRUn", "Temp", "Pres", "StAE",
                               "StSys", "StVr", "stVs", "stP", "stT", "GlNum", "ArcNum"};
    for (const QVariantList &r : old.rows) {
        QVariantList out;
        for (int i : same)
            out << r.at(i);
        for (int i : statuses)
            out << statusMask(r.at(i));
        bool ok = false;
        // Null, empty or non-numeric text leaves `ok` false. A row at 14:05:09.250 then gets
        // 140509250; the largest such number, 235959999, still fits in an int.
        const int g = r.at(gno).toString().trimmed().toInt(&ok);
        // A global number that is no integer: the row's own time of day, so a second import finds its twin.
        out << (ok ? g : r.at(devDate).toDateTime().toString(QStringLiteral("hhmmsszzz")).toInt());
        out << r.at(arcN);
        rows.rows << out;
    }
    dm_.StepProgress();
    return rows;
}

LegacyRows TQuorvelMdbUpgrade::intvalCopy()
{
    LegacyRows rows = withoutColumn(old_.readTable(QStringLiteral("IntVal")), QStringLiteral("ID"));
    if (old_.version() == QLatin1String("400")) {
        // Pressure and temperature of version 400 are texts with a point or a comma.
        const int p = rows.column(QStringLiteral("P"));
        const int t = rows.column(QStringLiteral("T"));
        int n = 0;
        // The try block surrounds the whole loop: an exception ends the correction, leaving
        // earlier rows converted and later ones as read, and all rows are still returned.
        try {
            for (QVariantList &r : rows.rows) {
                // An absent P or T has position -1 and is skipped. Values that are not text are
                // left alone.
                for (int c : {p, t})
                    if (c >= 0 && !r.at(c).isNull() && r.at(c).metaType().id() == QMetaType::QString)
                        r[c] = common::EnsureStrToVarFloat(r.at(c).toString());
                if (++n % 1000 == 0) {
                    dm_.LogToFile(QStringLiteral("Корректировка P и T версии 400. Записей: %1").arg(n));
                    dm_.StepProgress();
                }
            }
        } catch (const std::exception &e) {
            dm_.LogBoth(QStringLiteral("Correct_Before_Restructure_P_and_T_of_ver400(): ") + QString::fromUtf8(e.what()));
        }
    }
    dm_.LogToFile(QStringLiteral("MigrateTableFromADO2ADO() - Intval"));
    return rows;
}

// Gathers rows of channel, moment, value and error into one row per device and moment. With VChNum
// 5 and TChNum 7, the rows (5, 10:00, 1.2, 0) and (7, 10:00, 20.5, 0) become one row at 10:00 with
// V 1.2, T 20.5, VErr 0 and TErr 0, while N and P stay null.
LegacyRows TQuorvelMdbUpgrade::intvalChannels()
{
    LegacyRows old = old_.readTable(QStringLiteral("IntVal"));
    const int ch = requireColumn(old, QStringLiteral("IntVal"), QStringLiteral("ChanNum"));
    const int at = requireColumn(old, QStringLiteral("IntVal"), QStringLiteral("DevDate"));
    const int val = requireColumn(old, QStringLiteral("IntVal"), QStringLiteral("DevVal"));
    const int err = requireColumn(old, QStringLiteral("IntVal"), QStringLiteral("DevErr"));
    keepRows(old, [&](const QVariantList &r) { return !r.at(ch).isNull() && !r.at(at).isNull() && !before1901(r.at(at)); });
    const LegacyRows devs = old_.readTable(QStringLiteral("Devices"));
    const int dn = requireColumn(devs, QStringLiteral("Devices"), QStringLiteral("DevNum"));
    const int type = requireColumn(devs, QStringLiteral("Devices"), QStringLiteral("Type"));
    // The order V, N, P, T is also the slot order in `values` and in the headings; changing one
    // without the others would mix up the quantities.
    const QList<int> channelColumns = {requireColumn(devs, QStringLiteral("Devices"), QStringLiteral("VChNum")),
                                       requireColumn(devs, QStringLiteral("Devices"), QStringLiteral("NChNum")),
                                       requireColumn(devs, QStringLiteral("Devices"), QStringLiteral("PChNum")),
                                       requireColumn(devs, QStringLiteral("Devices"), QStringLiteral("TChNum"))};
    // Row positions by channel, so that a device finds its rows without a scan of the whole table.
    QHash<qint64, QList<int>> byChannel;
    for (int i = 0; i < old.rows.size(); ++i)
        byChannel[old.rows.at(i).at(ch).toLongLong()] << i;
    const qint64 total = old.rows.size();

    LegacyRows rows;
    rows.columns = QStringList{"DevDate", "Devnum", "V", "N", "P", "T", "VErr", "NErr", "PErr", "TErr", "CheckSum"};
    QDateTime dt;           // the moment being assembled; carried over from one device to the next
    QVariantList values;    // V, N, P, T, VErr, NErr, PErr, TErr
    qint64 handled = 0;
    qint64 reported = 0;
    QVariant devNum;
    // Errors alone make no row: at least one of V, N, P, T must be set. This also lets the loop
    // call it when nothing has been gathered yet, as at the first row of a device.
    const auto write = [&] {
        if (std::all_of(values.begin(), values.begin() + 4, [](const QVariant &v) { return v.isNull(); }))
            return;
        QVariantList out{dt, devNum};
        out << values;
        out << 7777777;
        rows.rows << out;
    };
    for (const QVariantList &d : devs.rows) {
        // "Type <> 'ET211'": a device without a type is left out too.
        if (d.at(type).isNull() || d.at(type).toString() == QLatin1String("ET211"))
            continue;
        devNum = d.at(dn).toLongLong();
        // Values are cleared for each device although dt is not. If the device starts at the very
        // moment the previous one ended, its values simply gather under that dt.
        values = QVariantList(8);
        QList<qint64> numbers;
        for (int c : channelColumns)
            numbers << channelNumber(d.at(c));
        QList<int> picked;
        // The set keeps a channel named in two columns from being picked twice.
        for (qint64 n : QSet<qint64>(numbers.begin(), numbers.end()))
            picked << byChannel.value(n);
        // Equal moments must be adjacent, because the loop below closes a moment as soon as the
        // time changes. The row position as last key fixes the order of repeats: for the same
        // channel and moment, the later source row overwrites the earlier.
        std::sort(picked.begin(), picked.end(), [&](int a, int b) {
            const QDateTime ta = old.rows.at(a).at(at).toDateTime();
            const QDateTime tb = old.rows.at(b).at(at).toDateTime();
            if (ta != tb)
                return ta < tb;
            const qint64 ca = old.rows.at(a).at(ch).toLongLong();
            const qint64 cb = old.rows.at(b).at(ch).toLongLong();
            return ca != cb ? ca < cb : a < b;
        });
        for (int i : picked) {
            const QVariantList &r = old.rows.at(i);
            const qint64 c = r.at(ch).toLongLong();
            const QDateTime t = r.at(at).toDateTime();
            if (t != dt) {
                write();
                dt = t;
                values = QVariantList(8);
            }
            // Slots 0 to 3 hold the values and 4 to 7 their errors, so channel P fills slots 2 and
            // 6.
            const int slot = int(numbers.indexOf(c));
            if (slot >= 0) {
                values[slot] = r.at(val);
                values[slot + 4] = r.at(err);
            }
            // Counts rows across devices and reports after each further 50000: with 200000 rows in
            // total, the first message says 25%.
            if (++handled >= reported + 50000) {
                dm_.LogToFile(QStringLiteral("Миграция данных: интервальные значения каналов корректоров \\ Запись %1 из %2 (%3%)")
                                  .arg(handled)
                                  .arg(total)
                                  .arg(qRound64(double(handled) * 100 / double(qMax<qint64>(total, 1)))));
                dm_.StepProgress();
                reported = handled;
            }
        }
        // No later change of time closes the last moment of a device, so it is written here. An
        // invalid dt means that no row has been met so far.
        if (dt.isValid())
            write();
    }
    return rows;
}

void TQuorvelMdbUpgrade::finish(const QString &result)
{
    dm_.LogToFile(QStringLiteral("Обновление версии базы данных завершено!"));
    dm_.LogToFile(QStringLiteral("Длительность обновления: ") + DurationText(QDateTime::currentDateTime(), started_) +
                  QStringLiteral("; Результат находится в '") + result + QLatin1Char('\''));
    // The colours are secondary to the upgrade, so a failed write is logged and goes no further.
    // If the first write fails, the second is not tried.
    try {
        common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("MinColor"), QStringLiteral("12615808"));
        common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("MaxColor"), QStringLiteral("8421631"));
    } catch (const std::exception &e) {
        dm_.LogToFile(QString::fromUtf8(e.what()));
    }
}

}  // namespace quorvel::transfer
