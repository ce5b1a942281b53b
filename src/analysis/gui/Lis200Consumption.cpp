// The consumption page of the LIS-200 frame: levels, period and navigation, the table with its
// minimum and maximum marks, the chart with the marker of the current row, the bottom panel with the
// alarm views, the counter pages and the archive period taken over from the consumption view.

#include "analysis/AnalysisSettings.h"
#include "analysis/AnalysisTree.h"
#include "analysis/DeviceDataFillers.h"
#include "analysis/Lis200DataModule.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "comm/Clock.h"
#include "common/AlarmTimers.h"
#include "common/ClientDataset.h"
#include "common/DeviceHelpers.h"
#include "common/GasTree.h"
#include "common/QuorvelIni.h"
#include "common/gui/PanelLook.h"
#include "common/ReportRows.h"
#include "common/Utils.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/RadioGroup.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/WidgetUtils.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTimeEdit>
#include <QFontMetricsF>
#include <QGraphicsPathItem>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QPushButton>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QRegularExpression>
#include <QValueAxis>

#include <algorithm>
#include <climits>
#include <cmath>

namespace quorvel::analysis::gui {

namespace {

// Returned in place of a field name when no label matches. RefreshIntValChart() then gets a
// negative index and draws no values.
const QString kNoField = QStringLiteral("{Field not found}");
// Each caption is looked up among the field labels with a comma added, so these texts must agree
// with the beginnings of the labels.
const char *const kChannelCaptions[] = {"Vраб. общ.", "Vст. общ.", "P", "T", "Vраб. возм.", "Vст. возм."};
// In the order of the monthly channel buttons: the chosen button's index picks the entry, and
// Lis200_ShowMonCounters() limits that index to 0 to 5.
const char *const kMonChannels[] = {"VOBSH", "VREG", "VSTOB", "VSTNVZ", "PSR", "TSR"};

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// The text is also the key by which extremes are recognised: cells, points and bars are compared
// with the stored minimum and maximum as texts, so all of them must be formatted here. Field T
// gets two decimals (21.456 gives 21.46), others four.
QString valueText(const QString &field, const QVariant &v)
{
    if (isNull(v))
        return QStringLiteral("ФИГЗНАТ");
    QString text =
        QString::number(v.toDouble(), 'f', field.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0 ? 2 : 4);
    // A value that rounds to zero is zero, whatever its sign.
    if (text.startsWith(u'-') && text.toDouble() == 0)
        text.remove(0, 1);
    return text;
}

// Whether a column's smallest and largest value texts (valueText, or "-???"/"+???" without values) mark
// anything: only two different numbers do.
bool marksExtremes(const QString &min, const QString &max)
{
    bool minOk = false, maxOk = false;
    const double lo = min.toDouble(&minOk), hi = max.toDouble(&maxOk);
    // Equal extremes, such as 5.0000 and 5.0000, mark nothing, or a constant column would be
    // coloured throughout. The placeholders do not parse as numbers and fail the first tests.
    return minOk && maxOk && lo < hi;
}

// The setting is an unsigned decimal number in text form; a text that is no number gives the
// fallback.
QColor iniColour(const char *key, quint32 fallback)
{
    bool ok = false;
    const quint32 c =
        common::Quorvel_INIRead(QStringLiteral("Interface"), QLatin1String(key), QString::number(fallback)).toUInt(&ok);
    return common::TColorToQColor(ok ? c : fallback);
}

// The height of the lower pane. A missing splitter, or one without exactly two panes, counts as 0,
// so the result of findChild() can be passed unchecked.
int panelHeight(QSplitter *s)
{
    const QList<int> sizes = s ? s->sizes() : QList<int>();
    return sizes.size() == 2 ? sizes[1] : 0;
}

// Keeps the sum of both panes: 500 and 200 with h = 150 become 550 and 150. An h above the sum
// leaves 0 for the upper pane.
void setPanelHeight(QSplitter *s, int h)
{
    if (!s)
        return;
    QList<int> sizes = s->sizes();
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    s->setSizes({qMax(0, total - h), h});
}

// The least height at which the open bottom panels (one height for both) show their charts whole.
int chartPanelLeast(const QWidget *consumption, const QWidget *monthly)
{
    return qMax(consumption->minimumSizeHint().height(), monthly->minimumSizeHint().height());
}

// A short axis label of a row's moment: the year, the month's name, the day, the time of day.
QString chartLabel(int level, const QDateTime &moment)
{
    switch (level) {
    case 0:
        return moment.toString(QStringLiteral("yyyy"));
    case 1:
        // The standalone form is the one a month's name has without a day beside it, which matters
        // in languages that inflect it.
        return QLocale().standaloneMonthName(moment.date().month(), QLocale::ShortFormat);
    case 2:
        return QString::number(moment.date().day());
    default:
        return moment.toString(QStringLiteral("HH:mm"));
    }
}

// The title of the category axis at a consumption level (0 years … 4 intervals).
QString timeAxisTitle(int level)
{
    switch (level) {
    case 0:
        return QStringLiteral("Год");
    case 1:
        return QStringLiteral("Месяц");
    case 2:
        return QStringLiteral("Сутки");
    default:
        return QStringLiteral("Время");
    }
}

// The title of a chart's value axis from its column's label ("Vраб. общ., [м3]", "T ср., [°C]"): the
// quantity's symbol and the unit ("Vраб, м3", "T, °C"), short enough for the least chart height.
QString valueAxisTitle(const QString &label)
{
    // The name ends at the first comma and the symbol at the first space or dot within the name. A
    // label without a comma has no unit and gives the symbol alone.
    const qsizetype comma = label.indexOf(u',');
    const QString name = (comma < 0 ? label : label.left(comma)).simplified();
    const qsizetype end = name.indexOf(QRegularExpression(QStringLiteral("[ .]")));
    const QString symbol = end < 0 ? name : name.left(end);
    QString unit = comma < 0 ? QString() : label.mid(comma + 1);
    unit.remove(u'[').remove(u']');
    unit = unit.simplified();
    return unit.isEmpty() ? symbol : symbol + QStringLiteral(", ") + unit;
}

// Whether a chart channel is a volume: its value axis starts at zero (pressure and temperature fit their range).
bool isVolumeChannel(const QString &field)
{
    // Covers the field names of both charts, P and T of the consumption table and PSR and TSR of
    // the monthly one. Any other name counts as a volume.
    return field != QLatin1String("P") && field != QLatin1String("T") && field != QLatin1String("PSR")
           && field != QLatin1String("TSR");
}

// Room a chart axis label takes beyond its text: Qt Charts keeps 4 px on either side of it, and its text item
// a small margin of its own.
constexpr qreal kAxisLabelRoom = 14;

// Fits a chart's axis labels to its plot, so that each one shown stands whole: the rows along the category
// axis labelled at the least step at which their labels fit side by side, as many value ticks as have room
// for their labels one above the other.
void fitAxisLabels(QChart *chart, QCategoryAxis *x, QValueAxis *y, const QStringList &rows)
{
    const QRectF plot = chart->plotArea();
    const QFontMetricsF xText(x->labelsFont()), yText(y->labelsFont());
    qreal widest = 0;
    for (const QString &label : rows)
        widest = qMax(widest, xText.horizontalAdvance(label));
    const int n = int(rows.size());
    // With 24 rows, a plot 480 px wide and a widest label of 30 px, 44 px are needed. Step 1 gives
    // 480 / 25 = 19, step 2 gives 480 / 13 = 37, step 3 gives 480 / 9 = 53, so every third row is
    // labelled.
    int step = 1;
    // Qt Charts gives each of the m labels the width of the axis divided by m + 1.
    while (step < n && plot.width() / ((n + step - 1) / step + 1) < widest + kAxisLabelRoom)
        ++step;
    // A label wider than its row starts at the second row, clear of the lowest value label; a last label that
    // would stand out of the chart's right edge is left out.
    const qreal row = plot.width() / qMax(n, 1);
    const int first = step > 1 && widest > row ? 1 : 0;
    QList<int> indexes;
    QStringList shown;
    for (int i = first; i < n; i += step) {
        // The row's centre plus half the label's width. The first label is kept even if it stands
        // out, so that the axis has at least one.
        const qreal right = plot.left() + row * (i + 0.5) + xText.horizontalAdvance(rows[i]) / 2;
        if (i > first && right + kAxisLabelRoom / 2 > chart->size().width())
            continue;
        indexes << i;
        shown << rows[i];
    }
    // New labels can change the plot area, and its change signal calls this function again;
    // replacing them only when they differ lets that come to rest.
    if (x->categoriesLabels() != shown) {
        for (const QString &label : x->categoriesLabels())
            x->remove(label);
        // Row i takes the stretch from i - 0.5 to i + 0.5, so the axis begins half a row before
        // row 0.
        x->setStartValue(-0.5);
        for (int i : std::as_const(indexes))
            x->append(rows[i], i);
    }
    // Without rows the range is that of a single one, -0.5 to 0.5, and not an inverted one.
    x->setRange(-0.5, qMax(n, 1) - 0.5);
    // A plot 120 px high with text of 16 px has room for 120 / 30 = 4 ticks; the count stays
    // between 2 and 5 whatever the height.
    const int ticks = qBound(2, int(plot.height() / (yText.height() + kAxisLabelRoom)), 5);
    if (y->tickCount() != ticks)
        y->setTickCount(ticks);
}

// Marks the largest and smallest value of the six value columns and the rows with errors.
class IntervalCellDelegate : public QStyledItemDelegate {
public:
    // The grid is the parent, so Qt deletes the delegate together with it.
    IntervalCellDelegate(TFrmLis200 *frame) : QStyledItemDelegate(frame->dbgInterval), m_frame(frame) {}

