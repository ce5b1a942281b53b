#include "analysis/gui/PanelIntegratedDeviceFilter.h"

#include <QCheckBox>
#include <algorithm>
#include <QLabel>
#include <QVariant>

namespace quorvel::analysis::gui {

using M = TAllDeviseAndProtocol;

namespace {

QFrame *separator(QWidget *parent, const char *name, QRect geometry)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setGeometry(geometry);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, QColor(0xA5, 0xC8, 0xDC));  // $DCC8A5
    f->setPalette(p);
    return f;
}

QCheckBox *check(QWidget *parent, const char *name, const QString &caption, int left, int top, int width)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(left, top, std::max(width, c->sizeHint().width()), 17);
    return c;
}

// The caption of a button right of its picture place, within the button whatever the font.
void placeCaption(common::TPanelSlidingVmdForMousePainted *b)
{
    QLabel *text = b->StcTextPanelSliding();
    const QSize need = text->sizeHint();
    const int h = std::max(14, need.height());
    text->setGeometry(std::min(50, b->width() - need.width() - 2), (b->height() - h) / 2, std::max(63, need.width()), h);
}

common::TPanelSlidingVmdForMousePainted *button(QWidget *parent, const char *name, const QString &caption, int left)
{
    auto *b = new common::TPanelSlidingVmdForMousePainted(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(left, 26, 113, 39);
    b->StcTextPanelSliding()->setText(caption);
    placeCaption(b);
    const QPalette pal = b->palette();
    b->FColorWithoutHighlight = pal.color(QPalette::Button);
    b->FColorHighlightUnderMouse = QColor(0xD7, 0xE4, 0xF2);  // inactive-caption gradient
    b->FColorSelectionClick = pal.color(QPalette::Highlight);
    b->SetColor(b->FColorWithoutHighlight);
    return b;
}

void off(QCheckBox *b)
{
    b->setChecked(false);
    b->setEnabled(false);
}

void freeBox(QCheckBox *b)
{
    b->setChecked(false);
    b->setEnabled(true);
}

}  // namespace

TPanelIntegratedDeviceFilter::TPanelIntegratedDeviceFilter(QWidget *owner) : common::TPanelSlidingVmdForMouse(owner)
{
    setObjectName(QStringLiteral("PanelIntegratedDeviceFilter"));
    resize(670, 87);
    FlblDevice = new QLabel(QStringLiteral("Прибор:"), this);
    FlblDevice->setObjectName(QStringLiteral("lblDevice"));
    FlblDevice->move(18, 41);
    FlblProtocol = new QLabel(QStringLiteral("Протокол:"), this);
    FlblProtocol->setObjectName(QStringLiteral("lblProtocol"));
    FlblProtocol->move(18, 10);
    FchkLis200 = check(this, "chkLis200", QStringLiteral("Lis200"), 88, 9, 57);
    FchkMMS = check(this, "chkMMS", QStringLiteral("MMS"), 255, 9, 57);
    FchkModbus = check(this, "chkModbus", QStringLiteral("Modbus"), 170, 9, 57);
    FpnlSeparator1 = separator(this, "pnlSeparator1", {150, 40, 2, 38});
    FchkEK290 = check(this, "chkEK290", QStringLiteral("EK290"), 88, 40, 57);
    FchkEK280 = check(this, "chkEK280", QStringLiteral("EK280"), 88, 63, 57);
    FchkEK270 = check(this, "chkEK270", QStringLiteral("EK/ЭK270/ОРН-ЭK22"), 255, 63, 64);
    FchkEK260 = check(this, "chkEK260", QStringLiteral("EK260"), 170, 40, 57);
    FchkTC220 = check(this, "chkTC220", QStringLiteral("TC/TK"), 170, 63, 57);
    FchkQSonic = check(this, "chkQSonic", QStringLiteral("Q.Sonic"), 255, 40, 57);
    FchkFC1 = check(this, "chkFC1", QStringLiteral("FC1"), 342, 55, 57);
    FpnlApplyFilter = button(this, "pnlApplyFilter", QStringLiteral("Применить"), 423);
    FpnlResetFilter = button(this, "pnlResetFilter", QStringLiteral("Сбросить"), 542);
    FpnlSeparator2 = separator(this, "pnlSeparator2", {15, 32, 384, 2});
    FpnlSeparator3 = separator(this, "pnlSeparator3", {235, 40, 2, 38});
    FpnlSeparator4 = separator(this, "pnlSeparator4", {405, 8, 2, 70});
    FchkRirizi = check(this, "chkRirizi", QStringLiteral("Ririzi"), 342, 9, 57);
    FpnlSeparator5 = separator(this, "pnlSeparator5", {325, 40, 2, 38});
    FpnlSeparator6 = separator(this, "pnlSeparator6", {325, 8, 2, 18});

    FDesignWidth = width();
    FDesignRuleWidth = FpnlSeparator2->width();
    for (QWidget *w : std::initializer_list<QWidget *>{FpnlSeparator5, FpnlSeparator6, FchkFC1, FchkRirizi, FpnlSeparator4,
                                                       FpnlApplyFilter, FpnlResetFilter})
        FRightOfThirdColumn << qMakePair(w, w->x());

    connect(FpnlApplyFilter, &common::TPanelSlidingVmd::clicked, this, [this] { ClickApplyFilter(); });
    connect(FpnlResetFilter, &common::TPanelSlidingVmd::clicked, this, [this] { ResetFilter(); });
    for (QCheckBox *c : checkBoxes())
        connect(c, &QCheckBox::toggled, this, [this, c](bool on) { onToggled(c, on); });

    if (FUseFilterInModule == TUseFilterInModule::ufDataReadout ||
        FUseFilterInModule == TUseFilterInModule::ufDataSetsReadout)
        FchkRirizi->hide();
    if (FUseFilterInModule == TUseFilterInModule::ufDataSetsReadout)
        RunFilterForSets();
}

