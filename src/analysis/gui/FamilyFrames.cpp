/*
 * Lets the window bind an action to a frame before that action has code: the returned function
 * looks its name up in `handlers` when it runs, so entries added or replaced after the binding
 * take effect.
 */
#include "analysis/gui/FamilyFrames.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

TFamilyFrame::TFamilyFrame(const QString &objectName, QWidget *parent) : QFrame(parent)
{
    setObjectName(objectName);
    setAutoFillBackground(true);
}

std::function<void()> TFamilyFrame::Handler(const QString &actionName)
{
    return [this, actionName] {
        emit actionExecuted(actionName);
        // The signal above goes out even for a name without an entry, where value() gives an empty
        // function.
        if (const auto h = handlers.value(actionName))
            h();
    };
}

TFrmRirizi::TFrmRirizi(QWidget *parent) : TFamilyFrame(QStringLiteral("FrameRirizi"), parent)
{
    auto *layout = new QVBoxLayout(this);
    pnlDataHeader = new QLabel(this);
    pnlDataHeader->setObjectName(QStringLiteral("pnlDataHeader"));
    layout->addWidget(pnlDataHeader);
    layout->addStretch();
}

}  // namespace quorvel::analysis::gui