    // Fills an extreme cell itself, then lets the base class draw the text over it. The fitting
    // text colour reaches the base class through m_text and initStyleOption(); the error mark goes
    // on top at the end.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        const common::ClientDataset &ds = m_frame->DM->cdsIntValView_OBS;
        const QString field = ds.Field(index.column()).FieldName;
        const QString min = m_frame->GetIntValMin(field), max = m_frame->GetIntValMax(field);
        const QString text = valueText(field, ds.Value(index.row(), index.column()));
        if (marksExtremes(min, max)) {
            QColor c;
            // No cell can be both: marksExtremes() has made sure that the two texts are different
            // numbers.
            if (text == max)
                c = m_frame->MaxColor();
            else if (text == min)
                c = m_frame->MinColor();
            if (c.isValid()) {
                const bool selected = opt.state & QStyle::State_Selected;
                // A selected extreme keeps its colour in a darker shade, so that both the mark and
                // the selection can be seen.
                const QColor fill = selected ? c.darker(130) : c;
                painter->fillRect(opt.rect, fill);
                // Without this the base class would paint the selection colour over the fill.
                opt.state &= ~QStyle::State_Selected;
                m_text = common::ReadableTextOn(fill);
            }
        }
        QStyledItemDelegate::paint(painter, opt, index);
        // One delegate paints all the cells, so a colour left here would pass to the next one.
        m_text = QColor();
        // The time column differs between levels (dtStart or Timeint), so the error mark goes to
        // whichever column is shown first.
        if (index.column() == firstVisibleColumn()) {
            int errors = 0;
            // The four error fields are added up; one of them above zero is enough for the mark,
            // and null counts as 0.
            for (const char *f : {"WE", "NE", "PE", "TE"})
                errors += ds.Value(index.row(), QLatin1String(f)).toInt();
            if (errors > 0) {
                const QRect r(opt.rect.left() + 2, opt.rect.top() + 2, 11, 11);
                painter->fillRect(r, QColor(Qt::red));
                painter->setPen(Qt::white);
                painter->drawText(r, Qt::AlignCenter, QStringLiteral("!"));
            }
        }
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills the option from the model first; the colour has to be set after
        // that to remain.
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_text.isValid())
            option->palette.setColor(QPalette::Text, m_text);
    }

private:
    // Mutable because paint() is const; invalid except while a marked cell is being painted.
    mutable QColor m_text;  // the text colour of the marked cell being painted
    int firstVisibleColumn() const
    {
        for (int c = 0; c < m_frame->DM->cdsIntValView_OBS.FieldCount(); ++c)
            if (!m_frame->dbgInterval->isColumnHidden(c))
                return c;
        // With all columns hidden, -1 equals no cell's column, so no mark is drawn.
        return -1;
    }
    TFrmLis200 *m_frame;
};

}  // namespace

// ---- Set-up.

void TFrmLis200::setUpConsumptionPage()
{
    // Builds both charts alike. The pointers are passed by reference, so the lambda fills the
    // frame's own members; the chart is parent of the series and axes.
    auto setUpChart = [](QChartView *view, QLineSeries *&line, QAbstractBarSeries *&bars, QCategoryAxis *&x,
                         QValueAxis *&y) {
        QChart *chart = view->chart();
        // Axis numbers as the interface writes them (decimal comma).
        chart->setLocale(QLocale());
        // Qt Charts uses the locale for axis numbers only when this is switched on.
        chart->setLocalizeNumbers(true);
        line = new QLineSeries(chart);
        bars = new QStackedBarSeries(chart);
        // The order of the sets matters: ordinary values, minimum, maximum. RefreshIntValChart()
        // fills them by index and replaces the last two colours with the configured ones. The
        // monthly chart uses the first set alone.
        for (const QColor &c : {QColor(0x5c, 0x83, 0xa5), QColor(Qt::blue), QColor(Qt::red)}) {
            auto *set = new QBarSet(QString(), bars);
            set->setColor(c);
            bars->append(set);
        }
        // Series and axes must belong to the chart before attachAxis() can join them, hence the
        // order up to the loop below.
        chart->addSeries(line);
        chart->addSeries(bars);
        // The rows stand at 0 … n-1 along a category axis labelled at the rows, as a bar chart's would be.
        x = new QCategoryAxis(chart);
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        y = new QValueAxis(chart);
        // Axis titles as small as the labels, so that the least chart keeps room for its values.
        for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(x), static_cast<QAbstractAxis *>(y)})
            axis->setTitleFont(axis->labelsFont());
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        for (QAbstractSeries *s : {static_cast<QAbstractSeries *>(line), static_cast<QAbstractSeries *>(bars)}) {
            s->attachAxis(x);
            s->attachAxis(y);
        }
        // The chart starts as a line; from then on switchChartKind() keeps exactly one of the two
        // series visible.
        bars->setVisible(false);
        line->setPointsVisible(true);
    };
    setUpChart(dbchtIntDBChart, LineSeries1, BarSeries1, intAxisX, intAxisY);
    setUpChart(dbchtMonDBChart, Series1, Series2, monAxisX, monAxisY);
    // A child of the chart item, so it moves with the chart and goes with it; the high Z value
    // keeps it above the series.
    intMarker = new QGraphicsPathItem(dbchtIntDBChart->chart());
    intMarker->setZValue(100);
    // The marker's path is in the chart's own coordinates and not in values, so it must be drawn
    // again whenever the plot is laid out anew.
    connect(dbchtIntDBChart->chart(), &QChart::plotAreaChanged, this, [this] {
        fitAxisLabels(dbchtIntDBChart->chart(), intAxisX, intAxisY, intAxisLabels);
        DrawIntDBChartSelectedValueMarker();
    });
    connect(dbchtMonDBChart->chart(), &QChart::plotAreaChanged, this,
            [this] { fitAxisLabels(dbchtMonDBChart->chart(), monAxisX, monAxisY, monAxisLabels); });

    dbgInterval->setItemDelegate(new IntervalCellDelegate(this));
    // The current row of the grid is the dataset's.
    connect(dbgInterval->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &now) {
                // Code that selects a row has made it current in the dataset first, and then
                // nothing happens here. Without the comparison such a selection would run the
                // scroll handler and could move the date picker.
                if (now.isValid() && now.row() != DM->cdsIntValView_OBS.RecNo()) {
                    DM->cdsIntValView_OBS.SetRecNo(now.row());
                    cdsIntValViewAfterScroll();
                }
            });
    // The channel buttons stay compact beside the charts: two columns of three, so that they fit the
    // panel's default height below the switch button.
    for (common::TRadioGroup *g : {bgIntChartChans, bgMonCountChartChans}) {
        g->setColumns(2);
        g->layout()->setSpacing(0);
        g->layout()->setContentsMargins(4, 0, 4, 0);
        g->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    for (QChartView *v : {dbchtIntDBChart, dbchtMonDBChart}) {
        v->chart()->setMargins(QMargins(2, 2, 2, 2));
        v->setMinimumWidth(300);
    }
    // A closed bottom panel is one pixel high.
    pnlIntBottomPanel->setMinimumHeight(1);
    pnlMonChartPanel->setMinimumHeight(1);
    // A pane collapsed to 0 would not be the closed state, which is a height of 1.
    splIntPage->setChildrenCollapsible(false);
    if (auto *mon = findChild<QSplitter *>(QStringLiteral("splMonPage")))
        mon->setChildrenCollapsible(false);
    dbgInterval->installEventFilter(this);
    connect(dbgInterval, &QAbstractItemView::doubleClicked, this, [this] { dbgIntervalDblClick(); });
    connect(dbgEK260Alarms, &QAbstractItemView::doubleClicked, this, [this] { dbgEK260AlarmsDblClick(); });
    // Button i stands for the current year minus 7 plus i; the index is captured by value for each
    // button.
    for (int i = 0; i < 8; ++i)
        connect(abYearsArrayButton[i], &QPushButton::clicked, this, [this, i] { abYearsArrayButtonClicked(i); });
    // m_pickerByCode tells a date set by the program from one set by the user; only the user's
    // starts a reload.
    connect(dtpIntVal, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_pickerByCode)
            Do_dtpIntValChange(TDtpIntValChangeReason::ivcPickerDirectlyUserClicked, nullptr);
    });
    connect(dtpYearPicker, &QDateTimeEdit::dateChanged, this, [this](const QDate &d) {
        // A user's choice of year is carried over to the main picker silently, then the monthly
        // counters are read once.
        if (m_pickerByCode)
            return;
        setPicker(dtpIntVal, QDateTime(d, dtpIntVal->time()));
        Lis200_ShowMonCounters();
    });
    connect(dtpActDatePicker, &QDateTimeEdit::dateChanged, this, [this] {
        if (!m_pickerByCode)
            Lis200_ShowActCounters();
    });
    for (QDateTimeEdit *p : {dtpArcDate1, dtpArcDate2})
        connect(p, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (!m_pickerByCode)
                ArchivesDateTimePickerChange();
        });
    connect(btnIntSwButton, &QPushButton::clicked, this, [this] { btnIntSwButtonClick(); });
    connect(btnMonSwButton, &QPushButton::clicked, this, [this] { btnMonSwButtonClick(); });
    // The values come first, then the axis: the axis refresh ends by drawing the marker, which
    // needs both the new points and the new range.
    connect(bgIntChartChans, &common::TRadioGroup::clicked, this, [this] {
        RefreshIntValChart();
        RefreshIntValChartAxis();
    });
    connect(bgMonCountChartChans, &common::TRadioGroup::clicked, this, [this] { Lis200_ShowMonCounters(); });
    connect(pgcBottomViews, &QTabWidget::currentChanged, this, [this] { SyncIntBottomPanel(); });
    // Setting sizes from code does not emit splitterMoved, so the two sync methods can set each
    // other's splitter without calling one another in a circle.
    connect(splIntPage, &QSplitter::splitterMoved, this, [this] { SyncIntBottomPanel(); });
    if (auto *mon = findChild<QSplitter *>(QStringLiteral("splMonPage")))
        connect(mon, &QSplitter::splitterMoved, this, [this] { SyncMonBottomPanel(); });
}