void TPanelIntegratedDeviceFilter::FitColumnsToCaptions()
{
    for (QCheckBox *c : checkBoxes())
        c->resize(c->sizeHint().width(), c->height());
    int thirdColumnEnd = 0;
    for (QCheckBox *c : {FchkQSonic, FchkEK270, FchkMMS})
        thirdColumnEnd = std::max(thirdColumnEnd, c->geometry().right() + 1);
    constexpr int kGap = 8;
    const int shift = std::max(0, thirdColumnEnd + kGap - FRightOfThirdColumn.front().second);
    for (const auto &[w, left] : std::as_const(FRightOfThirdColumn))
        w->move(left + shift, w->y());
    FpnlSeparator2->resize(FDesignRuleWidth + shift, FpnlSeparator2->height());
    resize(FDesignWidth + shift, height());
}

void TPanelIntegratedDeviceFilter::showEvent(QShowEvent *event)
{
    FitColumnsToCaptions();
    common::TPanelSlidingVmdForMouse::showEvent(event);
    placeCaption(FpnlApplyFilter);
    placeCaption(FpnlResetFilter);
}

QList<QCheckBox *> TPanelIntegratedDeviceFilter::checkBoxes() const
{
    return {FchkLis200, FchkMMS, FchkModbus, FchkEK290, FchkEK280, FchkEK270,
            FchkEK260,  FchkTC220, FchkQSonic, FchkFC1,  FchkRirizi};
}

QCheckBox *TPanelIntegratedDeviceFilter::box(TAllDeviseAndProtocol m) const
{
    for (QCheckBox *c : checkBoxes())
        if (MemberOfName(c->objectName()) == m)
            return c;
    return nullptr;
}

void TPanelIntegratedDeviceFilter::LocationFilterInWindow(bool pbo_Visible, int pin_Top, int pin_Left)
{
    setVisible(pbo_Visible);
    move(pin_Left, pin_Top);
    SavePanelSizes();
}

TSetOfAll TPanelIntegratedDeviceFilter::GetSetVisibleComponents()
{
    for (QCheckBox *c : checkBoxes())
        FVisibleDevTypesAndProtocol.set(MemberOfName(c->objectName()), c->isChecked());
    return FVisibleDevTypesAndProtocol;
}

TSetOfAll TPanelIntegratedDeviceFilter::AddItemSetByName(const QString &pstr_ByName)
{
    FVisibleDevTypesAndProtocol.include(MemberOfName(pstr_ByName));
    return FVisibleDevTypesAndProtocol;
}

TSetOfAll TPanelIntegratedDeviceFilter::AddVisibleDevType(QCheckBox *chkDevType)
{
    FVisibleDevTypesAndProtocol.set(MemberOfName(chkDevType->objectName()), chkDevType->isChecked());
    return FVisibleDevTypesAndProtocol;
}

