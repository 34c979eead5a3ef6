#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Polls `condition`, serving the main queue meanwhile; false when it still fails after
// the safety timeout.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The development daemon as a real process on a socket in a private directory. The
// client library of this process is pointed at that socket.
class DevelopmentDaemon {
  public:
    DevelopmentDaemon() { qputenv("LOXO_SOCKET_PATH", socketPath().c_str()); }
    DevelopmentDaemon(const DevelopmentDaemon&) = delete;
    DevelopmentDaemon& operator=(const DevelopmentDaemon&) = delete;
    ~DevelopmentDaemon() { stop(); }

    std::string socketPath() const {
        return QDir(dir_.path()).filePath("loxo_service").toStdString();
    }

    // Starts the daemon with `options` (besides its socket) and waits until it listens.
    bool start(std::vector<std::string> options) {
        stop();
        options.insert(options.begin(),
                       {LOXO_DEVD_BINARY, "--socket", socketPath(), "--status-delay-ms", "0"});
        std::vector<char*> argv;
        for (auto& option : options) argv.push_back(option.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = QDir(dir_.path()).filePath("devd.log").toStdString();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            return false;
        }
        // The socket file appears once the daemon listens.
        waitUntil([this] {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;  // it ended
            return pid_ < 0 ||
                   std::filesystem::exists(std::filesystem::symlink_status(socketPath()));
        });
        return pid_ > 0 && std::filesystem::exists(socketPath());
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        std::filesystem::remove(socketPath());
    }

  private:
    QTemporaryDir dir_{QDir::tempPath() + "/tessaly-devd-XXXXXX"};
    pid_t pid_ = -1;
};
