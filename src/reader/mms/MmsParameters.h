// Named parameters of a QSonic meter (indices 0-117) and of an FC1 flow computer (indices 3-26) read one by
// one over the association: the variable of each index, the value as the set grid shows it, the QSonic
// values kept for one QSONIC_PARAMEtric row and one QSONIC_PATHPARAM row per path, and the FC1 software
// records.
#pragma once

#include "reader/mms/MmsTransport.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::reader {

enum class MmsValueType { String, Unsigned, Float };

struct MmsVariable {
  QByteArray domain;
  QByteArray item;
  MmsValueType type = MmsValueType::Float;
};

// The variable of a QSonic index (0-117) or an FC1 index (3-26); none outside.
std::optional<MmsVariable> qsonicVariable(int index);
std::optional<MmsVariable> fc1Variable(int index);

// The device type an instrument-type text names: "QSonic" for "sonic", "FC1" for "fc1" (any case), each
// from the second character on; empty otherwise.
QString InstrumentTypeOf(const QString &text);

// The values of one path for a QSONIC_PATHPARAM row: valid samples, gain A, gain B, signal-to-noise A and
// B, diagnostic bits; CppL, VppL, transit times AB and BA and their standard deviations.
struct MmsPathValues {
  std::array<std::optional<qint64>, 6> whole;
  std::array<std::optional<double>, 6> real;
  bool read() const;
};

// FC1 software texts of one info block.
struct Fc1Software {
  QString SW_NAME, SW_VERSION, SW_ID;
};

class MmsParameterReader {
public:
  MmsParameterReader(MmsTransport &link, qint64 replyMs = 5000) : m_link(link), m_replyMs(replyMs) {}

  // Reads one QSonic variable; returns the grid text (empty when the device gave no value of its type).
  QString CreateCommandRead(int index);
  // Reads one FC1 variable; the software texts (3-11) give no grid text.
  QString CreateCommandReadFC1(int index);

  // QSONIC_PARAMEtric columns read since the last reset (a column missing from the map is NULL).
  const QVariantMap &record() const { return m_record; }
  const std::array<MmsPathValues, 8> &paths() const { return m_paths; }
  const Fc1Software &software() const { return m_software; }
  // Starts a fresh pass: no values kept.
  void reset();

  // The serial number and the device type of the last reads of index 0 and 2.
  QString serialNumber, instrumentType;

  std::function<void(const QString &)> log;
  // Stores a complete software block (index 5, 8 or 11); unset: nothing is stored.
  std::function<void(const Fc1Software &)> storeSoftware;

private:
  QByteArray exchange(const QByteArray &request);
  QString valueText(const QByteArray &reply, const MmsVariable &v, int index, std::optional<QVariant> &value);

  MmsTransport &m_link;
  qint64 m_replyMs;
  QVariantMap m_record;
  std::array<MmsPathValues, 8> m_paths;
  Fc1Software m_software;
};

// The list of a NaborParam.ini set (at most 118 entries) and of a database set: "Время считывания" and at
// most 117 entries; a name the database does not hold lists the parameters of group 0.
QStringList MmsSetOfSection(const QString &iniFile, const QString &section);
QStringList MmsSetOfVirtualArchive(common::FirebirdDatabase &db, const QString &name);

// One pass over a set: the grid row, one cell per list entry up to the first empty one (the read time for an
// entry without "(", else the value of the index between the parentheses). `progress` gets each position.
QStringList MMSReadSingleListPrm(MmsParameterReader &reader, const QStringList &list, bool fc1,
                                 const QDateTime &now, const std::function<void(int position, int maximum)> &progress);

// Inserts or updates the device's MMS_FC1_SOFTWARE_INFO row of the software name; nothing for a block with
// an empty text.
void StoreFc1Software(common::FirebirdDatabase &db, qint64 devNum, const Fc1Software &sw);

// One QSONIC_PARAMEtric row of a pass (NULL for what the pass did not read) and one QSONIC_PATHPARAM row for
// every path the pass read, in one transaction.
void StoreQSonicPass(common::FirebirdDatabase &db, qint64 devNum, const QString &devType, const QString &nameNabor,
                     const QDateTime &timeWrite, const QVariantMap &record,
                     const std::array<MmsPathValues, 8> &paths);

}  // namespace quorvel::reader
