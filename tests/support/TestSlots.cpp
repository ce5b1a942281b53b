#include "support/TestSlots.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

namespace quorvel::test {
namespace {

constexpr char kHeldVariable[] = "QUORVEL_TEST_SLOT_HELD";

int slotCount()
{
    bool ok = false;
    const int configured = qEnvironmentVariableIntValue("QUORVEL_TEST_SLOTS", &ok);
    if (ok)
        return configured;
    const int processors = QThread::idealThreadCount();
    return qMax(2, processors + processors / 2);
}

// The semaphore set of one slot count, created once per machine and shared by key (runs with another count
// get a set of their own).
int slotSemaphore(int slotTotal)
{
    const QString anchor = QDir::temp().filePath(QStringLiteral("quorvel-test-slots"));
    QFile file(anchor);
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        return -1;
    file.close();
    const key_t key = ftok(QFile::encodeName(anchor).constData(), 1 + (slotTotal - 1) % 255);
    if (key == -1)
        return -1;
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (id >= 0) {
        // The creator's own take, right after, marks the set as ready for the processes waiting below.
        return semctl(id, 0, SETVAL, slotTotal) == -1 ? -1 : id;
    }
    if (errno != EEXIST)
        return -1;
    id = semget(key, 1, 0);
    if (id == -1)
        return -1;
    // Another process has just created the set: wait until it has given it its value and taken a slot.
    for (int i = 0; i < 500; ++i) {
        semid_ds state{};
        union {
            int val;
            semid_ds *buf;
        } arg{};
        arg.buf = &state;
        if (semctl(id, 0, IPC_STAT, arg) == -1)
            return -1;
        if (state.sem_otime != 0)
            return id;
        usleep(10000);
    }
    return id;
}

} // namespace

void AcquireTestSlot()
{
    if (!qEnvironmentVariableIsEmpty(kHeldVariable))
        return;
    const int slotTotal = slotCount();
    if (slotTotal <= 0)
        return;
    const int id = slotSemaphore(slotTotal);
    if (id == -1) {
        std::perror("test slots unavailable, running without a limit");
        return;
    }
    sembuf take{0, -1, SEM_UNDO};
    while (semop(id, &take, 1) == -1) {
        if (errno != EINTR) {
            std::perror("test slot not taken, running without a limit");
            return;
        }
    }
    qputenv(kHeldVariable, QByteArray::number(getpid()));
}

} // namespace quorvel::test
