#pragma once

// The device filter panel: check boxes for the device families and kinds of the suite, an apply and a
// reset button. It keeps the choice as a set and answers its host's queries; the mode says which host
// (read-out, data-set read-out, analysis, database manager) it serves.

#include "analysis/DeviceFilterSet.h"
#include "common/GasTreeHooks.h"
#include "common/gui/PanelSliding.h"

#include <QList>

class QCheckBox;
class QLabel;

namespace quorvel::analysis::gui {

class TPanelIntegratedDeviceFilter : public common::TPanelSlidingVmdForMouse, public common::TDeviceFilter {
    Q_OBJECT
public:
    explicit TPanelIntegratedDeviceFilter(QWidget *owner = nullptr);

    TSetOfAll VisibleDevAndProt() const { return FVisibleDevTypesAndProtocol; }
    void setVisibleDevAndProt(const TSetOfAll &set) { FVisibleDevTypesAndProtocol = set; }
    common::TPanelSlidingVmdForMousePainted *VisibleApplyFilter() const { return FpnlApplyFilter; }
    common::TPanelSlidingVmdForMousePainted *VisibleResetFilter() const { return FpnlResetFilter; }
    bool VisibleResetAllShow() const { return FVisibleResetAllShow; }
    void setVisibleResetAllShow(bool show) { FVisibleResetAllShow = show; }
    TUseFilterInModule UseFilterInModule() const { return FUseFilterInModule; }
    void setUseFilterInModule(TUseFilterInModule mode) { FUseFilterInModule = mode; }

    void LocationFilterInWindow(bool pbo_Visible, int pin_Top, int pin_Left);
    // Gives each box the width of its caption in the font it has now; when the captions of the third column pass
    // its separator, everything right of it moves along and the panel widens. Run again after fonts change.
    void FitColumnsToCaptions();

    TSetOfAll GetSetVisibleComponents();
    TSetOfAll AddItemSetByName(const QString &pstr_ByName);
    TSetOfAll AddVisibleDevType(QCheckBox *chkDevType);
    TSetOfAll ReSetVisibleComponents();
    void ResetFilter();
    TSetOfAll DefaultCustomVisibleComponents();

    bool IsLis200FilterSelected() const { return has(TAllDeviseAndProtocol::apLis200); }
    bool IsMMSFilterSelected() const { return has(TAllDeviseAndProtocol::apMMS); }
    bool IsModbusFilterSelected() const { return has(TAllDeviseAndProtocol::apModbus); }
    bool IsRiriziFilterSelected() const { return has(TAllDeviseAndProtocol::apRirizi); }
    bool IsTC220FilterSelected() const { return has(TAllDeviseAndProtocol::adTC220); }
    bool IsEK290FilterSelected() const { return has(TAllDeviseAndProtocol::adEK290); }
    bool IsEK280FilterSelected() const { return has(TAllDeviseAndProtocol::adEK280); }
    bool IsEK270FilterSelected() const { return has(TAllDeviseAndProtocol::adEK270); }
    bool IsEK260FilterSelected() const { return has(TAllDeviseAndProtocol::adEK260); }
    bool IsQSonicFilterSelected() const { return has(TAllDeviseAndProtocol::adQSonic); }
    bool IsFC1FilterSelected() const { return has(TAllDeviseAndProtocol::adFC1); }

    bool ShowDevObjSelectedInFilter(const QString &pst_DevObjType) const override;
    // Each panel of the group (child widgets with a window title or an accessible name as caption) is shown
    // exactly when its caption's member is chosen; only in the read-out mode.
    void ShowPanelsSelectedInFilter(const QList<QWidget *> &panels);
    void ShowPanelsSelectedInFilterProtocol(const QList<QWidget *> &panels) { ShowPanelsSelectedInFilter(panels); }
    QString GetTypeDeviceNabor(QString &pstTypeDeviceNabor, QString &pstTypeProtocol) const;
    bool GetBoolQs(bool &pboolqs) const;

    void RunFilterForDataReadout();
    void RunFilterForSets();
    void RunFilterForAnalysis();
    void SetCheckedProtocols(bool flag);
    void SetEnableProtocols(bool flag);
    bool ExpandFilterPanel() { return false; }
    bool HideFilterPanel() { return false; }

    QList<QCheckBox *> checkBoxes() const;
    QCheckBox *box(TAllDeviseAndProtocol m) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool has(TAllDeviseAndProtocol m) const { return FVisibleDevTypesAndProtocol.contains(m); }
    void ClickApplyFilter() { GetSetVisibleComponents(); }
    void onToggled(QCheckBox *box, bool checked);
    void resetForReadout();

    QLabel *FlblDevice, *FlblProtocol;
    QCheckBox *FchkLis200, *FchkMMS, *FchkModbus;
    QFrame *FpnlSeparator1;
    QCheckBox *FchkEK290, *FchkEK280, *FchkEK270, *FchkEK260, *FchkTC220, *FchkQSonic, *FchkFC1;
    common::TPanelSlidingVmdForMousePainted *FpnlApplyFilter, *FpnlResetFilter;
    QFrame *FpnlSeparator2, *FpnlSeparator3, *FpnlSeparator4;
    QCheckBox *FchkRirizi;
    QFrame *FpnlSeparator5, *FpnlSeparator6;
    // The design places of the controls right of the third column, and the panel's and the rule's design widths.
    QList<QPair<QWidget *, int>> FRightOfThirdColumn;
    int FDesignWidth = 0, FDesignRuleWidth = 0;
    TSetOfAll FVisibleDevTypesAndProtocol;
    bool FVisibleResetAllShow = true;
    bool FResetSelectedItems = false;
    TUseFilterInModule FUseFilterInModule = TUseFilterInModule::ufDataReadout;
};

}  // namespace quorvel::analysis::gui
