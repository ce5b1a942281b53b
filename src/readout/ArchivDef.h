// Archive definitions of ARCHIV.DEF: archive types, column layouts and head values per device type,
// and the conversion of device archive lines into AGR rows.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include "common/Error.h"
#include "common/IniFile.h"

#include <array>
#include <functional>
#include <stdexcept>


namespace quorvel::readout {

// Failure of the archive definitions (missing file, undefined device or archive type).
class EArchivDefError : public common::Error {
public:
  using Error::Error;
};

// A value of an archive line that cannot be converted (a date column that is no date).
class EArchivConvertError : public EArchivDefError {
public:
  using EArchivDefError::EArchivDefError;
};

// 50 texts numbered 1..50 (element 0 unused).
using TStringArray = std::array<QString, 51>;

enum THeadLineType { hltDescription = 0, hltDimension, hltType, hltCombDesc, hltSource };
enum TBlockType { btSmall = 0, btMedium, btBig };

// Raw receive buffer of the multi-block archive read over TCP: byte 0 holds the start character.
struct TMultiBlockBuffer {
  const quint8 *bytes = nullptr;
  int length = 0;  // iCountLenAnswer
};

// Version texts of the AGR head.
struct TAgrVersionInfo {
  QString release;    // QuorvelRelease
  QString version;    // ApplVersion
  QString buildDate;  // ApplBuildDate, "DD.MM.YYYY"
};

class TArchivDef {
public:
  static constexpr int kMaxColumns = 40;
  static constexpr int kMaxValues = 50;

  // Opens ARCHIV.DEF; a missing file raises "File %s not found!" unless the reader works in Modbus mode,
  // where every lookup gives its default.
  explicit TArchivDef(const QString &path, bool modbusMode = false);
  TArchivDef(const TArchivDef &) = delete;
  TArchivDef &operator=(const TArchivDef &) = delete;

  void SetDeviceType(const QString &deviceType);
  int GetNoOfArchivs() const;
  void SetArchivNo(quint16 archivNo);
  void SetArchivType(const QString &section);
  // Whether the definitions hold the section "ARCHIVTYPE<typeNo>" with a type.
  bool HasArchivType(int typeNo) const;
  void SetArchivTypeNum(int typeNo);
  void GetArchivInfo(const QString &section);
  void SetIndex();

  QStringList ReadHeadInfo(bool orderOnly);
  QStringList GetHeadData() { return ReadHeadInfo(true); }
  void SetHeadData(const QStringList &answers);

  QString GetSysVal(const QString &text) const;
  static QString GetValueFromField(const TStringArray &array, int index);
  QString InterpretLine(const QString &text) const;

  void SetDLAHeadline(const QString &answer, THeadLineType kind);
  // The AGR column lines: a device that names the values of its archive lines (source addresses n:V.4,
  // descriptions n:V.2) has each column named by its value's source address, else by its description (the
  // first column's name right after the marker "#"), and a value it names neither way left out; a device that
  // names none has the definitions' texts.
  QString GetAGRHeadLine(THeadLineType kind) const;
  // Whether the device named any value of the archive's lines (by its source or description).
  bool NamedByDevice() const { return namedByDevice(); }
  // The columns left out of the AGR file because the device names their values neither way: the value's number
  // and the definitions' description of each.
  QStringList UnidentifiedColumns() const;
  // Appends the AGR head (Windows-1251 bytes, CR LF lines) to out; returns 0.
  int MakeAGRHead(const QString &deviceNumber, QByteArray &out) const;

  // Converts one device archive line in place into an AGR row; returns the record number and the
  // record's timestamp text ("yyyy-mm-dd,hh:mm:ss"). In RDT mode the line's escapes are not decoded.
  // With a multi-block buffer the values are taken from its first record instead of the line.
  qint64 Convert(QString &line, QString &timestamp, const TMultiBlockBuffer *multiBlock = nullptr);

  QString GetDataString(int index) const { return GetValueFromField(msta_Data, index); }
  int GetBlockSize(int index) const;
  static QString replaceStrtoByte(const QString &code);

  // RDT mode (gbo_WriteArcTxt) of the job.
  void setWriteArcTxt(bool on) { m_writeArcTxt = on; }
  void setVersionInfo(const TAgrVersionInfo &info) { m_versionInfo = info; }
  // Clock of the $DATE/$TIME system values.
  void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }

  const QString &DeviceType() const { return mst_DeviceType; }
  quint16 CurrArchiv() const { return mwo_CurrArchiv; }
  quint16 NoOfArchivs() const { return mwo_NoOfArchivs; }
  const QString &ArchivType() const { return mst_ArchivType; }
  int ArchivTypeNo() const { return min_ArchivType; }
  const QString &ArchivDesc() const { return mst_ArchivDesc; }
  const QString &HeadType() const { return mst_HeadType; }
  bool IndexSet() const { return mbo_IndexSet; }
  int Index(int column) const { return column >= 1 && column <= kMaxColumns ? mina_Index[column] : 0; }
  int ColumnCount() const { return min_cItems; }
  QString HeadText(THeadLineType kind, int column) const { return GetValueFromField(msta_HeadData[kind], column); }
  const QStringList &HeadData() const { return mcl_HeadData; }

private:
  QString readString(const QString &section, const QString &key, const QString &def = {}) const;
  int readInt(const QString &section, const QString &key, int def) const;
  QString formatAddress(const QString &format) const;
  int scanValues(const QString &line);
  int scanValues(const TMultiBlockBuffer &buffer);
  bool namedByDevice() const;
  QString deviceName(int column) const;
  // The columns in the order of the AGR row (those left out left out).
  QList<int> fileColumns() const;
  bool dateColumn(int column) const;

  common::IniDocument mcl_ArchivDef;  // ARCHIV.DEF as read at creation
  bool m_fileMissing = false;
  QString mst_DeviceType;
  quint16 mwo_CurrArchiv = 0;
  quint16 mwo_NoOfArchivs = 0;
  QString mst_ArchivType;
  int min_ArchivType = 0;
  QString mst_ArchivDesc;
  QString mst_HeadType;
  // The head of the archive's own definition (SetArchivNo): it says which flow's values the head carries, so a
  // type number the device gives later changes the columns, never the head.
  QString mst_ArchivNoHead;
  bool mbo_IndexSet = false;
  std::array<int, kMaxColumns + 1> mina_Index{};
  TStringArray msta_Data;
  int min_cItems = 0;
  std::array<TStringArray, 5> msta_HeadData;
  // The columns' descriptions as the definitions give them: the AGR column line carries these, because the head
  // names the columns by them and the processing finds the columns by the head.
  TStringArray msta_DefDescription;
  // The device's own texts of each column's value (description, unit, source), from its answers only, and
  // those of every archive read in the job, by archive number and type: an archive read again continues its
  // file in the columns of its head.
  std::array<TStringArray, 5> msta_DeviceText;
  QHash<QString, std::array<TStringArray, 5>> m_deviceTextsOfArchives;
  QString deviceTextsKey() const;
  void restoreDeviceTexts();
  QStringList mcl_HeadData;

  bool m_writeArcTxt = false;
  TAgrVersionInfo m_versionInfo;
  std::function<QDateTime()> m_now;
};

// Timestamp "yyyy-mm-dd,hh:mm:ss" of an archive line as a date-time; invalid when it is none.
QDateTime SringToDateTimeDouble(const QString &text);

}  // namespace quorvel::readout
