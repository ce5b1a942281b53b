#include "classic-reader/gui/PanelColours.h"

#include "common/gui/ThemeColors.h"

#include <QFrame>
#include <QPalette>
#include <QWidget>

namespace quorvel::classic_reader {

void ColourPanels(QWidget *dialog)
{
    constexpr quint32 kPanelColour = 7559487;
    const QColor colour = common::TColorToQColor(kPanelColour);
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, colour);
    pal.setColor(QPalette::WindowText, Qt::white);
    dialog->setPalette(pal);
    dialog->setAutoFillBackground(true);
    for (QFrame *frame : dialog->findChildren<QFrame *>(Qt::FindChildrenRecursively))
        if (frame->frameShape() == QFrame::Panel || frame->frameShape() == QFrame::StyledPanel)
            if (!frame->inherits("QAbstractScrollArea") && !frame->inherits("QLabel"))
                frame->setFrameShadow(QFrame::Plain);
}

}  // namespace quorvel::classic_reader
