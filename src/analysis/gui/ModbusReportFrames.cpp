#include "analysis/gui/ModbusReportFrames.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>

namespace quorvel::analysis::gui {

namespace {

template <typename W>
W *named(W *w, const char *name, const QRect &place)
{
  w->setObjectName(QLatin1String(name));
  w->setGeometry(place);
  return w;
}

QDateTimeEdit *picker(QWidget *parent, const char *name, const QRect &place)
{
  auto *p = named(new QDateTimeEdit(parent), name, place);
  p->setDisplayFormat(QStringLiteral("d MMMM yyyy г. HH:mm:ss"));
  p->setCalendarPopup(true);
  p->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
  return p;
}

}  // namespace

TFamilyReportPanel::TFamilyReportPanel(const QString &name, QWidget *parent) : QFrame(parent)
{
  setObjectName(name);
  lblReportDescription = named(new QLabel(this), "lblReportDescription", {10, 40, 600, 40});
  lblReportDescription->setWordWrap(true);
  auto *period = new QLabel(QStringLiteral("Период отчёта:"), this);
  period->setGeometry(10, 90, 120, 24);
  dtpReportStart = picker(this, "dtpReportStart", {130, 90, 230, 24});
  dtpReportStop = picker(this, "dtpReportStop", {370, 90, 230, 24});
  btnRestoreMinMaxDates = named(new QToolButton(this), "btnRestoreMinMaxDates", {606, 90, 150, 24});
  btnRestoreMinMaxDates->setText(QStringLiteral("Возвратить пределы"));
  chkPrintColumnsLegend = named(new QCheckBox(QStringLiteral("печатать памятку о заголовках столбцов"), this),
                                "chkPrintColumnsLegend", {10, 160, 400, 24});
  btnShowReport = named(new QPushButton(QStringLiteral("Подготовить"), this), "btnShowReport", {10, 200, 130, 28});
  btn2 = named(new QPushButton(QStringLiteral("Закрыть"), this), "btn2", {150, 200, 130, 28});
}

TframeModBusReport::TframeModBusReport(QWidget *parent) : TFamilyReportPanel(QStringLiteral("frModBusReport"), parent)
{
  lblModbusReportType = named(new QLabel(this), "lblModbusReportType", {10, 8, 600, 24});
  lbl3 = named(new QLabel(this), "lbl3", {610, 8, 100, 24});
  chkPrintCorrectorParams = named(new QCheckBox(QStringLiteral("печатать параметры прибора"), this),
                                  "chkPrintCorrectorParams", {10, 130, 400, 24});
  pnlQSParams = named(new QFrame(this), "pnlQSParams", {420, 124, 340, 70});
  pnlQSParams->hide();
}

TframeMMSReport::TframeMMSReport(QWidget *parent) : TFamilyReportPanel(QStringLiteral("frMMSReport"), parent)
{
  lbl1 = named(new QLabel(this), "lbl1", {10, 8, 600, 24});
}

}  // namespace quorvel::analysis::gui
