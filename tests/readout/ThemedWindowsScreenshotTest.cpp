#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <memory>

#include "common/IniFile.h"
#include "common/gui/ThemeColors.h"
#include "readout/ReadoutContext.h"
#include "readout/gui/ConnectionSettingsDialog.h"
#include "support/ProgramFolder.h"
#include "support/Readability.h"
#include "support/Screenshots.h"
#include <QComboBox>
#include <QLineEdit>

using namespace quorvel;

namespace {

const QString kShot = QStringLiteral("connection-settings-theme1.png");

// The connection settings of COM1 (a port the computer lacks) in a theme chosen by Quorvel.ini, shown.
struct ThemedDialog {
    testsupport::TempAppFolder app;
    readout::ReadoutContext ctx;
    std::unique_ptr<readout::TfrmIntStng> dlg;

    explicit ThemedDialog(const char *theme)
    {
        common::WriteIni(app.ini(), "THEMES", "iniGet", "1");
        common::WriteIni(app.ini(), "THEMES", "iniQuorvelRThemesNum", theme);
        ctx.gst_Path = app.dir.path() + QLatin1Char('/');
        ctx.gre_Settings.mst_IniFilePath = app.dir.path();
        ctx.gre_Settings.min_COM = 1;
        ctx.gre_Settings.mst_Init = QStringLiteral("9600,E,7,1,BIN,IGP0");
        dlg = std::make_unique<readout::TfrmIntStng>(ctx);
        common::ApplyThemeColors(dlg.get(), 0);
        dlg->move(40, 40);
        dlg->show();
    }
};

}  // namespace

// The themed connection settings dialog as a person sees it: shown on a real X server (Xvfb) and grabbed
// from the screen. The image stays in the build folder's screenshots/ folder.
TEST(ThemedWindows, ScreenshotUnderXvfb)
{
    testsupport::expectShotsUnderXvfb(QStringLiteral("ThemedWindows.DISABLED_ShowAndGrab"), {kShot},
                                      QStringLiteral("1024x768x24"));
}

TEST(ThemedWindows, DISABLED_ShowAndGrab)
{
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    ASSERT_FALSE(dir.isEmpty());
    ThemedDialog themed("1");
    readout::TfrmIntStng &dlg = *themed.dlg;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 30000));
    QTest::qWait(500);

    const QImage screen = dlg.screen()->grabWindow(0).toImage();
    const QRect frame = dlg.frameGeometry();
    const QImage shot = screen.copy(frame);
    ASSERT_TRUE(shot.save(dir + u'/' + kShot));

    // Theme 1's background (C0, navy) fills the window's margins.
    common::TThemeColors theme;
    common::GetThemeColors(1, theme);
    const QPoint margin = dlg.mapToGlobal(QPoint(3, dlg.height() - 3));
    EXPECT_EQ(QColor(screen.pixel(margin)), common::TColorToQColor(theme.C[0]));

    // The Cyrillic texts have glyphs in the fonts they are drawn with, and the texts leave ink on the screen.
    for (QLabel *label : dlg.findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QFontMetrics metrics(label->font());
        for (QChar c : label->text())
            EXPECT_TRUE(c.isSpace() || metrics.inFont(c)) << label->text().toStdString();
        const QRect r(label->mapToGlobal(QPoint(0, 0)), label->size());
        int ink = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ink += QColor(screen.pixel(x, y)) != common::TColorToQColor(theme.C[0]);
        EXPECT_GT(ink, label->text().size()) << label->text().toStdString();
    }
}


// In both themes every field of the connection settings that holds a text reads on the field as drawn, the
// port list too when it names a port the computer lacks (it is then editable).
TEST(ThemedWindows, TheFieldsRead)
{
    for (const char *theme : {"1", "2"}) {
        SCOPED_TRACE(theme);
        ThemedDialog themed(theme);
        readout::TfrmIntStng &dlg = *themed.dlg;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 30000));
        int fields = 0;
        for (QLineEdit *field : dlg.findChildren<QLineEdit *>()) {
            if (!field->isVisible() || !field->isEnabled() || field->text().isEmpty())
                continue;
            ++fields;
            const QRect inside = field->hasFrame() ? field->rect().adjusted(3, 3, -3, -3) : field->rect();
            EXPECT_GE(testsupport::drawnContrast(field, inside), 4.5) << field->text().toStdString();
        }
        EXPECT_GT(fields, 0);
    }
}
