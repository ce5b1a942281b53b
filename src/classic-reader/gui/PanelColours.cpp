/*
 * Tints a dialog through its palette, hands the ordinary window colours back to its tab widgets
 * and flattens the framed panels, all on the children that exist at the time of the call, so it
 * has to run after the dialog is built.
 */
#include "classic-reader/gui/PanelColours.h"

#include "common/gui/ThemeColors.h"

#include <QApplication>
#include <QFrame>
#include <QTabWidget>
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
    // Pages keep the ordinary colours, so their text stays readable.
    for (QTabWidget *pages : dialog->findChildren<QTabWidget *>()) {
        // The tab widget would otherwise inherit the dialog's palette; only the two roles changed
        // above are put back.
        const QPalette plain = QApplication::palette(pages);
        QPalette own = pages->palette();
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText})
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                own.setColor(group, role, plain.color(group, role));
        pages->setPalette(own);
    }
    // Scroll areas and labels are QFrames too, and keep their own shadow.
    for (QFrame *frame : dialog->findChildren<QFrame *>(Qt::FindChildrenRecursively))
        if (frame->frameShape() == QFrame::Panel || frame->frameShape() == QFrame::StyledPanel)
            if (!frame->inherits("QAbstractScrollArea") && !frame->inherits("QLabel"))
                frame->setFrameShadow(QFrame::Plain);
}

}  // namespace quorvel::classic_reader
