// Serves the daemon's side of the protocol: one task per client, the accept loop, and
// the announcement of every state change to every client.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "daemon_state.hpp"
#include "tarn/tarn.h"

namespace loxo::devd {

class Server {
  public:
    // Room for one incoming message, as on the client's side.
    static constexpr std::size_t kMaxMessage = 65536;
    // Answers waiting to be written, from which on a client's requests are no longer
    // read: a client that writes without reading holds up itself only.
    static constexpr std::size_t kAnswerLimit = 64;
    // Messages waiting for a client, from which on it is dropped: it reads none of
    // the state changes that the others cause.
    static constexpr std::size_t kPushBacklogLimit = 4096;

    Server(std::shared_ptr<tarn::Tarn> runtime, StartState start,
           std::chrono::milliseconds status_delay);

    // Accepts clients until accepting fails for good; then stops the runtime.
    tarn::Task<> accept_loop(tarn::IpcListener& listener);
    // Stops the runtime on the first signal read from the descriptor (a signalfd).
    tarn::Task<> stop_on_signal(tarn::SysSock& signals);

    // False when the server stopped because of a failure.
    bool ok() const noexcept { return ok_; }

  private:
    struct Client;

    tarn::Task<> serve(tarn::SysSock sock, std::uint64_t number);
    void handle_message(Client& client, std::span<const std::uint8_t> message);
    void refuse(Client& client, std::span<const std::uint8_t> message, const std::string& why);
    static void queue(Client& client, std::vector<std::uint8_t> message);

    // Announces the first state now and each further one after the status delay. A
    // newer sequence replaces one still under way.
    void start_transitions(std::vector<DaemonStatus> steps);
    tarn::Task<> play_transitions(std::uint64_t generation, std::vector<DaemonStatus> steps);
    void announce(DaemonStatus status);

    std::shared_ptr<tarn::Tarn> runtime_;
    DaemonState state_;
    std::chrono::milliseconds status_delay_;
    std::vector<Client*> clients_;
    std::uint64_t clients_accepted_ = 0;
    std::uint64_t generation_ = 0;
    bool ok_ = true;
};

}  // namespace loxo::devd
