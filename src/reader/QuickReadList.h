// The quick-read list of the reader: one panel per device with a caption of fixed-width columns
// (customer, address, type, "№ " + number, protocol), which panels a build makes, the panel a double
// click adds, and the devices the user opened kept in QuorvelRDS.ini [DEVICE].
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::reader {

struct ReaderState;

// Width of a text in pixels in the panel font.
using TextWidth = std::function<int(const QString &)>;

// Column widths in pixels (customer, address, type, number, protocol) of a build and of a double click.
struct CaptionWidths {
  int customer, address, type, number, protocol;
};
inline constexpr CaptionWidths kBuildWidths{328, 236, 124, 115, 60};
inline constexpr CaptionWidths kDoubleClickWidths{328, 240, 120, 115, 60};

// Blanks appended up to `ColumnLength` characters; a longer text unchanged.
QString SelLengthCaption(const QString &ColumnString, int ColumnLength);
// The text fitted to the width: blanks appended while narrower, last characters removed while wider;
// followed by three blanks.
QString GetColumnOnDevPanelName(const QString &PartOfName, int ColumnWidthInPixels, const TextWidth &width);
// Runs of blanks inside a text reduced to one (leading and trailing blanks kept as they are), so that
// no column holds the three blanks that separate columns.
QString SingleInnerBlanks(const QString &text);

// The columns of a caption: NodeNumber the customer name, AdressNumber the address, TypeNumber the type,
// DeviceNumber "№ " + number.
void GetDevParamFromPanelCaption(const QString &LPanelQSCaption, QString &DeviceNumber, QString &TypeNumber,
                                 QString &AdressNumber, QString &NodeNumber);
// The device number of a caption (DeviceNumber without "№ "); 0 when it is no number.
qint64 DeviceNumberOfCaption(const QString &caption);

// Whether the text contains any of the words (UTF-8).
bool ContainsAnyOf(const QString &text, std::initializer_list<const char *> words);

// The service folder names whose devices keep all eight leading blanks of their type column.
bool IsServiceFolderText(const QString &text);
// "EK280R" shown as "EK280" (any case).
QString ShownDeviceType(const QString &type);

// The caption of a panel from its columns (customer and address texts with their labels).
QString JoinPanelCaption(const QString &customer, const QString &address, const QString &typeColumn,
                         const QString &number, const QString &protocol, const CaptionWidths &widths,
                         const TextWidth &width);

// Picture index of ImageListDevType for a caption; -1 when no type matches.
int DevicePictureIndex(const QString &caption, bool doubleClick);

// One panel to create.
struct QuickReadPanel {
  QString name;     // "Qsonic" + k
  QString caption;
  qint64 number = 0;
  QString type;     // as stored
  QString protocol; // Connectopt.PROTOCOL, trimmed
  int picture = -1;
};

// The build of the panels over the database (customers and devices in row order). Fills the reader's
// counters (kEK, kQS, nQS, StartProgram, bAddProtokolIfNot, NumberDevice) as the build goes.
class TQuickReadBuild {
public:
  TQuickReadBuild(common::FirebirdDatabase &db, ReaderState &state, TextWidth width);

  // Panels of a full build over the database's own rows. `rdsIni` is QuorvelRDS.ini (its [DEVICE] list
  // limits long device lists).
  std::vector<QuickReadPanel> Build(const QString &rdsIni);

  // The same row by row, as a tree fill reads them: Begin, every customer row, the device row count in
  // the state's nQS, then every accepted device row (a panel when it gets one).
  void Begin(const QString &rdsIni);
  void CustomerRow(qint64 custNum, const QString &name, const QString &address);
  std::optional<QuickReadPanel> DeviceRow(qint64 number, const QString &type, int flow, qint64 custNum);

  // Customer text of a Cust row: CustNum + "&Потребитель: " + name + "&Адрес: " + address.
  static QString CustomerText(qint64 custNum, const QString &name, const QString &address);
  // Device text: 8 blanks, the type padded to 12, "&", the number padded to 20.
  static QString DeviceText(const QString &type, qint64 number);

  // The customer texts of the build (one per Cust row, however many).
  const std::vector<QString> &stEK() const { return m_stEK; }

private:
  QString protocolOf(qint64 number);

  common::FirebirdDatabase &m_db;
  ReaderState &st;
  TextWidth m_width;
  std::vector<QString> m_stEK;
  std::vector<QString> m_stQS;
  bool m_storedList = false;
  QStringList m_stored;
};

// The panel a double click on a device node adds ("EK290 № 123456.2": type before " №", number after
// "№ " up to the first "."). Nothing when a panel caption already holds the number. Adds the device's
// default LIS-200 options row when a TC or TK device has none, and records the number in `rdsIni`.
std::optional<QuickReadPanel> PanelForDeviceNode(common::FirebirdDatabase &db, ReaderState &state,
                                                 const QString &nodeText, const QStringList &captions,
                                                 const QString &rdsIni, const TextWidth &width);

// QuorvelRDS.ini [DEVICE]: the number written as the next "INDEXDEV" entry (0 after 25), NUMINDEXDEV moved.
void RecordQuickReadDevice(const QString &rdsIni, qint64 number);
// Entries 0..9 of the stored list ("0" when missing).
QStringList StoredQuickReadDevices(const QString &rdsIni);
// Removes the number from entries 0..9, erases the section and writes the rest again from 0 with
// NUMINDEXDEV their count.
void RemoveQuickReadDevice(const QString &rdsIni, const QString &number);
// The device number of a device node text for the removal: after "№" and one more character, up to
// the first ".".
QString NodeDeviceNumber(const QString &nodeText);

}  // namespace quorvel::reader