// Sets a date without starting the change handlers. The previous flag is put back, not false, so
// that a call within a longer silent section does not end that section early.
void TFrmLis200::setPicker(QDateTimeEdit *picker, const QDateTime &moment)
{
    const bool was = m_pickerByCode;
    m_pickerByCode = true;
    picker->setDateTime(moment);
    m_pickerByCode = was;
}

// The main form's setting, or 10:00 while there is no main form.
QTime TFrmLis200::GasDayStart() const
{
    TQuorvel_DataAnForm *form = MainForm();
    return form ? form->GasDayStart() : QTime(10, 0);
}

QColor TFrmLis200::MaxColor() const
{
    // Read from the settings at each call, so a changed colour shows with the next painting.
    return iniColour("MaxColor", kDefaultMaxColor);
}

QColor TFrmLis200::MinColor() const
{
    return iniColour("MinColor", kDefaultMinColor);
}

// ---- Levels and period.

void TFrmLis200::SetCurIntType(int level)
{
    // Changes the level and remembers, for the one being left, the date of its current row, to
    // which a later return leads back. The dataset must still hold the old level's rows, so this
    // has to run before a reload.
    level = qBound(0, level, 4);
    // Asks about the level being left, not the new one. With an unchanged level and a date already
    // cached there is nothing to store.
    const bool cached = ConsumptionSurfingCache[size_t(FCurIntType)].isValid();
    if (!(level == FCurIntType && cached)) {
        const common::ClientDataset &ds = DM->cdsIntValView_OBS;
        // Level 4 is remembered by the end of its row, the others by the start. Without a current
        // row the cache keeps what it had.
        if (ds.Active() && ds.RecNo() >= 0)
            ConsumptionSurfingCache[size_t(FCurIntType)] =
                ds.Value(ds.RecNo(), FCurIntType == 4 ? QStringLiteral("dtStop") : QStringLiteral("dtStart"))
                    .toDateTime();
        FCurIntType = level;
    }
    if (bgIntType->currentIndex() != FCurIntType)
        bgIntType->setCurrentIndex(FCurIntType);
}

void TFrmLis200::bgIntTypeClick()
{
    // FCurIntType still holds the level on display, as it changes only during the load; equality
    // means the button of that level was clicked again.
    if (bgIntType->currentIndex() == FCurIntType)
        return;
    Do_dtpIntValChange(TDtpIntValChangeReason::ivcUnknown, dbgInterval);
    try {
        UpdateTsAlarmIfPanelActive();
    } catch (const std::exception &) {
    }
}

// The common way to show another date or level: it stores the reason, updates the drill-down parts
// and the other pickers, loads the data and sets the focus. The level wanted is read from
// bgIntType, so callers set the button first.
void TFrmLis200::Do_dtpIntValChange(TDtpIntValChangeReason reason, QWidget *focusControl)
{
    TQuorvel_DataAnForm *form = MainForm();
    if (form)
        form->actionActivate = false;
    // Stored before the load, because DoShowIntervalInfo() uses it to decide whether a remembered
    // date replaces the picker's.
    FDtpIntValChangeReason = reason;
    common::SetWaitCursor();
    struct Finally {
        TFrmLis200 *f;
        TQuorvel_DataAnForm *form;
        ~Finally()
        {
            if (form)
                form->actionActivate = true;
            common::SetDefaultCursor();
            // This runs in a destructor, where an exception that got out would end the program.
            try {
                f->UpdateTsAlarmIfPanelActive();
            } catch (...) {
            }
        }
    } finally{this, form};
    // Pending events may change the tree's selection, so the device is looked up after this.
    QCoreApplication::processEvents();
    if (!form)
        return;
    common::TGasDevice *device = SelectedDevice(form->tree());
    if (device && device->IsVirtual() && bgIntType->currentIndex() == 4) {
        QMessageBox::information(form, QStringLiteral("Просмотр интервальных данных недоступен!"),
                                 QStringLiteral("Интервальные данные виртуального прибора в общем случае\n"
                                                "невозможно вычислить, поскольку интервалы архивирования\n"
                                                "у реальных корректоров в составе прибора могут отличаться."));
        // The level on display is still a permitted one, so the button goes back to it and the
        // table stays as it is.
        if (FCurIntType != 4) {
            bgIntType->setCurrentIndex(FCurIntType);
            return;
        }
        SetCurIntType(3);
        bgIntType->setCurrentIndex(3);
        bgIntTypeClick();
        return;
    }
    // On leaving the interval level the moment is moved into its gas day. With a day start of
    // 10:00, 6 March 10:00 becomes 5 March 23:59:59, so an interval ending exactly at the day
    // start belongs to the day before.
    if (device && device->IsReal() && FCurIntType == 4 && bgIntType->currentIndex() != 4)
        setPicker(dtpIntVal, dtpIntVal->dateTime().addMSecs(-GasDayStart().msecsSinceStartOfDay() - 1000));
    const QDate p = dtpIntVal->date();
    if (FCurIntType == 2)
        DrillDay = p.day();
    DrillYear = p.year();
    // At the year and month levels the remembered month stays, so that opening a year from the
    // table leads back to the month seen last.
    if (FCurIntType == 2 || FCurIntType == 3)
        DrillMonth = p.month();
    if (FCurIntType == 3 || FCurIntType == 4)
        DrillDay = p.day();
    // The counter pages follow the date, silently, so that neither is read now.
    setPicker(dtpActDatePicker, QDateTime(p, QTime(0, 0)));
    setPicker(dtpYearPicker, QDateTime(p, QTime(0, 0)));
    Lis200_ShowIntervalInfo();
    QCoreApplication::processEvents();
    // Comes last, since the events processed just before can move the focus.
    if (focusControl)
        common::TrySetFocus(focusControl);
}

// Gives the date picker the format of the level and the archive pickers the level's period. An
// unknown level raises before anything is changed.
void TFrmLis200::SetIntValPicker(int type, const QDateTime &start, const QDateTime &stop)
{
    static const char *const formats[] = {"21-й век", "yyyy г.", "MMMM yyyy г.", "dd MMMM yyyy г.", "HH-й час"};
    if (type < 0 || type > 4)
        throw common::Error(QStringLiteral("Не указан тип интервальных значений"));
    QString format = QString::fromUtf8(formats[type]);
    // The date goes into the format as finished digits, for example " (06.03.2024)", so the picker
    // shows the period's end date beside its own hour.
    if (type == 4)
        format += stop.toString(QStringLiteral(" (dd.MM.yyyy)"));
    const bool was = m_pickerByCode;
    m_pickerByCode = true;
    dtpIntVal->setDisplayFormat(format);
    // Level 0 shows all years at once, which leaves no date to choose.
    dtpIntVal->setEnabled(type != 0);
    // The flag is up, so this change of the archive period is not taken for the user's and starts
    // no read.
    dtpArcDate1->setDateTime(start);
    dtpArcDate2->setDateTime(stop);
    m_pickerByCode = was;
}

