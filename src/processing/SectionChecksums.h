// The checksums of the sections of RDT files, computed over views of the file's Windows-1251 bytes: no form of
// a section is built as a copy of it.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringView>

namespace quorvel::processing {

// Splitt on views: splits at the delimiter while it stands after the first character of what is left; the
// rest is the last element (a text beginning with the delimiter stays whole).
template <typename View>
QList<View> SplittViews(View text, View delimiter)
{
    QList<View> parts;
    qsizetype at;
    while (!delimiter.isEmpty() && (at = text.indexOf(delimiter)) > 0) {
        parts << text.first(at);
        text = text.sliced(at + delimiter.size());
    }
    parts << text;
    return parts;
}

enum class SectionChecksum { Matches, Differs, NotComputed };

// The forms the read-outs wrote a section's checksum in, in the order they are tried (`text` is the section
// without its checksum line and the line break before it, as Windows-1251 bytes in pieces): the CRC-32 of its
// bytes, of the corrector archive's head line and it, of that head, it and CR LF, of it and CR LF; the text
// CRC-32 (CalcStrCRC32) of it and CR LF and of the head, it and CR LF; the CRC-16 of the UTF-8 text of it and
// CR LF, of the BPEK, KPRG and corrector archive's head lines, it and CR LF.
inline constexpr int kSectionChecksumForms = 10;
struct SectionChecksumMatch
{
    SectionChecksum result = SectionChecksum::Differs;
    int form = -1;  // the form that matched
};
// The first form that gives `expected`; NotComputed when the text CRC-32 could not be computed before a form
// matched.
SectionChecksumMatch MatchSectionChecksum(const QList<QByteArrayView> &text, quint32 expected);
// Whether that one form of the text gives `expected`.
bool SectionChecksumFormMatches(const QList<QByteArrayView> &text, int form, quint32 expected);

}  // namespace quorvel::processing
