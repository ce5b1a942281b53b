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

TFrmLis200::TFrmLis200(QWidget *parent) : TFamilyFrame(QStringLiteral("FrameLis200"), parent)
{
    auto *layout = new QVBoxLayout(this);
    pgcUchet = new QTabWidget(this);
    pgcUchet->setObjectName(QStringLiteral("pgcUchet"));
    tsAlarmTimersLIS200 = new QWidget(pgcUchet);
    tsAlarmTimersLIS200->setObjectName(QStringLiteral("tsAlarmTimersLIS200"));
    pgcUchet->addTab(tsAlarmTimersLIS200, QStringLiteral("Таймеры тревог"));
    dtpArcDate1 = new QDateTimeEdit(this);
    dtpArcDate1->setObjectName(QStringLiteral("dtpArcDate1"));
    dtpArcDate1->hide();
    dtpArcDate2 = new QDateTimeEdit(this);
    dtpArcDate2->setObjectName(QStringLiteral("dtpArcDate2"));
    dtpArcDate2->hide();
    mmoLogMemo = new QPlainTextEdit(this);
    mmoLogMemo->setObjectName(QStringLiteral("mmoLogMemo"));
    mmoLogMemo->setReadOnly(true);
    mmoLogMemo->setMaximumBlockCount(5000);
    layout->addWidget(pgcUchet, 1);
    layout->addWidget(mmoLogMemo);
    mmoLogMemo->hide();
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

TFrmRirizi::TFrmRirizi(QWidget *parent) : TFamilyFrame(QStringLiteral("FrameRirizi"), parent)
{
    auto *layout = new QVBoxLayout(this);
    pnlDataHeader = new QLabel(this);
    pnlDataHeader->setObjectName(QStringLiteral("pnlDataHeader"));
    layout->addWidget(pnlDataHeader);
    layout->addStretch();
}

}  // namespace quorvel::analysis::gui
