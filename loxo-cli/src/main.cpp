// loxo-cli: drives the daemon from a terminal, one request per run.
//
// Exit status: 0 when the answer was printed (or help, version), 1 for a usage error,
// 101 for a fatal error (no daemon connection, an SSID too long, the connection lost
// before the answer).
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>
#include <variant>

#include "command_line.hpp"
#include "loxo/client.hpp"
#include "loxo/ipc.h"
#include "printers.hpp"
#include "response_channel.hpp"
#include "tarn/standard_descriptors.h"

namespace loxo_cli {
namespace {

constexpr int kFatal = 101;

int fatal(std::string_view message) {
    std::fflush(stdout);
    std::fprintf(stderr, "loxo-cli: %.*s\n", static_cast<int>(message.size()), message.data());
    return kFatal;
}

struct Disposer {
    void operator()(loxo::IpcClient* client) const noexcept { ipc_dispose(client); }
};
using Client = std::unique_ptr<loxo::IpcClient, Disposer>;

// Reports the lost connection once, from whichever side sees it first: the status
// handler, or the main thread for a loss that came before the handler was in place.
void report_loss(bool listen, ResponseChannel& channel) {
    if (!channel.claim_loss()) return;
    if (listen) write_line(status_update_line(loxo::DaemonStatus::IPCError));
    channel.close();
}

// The status handler: the status-update printer when listening, the answer of the
// status subcommand (the daemon answers it with a push), and the watch for a lost
// connection. The client marks itself closed before it reports the loss as IPCError;
// an IPCError on an open client is only an answer nobody asked for.
class StatusHandler {
  public:
    StatusHandler(const loxo::IpcClient& client, bool listen, bool answers_status,
                  std::shared_ptr<ResponseChannel> channel)
        : client_(client),
          listen_(listen),
          answers_status_(answers_status),
          channel_(std::move(channel)) {}

    void operator()(loxo::DaemonStatus status) {
        const bool error = status == loxo::DaemonStatus::IPCError;
        if (error && client_.closed()) return report_loss(listen_, *channel_);
        if (listen_) write_line(status_update_line(status));
        if (!error && answers_status_ && channel_->claim_answer()) {
            write_line(daemon_state_line(status));
            channel_->send();
        }
    }

  private:
    const loxo::IpcClient& client_;
    const bool listen_;
    const bool answers_status_;
    std::shared_ptr<ResponseChannel> channel_;
};

int run(int argc, const char* const* argv) {
    const auto parsed = parse_command_line(argc, argv, std::cout, std::cerr);
    if (const int* exit_status = std::get_if<int>(&parsed)) return *exit_status;
    const Invocation& invocation = std::get<Invocation>(parsed);

    const Client client(ipc_create());
    if (!client) return fatal("Daemon connection failed");

    auto channel = std::make_shared<ResponseChannel>();
    const bool is_status = invocation.command && invocation.command->name == "status";
    client->status_callback(StatusHandler(*client, invocation.listen, is_status, channel));
    // A loss before the handler was in place went to the old one; closed tells.
    if (client->closed()) report_loss(invocation.listen, *channel);

    // Without a subcommand nothing is sent and the program waits until stopped.
    if (invocation.command) {
        auto order = order_for(*invocation.command);
        if (!order) return fatal(order.error());
        client->send_msg(order->request, printer(order->printer, channel));
    }
    if (!channel->recv()) {
        return fatal(invocation.command ? "Daemon connection lost before the answer"
                                        : "Daemon connection lost");
    }
    if (invocation.listen) {
        // No second message comes: status updates are printed until the program is
        // stopped from outside, or until the connection is lost.
        channel->recv();
        return fatal("Daemon connection lost");
    }
    return 0;
}

}  // namespace
}  // namespace loxo_cli

int main(int argc, char** argv) {
    // With standard output closed, the daemon's socket would otherwise become it.
    if (!tarn::ensure_standard_descriptors()) return loxo_cli::kFatal;
    // A daemon that hangs up, or a reader of our output that goes away, must give a
    // write error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    return loxo_cli::run(argc, argv);
}