TSetOfAll TPanelIntegratedDeviceFilter::ReSetVisibleComponents()
{
    const bool readout = FUseFilterInModule == TUseFilterInModule::ufDataReadout ||
                         FUseFilterInModule == TUseFilterInModule::ufDataSetsReadout;
    for (QCheckBox *c : checkBoxes()) {
        c->setVisible(true);
        c->setEnabled(true);
        if (c == FchkLis200 || c == FchkMMS || c == FchkModbus) {
            c->setChecked(true);
            c->setEnabled(false);
        }
        if (readout && c == FchkRirizi) {
            c->hide();
            c->setChecked(false);
            c->setEnabled(false);
        }
        c->setChecked(FVisibleResetAllShow);
        AddVisibleDevType(c);
    }
    return FVisibleDevTypesAndProtocol;
}

void TPanelIntegratedDeviceFilter::ResetFilter()
{
    FResetSelectedItems = true;
    try {
        ReSetVisibleComponents();
    } catch (...) {
        FResetSelectedItems = false;
        throw;
    }
    FResetSelectedItems = false;
}

TSetOfAll TPanelIntegratedDeviceFilter::DefaultCustomVisibleComponents()
{
    for (QCheckBox *c : checkBoxes()) {
        const bool family = c == FchkLis200 || c == FchkMMS || c == FchkModbus;
        if (family && c->isChecked()) {
            c->setChecked(false);
            c->setChecked(true);
            c->setChecked(false);
        } else if (c == FchkLis200 && !c->isChecked()) {
            c->setChecked(true);
            c->setChecked(false);
        }
    }
    return FVisibleDevTypesAndProtocol;
}

bool TPanelIntegratedDeviceFilter::ShowDevObjSelectedInFilter(const QString &pst_DevObjType) const
{
    return FUseFilterInModule == TUseFilterInModule::ufDataAnalysis && has(MemberOfName(pst_DevObjType));
}

void TPanelIntegratedDeviceFilter::ShowPanelsSelectedInFilter(const QList<QWidget *> &panels)
{
    if (FUseFilterInModule != TUseFilterInModule::ufDataReadout)
        return;
    for (QWidget *p : panels) {
        const QString caption = p->property("caption").isValid() ? p->property("caption").toString() : p->windowTitle();
        p->setVisible(has(MemberOfName(caption)));
    }
}

QString TPanelIntegratedDeviceFilter::GetTypeDeviceNabor(QString &pstTypeDeviceNabor, QString &pstTypeProtocol) const
{
    if (FUseFilterInModule != TUseFilterInModule::ufDataSetsReadout)
        return {};
    return TypeDeviceNabor(FVisibleDevTypesAndProtocol, pstTypeDeviceNabor, pstTypeProtocol);
}

bool TPanelIntegratedDeviceFilter::GetBoolQs(bool &pboolqs) const
{
    if (FUseFilterInModule != TUseFilterInModule::ufDataSetsReadout)
        return false;
    return BoolQs(FVisibleDevTypesAndProtocol, pboolqs);
}

void TPanelIntegratedDeviceFilter::resetForReadout()
{
    for (QCheckBox *c : checkBoxes())
        c->setChecked(false);
    for (QCheckBox *c : {FchkLis200, FchkMMS, FchkModbus})
        c->setEnabled(true);
    for (QCheckBox *c : {FchkEK290, FchkEK280, FchkEK270, FchkEK260, FchkTC220, FchkQSonic, FchkFC1})
        c->setEnabled(false);
    FchkRirizi->setEnabled(false);
    FchkRirizi->hide();
}

void TPanelIntegratedDeviceFilter::RunFilterForDataReadout()
{
    if (FUseFilterInModule == TUseFilterInModule::ufDataReadout)
        resetForReadout();
}

void TPanelIntegratedDeviceFilter::RunFilterForSets()
{
    if (FUseFilterInModule == TUseFilterInModule::ufDataSetsReadout)
        resetForReadout();
}

void TPanelIntegratedDeviceFilter::RunFilterForAnalysis()
{
    if (FUseFilterInModule != TUseFilterInModule::ufDataAnalysis)
        return;
    for (QCheckBox *c : checkBoxes()) {
        c->setChecked(false);
        c->setEnabled(true);
    }
    FchkRirizi->show();
}