// Sets title, format and visibility of the time columns for the level; at levels 3 and 4 Timeint
// takes the place of the date columns.
void TFrmLis200::SetIntValFieldLook(int type, bool realDevice)
{
    common::ClientDataset &ds = DM->cdsIntValView_OBS;
    auto look = [&ds](const char *field, bool visible, const char *label, const char *format) {
        common::TDatasetField &f = ds.FieldByName(QLatin1String(field));
        f.Visible = visible;
        f.DisplayLabel = QString::fromUtf8(label);
        // Without a format the field keeps the one it has.
        if (format)
            f.DisplayFormat = QString::fromUtf8(format);
    };
    // Hidden first, as an hour or interval level shown before may have left it visible; those two
    // levels show it again below.
    look("Timeint", false, "Час", nullptr);
    switch (type) {
    case 0:
        look("dtStart", true, "Год", "yyyy г.");
        look("dtStop", false, "Год", "yyyy г.");
        break;
    case 1:
        look("dtStart", true, "Месяц", "MMMM yyyy");
        look("dtStop", false, "Месяц", "MMMM yyyy");
        break;
    case 2:
        look("dtStart", true, "Число", "d MMM yyyy");
        look("dtStop", false, "Число", "d MMM yyyy");
        break;
    case 3:
        look("dtStart", false, "Час", "d MMM yyyy  HH:00");
        look("dtStop", false, "Час", "d MMM yyyy  HH:00");
        look("Timeint", true, "Час", nullptr);
        break;
    default:
        look("dtStart", false, "Время", "d MMM yyyy  HH:mm");
        look("Timeint", true, "Час", nullptr);
        break;
    }
    // Pressure and temperature are shown for real devices only, not for virtual ones.
    ds.FieldByName(QStringLiteral("P")).Visible = realDevice;
    ds.FieldByName(QStringLiteral("T")).Visible = realDevice;
    emit ds.headerDataChanged(Qt::Horizontal, 0, ds.FieldCount() - 1);
}

// Loads the consumption table. The order counts: the old level's row is remembered, the period
// worked out, the data read, the row found again, the extremes computed, and only then are grid
// and chart refreshed, since both read the extremes.
void TFrmLis200::DoShowIntervalInfo()
{
    log(QStringLiteral(">>> WMShowIntervalInfo()"));
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    common::TGasDevice *device = SelectedDevice(form->tree());
    if (!device || form->tree().count() == 0)
        return;
    common::SetWaitCursor();
    struct Finally {
        TFrmLis200 *f;
        TQuorvel_DataAnForm *form;
        ~Finally()
        {
            form->action(QStringLiteral("actViewConsumption"))->setChecked(true);
            // Whatever happened, the buttons end on the level that is really set.
            f->bgIntType->setCurrentIndex(f->FCurIntType);
            common::TrySetFocus(f->dbgInterval);
            common::SetDefaultCursor();
            f->log(QStringLiteral("<<< WMShowIntervalInfo()"));
        }
    } finally{this, form};
    QCoreApplication::processEvents();

    // Before the dataset is refilled, because this stores the date of the old level's current row.
    SetCurIntType(bgIntType->currentIndex());
    // From here on this is the date remembered for the new level. It replaces the picker's date
    // only when the level was changed without a date being chosen; a clicked, typed or drilled
    // date wins.
    const QDateTime cached = ConsumptionSurfingCache[size_t(FCurIntType)];
    if (FDtpIntValChangeReason == TDtpIntValChangeReason::ivcUnknown && cached.isValid())
        setPicker(dtpIntVal, cached);
    const QTime gasDay = GasDayStart();
    QDateTime start, stop;
    GetIntValPeriod(FCurIntType, dtpIntVal->dateTime(), gasDay, start, stop);
    SetIntValPicker(FCurIntType, start, stop);
    // For the TC210, TC215 and TC220 group the day starts a minute earlier, 09:59 for a gas day at
    // 10:00. Only the reading gets this value; the period above keeps the gas day.
    const QTime dayStart = device->IsTC210orTC215orTC220() ? gasDay.addSecs(-60) : gasDay;
    // An already filled device list is reused; ReadArchives(), in contrast, fills it at each read.
    if (device->VirtListCount() == 0)
        FillDevList(Session.IBDatabase1, *device, true, StoredUnits());
    const TSettingsUnits units = StoredUnits();
    common::ClientDataset &ds = DM->cdsIntValView_OBS;
    GetDeviceIntervalValuesForPeriod(ds, Session.IBDatabase1, device, common::TQuorvelIntervalType(FCurIntType), start,
                                     stop, dayStart, units.WorkCubes, units.Pressure, units.Temperature,
                                     DeviceMinuteInterval(*device));
    // Puts the user back on the row left earlier, provided its date lies in the period now loaded.
    if (cached.isValid() && start <= cached && cached <= stop)
        for (int r = 0; r < ds.RecordCount(); ++r)
            if (ds.Value(r, QStringLiteral("dtStart")).toDateTime() == cached) {
                ds.SetRecNo(r);
                break;
            }
    CalcIntValMinMax();
    SetIntValFieldLook(FCurIntType, device->IsReal());
    if (dbgInterval->model() != &ds)
        BindGrid(dbgInterval, &ds);
    if (ds.RecNo() >= 0)
        dbgInterval->selectRow(ds.RecNo());
    Lis200_ShowIntervalChart();
    QCoreApplication::processEvents();
}

// ---- Chart.

QString TFrmLis200::FindIntValFieldByLabel(const QString &caption) const
{
    // Finds the field whose label contains the caption, or is contained in it, regardless of case;
    // the first in field order wins. Callers add a comma, because a bare "P" would match a label
    // with that letter anywhere, while "P," needs the comma right after it.
    QString t = caption.trimmed();
    const qsizetype comma = t.indexOf(QLatin1Char(','));
    // What follows the comma, such as a unit, is dropped, but the comma stays as the end mark.
    if (comma >= 0)
        t = t.left(comma + 1);
    const common::ClientDataset &ds = DM->cdsIntValView_OBS;
    for (int f = 0; f < ds.FieldCount(); ++f) {
        const QString label = ds.Field(f).label();
        if (label.contains(caption, Qt::CaseInsensitive) || label.contains(t, Qt::CaseInsensitive) ||
            caption.contains(label, Qt::CaseInsensitive))
            return ds.Field(f).FieldName;
    }
    return kNoField;
}

// Stores the extremes of the six channels as texts under "<field>_min" and "<field>_max". A
// channel without values gets a placeholder that is no number: it marks nothing, and the axis
// refresh counts it as 0.
void TFrmLis200::CalcIntValMinMax()
{
    IntValMinMaxList.clear();
    const common::ClientDataset &ds = DM->cdsIntValView_OBS;
    for (const char *caption : kChannelCaptions) {
        const QString field = FindIntValFieldByLabel(QString::fromUtf8(caption) + QLatin1Char(','));
        const QVariant min = common::GetIntervalAggregate(ds, field, QStringLiteral("min"));
        const QVariant max = common::GetIntervalAggregate(ds, field, QStringLiteral("max"));
        IntValMinMaxList.insert(field + QStringLiteral("_min"),
                                isNull(min) ? QStringLiteral("-???") : valueText(field, min));
        IntValMinMaxList.insert(field + QStringLiteral("_max"),
                                isNull(max) ? QStringLiteral("+???") : valueText(field, max));
    }
}

void TFrmLis200::DoShowIntValChart()
{
    // The chart is refreshed only while its page is in front.
    if (pgcUchet->currentWidget() != tsInterval)
        return;
    // RefreshIntValChart() reads the caption of the chosen button, so a valid one has to be chosen
    // first.
    if (bgIntChartChans->currentIndex() < 0 || bgIntChartChans->currentIndex() >= bgIntChartChans->count())
        bgIntChartChans->setCurrentIndex(0);
    RefreshIntValChart();
    RefreshIntValChartAxis();
}

