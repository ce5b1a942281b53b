#pragma once

// A two-column list of named values: the keys on the left (fixed), the values on the right (editable).

#include <QHash>
#include <QStringList>
#include <QTableWidget>

namespace quorvel::common::gui {

class TValueListEditor : public QTableWidget {
  Q_OBJECT
public:
  explicit TValueListEditor(QWidget *parent = nullptr);

  // Replaces the rows by the keys, with empty values.
  void setKeys(const QStringList &keys);
  QStringList keys() const;
  // The row of the key, -1 when there is none.
  int findRow(const QString &key) const;
  // The value of the key; empty for a key that is not there.
  QString value(const QString &key) const;
  // Sets the value of the key; a key that is not there is appended.
  void setValue(const QString &key, const QString &value);
  // Inserts a row before `row` (appended when row is out of range).
  void insertRow(int row, const QString &key, const QString &value = {});
  // Longest value the user may type for the key (0: no limit).
  void setMaxLength(const QString &key, int length);
  // Empties every value.
  void clearValues();

private:
  QHash<QString, int> m_maxLength;
};

}  // namespace quorvel::common::gui
