// loxo-devd: the development stand-in for the daemon. Listens on the daemon's socket,
// answers every request from its in-memory state, pushes its state changes to every
// client and stops cleanly on SIGINT or SIGTERM, removing its socket file.
#include <pthread.h>
#include <sys/signalfd.h>

#include <csignal>

#include "log.hpp"
#include "options.hpp"
#include "server.hpp"
#include "tarn/standard_descriptors.h"

using namespace loxo::devd;

int main(int argc, char** argv) {
    // A client socket must never become standard error, where the log goes.
    if (!tarn::ensure_standard_descriptors()) return 1;
    auto parsed = parse_options(argc, argv);
    if (auto* exit_status = std::get_if<int>(&parsed)) return *exit_status;
    const Options& options = std::get<Options>(parsed);

    // The stop signals are read from a descriptor by the runtime instead of interrupting.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    const int signal_fd = ::signalfd(-1, &stop_signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signal_fd < 0) {
        log("cannot watch for signals: ", tarn::last_os_error().message());
        return 1;
    }
    tarn::SysSock signals = tarn::SysSock::from_raw_fd(signal_fd);

    auto runtime = tarn::Tarn::create();
    if (!runtime) {
        log("cannot create the runtime: ", runtime.error().message());
        return 1;
    }
    auto listener = tarn::IpcListener::bind_path(options.socket_path);
    if (!listener) {
        log("cannot listen on ", options.socket_path, ": ", listener.error().message());
        return 1;
    }
    log("listening on ", listener->path(), "; ",
        options.start.registered ? "registered" : "unregistered", ", account type ",
        loxo::debug_name(options.start.account_type), ", status delay ",
        options.status_delay.count(), " ms");

    Server server(*runtime, options.start, options.status_delay);
    tarn::Result<void> ran = [&]() -> tarn::Result<void> {
        if (auto r = (*runtime)->spawn(server.stop_on_signal(signals)); !r)
            return tarn::Unexpected(r.error());
        if (auto r = (*runtime)->spawn(server.accept_loop(*listener)); !r)
            return tarn::Unexpected(r.error());
        return tarn::Tarn::run(*runtime);
    }();
    if (!ran) log("the runtime failed: ", ran.error().message());
    listener->remove_socket_file();
    log("stopped");
    return ran && server.ok() ? 0 : 1;
}