// Fills line and bars alike, whichever is visible, so the switch button has only to change the
// visibility and the axis.
void TFrmLis200::RefreshIntValChart()
{
    const common::ClientDataset &ds = DM->cdsIntValView_OBS;
    // Years, months and days are labelled by the start of the row, hours and intervals by its end.
    const QString xField = FCurIntType <= 2 ? QStringLiteral("dtStart") : QStringLiteral("dtStop");
    const QString yField = FindIntValFieldByLabel(bgIntChartChans->button(qMax(0, bgIntChartChans->currentIndex()))
                                                      ->text()
                                                      .trimmed() +
                                                  QLatin1Char(','));
    const int x = ds.FieldIndex(xField), y = ds.FieldIndex(yField);
    const QString min = GetIntValMin(yField), max = GetIntValMax(yField);
    const bool marks = marksExtremes(min, max);
    QStringList categories;
    QList<QPointF> points;
    QList<qreal> plain, low, high;
    // Point colours are kept by index, so those of the previous data would otherwise appear on the
    // new points.
    LineSeries1->clearPointsConfiguration();
    for (int r = 0; r < ds.RecordCount(); ++r) {
        // Hours and intervals are labelled by their time of day only.
        categories << (x < 0 ? QString::number(r + 1) : chartLabel(FCurIntType, ds.Value(r, x).toDateTime()));
        // A row without a value gets no point but a bar of 0, so in the bar sets the index remains
        // the row number.
        const QVariant v = y >= 0 ? ds.Value(r, y) : QVariant();
        const double value = isNull(v) ? 0 : v.toDouble();
        if (!isNull(v))
            points << QPointF(r, value);
        const QString text = valueText(yField, v);
        const bool isMin = marks && text == min, isMax = marks && text == max;
        // Each value goes into one of the three stacked sets and 0 into the others, so the stack
        // is as high as the value. A minimum of 2 gives 0, 2, 0.
        plain << (isMin || isMax ? 0 : value);
        low << (isMin ? value : 0);
        high << (isMax ? value : 0);
    }
    LineSeries1->replace(points);
    // Rows without values have no point, so the index here can be lower than the row. That is why
    // the points are coloured in a loop of their own.
    for (int i = 0; i < points.size(); ++i) {
        const QString text = valueText(yField, points[i].y());
        if (marks && (text == min || text == max))
            LineSeries1->setPointConfiguration(
                i, {{QXYSeries::PointConfiguration::Color, text == max ? MaxColor() : MinColor()},
                    {QXYSeries::PointConfiguration::Size, 8.0}});
    }
    // The sets are emptied and filled again, not replaced; their order is the one from
    // setUpConsumptionPage().
    const QList<QBarSet *> sets = BarSeries1->barSets();
    sets[0]->remove(0, sets[0]->count());
    sets[1]->remove(0, sets[1]->count());
    sets[2]->remove(0, sets[2]->count());
    sets[0]->append(plain);
    sets[1]->setColor(MinColor());
    sets[1]->append(low);
    sets[2]->setColor(MaxColor());
    sets[2]->append(high);
    // Kept for the refit after a change of the plot area; the marker also takes the number of rows
    // from it.
    intAxisLabels = categories;
    intAxisX->setTitleText(timeAxisTitle(FCurIntType));
    intAxisY->setTitleText(y >= 0 ? valueAxisTitle(ds.Field(y).label()) : QString());
    fitAxisLabels(dbchtIntDBChart->chart(), intAxisX, intAxisY, intAxisLabels);
}

// Fits the value axis to the stored extremes of the chosen channel. With the main form hidden or
// the table empty the range stays as it was.
void TFrmLis200::RefreshIntValChartAxis()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !form->isVisible())
        return;
    const common::ClientDataset &ds = DM->cdsIntValView_OBS;
    if (ds.RecordCount() == 0)
        return;
    const QString field = FindIntValFieldByLabel(
        bgIntChartChans->button(qMax(0, bgIntChartChans->currentIndex()))->text().trimmed() + QLatin1Char(','));
    bool ok = false;
    double min = GetIntValMin(field).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok)
        min = 0;
    double max = GetIntValMax(field).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok)
        max = 0;
    // Bars start from zero for any channel, since their length stands for the value; a line does
    // so only for volumes.
    const auto [lo, hi] = ConsumptionAxisRange(min, max, IntSwTag == 1 || isVolumeChannel(field));
    if (intAxisY->min() != lo || intAxisY->max() != hi) {
        // The end that widens the range is set first, so that the minimum never passes the
        // maximum, which would make Qt move the other end. From 100–200 to 0–50 the minimum goes
        // first; from 0–50 to 100–200 the maximum does.
        if (hi < intAxisY->min()) {
            intAxisY->setMin(lo);
            intAxisY->setMax(hi);
        } else {
            intAxisY->setMax(hi);
            intAxisY->setMin(lo);
        }
    }
    // The ring's place depends on the axis range, so the marker is drawn after it.
    DrawIntDBChartSelectedValueMarker();
}

void TFrmLis200::DrawIntDBChartSelectedValueMarker()
{
    if (!intMarker)
        return;
    // Cleared first, so that without a current row no old marker remains.
    intMarker->setPath({});
    const common::ClientDataset &ds = DM->cdsIntValView_OBS;
    const int row = ds.RecNo();
    if (row < 0 || row >= ds.RecordCount())
        return;
    QChart *chart = dbchtIntDBChart->chart();
    // The selection is drawn as a mark, never like data: a ring round the row's point, or a dashed frame round
    // its column (also where the row has no value).
    const QRectF area = chart->plotArea();
    const int count = int(intAxisLabels.size());
    // Before the first refresh there are no labels, and the division below would be by zero.
    if (count == 0)
        return;
    const qreal width = area.width() / count;
    // A plot 400 px wide with 8 rows has 50 px per row, and row 2 is centred 125 px from its left
    // edge.
    const qreal centre = area.left() + width * (row + 0.5);
    QPainterPath path;
    // The point is sought by its x value, which is the row number, because rows without values
    // shift the indexes. In the bar view it stays -1 and the frame is drawn.
    int point = -1;
    if (IntSwTag == 0)
        for (int i = 0; i < LineSeries1->count(); ++i)
            if (int(LineSeries1->at(i).x()) == row)
                point = i;
    if (point >= 0) {
        // Uses the axes attached to the line, so the range must already be the final one.
        const QPointF at = chart->mapToPosition(LineSeries1->at(point), LineSeries1);
        path.addEllipse(at, 7, 7);
        intMarker->setPen(QPen(QApplication::palette().color(QPalette::Highlight), 2));
    } else {
        path.addRect(QRectF(centre - width / 2 + 1, area.top(), width - 2, area.height()));
        intMarker->setPen(QPen(QApplication::palette().color(QPalette::Highlight), 1.5, Qt::DashLine));
    }
    intMarker->setBrush(Qt::NoBrush);
    intMarker->setPath(path);
}

namespace {

// Shows the other series of a chart: line (tag 0) or bars (tag 1); the button names the one to come.
void switchChartKind(QPushButton *button, QAbstractSeries *line, QAbstractSeries *bars, int &tag)
{
    tag = tag == 0 ? 1 : 0;
    button->setText(tag == 1 ? QStringLiteral("Линейный график") : QStringLiteral("Столбчатый график"));
    line->setVisible(tag == 0);
    bars->setVisible(tag == 1);
}

}  // namespace

void TFrmLis200::btnIntSwButtonClick()
{
    switchChartKind(btnIntSwButton, LineSeries1, BarSeries1, IntSwTag);
    // Pressure and temperature have a different range as bars than as a line, so the axis is
    // worked out again.
    RefreshIntValChartAxis();
}

void TFrmLis200::btnMonSwButtonClick()
{
    switchChartKind(btnMonSwButton, Series1, Series2, MonSwTag);
}

// ---- Navigation.

void TFrmLis200::IntervalGridDrillDown()
{
    SetCurIntType(bgIntType->currentIndex());
    const common::ClientDataset &ds = DM->cdsIntValView_OBS;
    const int row = ds.RecNo();
    if (row < 0)
        return;
    const QDateTime start = ds.Value(row, QStringLiteral("dtStart")).toDateTime();
    const QDate picker = dtpIntVal->date();
    int type = FCurIntType;
    switch (FCurIntType) {
    case 0:
        DrillYear = start.date().year();
        // The month seen last is kept: with 2023 chosen and DrillMonth 5 the picker goes to 1 May
        // 2023. The limits keep an unset month from giving an invalid date.
        setPicker(dtpIntVal, QDateTime(QDate(DrillYear, qBound(1, DrillMonth, 12), 1), dtpIntVal->time()));
        type = 1;
        break;
    case 1:
        DrillMonth = start.date().month();
        setPicker(dtpIntVal, QDateTime(QDate(picker.year(), DrillMonth, 1), dtpIntVal->time()));
        type = 2;
        break;
    case 2: {
        DrillDay = start.date().day();
        const QDate month(picker.year(), qBound(1, DrillMonth, 12), 1);
        // The day is cut to the month's length, since QDate would be invalid otherwise: 31 in a
        // month of 30 days becomes 30.
        setPicker(dtpIntVal, QDateTime(QDate(month.year(), month.month(), qMin(DrillDay, month.daysInMonth())),
                                       dtpIntVal->time()));
        type = 3;
        break;
    }
    case 3: {
        type = 4;
        common::TGasDevice *device = MainForm() ? SelectedDevice(MainForm()->tree()) : nullptr;
        // Only a real device has interval rows. For a virtual one the picker stays, and
        // Do_dtpIntValChange() answers level 4 with its message and sets level 3 again.
        if (device && device->IsReal()) {
            const QDateTime stopAt = ds.Value(row, QStringLiteral("dtStop")).toDateTime();
            const QDateTime hour = ds.Value(row, QStringLiteral("GasHour")).toDateTime();
            setPicker(dtpIntVal, QDateTime(stopAt.date(), QTime(hour.time().hour(), 0)));
        }
        break;
    }
    // There is nothing below the interval level.
    default:
        return;
    }
    // Done before the load, so the row being opened is remembered for the level just left.
    SetCurIntType(type);
    // This reason keeps a date remembered for the new level from replacing the one just set.
    Do_dtpIntValChange(TDtpIntValChangeReason::ivcIntValGridDblClicked, dbgInterval);
}

