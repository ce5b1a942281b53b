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
        if (const auto h = handlers.value(actionName))
            h();
    };
}

TFrmModBus::TFrmModBus(QWidget *parent) : TFamilyFrame(QStringLiteral("FrameModBus"), parent)
{
    auto *layout = new QVBoxLayout(this);
    pgcUchet = new QTabWidget(this);
    pgcUchet->setObjectName(QStringLiteral("pgcUchet"));
    for (int i = 0; i < 4; ++i)
        pgcUchet->addTab(new QWidget(pgcUchet), QString::number(i + 1));
    layout->addWidget(pgcUchet);
}

}  // namespace quorvel::analysis::gui
