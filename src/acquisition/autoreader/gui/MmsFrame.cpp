/*
 * Builds the read-out frame for the MMS channel on top of the common frame. The base constructor,
 * told to leave out the flow boxes, lays out the progress bars and the log list and fills the
 * bridge; the constructor here then puts one group of journal boxes above them. When the device
 * type arrives later, SetDeviceType fits the captions to it.
 */
#include "acquisition/autoreader/gui/MmsFrame.h"

#include "acquisition/autoreader/MmsReadout.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvel::acquisition::autoreader {

TfrmMPRMMS::TfrmMPRMMS(TReaderProcess &process, QWidget *parent) : TfrmMPR(process, true, parent)
{
  gbFlow1 = ArchiveBoxGroup(QStringLiteral("gbFlow1"), QStringLiteral("Считывание архивов"),
                            {{"cbArc1", "Часовой архив", true},
                             {"cbArc2", "Суточный архив", true},
                             {"cbArc3", "Архив ошибок", true},
                             {"cbArc4", "Архив событий", true},
                             {"cbArc5", "Архив изменений", true},
                             {"cbArc7", "Метрологический архив", false},
                             {"cbArc8", "Интервальный архив (Состав газа)", false}},
                            this);
  // Index 0 places the group above the progress group. The cast relies on the base constructor
  // having installed a QVBoxLayout.
  static_cast<QVBoxLayout *>(layout())->insertWidget(0, gbFlow1);
  if (auto *l = findChild<QLabel *>(QStringLiteral("lbArcNameInfo")))
    l->setText(QStringLiteral("Чтение выбранных архивов"));
  // Before the parameters arrive nothing is selected.
  for (QCheckBox *c : gbFlow1->findChildren<QCheckBox *>())
    c->setEnabled(false);
}

void TfrmMPRMMS::SetDeviceType(const QString &type)
{
  // A type that passes both tests counts as QS. One that passes neither leaves the constructor's
  // captions as they are.
  const bool qs = IsQsType(type);
  const bool fc1 = IsFc1Type(type) && !qs;
  if (!fc1 && !qs)
    return;
  const char *const fc1Captions[] = {"Месячный архив", "Суточный архив", "Интервальный архив"};
  const char *const qsCaptions[] = {"Часовой архив", "Суточный архив", "Архив ошибок"};
  for (int i = 0; i < 3; ++i)
    if (auto *c = gbFlow1->findChild<QCheckBox *>(QStringLiteral("cbArc%1").arg(i + 1)))
      c->setText(QString::fromUtf8(fc1 ? fc1Captions[i] : qsCaptions[i]));
  if (auto *c = gbFlow1->findChild<QCheckBox *>(QStringLiteral("cbArc8")))
    c->setVisible(fc1);
}

}  // namespace quorvel::acquisition::autoreader
