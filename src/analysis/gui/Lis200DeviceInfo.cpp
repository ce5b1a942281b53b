// The value lists of the LIS-200 frame's consumer and device pages, filled from the tree's objects.

#include "analysis/Lis200DataModule.h"
#include "analysis/gui/ArchiveViewFrame.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "common/GasTree.h"
#include "common/ParamDisplay.h"
#include "common/QuorvelIni.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/ValueListEditor.h"
#include "common/gui/WidgetUtils.h"

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTableView>

namespace quorvel::analysis::gui {

namespace {

// Null, invalid and non-date values all give an empty string, so a missing date shows as a blank
// cell. 5 March 2024 becomes "05.03.2024".
QString dateText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    const QDateTime moment = value.toDateTime();
    return moment.isValid() ? moment.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// Keeps an absent value blank and otherwise uses the variant's own text form.
QString plainText(const QVariant &value)
{
    return value.isNull() || !value.isValid() ? QString() : value.toString();
}

// Adds the rows with empty values. The key column is sized once, after the last row, so that it
// fits the longest key.
void addRows(common::TValueListEditor *list, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        list->InsertRow(QString::fromUtf8(k), QString());
    list->resizeColumnToContents(0);
}

}  // namespace

// Creates the rows that the Show methods fill later. They address a row by its key text, so a
// caption changed here must be changed in the matching SetValues call too.
void TFrmLis200::defineInfoRows()
{
    addRows(vleDevInfo, {"Тип", "Номер", "Межповерочный интервал [лет]", "Дата поверки", "Версия ПО", "Место установки",
                         "Номер телефона", "Ответственный за прибор", "Дата замены батарей", "Файл инициализации",
                         "Начало дня (приборное)", "Начало дня (программное)", "Номер канала рабочих кубов",
                         "Номер канала стандартных кубов", "Номер канала давления", "Номер канала температуры",
                         "Акт. ед. изм. давления", "Акт. ед. изм. температуры", "Акт. ед. изм. раб. кубов",
                         "Акт. ед. изм. станд. кубов", "Ниж. гр-ца час. потребл. (прогр.) [м3/ч]"});
    addRows(vleComplexInfo, {"Номер участка", "Номер договора", "Тип (марка)", "Заводской номер",
                             "Межповерочный интервал [лет]", "Дата поверки", "Телеметрия"});
    addRows(vleCounterInfo, {"Тип (марка)", "Заводской номер", "Межповерочный интервал [лет]", "Дата поверки"});
    // These keys must match the "Вход DE%1" pattern, with numbers 1 to 6, that is used both to
    // show the descriptions and to save them.
    for (common::TValueListEditor *list : {vleAttenOn, vleAttenOff})
        addRows(list, {"Вход DE1", "Вход DE2", "Вход DE3", "Вход DE4", "Вход DE5", "Вход DE6"});
    addRows(vleCustInfo, {"Название организации", "Адрес организации", "Номер телефона", "ФИО ответственного за учёт",
                          "Должность ответственного за учёт", "Номер договора"});
    addRows(VirtValueListEditor, {"Наименование", "Начало дня (программное)", "Список корректоров"});
}

// Fills the device, complex and counter lists from the selected device, loads the data of the open
// subpage and then brings the device page to the front. Without a selection the filling is skipped
// but the page is still switched. A selected node without a device, or an ET211, returns before
// the switch.
void TFrmLis200::Lis200_ShowDevInfo()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    form->action(QStringLiteral("actViewDevice"))->setChecked(true);
    common::GasTreeView &tree = form->tree();
    if (tree.count() == 0)
        return;
    if (tree.selected()) {
        common::TGasDevice *d = SelectedDevice(tree);
        if (!d)
            return;
        // The path is set on the device object itself, and the "Файл инициализации" row below
        // shows it.
        d->INIFile = common::QuorvelIniFile();
        if (d->DevType == QLatin1String("ET211"))
            return;
        common::TValueListEditor &dev = *vleDevInfo;
        // Only the displayed text changes: an EK280R is listed as EK280, while DevType keeps its
        // value.
        dev.SetValues(QStringLiteral("Тип"), d->DevType == QLatin1String("EK280R") ? QStringLiteral("EK280") : d->DevType);
        dev.SetValues(QStringLiteral("Номер"), QString::number(d->DevNum));
        dev.SetValues(QStringLiteral("Межповерочный интервал [лет]"), plainText(d->DeviceCI));
        dev.SetValues(QStringLiteral("Дата поверки"), dateText(d->Attestation));
        dev.SetValues(QStringLiteral("Версия ПО"), d->SWVersion);
        dev.SetValues(QStringLiteral("Место установки"), d->Address);
        dev.SetValues(QStringLiteral("Номер телефона"), d->Phone);
        dev.SetValues(QStringLiteral("Ответственный за прибор"), d->Contact);
        dev.SetValues(QStringLiteral("Дата замены батарей"), dateText(d->BatRep));
        dev.SetValues(QStringLiteral("Файл инициализации"), d->INIFile);
        dev.SetValues(QStringLiteral("Начало дня (приборное)"), d->DayBound.time().toString(QStringLiteral("hh:mm")));
        // The program's day start may be unset, unlike the device's own above, which is formatted
        // directly. An unset one leaves the cell blank instead of showing a time.
        dev.SetValues(QStringLiteral("Начало дня (программное)"),
                      d->DayBoundPr.isNull() || !d->DayBoundPr.isValid()
                          ? QString()
                          : d->DayBoundPr.toDateTime().time().toString(QStringLiteral("hh:mm")));
        dev.SetValues(QStringLiteral("Номер канала рабочих кубов"), QString::number(d->VChNum));
        dev.SetValues(QStringLiteral("Номер канала стандартных кубов"), QString::number(d->NChNum));
        dev.SetValues(QStringLiteral("Номер канала давления"), QString::number(d->PChNum));
        dev.SetValues(QStringLiteral("Номер канала температуры"), QString::number(d->TChNum));
        dev.SetValues(QStringLiteral("Акт. ед. изм. давления"), d->UnitP);
        dev.SetValues(QStringLiteral("Акт. ед. изм. температуры"), d->UnitT);
        dev.SetValues(QStringLiteral("Акт. ед. изм. раб. кубов"), d->UnitV);
        dev.SetValues(QStringLiteral("Акт. ед. изм. станд. кубов"), d->UnitN);
        // Up to 15 significant digits without trailing zeros, so 0.1 appears as "0.1" and 2.50 as
        // "2.5". An unset limit stays blank, which keeps it distinct from a limit of 0.
        dev.SetValues(QStringLiteral("Ниж. гр-ца час. потребл. (прогр.) [м3/ч]"),
                      d->FlowLowBoundPr.isNull() || !d->FlowLowBoundPr.isValid()
                          ? QString()
                          : QString::number(d->FlowLowBoundPr.toDouble(), 'g', 15));

        common::TValueListEditor &cx = *vleComplexInfo;
        // A null variant would convert to 0, so it is tested first and an unset area number shows
        // as blank.
        cx.SetValues(QStringLiteral("Номер участка"),
                     d->AreaNum.isNull() || !d->AreaNum.isValid() ? QString() : QString::number(d->AreaNum.toLongLong()));
        cx.SetValues(QStringLiteral("Номер договора"), d->ContractNum);
        cx.SetValues(QStringLiteral("Тип (марка)"), d->ComplType);
        cx.SetValues(QStringLiteral("Заводской номер"), d->ComplNum);
        cx.SetValues(QStringLiteral("Межповерочный интервал [лет]"), plainText(d->ComplCI));
        cx.SetValues(QStringLiteral("Дата поверки"), dateText(d->ComplAttest));
        cx.SetValues(QStringLiteral("Телеметрия"), d->Telemetry);

        common::TValueListEditor &ct = *vleCounterInfo;
        ct.SetValues(QStringLiteral("Тип (марка)"), d->MeterType);
        ct.SetValues(QStringLiteral("Заводской номер"), d->MeterNum);
        ct.SetValues(QStringLiteral("Межповерочный интервал [лет]"), plainText(d->MeterCI));
        ct.SetValues(QStringLiteral("Дата поверки"), dateText(d->MeterAttest));

        // The corrector parameters are read from the database only when their subpage is the one
        // in view. For other pages the call fills just the value lists.
        if (pgcUchet->currentWidget() == tsDevice && pgcDevice->currentWidget() == tsCorrectorParams) {
            common::SetWaitCursor();
            try {
                // Both grids are attached to their datasets before the fill, then the page is
                // repainted and pending events are handled, so the window is drawn before the
                // database read begins.
                BindGrid(dbgCorrectorParams, &DM->cdsCorrectorParams);
                BindGrid(dbgCorrectorParamHistory, &DM->cdsCorrPrmHistory);
                tsCorrectorParams->repaint();
                QApplication::processEvents();
                FillCorrectorParamsDataSet(d->DevNum);
            } catch (...) {
                // The wait cursor must not outlive a failed read, so it is reset before the
                // exception goes on to the caller.
                common::SetDefaultCursor();
                throw;
            }
            common::SetDefaultCursor();
        }
        // Index i belongs to input DE(i + 1), so DEOn[0] goes to "Вход DE1". These are the same
        // arrays that btnSaveDeDiscriptClick updates after a successful save.
        if (pgcDevice->currentWidget() == tsInputChannels)
            for (int i = 0; i < 6; ++i) {
                const QString key = QStringLiteral("Вход DE%1").arg(i + 1);
                vleAttenOn->SetValues(key, d->DEOn[i]);
                vleAttenOff->SetValues(key, d->DEOff[i]);
            }
    }
    // The switch comes last, so the page tests above saw the tab that was current when the method
    // was called.
    pgcUchet->setCurrentWidget(tsDevice);
    ActiveTab = tsDevice;
}

