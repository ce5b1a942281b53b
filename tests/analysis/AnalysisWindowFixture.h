#pragma once

#include <gtest/gtest.h>

#include "analysis/AnalysisSession.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/MMSFrame.h"
#include "analysis/gui/ModBusFrame.h"
#include "common/DbConnectPrompt.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <initializer_list>
#include <memory>

namespace quorvel::testsupport {

// Every visible column of the grid shows each line of its title (in bold, as the header draws the current
// column's) and the texts of its rows whole: none wider than the room the style leaves inside the column.
inline void expectColumnsShowWhole(QTableView *grid)
{
    const QAbstractItemModel *model = grid->model();
    ASSERT_NE(model, nullptr);
    ASSERT_GT(model->rowCount(), 0);
    QFont bold = grid->horizontalHeader()->font();
    bold.setBold(true);
    const QFontMetrics text(grid->font()), title(bold);
    const int cellRoom = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    const int titleRoom = 2 * grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, grid->horizontalHeader());
    for (int c = 0; c < model->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        const QString caption = model->headerData(c, Qt::Horizontal).toString();
        const int width = grid->columnWidth(c);
        for (const QString &line : caption.split(u'\n'))
            EXPECT_LE(title.horizontalAdvance(line) + titleRoom, width) << caption.toStdString();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString shown = model->data(model->index(r, c)).toString();
            EXPECT_LE(text.horizontalAdvance(shown) + cellRoom, width) << caption.toStdString() << ": " << shown.toStdString();
        }
    }
}

// The analysis window in a fresh program folder with the shipped Quorvel.ini and a template database copy.
class AnalysisWindowFixture : public ::testing::Test {
protected:
    // Installs the settings and the copy, named as the local database and under each of `alsoAs` keys of
    // [DatabaseConnection]; the server database is not the default.
    void prepareDatabase(std::initializer_list<const char *> alsoAs = {})
    {
        ASSERT_TRUE(app.installShippedIni());
        dbFile = app.dir.filePath(QStringLiteral("Quorvel.fdb"));
        copyTemplateDatabase(dbFile);
        common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), dbFile);
        for (const char *key : alsoAs)
            common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QLatin1String(key), dbFile);
        common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QStringLiteral("OFF"));
    }
    // Runs each statement on the copy in a transaction of its own.
    void execute(std::initializer_list<const char *> statements)
    {
        common::FirebirdDatabase db;
        ASSERT_TRUE(common::OpenInterbaseDatabase(db, dbFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        for (const char *sql : statements)
            ASSERT_TRUE(common::ExecIBQueryInTransaction(db, QString::fromUtf8(sql))) << sql;
    }
    // A new window, not connected (made before the old one goes); with `quietFrames` the unreachable MMS and
    // Modbus databases are neither reported nor repaired.
    void makeForm(bool quietFrames, common::DbConnectPrompt *with = nullptr)
    {
        form = std::make_unique<analysis::gui::TQuorvel_DataAnForm>(session, with ? *with : prompt);
        form->connectSettleMs = 0;
        form->exitProcess = [](int) {};
        if (quietFrames) {
            form->FrameMMS->showConnectionError = form->FrameModBus->showConnectionError = [](const QString &) {};
            form->FrameMMS->startConnectionSettings = form->FrameModBus->startConnectionSettings = [] {};
        }
    }
    void connect()
    {
        form->ConnectToDatabase(common::kStorageLocalFB, false);
        form->setProperty("tag", 0);
    }
    // Waits until the tree's deferred change and the frames' deferred page refreshes have run, however busy
    // the machine.
    void settle()
    {
        const auto pending = [this] {
            for (const QTimer *t : form->findChildren<QTimer *>())
                if (t->isActive() && t->objectName().contains(QLatin1String("Change")))
                    return true;
            return false;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return !pending(); }, 20000));
        // What the refreshes queued (layouts, queued calls) is delivered too.
        QCoreApplication::processEvents();
    }
    void selectAndSettle(common::TreeItem *n)
    {
        form->tree().setSelected(n);
        settle();
    }
    void TearDown() override
    {
        form.reset();
        session.ArchiveViews.MMS_DM.Disconnect();
        session.ArchiveViews.ModBusDM.Disconnect();
        session.IBDatabase1.close();
    }

    TempAppFolder app;
    QString dbFile;
    analysis::TAnalysisSession session;
    common::HeadlessDbConnectPrompt prompt;
    std::unique_ptr<analysis::gui::TQuorvel_DataAnForm> form;
};

}  // namespace quorvel::testsupport
