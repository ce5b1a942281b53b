// Another program making the service folders of a fresh database, its transaction still open: a connection of
// its own, on a thread of its own, holds a new "Неразобранные" row until it is released (or `hold` has passed),
// then commits it.
#pragma once

#include "common/FirebirdUtils.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace quorvel::testsupport {

class HeldServiceFolder
{
public:
    explicit HeldServiceFolder(const QString &database, std::chrono::milliseconds hold = std::chrono::seconds(30))
    {
        std::promise<void> held;
        std::future<void> heldFuture = held.get_future();
        m_thread = std::thread([this, database, hold, held = std::move(held)]() mutable {
            common::FirebirdDatabase db;
            if (!common::OpenInterbaseDatabase(db, database, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"))) {
                held.set_value();
                return;
            }
            db.startTransaction();
            common::ExecIBQuery(db, QStringLiteral("INSERT INTO Cust (Name, Kind) VALUES ('Неразобранные', 'unsorted')"));
            m_inserted = true;
            held.set_value();
            m_release.get_future().wait_for(hold);
            db.commit();
            db.close();
        });
        heldFuture.wait();
    }
    ~HeldServiceFolder()
    {
        release();
        m_thread.join();
    }
    HeldServiceFolder(const HeldServiceFolder &) = delete;
    HeldServiceFolder &operator=(const HeldServiceFolder &) = delete;

    // Whether the row was inserted (and held until the release).
    bool inserted() const { return m_inserted; }
    void release()
    {
        if (!m_released.exchange(true))
            m_release.set_value();
    }

private:
    std::promise<void> m_release;
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_inserted{false};
    std::thread m_thread;
};

}  // namespace quorvel::testsupport
