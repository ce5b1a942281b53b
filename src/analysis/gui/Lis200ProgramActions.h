#pragma once

// The LIS-200 frame's handlers that start the suite's other programs, switch the main database, compress
// the local database and open the help documents and the calculator. They are put into the frame's
// handler map by name, so the main window's actions reach them while the LIS-200 mode is shown.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>

namespace quorvel::comm {
class Clock;
}
namespace quorvel::platform {
struct LaunchRequest;
}

namespace quorvel::analysis::gui {

class TQuorvel_DataAnForm;

// The calculator of the desktop (the first one installed of the usual ones); empty when there is none.
QString DesktopCalculator();

// The reader's parameter: the INI file name without folder and without anything from its first dot on;
// a name without a dot gives an empty parameter.
QString ReaderParameterOfIniFile(const QString &iniFile);

class TLis200ProgramActions : public QObject {
    Q_OBJECT
public:
    explicit TLis200ProgramActions(TQuorvel_DataAnForm &form);

    // Launches.
    void actReadDataExecute();
    void actProcessDataExecute();
    void actLaunchAUPExecute();
    void actReportForSampleExecute();
    void actTransportExportExecute();
    void actTransportImportExecute();
    void actMigrateExecute();
    // Databases.
    void actFileOpenLocalDBExecute();
    void actFileOpenServerFBExecute();
    void actCompressLocalDBExecute();
    // Help and tools.
    void actHelpContentsExecute();
    void actHelpModemTuningExecute();
    void actManualPDFExecute() {}
    void actCalcExecute();

    // "dbtype\<type> encword\" (the enciphered password travels in the environment).
    QString CommandLineBlock() const;

    // Time of the click guard and of the pauses; the system clock when null.
    comm::Clock *clock = nullptr;
    // The "mouse needs rest" hint at the mouse position (replaced in tests).
    std::function<void(const QString &text)> showHint;
    // Opens a document with the desktop's opener.
    std::function<void(const QString &path)> openDocument;
    // The Modbus and MMS databases after a compression (their views replace these).
    std::function<void()> ReconnectModBusDatabase, ReconnectMMSDatabase;

    // The title the report preparation program shows.
    static const QString kReportPreparationTitle;

private:
    enum class Transfer { Export, Import, Migrate };
    comm::Clock &timer() const;
    QString storageCaption() const;
    bool directStart(const QString &program, const QStringList &arguments);
    void runWithBlock(const QString &program, const QString &parameters, const QString &title);
    void transfer(Transfer mode);
    void reconnectCheck();
    void openDatabase(bool server);
    void openHelp(const QString &fileName);
    // Whether a connection other than none of ours is attached to the local database file.
    bool databaseLocked(const QString &databaseName);

    TQuorvel_DataAnForm &m_form;
    qint64 FLightningClickTime = std::numeric_limits<qint64>::min() / 2;
    qint64 FMouseRestStop = std::numeric_limits<qint64>::min() / 2;
};

// Creates the handlers and puts them into the LIS-200 frame's handler map; owned by the window.
TLis200ProgramActions *InstallLis200ProgramActions(TQuorvel_DataAnForm &form);

}  // namespace quorvel::analysis::gui
