// What the read-out asks of the reader's windows, as interfaces the frames implement.
// Unattended programs and tests implement them headless.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::readout {

// A log list shown newest at the top.
class LogList {
public:
  virtual ~LogList() = default;
  // Inserts a message at the top and selects it.
  virtual void insertTop(const QString &message) = 0;
};

// A progress bar.
class ProgressView {
public:
  virtual ~ProgressView() = default;
  virtual void setMaximum(int max) = 0;
  virtual int maximum() const = 0;
  virtual void setPosition(int pos) = 0;
  virtual int position() const = 0;
  void step(int by = 1) { setPosition(position() + by); }
  void toMaximum() { setPosition(maximum()); }
};

// A text grid (the Modbus frame's online grids).
class GridView {
public:
  virtual ~GridView() = default;
  virtual int rowCount() const = 0;
  virtual void setRowCount(int rows) = 0;
  virtual void setCell(int row, int col, const QString &text) = 0;
  virtual QString cell(int row, int col) const = 0;
  virtual void setTopRow(int row) = 0;
};

// Headless views: a log list, a progress bar and a grid kept in memory (unattended programs and tests).
class HeadlessLogList : public LogList {
public:
  void insertTop(const QString &message) override { entries.prepend(message); }
  QStringList entries;  // newest first
};

class HeadlessProgress : public ProgressView {
public:
  void setMaximum(int max) override { m_max = max; }
  int maximum() const override { return m_max; }
  void setPosition(int pos) override { m_pos = qBound(0, pos, m_max); }
  int position() const override { return m_pos; }

private:
  int m_max = 100;
  int m_pos = 0;
};

class HeadlessGrid : public GridView {
public:
  int rowCount() const override { return m_rows; }
  void setRowCount(int rows) override { m_rows = rows; }
  void setCell(int row, int col, const QString &text) override
  {
    if (row >= m_rows)
      m_rows = row + 1;
    if (text.isEmpty())
      cells.remove(key(row, col));
    else
      cells.insert(key(row, col), text);
  }
  QString cell(int row, int col) const override { return cells.value(key(row, col)); }
  void setTopRow(int row) override { topRow = row; }
  // The texts of a row's first `count` columns.
  QStringList row(int r, int count) const
  {
    QStringList out;
    for (int c = 0; c < count; ++c)
      out << cell(r, c);
    return out;
  }
  QMap<QString, QString> cells;
  int topRow = 0;

private:
  static QString key(int row, int col) { return QString::number(row) + u',' + QString::number(col); }
  int m_rows = 0;
};

// Plain state of named controls of a frame (enabled, checked, caption, text, item index, colour...).
// Frames are named as the reader names them ("FormReadOut", "Lis200Readout", "ModbusReadout",
// "MMSReadout", "FormConnectWithDevice", "EditingDevices", "FrameEditingDevicesOptionsLis200",
// "Lis200ViewDeviceDetails"); controls by their component names; properties by Qt property names
// ("enabled", "checked", "text", "currentIndex", ...).
class FrameControls {
public:
  virtual ~FrameControls() = default;
  virtual bool hasFrame(const QString &frame) const = 0;
  virtual QVariant value(const QString &frame, const QString &control, const QString &property) const = 0;
  virtual void setValue(const QString &frame, const QString &control, const QString &property,
                        const QVariant &value) = 0;
  void setEnabled(const QString &frame, const QString &control, bool on)
  {
    setValue(frame, control, QStringLiteral("enabled"), on);
  }
};

// Control state kept in a table: unattended programs and tests.
class HeadlessControls : public FrameControls {
public:
  bool hasFrame(const QString &frame) const override { return frames.contains(frame); }
  QVariant value(const QString &frame, const QString &control, const QString &property) const override
  {
    return values.value(key(frame, control, property));
  }
  void setValue(const QString &frame, const QString &control, const QString &property, const QVariant &v) override
  {
    values.insert(key(frame, control, property), v);
  }
  QStringList frames;
  QMap<QString, QVariant> values;

private:
  static QString key(const QString &f, const QString &c, const QString &p) { return f + u'.' + c + u'.' + p; }
};

// Button handlers of the reader's windows that the read-out, the communication class and the decoders
// press. Every handler does nothing by default.
class ReaderActions {
public:
  virtual ~ReaderActions() = default;
  virtual void btnDisconnectClick() {}                                // main window "Отключить"
  virtual void btnReadoutArcClick() {}                                // LIS-200 page "Считать архивы"
  virtual void btn1Click() {}                                         // LIS-200 page "Архивы    >>"
  virtual void btnLis200DeActivateSelectedVirtArchiveClick() {}       // "Деактивировать"
  virtual void btnLis200ReadSingleListPrmClick() {}                   // "Стоп"
  virtual void btnConnectModbusClick() {}                             // Modbus page connect/disconnect
  virtual void closeConnectWithDevice() {}                            // ends an identification job
  virtual void setStatusText(const QString &) {}                      // first panel of sbMain
  virtual void repaintProgressPanels() {}                             // MyProgressBar* panels
  // The mode dialog after connecting (classic build): RM_Archive, RM_Data (single values), RM_Exit, or
  // RM_ReadDevice with the chosen address in the settings' mst_DevAddr.
  virtual int SelectReadMode() { return 1; }
  // The single-value dialog over the open link (classic build, after the mode dialog's choice).
  virtual void ShowSingleValues(comm::TCommClass &) {}
};

}  // namespace quorvel::readout
