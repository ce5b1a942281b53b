#include <gtest/gtest.h>

#include "common/CheckSums.h"
#include "common/Win1251.h"
#include "processing/RdtLines.h"
#include "processing/SectionChecksums.h"

#include "WholeTextChecks.h"

using namespace quorvel::processing;
using namespace Qt::Literals::StringLiterals;

using quorvel::processing::test::wholeForms;

// Every form matches as the whole text computes it, also for a text in pieces and longer than a part, and
// for the bytes of the whole code page; each form alone gives its own value.
TEST(SectionChecksums, FormsAsTheWholeTextGivesThem)
{
    const QString longText = u"[Archive3]\r\n"_s + QString(40000, u'ы') + u"\r\n(1)(2)"_s;
    QByteArray codePage;
    for (int b = 0; b < 256; ++b)
        codePage += char(b);
    for (const QString &s : {QString(), u"["_s, u"[Device data]\r\n1:180.0(12345678)"_s, longText,
                             quorvel::common::fromWin1251(codePage)}) {
        const QList<std::optional<quint32>> forms = wholeForms(s);
        const QByteArray bytes = quorvel::common::toWin1251(s);
        ASSERT_EQ(bytes.size(), s.size());
        const QList<QByteArrayView> pieces{QByteArrayView(bytes).first(std::min<qsizetype>(1, bytes.size())),
                                           QByteArrayView(bytes).sliced(std::min<qsizetype>(1, bytes.size()))};
        for (int i = 0; i < int(forms.size()); ++i) {
            EXPECT_TRUE(SectionChecksumFormMatches(pieces, i, *forms[i])) << s.size() << " " << i;
            // The first form of that value decides; a value no earlier form has is matched by this one.
            const bool earlier = std::any_of(forms.cbegin(), forms.cbegin() + i,
                                             [&](const std::optional<quint32> &f) { return f == forms[i]; });
            if (!earlier) {
                const SectionChecksumMatch match = MatchSectionChecksum(pieces, *forms[i]);
                EXPECT_EQ(match.result, SectionChecksum::Matches) << s.size() << " " << i;
                EXPECT_EQ(match.form, i) << s.size();
            }
        }
        quint32 other = 0;
        while (forms.contains(other))
            ++other;
        EXPECT_EQ(MatchSectionChecksum(pieces, other).result, SectionChecksum::Differs) << s.size();
    }
}

TEST(SectionChecksums, ViewsSplitAsTheTexts)
{
    for (const QString &text : {u"a#(1)"_s, u"#(a#(b"_s, u"a#(#(b"_s, u"ab"_s, QString(), u"a#(b#(c#("_s}) {
        QStringList views, bytes;
        for (QStringView v : SplittViews(QStringView(text), QStringView(u"#(")))
            views << v.toString();
        const QByteArray latin = text.toLatin1();
        for (QByteArrayView v : SplittViews(QByteArrayView(latin), QByteArrayView("#(")))
            bytes << QString::fromLatin1(v);
        EXPECT_EQ(views, Splitt(text, u"#("_s)) << text.toStdString();
        EXPECT_EQ(bytes, views) << text.toStdString();
    }
}