// Shows the data of the consumer nearest to the selected node. It does nothing while the tree is
// being filled or when it is empty, since the selection has no usable meaning then.
void TFrmLis200::Lis200_ShowCusInfo()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || form->tree().FillingUchetTree || form->tree().count() == 0)
        return;
    try {
        QList<QObject *> edits;
        // The column and copy commands are switched off before the consumer is looked up, so they
        // are disabled even when the selection leads to none.
        for (const char *n : {"actEditColumnsTuning", "actEditCopyAll", "actEditCopy", "actEditSelectAll", "actEditCopyCaption"})
            edits << form->action(QLatin1String(n));
        common::SetCommandsEnabled(false, edits);
        form->action(QStringLiteral("actViewCustomer"))->setChecked(true);
        common::TreeItem *sel = form->tree().selected();
        // Without a selection the lookup is skipped. With no consumer found, the list keeps the
        // values it had.
        const common::TGasConsumer *c = sel ? common::NearestConsumer(sel) : nullptr;
        if (!c)
            return;
        ShowCustomerInfo(*vleCustInfo, c);
    } catch (...) {
    }
}

// Fills the virtual device's list from the object and, for its members, from the database.
void TFrmLis200::ShowVirtualDeviceInfo(common::TGasDevice &device)
{
    // The node's caption stands in when the device has no name of its own. If there is no node
    // either, the cell stays empty.
    VirtValueListEditor->SetValues(QStringLiteral("Наименование"),
                                   device.VirtualNodeName.isEmpty() && device.TreeNode() ? device.TreeNode()->text()
                                                                                         : device.VirtualNodeName);
    VirtValueListEditor->SetValues(QStringLiteral("Начало дня (программное)"),
                                   device.DayBoundPr.isNull() || !device.DayBoundPr.isValid()
                                       ? QString()
                                       : device.DayBoundPr.toDateTime().time().toString(QStringLiteral("hh:mm")));
    QStringList members;
    // The members are read from the database on each call, so the list follows the stored
    // composition and not a copy held in the tree. Two members captioned A and B are shown as "A,
    // B", and a device without members gets an empty cell.
    for (const TVirtMemberItem &m : StoredVirtualMembers(Session.IBDatabase1, int(device.DevNum)))
        members << m.caption;
    VirtValueListEditor->SetValues(QStringLiteral("Список корректоров"), members.join(QStringLiteral(", ")));
}

// Loads the parameters of one device and, if the parameter grid is enabled, calls the scroll
// handler directly with the same device number, so its work follows the new rows.
void TFrmLis200::FillCorrectorParamsDataSet(qint64 devNum)
{
    common::D_FillCorrectorParametersDataSet(Session.IBDatabase1, devNum, DM->cdsCorrectorParams, true);
    if (dbgCorrectorParams->isEnabled())
        DM->cdsCorrectorParamsAfterScroll(devNum);
}

}  // namespace quorvel::analysis::gui
