// Forms of the communication manager: a form that can live inside a panel of another window, and the
// scaling of windows to the screen.
#pragma once

#include "acquisition/manager/ScaleWideScreen.h"

#include <QPointer>
#include <QWidget>

class QMenuBar;

namespace quorvel::acquisition {

class TChildForm : public QWidget
{
    Q_OBJECT
public:
    // A top-level form.
    explicit TChildForm(QWidget *owner = nullptr);
    // A form embedded in `parentControl`: it fills it and has no frame of its own.
    TChildForm(QWidget *owner, QWidget *parentControl);

    bool AsChild() const { return FAsChild; }
    virtual QMenuBar *GetFormMenu() = 0;
    virtual bool CanChange() { return true; }

private:
    bool FAsChild = false;
    QPointer<QWidget> FTempParent;
};

// The primary screen's size and logical pixels per inch.
TScreenMetrics CurrentScreenMetrics();

// The form factor of the last top-level form scaled (1 at start).
double LastFormScaleFactor();
void ResetFormScaleFactor();

// An embedded form is scaled with the last form factor; any other form is scaled, updates the factor and
// has its size frozen.
void ScaleWindowToScreen(QWidget *form, const TScreenMetrics &screen = CurrentScreenMetrics());

}  // namespace quorvel::acquisition