void TFrmLis200::cdsIntValViewAfterScroll()
{
    // Drawn before the test for a current row, so that the marker also disappears when there is
    // none.
    DrawIntDBChartSelectedValueMarker();
    const common::ClientDataset &ds = DM->cdsIntValView_OBS;
    const int row = ds.RecNo();
    if (row < 0)
        return;
    const QDateTime p = dtpIntVal->dateTime();
    if (FCurIntType == 1) {
        // The picker follows the current row silently, without a reload. Day 1 exists in all
        // months, so no change of month can give an invalid date.
        const QDate month = ds.Value(row, QStringLiteral("dtStart")).toDateTime().date();
        setPicker(dtpIntVal, QDateTime(QDate(p.date().year(), month.month(), 1), p.time()));
    } else if (FCurIntType == 2) {
        setPicker(dtpIntVal, QDateTime(QDate(p.date().year(), p.date().month(), 1), p.time()));
    } else if (FCurIntType == 3) {
        const int hour = ds.Value(row, QStringLiteral("dtStop")).toDateTime().time().hour();
        const QDateTime moved(p.date(), QTime(hour, p.time().minute(), p.time().second(), p.time().msec()));
        if (moved != p)
            setPicker(dtpIntVal, moved);
    }
}

void TFrmLis200::abYearsArrayButtonClicked(int index)
{
    // In 2024 button 0 stands for 2017 and button 7 for 2024.
    const int year = QDate::currentDate().year() - 7 + index;
    DrillDay = 1;
    DrillMonth = 1;
    // The load takes its level from the buttons, so the month level is chosen before it is
    // started.
    bgIntType->setCurrentIndex(1);
    setPicker(dtpIntVal, QDateTime(QDate(year, 1, 1), dtpIntVal->time()));
    Do_dtpIntValChange(TDtpIntValChangeReason::ivcPickerDirectlyUserClicked, nullptr);
    QCoreApplication::processEvents();
    common::TrySetFocus(dbgInterval);
}

// Moves the picker at once but leaves the load to the timer, which starts anew with each key
// press; holding a key therefore loads the data after the last move and not at each step.
void TFrmLis200::Surf(TSurfingKey key)
{
    if (!dbgInterval->hasFocus())
        return;
    const QDateTime now = dtpIntVal->dateTime();
    const QDateTime moved = SurfingMove(bgIntType->currentIndex(), key, now, QDate::currentDate().year());
    // A key that leads nowhere starts no load.
    if (moved == now)
        return;
    setPicker(dtpIntVal, moved);
    tmrIntervalSurfing->stop();
    startTimer50(tmrIntervalSurfing);
    dbgInterval->setFocus();
}

void TFrmLis200::tmrIntervalSurfingTimer()
{
    TQuorvel_DataAnForm *form = MainForm();
    // Stopped at once, so that one key press leads to one load.
    tmrIntervalSurfing->stop();
    if (!form)
        return;
    // The load processes events, and the raised delay holds the tree's change handling back
    // meanwhile. Restore sets a fixed 200 on leaving, exceptions included, whatever the delay was
    // before.
    form->tree().setChangeDelay(INT_MAX);
    struct Restore {
        TFrmLis200 *f;
        common::GasTreeView &tree;
        ~Restore()
        {
            tree.setChangeDelay(200);
            QCoreApplication::processEvents();
            common::TrySetFocus(f->dbgInterval);
        }
    } restore{this, form->tree()};
    Do_dtpIntValChange(TDtpIntValChangeReason::ivcPageThroughShortCutClicked, dbgInterval);
}

// Goes up one level, from intervals towards years, and does nothing at level 0. It passes through
// bgIntTypeClick(), so the date remembered for the upper level is used.
void TFrmLis200::actSurfingEscExecute()
{
    if (!dbgInterval->hasFocus() || bgIntType->currentIndex() <= 0)
        return;
    bgIntType->setCurrentIndex(bgIntType->currentIndex() - 1);
    bgIntTypeClick();
}

void TFrmLis200::actSurfingEnterExecute()
{
    if (dbgInterval->hasFocus())
        IntervalGridDrillDown();
}

void TFrmLis200::dbgIntervalDblClick()
{
    const QPoint at = dbgInterval->viewport()->mapFromGlobal(QCursor::pos());
    // A cell under the mouse or a current row is enough; only when both are missing is there
    // nothing to open.
    if (!dbgInterval->indexAt(at).isValid() && DM->cdsIntValView_OBS.RecNo() < 0) {
        QApplication::beep();
        return;
    }
    IntervalGridDrillDown();
}

// Enter opens the current row and Backspace goes up. Backslash also goes one level down, but to
// the date remembered for that level and not to the current row.
void TFrmLis200::dbgIntervalKeyDown(int key)
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        actSurfingEnterExecute();
    else if (key == Qt::Key_Backspace)
        actSurfingEscExecute();
    else if (key == Qt::Key_Backslash && dbgInterval->hasFocus() && bgIntType->currentIndex() < 4) {
        bgIntType->setCurrentIndex(bgIntType->currentIndex() + 1);
        bgIntTypeClick();
    }
}

void TFrmLis200::dbgEK260AlarmsDblClick()
{
    common::ClientDataset *ds = qobject_cast<common::ClientDataset *>(dbgEK260Alarms->model());
    if (!ds || !ds->Active())
        return;
    if (ds->RecordCount() == 0) {
        QMessageBox::information(this, QStringLiteral("КВОРВЕЛ - Анализ данных"), QStringLiteral("Нет записей"));
        return;
    }
    const QModelIndex current = dbgEK260Alarms->currentIndex();
    if (!current.isValid()) {
        QApplication::beep();
        return;
    }
    // The alarm's moment is taken from the first visible date-and-time field, so it depends on the
    // columns shown.
    QDateTime d;
    for (int f = 0; f < ds->FieldCount(); ++f)
        if (ds->Field(f).Visible && ds->Field(f).DataType == common::TFieldType::DateTime) {
            d = ds->Value(current.row(), f).toDateTime();
            break;
        }
    if (!d.isValid())
        return;
    // The hour row that holds the alarm, shown in the gas day its hour belongs to (the day of its end less
    // the day start and a second).
    const QDateTime hour = common::StartOfHour(d);
    // With a day start of 10:00, an alarm at 09:20 on 6 March has the hour ending at 10:00, which
    // gives 5 March 23:59:59 and so 5 March. One at 10:20 ends at 11:00 and gives 6 March.
    const QDate gasDay = hour.addSecs(3600).addMSecs(-GasDayStart().msecsSinceStartOfDay() - 1000).date();
    DrillDay = gasDay.day();
    DrillMonth = gasDay.month();
    SetCurIntType(3);
    bgIntType->setCurrentIndex(3);
    // Has to be set before the call below, as LocateViewHour() takes the hour from here.
    LocatingIntervalHour = hour;
    setPicker(dtpIntVal, QDateTime(gasDay, dtpIntVal->time()));
    WMLocateViewHour();
    QCoreApplication::processEvents();
    // The load puts the focus on the consumption table; it goes back to the alarms, where the user
    // was.
    common::TrySetFocus(dbgEK260Alarms);
}

// Loads the hours and selects the row that ends at the wanted hour; if none does, the row chosen
// by the load stays. The frame is disabled meanwhile, since the load processes events and input
// could start another one.
void TFrmLis200::LocateViewHour()
{
    setEnabled(false);
    struct Enable {
        TFrmLis200 *f;
        ~Enable()
        {
            f->setEnabled(true);
            QCoreApplication::processEvents();
        }
    } enable{this};
    // Minutes and seconds are cut off, because the comparison with dtStop below is exact.
    const QDateTime h(LocatingIntervalHour.date(), QTime(LocatingIntervalHour.time().hour(), 0));
    Do_dtpIntValChange(TDtpIntValChangeReason::ivcLocateViewHour, dbgInterval);
    common::ClientDataset &ds = DM->cdsIntValView_OBS;
    for (int r = 0; r < ds.RecordCount(); ++r)
        if (ds.Value(r, QStringLiteral("dtStop")).toDateTime() == h) {
            ds.SetRecNo(r);
            dbgInterval->selectRow(r);
            break;
        }
}

