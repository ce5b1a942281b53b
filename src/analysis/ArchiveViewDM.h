#pragma once

#include <QString>

#include "common/FirebirdDatabase.h"

namespace quorvel::analysis {

// A data module of an archive view with its database component.
class TArchiveViewDM {
public:
    virtual ~TArchiveViewDM() = default;
    common::FirebirdDatabase IBDatabase1;

    // Connects IBDatabase1 to the database named by a settings key's value (common::ResolveDatabaseKey: a server
    // name as it stands, a relative path taken against the program folder) with the login; false when it
    // cannot be opened (the reason in lastError()).
    bool Connect(const QString &databaseName, const QString &login, const QString &password);
    // The same with the login of the name's storage type in the settings file (local or server).
    bool ConnectWithStoredLogin(const QString &databaseName);
    void Disconnect() { IBDatabase1.close(); }
    const QString &lastError() const { return m_lastError; }

private:
    QString m_lastError;
};

}  // namespace quorvel::analysis
