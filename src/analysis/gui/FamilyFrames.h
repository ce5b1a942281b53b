#pragma once

// The device-family frames of the analysis window's right-hand panel. Each frame answers the window's
// actions by name (the "…Execute" handlers); the window binds its actions to one of them. The frames of the
// Ririzi family fills itself in later; until then its frame is a named panel whose handlers do nothing but
// report that they ran. The LIS-200, MMS and Modbus frames are in Lis200Frame.h, MMSFrame.h and ModBusFrame.h.

#include <QFrame>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class QDateTimeEdit;
class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace quorvel::common {
class TreeItem;
}

namespace quorvel::analysis::gui {

class TFamilyFrame : public QFrame {
    Q_OBJECT
public:
    TFamilyFrame(const QString &objectName, QWidget *parent);

    // The handler of the action named `actionName` ("actNodeFind" runs actNodeFindExecute).
    virtual std::function<void()> Handler(const QString &actionName);
    // Handlers the frame has received by name; they run instead of the empty default.
    QHash<QString, std::function<void()>> handlers;
    // Adds the family's protocol node under a device node when the device belongs to the family.
    std::function<void(common::TreeItem *deviceNode)> AddProtocolNode;

signals:
    // An action's handler ran (name of the action).
    void actionExecuted(const QString &actionName);
};

class TFrmRirizi : public TFamilyFrame {
    Q_OBJECT
public:
    explicit TFrmRirizi(QWidget *parent);
    QLabel *pnlDataHeader;
};

}  // namespace quorvel::analysis::gui
