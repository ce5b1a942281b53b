#include "analysis/gui/SplashForm.h"

#include "analysis/AnalysisTree.h"

#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

TSplashForm::TSplashForm() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen)
{
    setObjectName(QStringLiteral("SplashForm"));
    setWindowOpacity(180.0 / 255.0);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, QColor(63, 89, 115));
    setPalette(p);
    auto *layout = new QVBoxLayout(this);
    Image1 = new QLabel(kAnalysisTitle, this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    QFont big = font();
    big.setPointSize(20);
    big.setBold(true);
    Image1->setFont(big);
    SplashLabel = new QLabel(QStringLiteral("Выполняется сжатие локальной базы данных…"), this);
    SplashLabel->setObjectName(QStringLiteral("SplashLabel"));
    SplashLabel->setAlignment(Qt::AlignCenter);
    SplashLabel->hide();
    BottomLabel = new QLabel(QStringLiteral("© %1").arg(QDate::currentDate().year()), this);
    BottomLabel->setObjectName(QStringLiteral("BottomLabel"));
    BottomLabel->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(Image1);
    layout->addWidget(SplashLabel);
    layout->addStretch();
    layout->addWidget(BottomLabel);
    resize(480, 260);
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

}  // namespace quorvel::analysis::gui