// ---- Bottom panels.

void TFrmLis200::ToggleBottomPanelVisibility()
{
    // Closes both panels when both are open and one of their pages is in front; in all other cases
    // it opens both.
    QSplitter *mon = findChild<QSplitter *>(QStringLiteral("splMonPage"));
    const bool shown = pgcUchet->currentWidget() == tsInterval || pgcUchet->currentWidget() == tsMoncount;
    if (panelHeight(splIntPage) >= 2 && panelHeight(mon) >= 2 && shown) {
        // Remembered before closing, so that the next opening gives the same height.
        IntBottomPanelHeight = panelHeight(splIntPage);
        setPanelHeight(splIntPage, 1);
        setPanelHeight(mon, 1);
    } else {
        // At least 150 px and at least what the charts need: with 0 remembered and charts needing
        // 180, it opens at 180.
        IntBottomPanelHeight = std::max({IntBottomPanelHeight, 150, chartPanelLeast(pnlIntBottomPanel, pnlMonChartPanel)});
        setPanelHeight(splIntPage, IntBottomPanelHeight);
        setPanelHeight(mon, IntBottomPanelHeight);
    }
}

namespace {

// A bottom panel dragged to 40 px or less closes to 1 px and the panel actions lose their check marks; one
// dragged lower than its chart needs stops there. True when the panel stays open.
bool settleDraggedPanel(QSplitter *s, int least, TQuorvel_DataAnForm *form)
{
    const int h = panelHeight(s);
    if (h > 40) {
        if (h < least)
            setPanelHeight(s, least);
        return true;
    }
    setPanelHeight(s, 1);
    if (form) {
        form->action(QStringLiteral("actToolbarsAlarms"))->setChecked(false);
        form->action(QStringLiteral("actToolbarsGraphic"))->setChecked(false);
    }
    return false;
}

}  // namespace

// Called after a drag and after a change of tab: settles the height, checks the action that
// belongs to the visible tab and passes the height on to the monthly page.
void TFrmLis200::SyncIntBottomPanel()
{
    TQuorvel_DataAnForm *form = MainForm();
    const bool open = settleDraggedPanel(splIntPage, chartPanelLeast(pnlIntBottomPanel, pnlMonChartPanel), form);
    if (open && form && tsInterval->isVisible()) {
        if (tsGraphic->isVisible())
            form->action(QStringLiteral("actToolbarsGraphic"))->setChecked(true);
        else if (tsAlarms->isVisible())
            form->action(QStringLiteral("actToolbarsAlarms"))->setChecked(true);
    }
    // The height is copied in the closed state too, so both panels open and close together.
    setPanelHeight(findChild<QSplitter *>(QStringLiteral("splMonPage")), panelHeight(splIntPage));
}

void TFrmLis200::SyncMonBottomPanel()
{
    TQuorvel_DataAnForm *form = MainForm();
    QSplitter *mon = findChild<QSplitter *>(QStringLiteral("splMonPage"));
    const bool open = settleDraggedPanel(mon, chartPanelLeast(pnlIntBottomPanel, pnlMonChartPanel), form);
    if (open && form && tsMoncount->isVisible())
        form->action(QStringLiteral("actToolbarsGraphic"))->setChecked(true);
    // The counterpart of the copy in SyncIntBottomPanel().
    setPanelHeight(splIntPage, panelHeight(mon));
}

// Reads the alarm journal only while the panel is open, and the timers only while their tab is in
// front. Exceptions stay inside, so a failed alarm view does not disturb a change of date.
void TFrmLis200::UpdateTsAlarmIfPanelActive()
{
    if (panelHeight(splIntPage) <= 1)
        return;
    try {
        Lis200_ShowAlarmJournal();
        if (pgcErrors->currentWidget() == tsAlarmTimersLIS200)
            Lis200_ShowAlarmTimers();
    } catch (const std::exception &) {
    }
}

// ---- Alarm views.

namespace {

// The selection at one moment; a null device means that nothing is selected, and the numbers are
// then 0.
struct SelectedFlow {
    common::TGasDevice *device = nullptr;
    qint64 devNum = 0;
    qint16 flowNum = 0;
};

// The common start of the alarm views, which give up when the device is null.
SelectedFlow selectedFlow(TFrmLis200 *frame)
{
    SelectedFlow s;
    TQuorvel_DataAnForm *form = frame->MainForm();
    if (!form)
        return s;
    s.device = SelectedDevice(form->tree());
    if (s.device) {
        s.devNum = s.device->DevNum;
        s.flowNum = s.device->FlowNum;
    }
    return s;
}

}  // namespace

// Shows the errors for the same period as the consumption table, worked out from the same level
// and picker.
void TFrmLis200::Lis200_ShowChannelErrors()
{
    const SelectedFlow s = selectedFlow(this);
    if (!s.device)
        return;
    common::SetWaitCursor();
    // Restores the cursor on every way out, also when the opening raises.
    struct Cursor {
        ~Cursor() { common::SetDefaultCursor(); }
    } cursor;
    if (dbgLis100Alarms->model() != &DM->mtLis100ErrorGrid)
        BindGrid(dbgLis100Alarms, &DM->mtLis100ErrorGrid);
    QDateTime start, stop;
    GetIntValPeriod(FCurIntType, dtpIntVal->dateTime(), GasDayStart(), start, stop);
    DM->OpenLis100ErrorGrid(s.devNum, s.flowNum, start, stop);
}

void TFrmLis200::Lis200_ShowAlarmJournal()
{
    const SelectedFlow s = selectedFlow(this);
    if (!s.device)
        return;
    if (dbgEK260Alarms->model() != &DM->mtAlarm260)
        BindGrid(dbgEK260Alarms, &DM->mtAlarm260);
    common::SetWaitCursor();
    struct Cursor {
        ~Cursor() { common::SetDefaultCursor(); }
    } cursor;
    QDateTime start, stop;
    GetIntValPeriod(FCurIntType, dtpIntVal->dateTime(), GasDayStart(), start, stop);
    DM->OpenAlarm260(s.devNum, s.flowNum, start, stop);
    // The order is set after opening, so it applies to the rows just read.
    DM->mtAlarm260.SetIndexFieldNames(QStringLiteral("ODEVDATE"));
}

void TFrmLis200::Lis200_ShowAlarmTimers()
{
    if (dbgAlarmTimers->model() != &DM->cdsAlarmTimersGrid)
        BindGrid(dbgAlarmTimers, &DM->cdsAlarmTimersGrid);
    // May find its result still valid and return at once; the grid then keeps the rows it has.
    ComputeAlarmTimers();
}

void TFrmLis200::ComputeAlarmTimers()
{
    const SelectedFlow s = selectedFlow(this);
    if (!s.device)
        return;
    // The result depends on date, device, flow, level and database. Only when all five are as at
    // the last run is the computation left out.
    if (dtpIntVal->dateTime() == AlmTimersLastDate && s.devNum == AlmTimersLastDevNum &&
        s.flowNum == AlmTimersLastFlowNum && bgIntType->currentIndex() == AlmTimersLastIntType &&
        AlmTimersLastDB == &Session.IBDatabase1)
        return;
    QCoreApplication::processEvents();
    // However the computation ends, this stores the key for the comparison above, restores the
    // cursor and hides the label.
    struct Finally {
        TFrmLis200 *f;
        const SelectedFlow &s;
        ~Finally()
        {
            common::SetDefaultCursor();
            f->AlmTimersLastDate = f->dtpIntVal->dateTime();
            f->AlmTimersLastDevNum = s.devNum;
            f->AlmTimersLastFlowNum = s.flowNum;
            f->AlmTimersLastIntType = f->bgIntType->currentIndex();
            f->AlmTimersLastDB = &f->Session.IBDatabase1;
            f->lblNEOPR->hide();
        }
    } finally{this, s};
    common::SetWaitCursor();
    try {
        QDateTime start, stop;
        GetIntValPeriod(FCurIntType, dtpIntVal->dateTime(), GasDayStart(), start, stop);
        start = start.addSecs(-1);
        QDateTime first, last;
        const TVirtDates dates = FillDevList(Session.IBDatabase1, *s.device, true, StoredUnits());
        // A real device takes the limits of its data from its first list entry, beginning an hour
        // before the first interval value; a virtual one takes the limits that FillDevList()
        // returned.
        if (s.device->IsReal()) {
            const common::TVirtDevInfo *m = s.device->GetVirtListDev(0);
            first = m->MinIntValDate.addSecs(-3600);
            last = m->MaxIntValDate;
        } else {
            first = dates.VirtMinDate;
            last = dates.VirtMaxDate;
        }
        // A period wholly outside the data becomes an empty one at the first moment. Otherwise it
        // is cut to the data: 5 to 15 March with data from 1 to 10 March gives 5 to 10 March.
        if (last < start || first > stop)
            start = stop = first;
        if (start < first)
            start = first;
        if (stop > last)
            stop = last;
        lblNEOPR->hide();
        QCoreApplication::processEvents();
        // Counts the computations really started, not the calls answered by the comparison above.
        ++AlarmTimerComputations;
        common::TAlarmTimerComputer computer(Session.IBDatabase1, s.devNum, s.flowNum, start, stop,
                                             &DM->cdsAlarmTimersGrid);
        computer.Compute();
    } catch (const std::exception &) {
    }
}

