#include <gtest/gtest.h>

#include "common/CheckSums.h"
#include "common/Win1251.h"
#include "processing/RdtLines.h"
#include "processing/SectionChecksums.h"

using namespace quorvel::processing;
using namespace Qt::Literals::StringLiterals;

namespace {

// The forms of a section's checksum built as whole texts, in the order they are tried.
QList<std::optional<quint32>> wholeForms(const QString &s)
{
    const QString a = u"*[Corrector Archive]\r\n"_s, b = u"*[BPEK Archive]\r\n"_s, k = u"*[KPRG Archive]\r\n"_s;
    const QString sn = s + u"\r\n"_s;
    auto mem = [](const QString &t) { return quorvel::common::CalcMemoryStreamCRC32(quorvel::common::toWin1251(t)); };
    auto str = [](const QString &t) -> std::optional<quint32> {
        quint32 crc = 0;
        return quorvel::common::CalcStrCRC32(t, crc) ? std::optional<quint32>(crc) : std::nullopt;
    };
    auto crc16 = [](const QString &t) { return quint32(quorvel::common::GetCRC16(t.toUtf8())); };
    return {mem(s),      mem(a + s),      mem(a + sn),      mem(sn),          str(sn),
            str(a + sn), crc16(sn),       crc16(b + sn),    crc16(k + sn),    crc16(a + sn)};
}

}  // namespace

// Every form matches as the whole text computes it, also for a text in pieces and longer than a part.
TEST(SectionChecksums, FormsAsTheWholeTextGivesThem)
{
    const QString longText = u"[Archive3]\r\n"_s + QString(40000, u'ы') + u"\r\n(1)(2)"_s;
    for (const QString &s : {QString(), u"["_s, u"[Device data]\r\n1:180.0(12345678)"_s, longText}) {
        const QList<std::optional<quint32>> forms = wholeForms(s);
        const QList<QStringView> pieces{QStringView(s).first(std::min<qsizetype>(1, s.size())),
                                        QStringView(s).sliced(std::min<qsizetype>(1, s.size()))};
        for (qsizetype i = 0; i < forms.size(); ++i) {
            // The first form of that value decides; a value no earlier form has is matched by this one.
            const bool earlier = std::any_of(forms.cbegin(), forms.cbegin() + i,
                                             [&](const std::optional<quint32> &f) { return f == forms[i]; });
            if (!earlier)
                EXPECT_EQ(MatchSectionChecksum(pieces, *forms[i]), SectionChecksum::Matches) << s.size() << " " << i;
        }
        quint32 other = 0;
        while (forms.contains(other))
            ++other;
        EXPECT_EQ(MatchSectionChecksum(pieces, other), SectionChecksum::Differs) << s.size();
    }
}

TEST(SectionChecksums, ViewsSplitAsTheTexts)
{
    for (const QString &text : {u"a#(1)"_s, u"#(a#(b"_s, u"a#(#(b"_s, u"ab"_s, QString(), u"a#(b#(c#("_s}) {
        QStringList views;
        for (QStringView v : SplittViews(text, u"#("))
            views << v.toString();
        EXPECT_EQ(views, Splitt(text, u"#("_s)) << text.toStdString();
    }
}
