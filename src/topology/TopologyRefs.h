// What the configurator's windows share: editor captions, the value helpers, the group member list, the
// scheduler's wake-up and the registry of open editor windows.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::topology {

// Posted to the scheduler's window after topology changes; it leaves its idle wait.
constexpr int WM_WAKEUP_SCHEDULER = 1225;
inline const QString kSchedulerWindowClass = QStringLiteral("TQuorvelSchedulerMainForm");
// A group attribute in which the members differ.
inline const QString kMixedValue = QStringLiteral("{\u00B7\u00B7}");

// kind + ": " + name, for devices and group members with an ID of at least 1 followed by " № " + ID.
QString TopologyObjectCaption(const QString &aObjType, const QString &aObjName, qint64 aObjID);
// "НОВАЯ"/"НОВЫЙ" and the kind in capitals.
QString NewTopologyObjectCaption(const QString &aObjType);
// Four dot-separated numbers limited to 0..255; any other number of pieces gives "127.0.0.1".
QString NormalizeIPAddress(const QString &aText);
// The device number out of a display text ("EK270 №123" gives "123"); Null for Null and blank texts.
QVariant GetShortDevnum(const QVariant &aLongDevnum);
QString ChannelNameByID(qint64 aID);
// The device numbers of a group's members; nullopt when the query fails.
std::optional<QStringList> CreateGroupDeviceList(common::FirebirdDatabase &db, qint64 aGroupID);
// Wakes the scheduler when it runs; returns whether a window was reached.
bool PostMessageWakeUpScheduler();

// A window of the configurator that the session knows by its caption.
class TSessionWindow {
public:
  virtual ~TSessionWindow() = default;
  virtual QString WindowCaption() const = 0;
  virtual bool IsPropsEditor() const { return false; }
};

// The program-wide state of the configurator: its open windows (registered by the windows themselves),
// the editor modes set by the list windows and the current object name of the opening in progress.
class TTopologySession {
public:
  static TTopologySession &Instance();

  void Register(TSessionWindow *w);
  void Unregister(TSessionWindow *w);
  const std::vector<TSessionWindow *> &Windows() const { return m_windows; }
  // The first window whose caption equals the text exactly; null when none.
  TSessionWindow *FindMDIChildByCaption(const QString &aCaption) const;

  bool CreatingMasterObject = false;
  bool CreatingDetailObject = false;
  bool CreatingMMSDetail = false;
  bool CreatingPlainDetail = false;
  QString CurrentObjectName;

private:
  std::vector<TSessionWindow *> m_windows;
};

}  // namespace quorvel::topology
