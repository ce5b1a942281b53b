// Saving the object of a property editor: checks by kind, the INSERT or UPDATE, the refreshed list and the
// scheduler's wake-up.
#include <QPushButton>

#include "common/Conversions.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/Secrets.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ValueListEditor.h"
#include "platform/AppFolder.h"
#include "topology/DataMod.h"
#include "topology/TopologyObjects.h"
#include "topology/gui/ObjectPropsEditor.h"

namespace quorvel::topology {

namespace {

// The constant false lets a failed check show its message and leave the save in one return
// statement.
bool info(const QString &text, const QString &caption, common::MsgDlgType type = common::MsgDlgType::Information)
{
  common::MessageDlgCenter(text, type, QMessageBox::Ok, caption);
  return false;
}

bool askYes(const QString &text, const QString &caption)
{
  // Any answer other than Yes counts as a refusal.
  return common::MessageDlgCenter(text, common::MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No,
                                  caption) == QMessageBox::Yes;
}

// A refused row of the database; its text decides the message.
struct SaveFailure {
  // Stays empty where no database text applies; an empty text cannot match the unique-key test, so
  // the general message is chosen.
  QString text;
};

// Turns a database error into SaveFailure, which lets the handler at the end of the save tell a
// duplicate key from other errors.
void exec(common::FirebirdDatabase &db, const QString &sql, const QVariant &params)
{
  try {
    common::ExecIBQueryInTransaction(db, sql, params);
  } catch (const std::exception &e) {
    throw SaveFailure{QString::fromUtf8(e.what())};
  }
}

// The new row's ID from the INSERT itself.
qint64 insertReturningId(common::FirebirdDatabase &db, const QString &insert, const QVariant &params)
{
  try {
    // The returning clause makes the INSERT a query with one result row, so no second statement
    // has to look for the new ID.
    auto q = common::OpenIBQuery(&db, insert + QStringLiteral(" returning ID"), params);
    const qint64 id = q->eof() ? -1 : q->value(0).toLongLong();
    // The query is released before the commit that ends its transaction.
    q.reset();
    common::Commit_Transaction(db);
    return id;
  } catch (const std::exception &e) {
    // A failure may come with no transaction open, and then there is nothing to roll back.
    if (db.transactionActive())
      db.rollback();
    throw SaveFailure{QString::fromUtf8(e.what())};
  }
}

QVariant idByName(common::FirebirdDatabase &db, const char *table, const QString &name)
{
  // A table name cannot be bound as a parameter, so it is put into the text and must be a constant
  // of the code; the name typed by the user is bound. A null value is passed as the default for a
  // name that is not found.
  return common::GetQueryAloneFieldValue(db, QStringLiteral("select id from %1 where name = :p1").arg(QLatin1String(table)),
                                         name, QVariant());
}

}  // namespace

// Works in three stages. The checks return before anything is written, the storing stage turns
// errors into a message, and the closing steps run after either outcome of storing. An ID of -1
// marks an unsaved object and selects the INSERT; once the ID is set, the next save is an UPDATE.
bool TObjectPropsEditorForm::_SaveChangedDBObject()
{
  TEditableDatabaseObject &obj = *m_object;
  const QString &kind = obj.DBObjectType;
  common::TValueListEditor *vle = vleObject;
  common::FirebirdDatabase &db = *m_dm.IBDatabase1;
  const bool device = kind.compare(TOT_DEVICE, Qt::CaseInsensitive) == 0 ||
                      kind.compare(TOT_DEVICE_MMS, Qt::CaseInsensitive) == 0;
  // Reads the text in the list at the moment of the call, so it sees values rewritten earlier in
  // the save. The captions are the lookup keys and must match those of the rows.
  const auto row = [&](const char *caption) { return vle->Values(QString::fromUtf8(caption)); };
  int r = 0;

  // Checks.
  if (device) {
    const QString title = QStringLiteral("Редактирование прибора");
    if (row("Серийный №").isEmpty())
      return info(QStringLiteral("Введите серийный № прибора."), title);
    if (row("Периодичность опроса, [ч]").trimmed().isEmpty())
      return info(QStringLiteral("Введите периодичность опроса, [ч]."), title);
    // Only a device of kind TOT_DEVICE is held to this: a phone number requires both a modem and
    // an operator, while without a phone both may stay empty.
    if (kind == TOT_DEVICE && !row("Телефон модема у прибора").isEmpty() &&
        (row("Модем").isEmpty() || row("Мобильный оператор").isEmpty()))
      return info(QStringLiteral("Выберите модем и мобильного оператора."), title);
    // Rewrites the rows in place, so CollectValues picks up the tidy form. A text that is no time
    // raises here, ahead of the try block and before anything is stored.
    ShowTimeSlotInGoodFormat(vle);
  } else if (kind == TOT_MODEM) {
    if (row("Название").isEmpty() &&
        !askYes(QStringLiteral("Введено пустое название модема. Продолжить сохранение модема?"),
                QStringLiteral("Редактирование модема")))
      return false;
  } else if (kind == TOT_COMM_CHANNEL) {
    const QString title = QStringLiteral("Редактирование канала связи");
    const bool modemChannel = row("Тип канала") == QStringLiteral("модемный");
    // The bare text "Модем" counts as no modem chosen, just like an empty value.
    const bool modem = !row("Модем").isEmpty() && row("Модем") != QStringLiteral("Модем");
    const bool hasDevice = !row("Прибор").isEmpty();
    // The test applies only where the row exists, so a layout with a port number instead of a COM
    // port is judged by the next check.
    if (vle->FindRow(QStringLiteral("COM-порт"), r) && vle->ValueOfRow(r).trimmed().isEmpty())
      return info(QStringLiteral("Для канала связи необходимо указать COM-порт."), title, common::MsgDlgType::Warning);
    if (vle->FindRow(QStringLiteral("Порт"), r) && vle->ValueOfRow(r).trimmed().isEmpty())
      return info(QStringLiteral("Для канала связи необходимо указать номер порта."), title, common::MsgDlgType::Warning);
    // A channel of another type is refused without a device, whereas a modem channel without a
    // modem may still be saved if the user agrees.
    if (!modemChannel && !hasDevice)
      return info(QStringLiteral("Для нормальной работы канала связи необходимо указать прибор."), title,
                  common::MsgDlgType::Warning);
    if (modemChannel && !modem &&
        !askYes(QStringLiteral("Для нормальной работы модемного канала связи необходимо указать модем. Продолжить "
                               "сохранение канала?"),
                title))
      return false;
    // A device may belong to one channel only. The channel's own ID is excluded, so saving a
    // stored channel again does not collide with itself; a new channel passes -1 there.
    if (hasDevice) {
      const QString devnum = GetShortDevnum(row("Прибор")).toString();
      auto q = common::OpenIBQuery(&db,
                                   QStringLiteral("select first 1 xs.Name as ServName, xc.Name as ChanName from x_channel "
                                                  "as xc, x_commserver as xs where (xc.devnum = :pdn) and (xc.commserverid "
                                                  "= xs.id) and (xc.id <> :pcid) "),
                                   QVariantList{devnum.toLongLong(), obj.DBObjectID});
      // The query returns the server first and the channel second, while the message names the
      // channel before the server, hence the swapped arguments.
      if (!q->eof())
        return info(QStringLiteral("Прибор №%1 уже указан в канале \"%2\" сервера \"%3\"")
                        .arg(devnum, q->value(1).toString(), q->value(0).toString()),
                    title);
    }
  } else if (kind == TOT_DEVICE_GROUP) {
    if (row("Название").isEmpty()) {
      common::MessageDlgCenter(QStringLiteral("Создание группы с пустым именем недопустимо!"), common::MsgDlgType::Warning,
                               QMessageBox::Yes | QMessageBox::No, QStringLiteral("Редактирование группы"));
      return false;
    }
  }

  // Storing.
  bool stored = false;
  // Noted before the INSERT overwrites the ID, because the failure message further down still
  // depends on it.
  const bool inserting = obj.DBObjectID == -1;
  try {
    // Must come before the corrections below, which change FValues and would otherwise be
    // overwritten by the rows.
    CollectValues();
    for (int i = 0; i < obj.EditedFieldCount(); ++i) {
      // m_objectRows leads from row to field, so the search goes backwards, and 1 is added because
      // rows count from 1: field 4 found at index 2 is row 3.
      const auto it = std::find(m_objectRows.begin(), m_objectRows.end(), i);
      if (it != m_objectRows.end() &&
          vle->Keys(int(it - m_objectRows.begin()) + 1).compare(QStringLiteral("IP-адрес"), Qt::CaseInsensitive) == 0)
        obj.FValues[i] = NormalizeIPAddress(obj.FValues[i].toString());
    }
    const auto setField = [&](const char *field, const QVariant &v) {
      // A field the object does not have gives a negative index and is skipped, so one list of
      // names can serve different kinds.
      const int i = obj.EditedFieldAbsoluteIndex(QLatin1String(field));
      if (i >= 0)
        obj.FValues[i] = v;
    };
    if (m_mmsDeviceLayout) {  // an MMS device stores no phone, modem or operator and the fixed read-out values
      for (const char *f : {"PHONENUMBER", "MOBILEOPERATORNAME", "MODEMNAME"})
        setField(f, QString());
      setField("ACCESSLEVEL", QStringLiteral("поставщик"));
      setField("ACCESSCODE", common::DeviceAccessCodeSetting(platform::appFolder() + QStringLiteral("QuorvelRDS.ini")));
      setField("READOUTBLOCKSIZE", QStringLiteral("10"));
      setField("USERNAME", QStringLiteral("user"));
      setField("USERMARK", QStringLiteral("12"));
      setField("ADDRESS485", QStringLiteral("0"));
    }
    if (m_mmsChannelLayout) {
      setField("MODEMNAME", QString());
      setField("MOBILEOPERATORNAME", QString());
    }
    TMemTable &devices = kind == TOT_DEVICE_MMS ? m_dm.mtDevicesMMS : m_dm.mtDevices;
    const auto reloadOn = [&](TMemTable &t, const char *key, const QVariant &value) {
      // The object is already in the database at this point, so an error while reopening the list
      // is swallowed and not reported as a failed save.
      try {
        m_dm.Reopen(t);
      } catch (const std::exception &) {
      }
      TDataMod::Locate(t, QLatin1String(key), value);
    };
    const auto showId = [&](qint64 id) {
      // A layout without an ID row is left as it is.
      if (vle->FindRow(QStringLiteral("ID"), r))
        vle->SetValueOfRow(r, QString::number(id));
    };
    if (inserting) {
      if (device) {
        bool ok = false;
        // A device's key is the serial number typed by the user, not one given by the database.
        // "123" becomes ID 123; "12a" does not convert, so the ID returns to -1 and the save fails
        // with the general message.
        obj.DBObjectID = row("Серийный №").trimmed().toLongLong(&ok);
        if (!ok) {
          obj.DBObjectID = -1;
          throw SaveFailure{};
        }
        try {
          exec(db, obj.InsertSQL(), obj.ActualParameterList(false));
        } catch (...) {
          // Back to -1, so that the next attempt is again an INSERT; the rethrow leaves the choice
          // of message to the outer handler.
          obj.DBObjectID = -1;
          throw;
        }
        reloadOn(devices, "DEVNUM", obj.DBObjectID);
      } else if (kind == TOT_MOBILE_OPERATOR || kind == TOT_MODEM || kind == TOT_DEVICE_GROUP) {
        obj.DBObjectID = insertReturningId(db, obj.InsertSQL(), obj.ActualParameterList(false));
        TMemTable &t = kind == TOT_MODEM ? m_dm.mtModems
                       : kind == TOT_DEVICE_GROUP ? m_dm.mtDeviceGroup
                                                   : m_dm.mtMobileOperators;
        reloadOn(t, "ID", obj.DBObjectID);
        showId(obj.DBObjectID);
      } else if (kind == TOT_GROUP_DEVICE) {
        // The group is the current row of the group list; with no current row a null group ID is
        // passed.
        const QVariant group = m_dm.mtDeviceGroup.RecNo() < 0
                                   ? QVariant()
                                   : m_dm.mtDeviceGroup.Value(m_dm.mtDeviceGroup.RecNo(), QStringLiteral("ID"));
        try {
          common::ExecIBQueryInTransaction(db, QStringLiteral("insert into X_GROUPDEVICE (GROUPID, DEVNUM) values (:p1, :p2)"),
                                           QVariantList{group, GetShortDevnum(row("Серийный №"))});
        } catch (const std::exception &e) {
          // This constraint text is taken to mean that the device already sits in a group, so that
          // group's name is looked up for the message, with a fixed text when none is found.
          if (QString::fromUtf8(e.what()).contains(QLatin1String("UNIQUE KEY constraint"), Qt::CaseInsensitive)) {
            const QString name = common::GetQueryAloneFieldValue(
                                     db,
                                     QStringLiteral("select distinct g.name from X_GROUPDEVICE as gd LEFT JOIN X_GROUP as "
                                                    "g ON (gd.GROUPID = g.ID) WHERE gd.DEVNUM = :pdn"),
                                     GetShortDevnum(row("Серийный №")), QStringLiteral("[Неопределенная]"))
                                     .toString();
            info(QStringLiteral("Прибор может участвовать только в одной группе. Данный прибор уже включён в группу \"") +
                     name + QLatin1Char('"'),
                 QStringLiteral("Добавление прибора в группу"), common::MsgDlgType::Warning);
          }
          // Leaves the storing stage, so the object is not marked as saved.
          throw SaveFailure{};
        }
        m_dm.Reopen(m_dm.mtGroupDevices);
      } else if (kind == TOT_COMM_CHANNEL) {
        // The current server row is noted before the INSERT and set again after it, before the new
        // channel is looked up in the channel list.
        const int serverRow = m_dm.mtCommServers.RecNo();
        const bool mms = m_mmsChannelLayout;
        const QString name = obj.GetObjectName();
        // The order has to match p1 to p8. Names from the rows become IDs here. The last two
        // columns serve both layouts: an MMS channel stores its port and IP address there, another
        // channel its COM port and port settings.
        const QVariantList values{idByName(db, "x_CommServer", row("Сервер связи")),
                                  name,
                                  row("Тип канала"),
                                  GetShortDevnum(row("Прибор")),
                                  idByName(db, "x_Modem", row("Модем")),
                                  idByName(db, "x_MobileOperator", row("Мобильный оператор")),
                                  mms ? row("Порт") : row("COM-порт"),
                                  mms ? NormalizeIPAddress(row("IP-адрес")) : row("Настройки порта")};
        obj.DBObjectID = insertReturningId(
            db,
            QStringLiteral("insert into X_Channel (CommServerID, NAME,CHANTYPE,DEVNUM,ModemID,MobileOperatorID,COMPORT,"
                           "INITPARAMS) values (:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8)"),
            values);
        showId(obj.DBObjectID);
        // A channel still bearing the default caption gets a name built from its ID. The ID exists
        // only after the INSERT, hence a second statement and the update of the name row.
        if (name == NewTopologyObjectCaption(TOT_COMM_CHANNEL)) {
          const QString own = ChannelNameByID(obj.DBObjectID);
          exec(db, QStringLiteral("update x_channel set name = :p1 where ID=:p2"), QVariantList{own, obj.DBObjectID});
          if (vle->FindRow(QStringLiteral("Название"), r))
            vle->SetValueOfRow(r, own);
        }
        m_dm.ScrollMaster(m_dm.mtCommServers, serverRow);
        TDataMod::Locate(m_dm.mtServerChannels, QStringLiteral("ID"), obj.DBObjectID);
      } else if (kind == TOT_COMM_SERVER) {
        obj.DBObjectID = insertReturningId(db, obj.InsertSQL(), obj.ActualParameterList(false));
        reloadOn(m_dm.mtCommServers, "ID", obj.DBObjectID);
        // Scrolls to the row just located, so that the master position belongs to the new server.
        m_dm.ScrollMaster(m_dm.mtCommServers, m_dm.mtCommServers.RecNo());
        showId(obj.DBObjectID);
      }
    } else {
      // Device tables are keyed by DEVNUM, the others by id, and the text of the kind decides. The
      // condition follows the set list, so pID is the statement's last parameter.
      const QString where = kind.contains(QStringLiteral("Прибор")) ? QStringLiteral(" where DEVNUM = :pID ")
                                                                    : QStringLiteral(" where id = :pID ");
      exec(db, QStringLiteral("update ") + obj.TableName() + QStringLiteral(" set ") + obj.SqlUpdateSetParamsList() + where,
           obj.ActualParameterList(true));
      if (device) {
        // The serial number is the key and may have been edited, so the ID follows it once the
        // UPDATE has passed: 100 retyped as 200 gives ID 200 for the reload and later saves.
        obj.DBObjectID = row("Серийный №").trimmed().toLongLong();
        reloadOn(devices, "DEVNUM", obj.DBObjectID);
      } else if (kind == TOT_MODEM) {
        reloadOn(m_dm.mtModems, "ID", obj.DBObjectID);
      } else if (kind == TOT_MOBILE_OPERATOR) {
        reloadOn(m_dm.mtMobileOperators, "ID", obj.DBObjectID);
      } else if (kind == TOT_DEVICE_GROUP) {
        reloadOn(m_dm.mtDeviceGroup, "ID", obj.DBObjectID);
      }
    }
    // Reached only when nothing above threw; after a failure the change flag and both buttons keep
    // their state, so the user can correct the values and save again.
    obj.IsObjectChanged = false;
    btnApply->setEnabled(false);
    btnSaveAndClose->setEnabled(false);
    stored = true;
  } catch (const SaveFailure &failure) {
    // Recognized by the wording of the database error. A duplicate asks for a unique value, worded
    // for a new or an existing object; everything else gets the general message.
    const bool unique = failure.text.contains(QLatin1String("violation of PRIMARY or UNIQUE KEY constraint"),
                                              Qt::CaseInsensitive);
    const QString text = !unique ? QStringLiteral("Объект не сохранен в БД. Проверьте вводимые значения параметров.")
                         : inserting ? QStringLiteral("Объект не создан: введите уникальное значение.")
                                     : QStringLiteral("Объект не сохранен, введите уникальное значение.");
    info(text, QString(), common::MsgDlgType::Warning);
  } catch (const std::exception &) {
    // Takes errors raised outside the helpers that throw SaveFailure, for instance by a lookup in
    // idByName.
    info(QStringLiteral("Объект не сохранен в БД. Проверьте вводимые значения параметров."), QString(),
         common::MsgDlgType::Warning);
  }

  // Closing steps.
  if (stored && windowTitle().contains(QStringLiteral("{КЛОН ОБЪЕКТА}"), Qt::CaseInsensitive))
    setWindowTitle(TopologyObjectCaption(kind, device ? row("Тип") : row("Название"), obj.DBObjectID));
  // Depends on a grid form and the hook, not on the outcome of storing; a refused check has
  // returned long before.
  if (obj.GridForm && CheckMasterGridState)
    CheckMasterGridState(obj.GridForm);
  if (device) {
    const QString live = row("Сбор данных включён"), frequency = row("Периодичность опроса, [ч]"),
                  start = row("Начало временного окна"), stop = row("Конец временного окна");
    // The flag is read and cleared together, so one object counts as newly created for a single
    // save.
    const bool created = ObjectIsBeingCreated;
    ObjectIsBeingCreated = false;
    // Only creation or a change of these four polling settings wakes the scheduler: a frequency
    // changed from 1 to 2 does, a new phone number alone does not. The values are then remembered
    // for the next comparison.
    if (created || live != obj.Live || frequency != obj.Frequency || start != obj.TimeSlotStart ||
        stop != obj.TimeSlotStop) {
      PostMessageWakeUpScheduler();
      obj.Live = live;
      obj.Frequency = frequency;
      obj.TimeSlotStart = start;
      obj.TimeSlotStop = stop;
    }
    // Comes last, so the hook gets a window whose object already has its final ID and a cleared
    // change flag.
    if (stored && CheckCorrectorTypeAgainstDevices)
      CheckCorrectorTypeAgainstDevices(*this);
  }
  return stored;
}

}  // namespace quorvel::topology
