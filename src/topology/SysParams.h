// The settings of the data-acquisition system kept in Quorvel.ini: the six rows the system-parameters window
// edits, their checks, their saving with the start of the server programs at log-on, and the two maintenance
// updates of X_Device.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::topology {

inline const QString SYS_PARAM_TEMP_FILE_INPUT_DIR = QStringLiteral("Входной каталог временных файлов");
inline const QString SYS_PARAM_TEMP_FILE_OUTPUT_DIR = QStringLiteral("Выходной каталог временных файлов");
inline const QString SYS_PARAM_LOGFILE_KEEPING_DAYS = QStringLiteral("Период хранения файлов протокола, [дн.]");
inline const QString SYS_PARAM_GSM_AUTOEXIT_MINUTES = QStringLiteral("Период автозавершения GSM-сеанса, [мин.]");
inline const QString SYS_PARAM_DATA_HOLE_PATCHING = QStringLiteral("Автоматическое латание пропусков данных");
inline const QString SYS_PARAM_DATA_LIVRENAUTOSTART =
    QStringLiteral("Автоматический запуск сервера Вормас при старте системы");
// The autostart entry of the server programs and the script it runs from the program folder.
inline const QString Quorvel_LIVREN_STARTER_ALIAS = QStringLiteral("QuorvelLivrenAutoStart");
inline const QString kLivrenStarterScript = QStringLiteral("StartLivren.sh");

struct TSysParamRow {
  QString Caption, Section, Key, Default;
};
// The six rows in window order.
const QList<TSysParamRow> &SysParamRows();
// The rows' values from Quorvel.ini (defaults for missing keys).
QStringList LoadSysParams();

// A refused value: the message and whether it carries the information icon.
struct TSysParamRefusal {
  QString Text;
  bool Information = false;
};
// The first failing check of the six values; nullopt when all pass.
std::optional<TSysParamRefusal> CheckSysParams(const QStringList &aValues);
// Writes the values (the two switches in capitals, returned through aValues); true when the gap-patching
// switch differs from the value as loaded (the scheduler is to be woken).
bool SaveSysParams(QStringList &aValues, const QString &aOldPatchingValue);
// The full path of the script that starts the server programs.
QString LivrenStarterCommand();

// The maintenance updates and their reports.
void ResetSilenceCounters(common::FirebirdDatabase &db);
void ResetPatchingBounds(common::FirebirdDatabase &db);
inline const QString kSilenceResetText = QStringLiteral(
    "Счётчики молчания всех приборов обнулены. Периодичность опроса восстановлена согласно настроенным значениям.");
inline const QString kPatchingResetText =
    QStringLiteral("Границы пропусков данных и даты латания сброшены. Латание может быть возобновлено от начала.");

}  // namespace quorvel::topology
