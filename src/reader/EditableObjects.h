// The reader's editable objects: the object kinds, the kind table of the two editor frames (the device card
// and the connection-options editor), their default values, field sets and row sets, the choice of the next
// list's kind and the serial ports the editors offer.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

#include "platform/ComPorts.h"
#include "topology/DataMod.h"
#include "topology/EditDbObj.h"

namespace quorvel::reader {

struct ReaderState;

inline const QString TOT_UNDEFINED = QStringLiteral("Неопределен");
inline const QString TOT_DEVICE = QStringLiteral("Прибор");
inline const QString TOT_CONNECT_OPT = QStringLiteral("Опции Настройки");
inline const QString TOT_CONNECT_VIEW = QStringLiteral("Опции Просмотра");
inline const QString TOT_COMM_CHANNEL = QStringLiteral("Канал связи");
inline const QString TOT_MODEM = QStringLiteral("Модем");
inline const QString TOT_MODBUS = QStringLiteral("Модбас");
inline const QString TOT_MMS = QStringLiteral("ММС");
inline const QString TOT_DEVICE_GROUP = QStringLiteral("Группа приборов");
inline const QString TOT_GROUP_DEVICE = QStringLiteral("Прибор в группе");
inline const QString TOT_USER = QStringLiteral("Пользователь");

// The two frames that edit objects; their kind tables and row sets differ.
enum class TEditorFrame { DeviceCard, ConnectionOptions };

// The current device number as decimal text, whatever the kind.
QString EditableDbObject_EarlyCaption(const ReaderState &st, const QString &kind);

// Field sets of the kinds.
void Prepare_DEVICE_special_fields(topology::TEditableDatabaseObject &obj);
void Prepare_Lis200_special_fields(topology::TEditableDatabaseObject &obj, const ReaderState &st);
void Prepare_MODEM_special_fields(topology::TEditableDatabaseObject &obj);
void Prepare_GROUP_special_fields(topology::TEditableDatabaseObject &obj);
void Prepare_GROUP_DEVICE_special_fields(topology::TEditableDatabaseObject &obj);
void Prepare_USER_special_fields(topology::TEditableDatabaseObject &obj);

// A new object of the kind as the frame's kind table makes it: table, key, data set, defaults, field set;
// identities -1, not changed. `tipTable` becomes the frame's current kind (left as it is for kinds without
// a data set). Throws "aDBObjectType=TOT_UNDEFINED" and the engine's errors.
std::unique_ptr<topology::TEditableDatabaseObject> CreateEditableObject(TEditorFrame frame, const QString &kind,
                                                                        const ReaderState &st,
                                                                        topology::TDataMod &dm, QString &tipTable);

// The object name of the value list that shows the current kind; empty for kinds the frame does not show.
QString ValueListOfKind(TEditorFrame frame, const QString &tipTable);
// Display labels of the rows the frame shows for the kind (the modem of the connection editor: nullopt,
// every edited field).
std::optional<QStringList> RowLabelsOfKind(TEditorFrame frame, const QString &tipTable, const ReaderState &st);
// Display labels of the rows that get special cell properties (nullopt: every row).
std::optional<QStringList> SpecialRowLabelsOfKind(TEditorFrame frame, const QString &tipTable,
                                                  const ReaderState &st);
// The default of the edited field as row text: empty for Null; the device card trims it.
QString DefaultValueText(TEditorFrame frame, const QVariant &value);

// The kind of the next list of the device card (connection list, then customer list; the flags cycle) and
// of the connection editor (first unflagged list by its protocol word). No qualifying list leaves `kind`.
void DeviceCardObjectTypeTable(ReaderState &st, QString &kind);
void ConnectionOptionsObjectTypeTable(ReaderState &st, QString &kind);

// The usable serial ports (free, or held by another program) appended to `text` as "\"COMn\"," each.
void CreatePortSettings(QString &text, const platform::ComPortMap &overrides = {});

}  // namespace quorvel::reader