// ---- Counter pages.

void TFrmLis200::Lis200_ShowActCounters()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !SelectedDevice(form->tree()))
        return;
    form->action(QStringLiteral("actViewActualCounters"))->setChecked(true);
    if (form->tree().count() == 0)
        return;
    if (dbgActCounters->model() != &DM->cdsActCounters)
        BindGrid(dbgActCounters, &DM->cdsActCounters);
    // Gets the whole tree and the picker's year, not just the selected device.
    FillActCountersDataSet(DM->cdsActCounters, Session.IBDatabase1, form->tree(), dtpActDatePicker->date().year(),
                           StoredUnits());
}

// Fills the monthly table and its chart for the year in dtpYearPicker. The channel buttons also
// lead here, so a change of channel reads the data again.
void TFrmLis200::Lis200_ShowMonCounters()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    common::TGasDevice *device = SelectedDevice(form->tree());
    if (!device)
        return;
    if (device->VirtListCount() == 0)
        FillDevList(Session.IBDatabase1, *device, false, StoredUnits());
    // Device and flow number come from the first list entry, so for a virtual device the counters
    // are those of its first member.
    const common::TVirtDevInfo *member = device->GetVirtListDev(0);
    if (!member)
        return;
    common::GasTreeView &tree = form->tree();
    tree.setChangeDelay(INT_MAX);
    struct Restore {
        common::GasTreeView &tree;
        ~Restore() { tree.setChangeDelay(200); }
    } restore{tree};
    // The panel takes over the height from the consumption page, so both look alike when the user
    // changes pages.
    setPanelHeight(findChild<QSplitter *>(QStringLiteral("splMonPage")), panelHeight(splIntPage));
    if (tree.count() == 0)
        return;
    form->action(QStringLiteral("actViewMonthCounters"))->setChecked(true);
    const TSettingsUnits units = StoredUnits();
    common::TChanIDs chans;
    common::TUnitConvCoeffs c;
    common::TValueUnits shown;
    // Volumes are asked for in м3 whatever the settings say, which is why the volume titles below
    // have a fixed unit; pressure and temperature follow the settings.
    common::GetUnitConvCoeffs(Session.IBDatabase1, member->DevNum, member->FlowNum, QStringLiteral("м3"),
                              units.Pressure, units.Temperature, &chans, c, &shown);
    TMonValuesScale scale;
    scale.Kvw = scale.Kvw1 = c.V.K;
    scale.Bvw = scale.Bvw1 = c.V.B;
    scale.Kvs = scale.Kvs1 = c.N.K;
    scale.Bvs = scale.Bvs1 = c.N.B;
    scale.Kpav = c.P.K;
    scale.Bpav = c.P.B;
    scale.Ktav = c.T.K;
    scale.Btav = c.T.B;
    common::ClientDataset &ds = DM->mtMonValues;
    // A failed read is reported, and the method goes on with titles and chart for what the dataset
    // then holds.
    try {
        DM->OpenMonValues(member->DevNum, member->FlowNum, dtpYearPicker->date().year(), scale);
    } catch (const std::exception &e) {
        common::ShowMessagePos(QString::fromUtf8(e.what()) + QStringLiteral(" EXECUTING: mtMonValues.Open..."), -1, -1);
    }
    if (dbgMonCount->model() != &ds)
        BindGrid(dbgMonCount, &ds);
    const struct {
        const char *field;
        QString label;
    } labels[] = {{"VOBSH", QStringLiteral("Vраб.общ., [м3]")},
                  {"VREG", QStringLiteral("Vраб.невозм., [м3]")},
                  {"VSTOB", QStringLiteral("Vст.общ., [м3]")},
                  {"VSTNVZ", QStringLiteral("Vст.невозм., [м3]")},
                  {"PSR", QStringLiteral("P ср., [") + shown.P + QLatin1Char(']')},
                  {"TSR", QStringLiteral("T ср., ") + common::DegreeNotation(shown.T, true)}};
    for (const auto &l : labels)
        ds.FieldByName(QLatin1String(l.field)).DisplayLabel = l.label;
    emit ds.headerDataChanged(Qt::Horizontal, 0, ds.FieldCount() - 1);

    // Chart: the months along, the chosen channel up.
    const int channel = qBound(0, bgMonCountChartChans->currentIndex(), 5);
    const int y = ds.FieldIndex(QLatin1String(kMonChannels[channel]));
    QStringList months;
    QList<QPointF> points;
    QList<qreal> bars;
    double lo = 0, hi = 0;
    bool any = false;
    for (int r = 0; r < ds.RecordCount(); ++r) {
        months << ds.Value(r, QStringLiteral("MONTHFLD")).toString();
        const QVariant v = ds.Value(r, y);
        // As in the consumption chart, a month without a value has a bar of 0 and no point, so the
        // bars stay in step with the rows.
        bars << (isNull(v) ? 0 : v.toDouble());
        if (isNull(v))
            continue;
        points << QPointF(r, v.toDouble());
        // The first value starts both limits, so the initial 0 does not count as one: 5 and 3 give
        // 3 to 5, not 0 to 5.
        lo = any ? qMin(lo, v.toDouble()) : v.toDouble();
        hi = any ? qMax(hi, v.toDouble()) : v.toDouble();
        any = true;
    }
    Series1->replace(points);
    // Only the first set is filled; this chart marks no extremes, so the other two stay empty.
    QBarSet *set = Series2->barSets().first();
    set->remove(0, set->count());
    set->append(bars);
    monAxisLabels = months;
    monAxisX->setTitleText(timeAxisTitle(1));
    monAxisY->setTitleText(valueAxisTitle(ds.Field(y).label()));
    fitAxisLabels(dbchtMonDBChart->chart(), monAxisX, monAxisY, monAxisLabels);
    monAxisX->setLabelsVisible(!months.isEmpty());
    // One value has no spread to fit an axis to, so fewer than two months get a range of their
    // own; without a row an empty value is passed.
    if (ds.RecordCount() < 2) {
        const auto [l, h] = SingleMonthAxisRange(ds.RecordCount() == 1 ? ds.Value(0, y) : QVariant());
        monAxisY->setRange(l, h);
    } else {
        const auto [l, h] =
            ConsumptionAxisRange(lo, hi, MonSwTag == 1 || isVolumeChannel(QLatin1String(kMonChannels[channel])));
        monAxisY->setRange(l, h);
    }
}

// ---- Archive period.

void TFrmLis200::SetArchivesPeriodFromConsumption()
{
    QDateTime start, stop;
    ArchivePeriodFromConsumption(FCurIntType, DrillYear, dtpIntVal->dateTime(), GasDayStart(), start, stop);
    // Silences both pickers, since the handler would react to each of the two dates separately.
    const bool was = m_pickerByCode;
    m_pickerByCode = true;
    // Both ends are kept within the limits of their pickers.
    dtpArcDate1->setDateTime(qBound(dtpArcDate1->minimumDateTime(), start, dtpArcDate1->maximumDateTime()));
    dtpArcDate2->setDateTime(qBound(dtpArcDate2->minimumDateTime(), stop, dtpArcDate2->maximumDateTime()));
    m_pickerByCode = was;
    // Set by hand, because the silenced handler does not do it, and Lis200_RefreshArchives() reads
    // nothing without it.
    ArchivesDatePeriodChanging = true;
}

// Follows a user's change of either archive date. The flag goes up before pgcUchetChange(); the
// last dates are stored after it, so during that call they still hold the earlier period.
void TFrmLis200::ArchivesDateTimePickerChange()
{
    ArchivesDatePeriodChanging = true;
    pgcUchetChange();
    ArchivesLastStart = dtpArcDate1->dateTime();
    ArchivesLastStop = dtpArcDate2->dateTime();
}

}  // namespace quorvel::analysis::gui
