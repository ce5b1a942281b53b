// The kinds of topology objects: their tables, memory tables and keys, the special cells of their editors and
// the values an editor starts with.
#pragma once

#include <QString>
#include <QVariant>

#include <memory>

#include "topology/EditDbObj.h"

namespace quorvel::topology {

class TDataMod;

inline const QString TOT_UNDEFINED = QStringLiteral("Неопределен");
inline const QString TOT_COMM_SERVER = QStringLiteral("Сервер связи");
inline const QString TOT_COMM_CHANNEL = QStringLiteral("Канал связи");
inline const QString TOT_MODEM = QStringLiteral("Модем");
inline const QString TOT_MOBILE_OPERATOR = QStringLiteral("Мобильный оператор");
inline const QString TOT_DEVICE = QStringLiteral("Прибор");
inline const QString TOT_DEVICE_MMS = QStringLiteral("Прибор MMS");
inline const QString TOT_DEVICE_GROUP = QStringLiteral("Группа приборов");
inline const QString TOT_GROUP_DEVICE = QStringLiteral("Прибор в группе");

// The pick dialogs behind the ellipsis cells, installed by the windows layer.
struct TTopologyPickDialogs {
  TEllipsisPickDialog ReadoutArchives;  // in: [type, list]; out: the list
  TEllipsisPickDialog DeviceFromXDevice;  // in: the MMS selector; out: [type, number, customer]
  static TTopologyPickDialogs &Instance();
};

// A device kind named by a type holding "FC" or "QS", or a kind holding "MMS".
bool IsMMSDevice(const QString &aKind, const QString &aName);
// A channel whose device text begins with "FC" or "QS" in any letter case.
bool IsMMSChannel(const QString &aDeviceText);

struct TKindTable {
  QString Table, Key;
  TMemTable *MemTable = nullptr;
};
// Table, key and memory table of a kind; MemTable is null for an unknown kind. Edit uses the kind's own table
// (mtDevicesMMS for MMS devices); creation uses mtDevices for both device kinds.
TKindTable KindTable(TDataMod &dm, const QString &aKind, bool aForCreation);

void Prepare_COMM_SERVER_special_fields(TEditableDatabaseObject &obj);
void Prepare_COMM_CHANNEL_special_fields(TEditableDatabaseObject &obj);
void Prepare_DEVICE_special_fields(TEditableDatabaseObject &obj);
void Prepare_MODEM_special_fields(TEditableDatabaseObject &obj);
void Prepare_GROUP_special_fields(TEditableDatabaseObject &obj);
void Prepare_GROUP_DEVICE_special_fields(TEditableDatabaseObject &obj);
// The kind's routine; nothing for the mobile operator and unknown kinds.
void PrepareSpecialFields(TEditableDatabaseObject &obj);

// Start values of a stored object's editor from the kind's current row or its table; fills the object's
// polling attributes. Throws on a flag that is none of Y, N and "{".
QVariantList StoredObjectDefaults(TDataMod &dm, TEditableDatabaseObject &obj, const QString &aObjName,
                                  qint64 aObjID);
// Start values of a new object (the device's access code from the access-code setting); a channel's server
// name is given by the caller.
QVariantList NewObjectDefaults(const QString &aKind, const QString &aServerName, const QString &aGroupName,
                               bool aMMSChannel);

}  // namespace quorvel::topology
