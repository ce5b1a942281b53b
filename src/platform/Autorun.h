#pragma once

// Starting a program when the user logs on. A Run value is an XDG autostart entry "<value name>.desktop":
// the current user's values live in $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), the
// machine's in the autostart folder of the first $XDG_CONFIG_DIRS entry (default /etc/xdg/autostart).
// A value's data is the command of the entry's Exec line; an entry starts the program in the folder of its
// first word, so relative folders in the settings mean what they mean when the suite starts the program.

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::platform {

enum class RunKey { CurrentUser, LocalMachine };

// The folder that holds the values of the key.
QString autostartFolder(RunKey key);

// The Exec line of a command (arguments quoted as the desktop-entry format requires) and back; the command
// is split like a Windows command line (double quotes group blanks).
QString execLineOfCommand(const QString &command);
QStringList argumentsOfExecLine(const QString &exec);

// The data of the value: the command of the entry's Exec line; nullopt when there is no such value (also a
// hidden entry) or it cannot be read.
std::optional<QString> readRunValue(RunKey key, const QString &valueName);
// Writes (replaces) the value; the key's folder is created when missing. False when it cannot be written.
bool writeRunValue(RunKey key, const QString &valueName, const QString &command);
// Removes the value; a value that does not exist is removed already. False when it cannot be removed.
bool deleteRunValue(RunKey key, const QString &valueName);

// "Автозапуск при старте системы: ВКЛЮЧЁН" / "... ВЫКЛЮЧЕН" (the system session's autostart).
QString AutorunStatusText(bool on);

// True when the current user's value holds the command (letter case ignored); the status tells the result.
bool IsAutorunValue(const QString &valueName, const QString &command, QString &status);
// Enables (writes the command) or disables (removes) the current user's value; the status tells what the
// value holds afterwards.
bool TrySetAutorunValue(const QString &valueName, const QString &command, bool enable, QString &status);

// The same for the machine's value and the running program's full path (or the given one).
bool IsAutorunOfThisExe(const QString &valueName, QString &status, const QString &programPath = {});
bool TrySetAutorunOfThisExe(const QString &valueName, bool enable, QString &status, const QString &programPath = {});

}  // namespace quorvel::platform
