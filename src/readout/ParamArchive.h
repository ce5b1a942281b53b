// Parameter archive of a LIS-200 corrector: the command file "parametric.wpp" names which values of
// which device type, version, PeK value and flow are read; they go into an INI-form AGR parameter file
// (AGR mode) or into the "[Device Param]" section of the RDT file (RDT mode). "ActualData.wpp" fills the
// "Device data" and "Actual counters" sections of the RDT file the same way.
#pragma once

#include "readout/ReadoutErrors.h"
#include "readout/ReadoutTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::platform {
class ReadoutFileLock;
}

namespace quorvel::readout {

struct ReadoutContext;
class TRdtFile;

// One IEC address: instance ":" attribute and type code "." measuring code, optionally "(value)".
struct TIECCommand {
  QString mst_Instance;
  QString mst_Typecode;
  QChar mch_Attribute = u'0';
  QString mst_MCode = QStringLiteral("0");
  QString mst_Value;
};

// Parses an address ("1:181.0" and "1:0181.0" both give instance 1, attribute '0', type code "181").
bool CheckCommand(const QString &command, TIECCommand &cmd);
// Every "/" becomes "|" (the device's 7-bit form).
void CheckValue(QString &value);
// The 7-bit letters of LIS-200 answers: | / [ И ] П < З ^ б @ н > ч { °.
void CheckResult(QString &answer);
// The same on raw bytes, giving Windows-1251 bytes.
QByteArray CheckResultBytes(QByteArray bytes);

// A read that must end the list: time-out (-13) or cancelled job (-31).
class EParamReadStop : public EReadOutErr {
public:
  EParamReadStop(const QString &message, int code) : EReadOutErr(message), m_code(code) {}
  int code() const { return m_code; }

private:
  int m_code;
};

// The key records of parametric.wpp that apply to the device (pure scan; `skipped` gets a text per
// line that was left out: a command line with no R1/W1 order, a key line without its command line).
QList<TIniRecord> ScanParametric(const QStringList &lines, const TDeviceRecord &device, const QString &channel,
                                 const QString &agrName, QStringList *skipped = nullptr);
// The lines of ActualData.wpp that make one section, with their line numbers (from 1): the section
// line (beginning with "#") and its read commands ("R1 ...").
QList<QPair<int, QString>> SelectActualData(const QStringList &lines, const QString &deviceType,
                                            const QString &section);
// The command lines of the device data and actual counters the processing needs, read when the program folder
// has no ActualData.wpp.
const QStringList &DefaultActualData();

class TParametricArc {
public:
  // `signOnType`: the device type the IEC driver remembered at sign-on (may be null).
  TParametricArc(ReadoutContext &ctx, comm::TCommClass &cc, TRdtFile *rdt = nullptr, QString *signOnType = nullptr);
  TParametricArc(const TParametricArc &) = delete;
  TParametricArc &operator=(const TParametricArc &) = delete;

  QStringList slCommandLine;
  QList<TIniRecord> slKeySortingList;
  bool mbo_Break = false;
  qint32 min_State = 0;
  QString mst_ChannelEK290 = QStringLiteral("1");

  // Scans parametric.wpp of the program folder into slKeySortingList and takes a new AGR name.
  void СreatePametricArc();
  // Reads the list into the AGR parameter file (AGR mode) or the "[Device Param]" section (RDT mode).
  void ReadPametricArc();
  void ReadPametricArcTxt();
  // One section of ActualData.wpp (or of the lines of a command file) into the RDT file; true when the section
  // was written.
  bool СreateActualPametricSecArc(const QString &commandFile, const QString &section);
  bool СreateActualPametricSecArc(const QStringList &lines, const QString &section);

  QString ReadPametrValue(int &errorCode, const QString &command);
  QString ReadPametrValueTxt(int &errorCode, const QString &command);
  QString WritePametrValue(int &errorCode, const QString &command);
  void WriteIniParametric(const TIniRecord &record);

  QString ReadValue(const QString &address, TStripMode mode);
  QString ReadValueActPrm(const QString &address, TStripMode mode);
  QString WriteValue(const QString &address, const QString &value);

  // The AGR parameter file: written as ".~AGR", finished as ".AGR".
  const QString &AgrName() const { return m_agrName; }
  QString FinishAgr();

private:
  int receive(const QString &address, QString &answer);
  QString framed(const QString &answer) const;
  void startProgress();
  void progress(int n, int count);
  void writeIni();

  ReadoutContext &m_ctx;
  comm::TCommClass &m_cc;
  TRdtFile *m_rdt;
  QString *m_signOnType;
  bool m_preIdentified = false;
  QString m_agrName;
  std::shared_ptr<platform::ReadoutFileLock> m_agrLock;  // held while the parameter file is being written
  QList<QPair<QString, QList<QPair<QString, QString>>>> m_ini;  // AGR parameter file in memory
};

// Archive 16 (channel "1") or, for an EK290, archive 36 (channel "2"): the parameter archive in AGR
// mode. False when the user cancelled; errors pass on.
bool GetPametricArc(ReadoutContext &ctx, comm::TCommClass &cc, const QString &channel, QString *signOnType = nullptr);
// The same in RDT mode: the "[Device Param]" section, sealed (for an EK290, channel "1" waits for
// channel "2" unless another section comes first) and saved; sealed and saved also when it fails.
bool GetPametricArcTxt(ReadoutContext &ctx, comm::TCommClass &cc, TRdtFile &rdt, const QString &channel,
                       QString *signOnType = nullptr);
// "Device data" or "Actual counters" of ActualData.wpp: the section, its trailer and a save. False
// when the user cancelled.
bool GetPametricActSecArcTxt(ReadoutContext &ctx, comm::TCommClass &cc, TRdtFile &rdt, const QString &section,
                             QString *signOnType = nullptr);

}  // namespace quorvel::readout
