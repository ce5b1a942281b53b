/*
 * Builds and parses the texts shared by the configurator's windows, reads group members, wakes the
 * scheduler and keeps the list of open windows. Windows are found by their exact caption, so a
 * change to a caption's format also changes what a search must ask for.
 */
#include "topology/TopologyRefs.h"

#include <algorithm>

#include "common/FirebirdUtils.h"
#include "platform/MessageBus.h"

namespace quorvel::topology {

QString TopologyObjectCaption(const QString &aObjType, const QString &aObjName, qint64 aObjID)
{
  QString caption = aObjType + QStringLiteral(": ") + aObjName;
  if (aObjID >= 1 && (aObjType == QStringLiteral("Прибор") || aObjType == QStringLiteral("Прибор MMS") ||
                      aObjType == QStringLiteral("Прибор в группе")))
    caption += QStringLiteral(" № ") + QString::number(aObjID);
  return caption;
}

QString NewTopologyObjectCaption(const QString &aObjType)
{
  // "Группа приборов" gets the feminine form. "Прибор в группе" does not contain "группа", so it
  // correctly stays masculine.
  const QString gender = aObjType.contains(QStringLiteral("группа"), Qt::CaseInsensitive) ? QStringLiteral("НОВАЯ")
                                                                                         : QStringLiteral("НОВЫЙ");
  return gender + QLatin1Char(' ') + aObjType.toUpper();
}

QString NormalizeIPAddress(const QString &aText)
{
  QString text = aText;
  text.remove(QLatin1Char(' '));
  const QStringList pieces = text.split(QLatin1Char('.'));
  if (pieces.size() != 4)
    return QStringLiteral("127.0.0.1");
  QStringList out;
  for (const QString &piece : pieces) {
    bool ok = false;
    qint64 n = piece.toLongLong(&ok);
    if (!ok || n < 0)
      n = 0;
    out << QString::number(std::min<qint64>(n, 255));
  }
  return out.join(QLatin1Char('.'));
}

QVariant GetShortDevnum(const QVariant &aLongDevnum)
{
  if (aLongDevnum.isNull() || !aLongDevnum.isValid())
    return {};
  const QString text = aLongDevnum.toString().trimmed();
  if (text.isEmpty())
    return {};
  const qsizetype at = text.indexOf(QStringLiteral("№"));
  // Without a number sign the whole trimmed text is taken as the number.
  return at < 0 ? text : text.mid(at + 1);
}

QString ChannelNameByID(qint64 aID) { return QStringLiteral("Канал связи ") + QString::number(aID); }

std::optional<QStringList> CreateGroupDeviceList(common::FirebirdDatabase &db, qint64 aGroupID)
{
  try {
    // An empty list means a group without members, which callers must keep apart from a failed
    // query.
    return common::GetQuerySingleFieldValuesAsStringList(
        db, QStringLiteral("select distinct devnum from X_GROUPDEVICE where GROUPID = :p1"), aGroupID);
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

bool PostMessageWakeUpScheduler()
{
  return platform::postToBusClass(kSchedulerWindowClass, WM_WAKEUP_SCHEDULER, 0, 0) > 0;
}

TTopologySession &TTopologySession::Instance()
{
  static TTopologySession session;
  return session;
}

// Stores the bare pointer without owning it, so a window has to unregister before it is destroyed.
// Registering twice has no effect.
void TTopologySession::Register(TSessionWindow *w)
{
  if (std::find(m_windows.begin(), m_windows.end(), w) == m_windows.end())
    m_windows.push_back(w);
}

void TTopologySession::Unregister(TSessionWindow *w) { std::erase(m_windows, w); }

TSessionWindow *TTopologySession::FindMDIChildByCaption(const QString &aCaption) const
{
  for (TSessionWindow *w : m_windows)
    if (w->WindowCaption() == aCaption)
      return w;
  return nullptr;
}

}  // namespace quorvel::topology
