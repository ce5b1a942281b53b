// The lines of TXT read-out files, read one at a time: a file is never held whole, as text or as lines.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quorvel::processing_programs {

// Lines read one after the other.
class TxtLineSource
{
public:
    virtual ~TxtLineSource() = default;
    // The next line into `line`; false at the end.
    virtual bool next(QString &line) = 0;
};

// The lines of a list.
class TxtListLines : public TxtLineSource
{
public:
    explicit TxtListLines(const QStringList &lines) : m_lines(lines) {}
    bool next(QString &line) override;

private:
    const QStringList &m_lines;
    qsizetype m_at = 0;
};

// The lines of a file as the TXT reader reads it: split at CR LF; a NUL, a CR not followed by LF and an LF
// not preceded by CR inside a line read as "|"; Windows-1251 text. The file is read in blocks and a line
// decoded as its bytes arrive.
class TxtFileLines : public TxtLineSource
{
public:
    // Opens the regular file as common::OpenInputFile does; more than `maxBytes` read (no bound for 0) throws
    // common::FileTooLargeError. Throws common::FileOpenError.
    explicit TxtFileLines(const QString &fileName, qint64 maxBytes = 0);
    bool next(QString &line) override;
    // The next line as its bytes (with the "|" in place).
    bool nextBytes(QByteArray &line);
    // The file offset of the first byte of the line read last.
    qint64 lineOffset() const { return m_lineOffset; }

private:
    template <typename Append>
    bool read(Append &&append);
    bool fill();

    std::unique_ptr<QFile> m_file;
    QString m_fileName;
    qint64 m_maxBytes = 0;
    QByteArray m_block;
    qsizetype m_pos = 0;
    qint64 m_blockOffset = 0;  // file offset of m_block[0]
    qint64 m_lineOffset = 0;
    bool m_end = false;
};

// The blocks of a file of several one after the other: a block starts at its header line (GetTxtBlockKind
// 0 or 1) and ends before the next one; a KPRG block runs to the end. Lines before the first header are
// passed over.
class TxtBlocks
{
public:
    explicit TxtBlocks(TxtLineSource &lines) : m_in(lines), m_block(*this) {}
    // Moves to the next block (what the block before left unread is passed over); false when none is left.
    bool nextBlock(int &kind);
    // The lines of the current block, its header first.
    TxtLineSource &lines() { return m_block; }

private:
    class BlockLines : public TxtLineSource
    {
    public:
        explicit BlockLines(TxtBlocks &owner) : m_owner(owner) {}
        bool next(QString &line) override;

    private:
        TxtBlocks &m_owner;
    };

    TxtLineSource &m_in;
    BlockLines m_block;
    std::optional<QString> m_header;  // the header of the block to come, read ahead
    int m_kind = 2;
    bool m_inBlock = false, m_headerGiven = false;
};

}  // namespace quorvel::processing_programs
