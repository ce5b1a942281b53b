// Read-out file naming, finishing (removing the "~", adding the CRC tail) and version stamps.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "platform/FileLocks.h"

namespace quorvel::readout {

struct ReadoutContext;

// The writers' advisory lock of a read-out file; a locked file is never finished by RenameFileArc.
using platform::ReadoutFileLock;
using platform::isReadoutFileLocked;

// Bytes of a text of the read-out files: characters up to U+00FF by their low byte (device answers
// carry one byte per character), every other character by its Windows-1251 byte ("?" when it has none).
QByteArray ReadoutTextBytes(QStringView text);

// Eight-digit stem of an AGR file not used by any ".AG*" file of the folder (millisecond tick count,
// last eight digits, leading zeros kept; the next number while taken).
QString GetAgrStem(const QString &folder);
QString GetAgrStem(const QString &folder, qint64 tickMs);
// A stem number as its eight digits.
QString AgrStemText(qint64 stem);
// Archive folder + stem + ".AGR".
QString GetUniqueName(const ReadoutContext &ctx);

// Finishes a file: moves it to its name without the first "~" of the file name; never replaces an
// existing file. Logs and returns "Файл архива %s переименован в %s" (or "... не переименован в ...");
// empty for a name without "~".
QString RDTRenameFile(ReadoutContext &ctx, const QString &fileName);
// The same without logging: the message, empty for a name without "~".
QString FinishTildeFile(const QString &fileName);
QString SRVRenameFile(ReadoutContext &ctx, const QString &fileName);
// Finishes a read-out file a job left unfinished (a full disk, a reader ended by force or killed): an RDT
// file keeps its whole sections (the head and those sealed by a trailer whose CRC checks), closes with the
// section that tells what was cut (common::kRdtCutOffTitle) and gets its CRC tail; an AGR file keeps its whole
// rows (ended by CR LF) after its head and gets the head line of what was cut (common::kAgrCutOffKey). A file
// that already ends in its valid CRC tail was written whole and keeps its bytes; one with nothing whole besides
// its head is removed; one that is no regular file, or larger than any read-out file, is left. Then it loses
// its "~" (FinishTildeFile); a file of another kind is only renamed. `finishing` gets what was cut or removed
// (naming the reader when given), `renamed` the rename message.
void FinishUnfinishedFile(const QString &fileName, const QString &readerName, QStringList &finishing,
                          QString &renamed);
// Finishes every file of the folder matching the mask whose modification time lies more than `minutes`
// before now and that no writer holds locked (FinishUnfinishedFile), logging what it did. `message` gets
// the messages, one per line.
void RenameFileArc(ReadoutContext &ctx, const QString &folder, const QString &mask, int minutes, QString &message,
                   const QString &separator = QString());
// Modification time; invalid when it cannot be read.
QDateTime GetFileDateTime(const QString &fileName);
// CRC tail of a finished file of the classic reader (RDT mode after gbo_WriteArcTxt; the file kind is
// matched in either case).
void AddCRCtoEndFile(const ReadoutContext &ctx, const QString &fileName);

// Fixed version block of a file.
struct TVersionBlock {
  quint32 dwSignature = 0, dwStrucVersion = 0, dwFileVersionMS = 0, dwFileVersionLS = 0;
  quint32 dwProductVersionMS = 0, dwProductVersionLS = 0, dwFileFlagsMask = 0, dwFileFlags = 0;
  quint32 dwFileOS = 0, dwFileType = 0, dwFileSubtype = 0, dwFileDateMS = 0, dwFileDateLS = 0;
};

// One file's facts. Programs of the suite carry their version block as an embedded marker text.
class TFileInfo {
public:
  // Throws std::system_error when the file does not exist.
  explicit TFileInfo(const QString &fileName);

  bool GetFileVersion();
  QString VersionString() const;
  bool isDebugBuild() const { return flag(1); }
  bool isPreRelease() const { return flag(2); }
  bool isPrivateBuild() const { return flag(8); }
  bool isSpecialBuild() const { return flag(32); }
  QString OS() const;
  QString FileType() const;

  QString Path() const;
  QString FileName() const;
  QString FileExt() const;
  QString name() const;
  QString DosFileName() const { return FileName(); }
  bool isDirectory() const { return m_info.isDir(); }
  bool isHidden() const { return m_info.isHidden(); }
  bool isSystemFile() const { return false; }
  bool isVolumeId() const { return false; }
  bool isArchive() const { return false; }
  quint32 FileSize() const { return quint32(m_info.size()); }
  QDateTime CreationTime() const;
  QDateTime LastAccessed() const { return m_info.lastRead(); }
  QDateTime LastWritten() const { return m_info.lastModified(); }
  // Opens the file with the desktop's "open"; returns 33 when started, throws EReadoutError otherwise.
  int Execute() const;

  const TVersionBlock &fVerBlk() const { return m_block; }

private:
  bool flag(quint32 bit) const { return m_hasBlock && (m_block.dwFileFlags & m_block.dwFileFlagsMask & bit); }

  QString fFileName;
  QFileInfo m_info;
  TVersionBlock m_block;
  bool m_hasBlock = false;
};

// Version of the analysis program beside the reader (own version + "?" when it is missing).
QString GetQuorvelAnalizVersion(const QString &programDir = QString());
// The reader's own product version; "Файл exe не найден" when its file cannot be found.
QString GetApplicationVersion();
// Modification date of the reader's file, "DD.MM.YYYY".
QString GetApplicationBuildDate();

}  // namespace quorvel::readout
