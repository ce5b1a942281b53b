#pragma once

// The start of the analysis program Quorvel: instance guard, fixed formats, splash window, the main window
// and its dialogs, the first connection and fill of the tree, and the hand-over to the message loop.

#include "analysis/AnalysisSession.h"

#include <QApplication>

#include <memory>

namespace quorvel::common {
class GuiDbConnectPrompt;
}
namespace quorvel::platform {
class BusWindow;
}

namespace quorvel::analysis::gui {

class TChangeDevForm;
class TColumnsTuneForm;
class TVirtPropsForm;
class TQuorvel_DataAnForm;
class TTreeViewDragNDropTools;
class TfrmCustomerProps;

// The application: errors that reach the message loop go to the main window's handler.
class TAnalysisApplication : public QApplication {
public:
    TAnalysisApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
    TQuorvel_DataAnForm *mainForm = nullptr;
};

class TAnalysisProgram {
public:
    TAnalysisProgram();
    ~TAnalysisProgram();

    // Steps up to the shown main window. Returns -1 when the message loop is to run, else the exit code
    // (0: another instance runs).
    int Start();

    TAnalysisSession session;
    std::unique_ptr<common::GuiDbConnectPrompt> prompt;
    std::unique_ptr<platform::BusWindow> applicationWindow;
    std::unique_ptr<TQuorvel_DataAnForm> MainForm;
    TTreeViewDragNDropTools *DragDropTools = nullptr;
    // The dialogs created at start-up (owned by the main window).
    TfrmCustomerProps *frmCustomerProps = nullptr;
    TChangeDevForm *ChangeDevForm = nullptr;
    TColumnsTuneForm *ColumnsTuneForm = nullptr;
    TVirtPropsForm *VirtPropsForm = nullptr;
};

// main() of the program.
int AnalysisMain(int argc, char **argv);

}  // namespace quorvel::analysis::gui
