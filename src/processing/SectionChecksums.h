// The checksums of the sections of RDT files, computed over views of the file's text: no form of a section
// is built as a copy of it.
#pragma once

#include <QList>
#include <QStringView>

namespace quorvel::processing {

// Splitt on views: splits at the delimiter while it stands after the first character of what is left; the
// rest is the last element (a text beginning with the delimiter stays whole).
QList<QStringView> SplittViews(QStringView text, QStringView delimiter);

enum class SectionChecksum { Matches, Differs, NotComputed };

// Whether the value written for a section matches its text (the pieces in order: the section without its
// checksum line and the line break before it) in one of the forms the read-outs wrote, tried in this order until
// one matches: the CRC-32 of its Windows-1251 bytes, of the corrector archive's head line and it, of that head,
// it and CR LF, of it and CR LF; the text CRC-32 (CalcStrCRC32) of it and CR LF and of the head, it and CR LF;
// the CRC-16 of the UTF-8 bytes of it and CR LF, of the BPEK, KPRG and corrector archive's head lines, it and
// CR LF. NotComputed when the text CRC-32 could not be computed before a form matched.
SectionChecksum MatchSectionChecksum(const QList<QStringView> &text, quint32 expected);

}  // namespace quorvel::processing
