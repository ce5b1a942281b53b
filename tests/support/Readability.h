#pragma once

#include <QColor>
#include <QStringList>

class QRect;
class QWidget;

namespace quorvel::testsupport {

// The colour a widget's text is drawn on: its own background where it fills it, else the nearest
// ancestor's that fills its background (or the window's).
QColor colourBehind(const QWidget *widget);

// The enabled labels, group-box titles, check boxes and radio buttons shown under `root` whose text has a
// contrast below 4.5 with the colour behind it, each as "object name \"text\" ratio".
QStringList unreadableTexts(QWidget *root);

// The contrast of text as the widget draws it inside `area`: its commonest colour taken as the background,
// the pixel that stands out most from it as the text.
double drawnContrast(QWidget *widget, const QRect &area);

}  // namespace quorvel::testsupport