void TPanelIntegratedDeviceFilter::SetCheckedProtocols(bool flag)
{
    for (QCheckBox *c : {FchkMMS, FchkModbus, FchkLis200})
        c->setChecked(flag);
}

void TPanelIntegratedDeviceFilter::SetEnableProtocols(bool flag)
{
    for (QCheckBox *c : {FchkMMS, FchkModbus, FchkLis200})
        c->setEnabled(flag);
}

void TPanelIntegratedDeviceFilter::onToggled(QCheckBox *c, bool checked)
{
    if (FUseFilterInModule == TUseFilterInModule::ufDataSetsReadout && !FResetSelectedItems) {
        const QList<QCheckBox *> ek4{FchkEK290, FchkEK280, FchkEK270, FchkEK260};
        const QList<QCheckBox *> kinds{FchkEK290, FchkEK280, FchkEK270, FchkEK260, FchkTC220, FchkQSonic, FchkFC1};
        auto freeAllBut = [&](const QList<QCheckBox *> &boxes) {
            for (QCheckBox *b : boxes)
                freeBox(b);
        };
        if (c == FchkLis200 || c == FchkModbus || c == FchkMMS) {
            if (!checked) {
                RunFilterForSets();
                QList<QCheckBox *> others = kinds;
                for (QCheckBox *f : {FchkLis200, FchkMMS, FchkModbus})
                    if (f != c)
                        others << f;
                others << FchkRirizi;
                freeAllBut(others);
            } else if (c == FchkLis200) {
                off(FchkMMS);
                off(FchkModbus);
                for (QCheckBox *b : {FchkEK290, FchkEK280, FchkEK270, FchkEK260, FchkTC220})
                    b->setEnabled(true);
                for (QCheckBox *b : {FchkQSonic, FchkFC1, FchkRirizi})
                    off(b);
            } else if (c == FchkModbus) {
                off(FchkLis200);
                off(FchkMMS);
                freeAllBut(ek4);
                off(FchkTC220);
                freeBox(FchkQSonic);
                freeBox(FchkFC1);
                off(FchkRirizi);
            } else {
                off(FchkLis200);
                off(FchkModbus);
                for (QCheckBox *b : ek4)
                    off(b);
                off(FchkTC220);
                freeBox(FchkQSonic);
                freeBox(FchkFC1);
                off(FchkRirizi);
            }
        } else if (c == FchkRirizi) {
            for (QCheckBox *b : checkBoxes())
                if (b != FchkRirizi)
                    checked ? off(b) : freeBox(b);
        } else if (ek4.contains(c) || c == FchkTC220) {
            const QList<QCheckBox *> five{FchkEK290, FchkEK280, FchkEK270, FchkEK260, FchkTC220};
            if (checked) {
                for (QCheckBox *b : five)
                    b->setEnabled(b == c);
                for (QCheckBox *b : {FchkQSonic, FchkFC1, FchkRirizi})
                    off(b);
            } else {
                for (QCheckBox *b : ek4)
                    b->setEnabled(true);
                FchkTC220->setEnabled(!FchkModbus->isChecked());
                FchkQSonic->setEnabled(!FchkLis200->isChecked());
                FchkFC1->setEnabled(!FchkLis200->isChecked());
                off(FchkRirizi);
            }
        } else if (c == FchkQSonic || c == FchkFC1) {
            QCheckBox *other = c == FchkQSonic ? FchkFC1 : FchkQSonic;
            if (checked) {
                for (QCheckBox *b : {FchkEK290, FchkEK280, FchkEK270, FchkEK260, FchkTC220, other})
                    b->setEnabled(false);
                c->setEnabled(true);
                off(FchkRirizi);
            } else if (!FchkLis200->isChecked() && !FchkMMS->isChecked() && !FchkModbus->isChecked()) {
                for (QCheckBox *b : kinds)
                    b->setEnabled(true);
                off(FchkRirizi);
            } else {
                for (QCheckBox *b : ek4)
                    b->setEnabled(FchkModbus->isChecked());
                FchkTC220->setEnabled(false);
                FchkQSonic->setEnabled(true);
                FchkFC1->setEnabled(true);
                off(FchkRirizi);
            }
        }
    }
    GetSetVisibleComponents();
}

}  // namespace quorvel::analysis::gui
