#pragma once

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <loxo/ipc.h>

#include "ScopedEnvironment.h"
#include "loxo/testing/dev_daemon.hpp"
#include "qt-test-support/ProcessEventsUntil.h"

// The development daemon as a real process on a socket in a private directory. The
// client library of this process is pointed at that socket while this object lives.
class DevelopmentDaemon {
  public:
    DevelopmentDaemon() = default;

    const std::string& socketPath() const { return daemon_.socket_path(); }

    // Starts the daemon with `options` (besides its socket) and waits until it listens;
    // without a pause named there, state changes come at once.
    bool start(std::vector<std::string> options) {
        if (std::find(options.begin(), options.end(), "--status-delay-ms") == options.end())
            options.insert(options.begin(), {"--status-delay-ms", "0"});
        return daemon_.start(std::move(options));
    }
    void signal(int sig) const { daemon_.signal(sig); }
    // Kills the daemon, as a crash would, and waits for it.
    void kill() { daemon_.stop(); }

    // Ends the daemon, which closes the connection.
    void stop() { daemon_.stop(); }

  private:
    loxo::test::DevDaemon daemon_;
    ScopedEnvironment socketPath_{
        {{"LOXO_SOCKET_PATH", QString::fromStdString(daemon_.socket_path())}}};
};

// Sends the daemon one request that is answered with a status alone, as another of its
// clients (`loxo-cli delete`, another user's session) would: `send` is one of the flat
// interface's such requests, ipc_delete_registration say. True when it succeeded.
inline bool askAsAnotherClient(void (*send)(IpcClientHandle*, IpcStatusCallback, void*)) {
    IpcClientHandle* other = ipc_create();
    if (!other) return false;
    std::atomic<int> answer = -1;
    send(
        other,
        [](IpcStatus status, void* context) {
            static_cast<std::atomic<int>*>(context)->store(int(status));
        },
        &answer);
    const bool answered = processEventsUntil([&] { return answer.load() >= 0; });
    ipc_dispose(other);
    return answered && answer.load() == IPC_STATUS_SUCCESS;
}
