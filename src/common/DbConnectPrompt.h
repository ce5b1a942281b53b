#pragma once

#include <QString>

#include <optional>

#include "common/FormUtils.h"

namespace quorvel::common {

class FirebirdDatabase;

// Exit code of a program that ends because it could not connect or must not work with the database.
inline constexpr int kConnectFailureExitCode = 1;

enum class MsgDlgType { Warning, Error, Information, Confirmation };

// What the database connect, the server login and the version check ask and tell. GUI programs answer with
// windows (GuiDbConnectPrompt); unattended programs with HeadlessDbConnectPrompt.
class DbConnectPrompt
{
public:
    virtual ~DbConnectPrompt() = default;

    // A message with an OK button; an empty caption gives the caption of the type.
    virtual void message(MsgDlgType type, const QString &text, const QString &caption = {}) = 0;
    // A Yes/No question, Yes the default; false only when the answer was No (closing the question any other
    // way counts as Yes).
    virtual bool confirm(const QString &caption, const QString &text) = 0;
    // Shows the server login window for `db` with an empty password field until it is closed. nullopt when it
    // was cancelled, otherwise the password field as it stands (possibly empty).
    virtual std::optional<QString> askServerPassword(FirebirdDatabase &db) = 0;

    // The wait cursor on or off.
    virtual void setBusy(bool busy) { (void)busy; }
    // Lets pending events be handled.
    virtual void processEvents() {}
    // Decimal window handle of the program's main window; empty when there is none.
    virtual QString mainWindowHandle() const { return {}; }
    // Hooks for starting other programs (how a failed start is told).
    virtual LaunchHooks launchHooks() const { return {}; }
};

// For programs without windows: messages go to the standard error output, questions take their default
// answer (Yes), a login window is cancelled at once.
class HeadlessDbConnectPrompt : public DbConnectPrompt
{
public:
    void message(MsgDlgType type, const QString &text, const QString &caption = {}) override;
    bool confirm(const QString &caption, const QString &text) override;
    std::optional<QString> askServerPassword(FirebirdDatabase &db) override;
};

// The running program's file name without a trailing ".exe" (letter case kept).
QString runningProgramName();

}  // namespace quorvel::common
