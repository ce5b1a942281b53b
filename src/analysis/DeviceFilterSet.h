#pragma once

// The choice of the device filter panel: device kinds and families as a set, their texts, and the answers
// the panel gives its host for a choice.

#include <QString>

#include <cstdint>

namespace quorvel::analysis {

enum class TAllDeviseAndProtocol : int {
    adTC220, adEK290, adEK280, adEK270, adEK260, adQSonic, adFC1, apLis200, apMMS, apModbus, apRirizi
};
inline constexpr int kDevAndProtCount = 11;

// The hosts the panel serves.
enum class TUseFilterInModule { ufDataReadout, ufDataSetsReadout, ufDataAnalysis, ufDataBaseManager };

class TSetOfAll {
public:
    TSetOfAll() = default;
    static TSetOfAll all() { return TSetOfAll((1u << kDevAndProtCount) - 1); }
    bool contains(TAllDeviseAndProtocol m) const { return bits_ & bit(m); }
    void include(TAllDeviseAndProtocol m) { bits_ |= bit(m); }
    void exclude(TAllDeviseAndProtocol m) { bits_ &= ~bit(m); }
    void set(TAllDeviseAndProtocol m, bool in) { in ? include(m) : exclude(m); }
    std::uint16_t bits() const { return bits_; }
    bool operator==(const TSetOfAll &) const = default;

private:
    explicit TSetOfAll(std::uint16_t bits) : bits_(bits) {}
    static std::uint16_t bit(TAllDeviseAndProtocol m) { return std::uint16_t(1u << int(m)); }
    std::uint16_t bits_ = 0;
};

// The member's text ("220", "EK290", … "Ririzi"); empty for an ordinal beyond the table.
QString GetStringEquivalentOfSet(int ordinal);
inline QString GetStringEquivalentOfSet(TAllDeviseAndProtocol m) { return GetStringEquivalentOfSet(int(m)); }
// The first text of the table, in table order, that the name contains; empty when none.
QString GetChkEquivalentOfString(const QString &name);
// The member of a text (exact); apRirizi for a text that matches none.
TAllDeviseAndProtocol GetSetEquivalentOfString(const QString &text);
// The member a name (component name, caption, family or kind text) stands for.
TAllDeviseAndProtocol MemberOfName(const QString &name);

// Family and kind texts of a choice in the data-set read-out; the result is the family text.
QString TypeDeviceNabor(const TSetOfAll &set, QString &typeDeviceNabor, QString &typeProtocol);
// Q.Sonic/FC1 answer of the data-set read-out: `qs` whether either is chosen; true for Q.Sonic without FC1.
bool BoolQs(const TSetOfAll &set, bool &qs);

}  // namespace quorvel::analysis
