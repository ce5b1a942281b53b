// RDT read-out file: the device's answers of one job in titled sections, each sealed by a CRC-32
// trailer "#(<crc>)"; written under the name "YYMMDD_hhmmsszzz_<device>.~rdt" and appended to disk as
// the read-out goes (bytes already saved are never written again).
#pragma once

#include "readout/ReadoutFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace quorvel::readout {

struct ReadoutContext;

// Only the digits of a device number (it becomes part of a file name).
QString DeviceNumberForFileName(const QString &deviceNumber);

// Folder + "YYMMDD_hhmmsszzz_<digits of the device number>.~rdt"; the time moves on by a millisecond
// while a file of that name (or its finished ".rdt" form) exists.
QString GetUniqueName_txt(const QString &folder, const QString &deviceNumber, const QDateTime &now);

// Removes the "~" of a complete read-out file and lists the finished name in ctx.StringlistNameFiles;
// returns the finished name.
QString FinishReadoutFile(ReadoutContext &ctx, const QString &fileName);

class TRdtFile {
public:
  // The file name lives in ctx.gst_FileName_txt (empty until drawn).
  explicit TRdtFile(ReadoutContext &ctx);
  TRdtFile(const TRdtFile &) = delete;
  TRdtFile &operator=(const TRdtFile &) = delete;

  // Draws the name (archive folder of the settings, device number ctx.gst_DeviceNo) unless one is set.
  const QString &DrawName();
  const QString &FileName() const;

  // Head: "[Application] " CR LF "QuorvelRelease=<release>" CR LF "ApplVersion=<version>" and its
  // trailer.
  void TxtFileMakeHead(const QString &release, const QString &version);

  // Raw bytes / a text (ReadoutTextBytes) appended to the current section.
  void Append(const QByteArray &bytes);
  void AppendText(const QString &text) { Append(ReadoutTextBytes(text)); }
  // One line: bytes + CR LF.
  void AppendLine(const QByteArray &bytes) { Append(bytes + "\r\n"); }
  // Opens a section: CR LF, [group line, CR LF,] title, CR LF. A parameter section still waiting for
  // its second channel is sealed first, so every section stays whole.
  void BeginSection(const QString &title, const QString &groupLine = QString());
  // Seals the section: the CRC-32 of everything since the previous trailer, less the opening CR LF
  // (not for the head) and the closing CR LF; returns the CRC. The CRC runs along as bytes are
  // appended, so a section of any length costs no memory.
  quint32 CloseSection();
  // Drops the bytes written since the previous trailer (an archive without records has no section).
  void DiscardSection();

  // "[Device Param]": channel "1" opens the section; for the two-channel EK290 it stays open for
  // channel "2", which continues it when nothing came in between and opens a section of its own
  // otherwise.
  void BeginParamSection(const QString &channel);
  void CloseParamSection(const QString &channel, bool twoChannels);
  bool ParamSectionOpen() const { return m_paramOpen; }

  // Appends the bytes not yet on disk to the ".~rdt" file (drawing the name when needed). Throws
  // EReadoutError when the file cannot be written.
  void Save();
  // End of the job: seals an open section, saves, appends the CRC tail (on disk before the rename, so a
  // finished name always holds a finished file), removes the "~" and lists the finished name in
  // ctx.StringlistNameFiles. Returns the finished name (empty when nothing was written); a finished file
  // stays as it is and gives its name again.
  QString Finish();

  // Bytes written since the previous trailer (the current section).
  qint64 SectionSize() const { return m_sectionSize; }
  qint64 Size() const { return m_size; }
  int SectionCount() const { return m_sectionCount; }

private:
  void resetSection();

  ReadoutContext &m_ctx;
  std::shared_ptr<ReadoutFileLock> m_lock;  // held from the first save until the file is finished
  qint64 m_sectionSize = 0;    // bytes since the previous trailer
  quint32 m_sectionCrc = 0;    // CRC-32 register over the covered bytes of the section so far
  QByteArray m_sectionTail;    // the last two bytes of the section, held back (they may close it)
  QByteArray m_pending;  // not yet on disk
  qint64 m_size = 0;
  qint64 m_saved = 0;
  int m_sectionCount = 0;
  bool m_paramOpen = false;
  bool m_paramWaiting = false;  // channel 1 of an EK290 written, channel 2 still to come
  bool m_finished = false;
  QString m_done;  // the finished name
};

}  // namespace quorvel::readout
