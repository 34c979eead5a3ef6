#include "server.hpp"

#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>

#include "log.hpp"

namespace loxo::devd {
namespace {

// Sleeps on a timer descriptor, so the runtime keeps serving meanwhile.
tarn::Task<tarn::Result<void>> sleep_for(std::chrono::milliseconds delay) {
    int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) co_return tarn::Unexpected(tarn::last_os_error());
    tarn::SysSock timer = tarn::SysSock::from_raw_fd(fd);
    itimerspec when{};
    when.it_value.tv_sec = delay.count() / 1000;
    when.it_value.tv_nsec = delay.count() % 1000 * 1'000'000;
    if (::timerfd_settime(fd, 0, &when, nullptr) != 0)
        co_return tarn::Unexpected(tarn::last_os_error());
    std::uint64_t expirations = 0;
    co_return co_await tarn::IpcSocket::read_all(
        timer, {reinterpret_cast<std::uint8_t*>(&expirations), sizeof(expirations)});
}

// The id of a message that does not read as a request, when one can be made out.
std::optional<std::uint64_t> message_id(std::span<const std::uint8_t> message) {
    try {
        json::Reader in({reinterpret_cast<const char*>(message.data()), message.size()});
        std::uint64_t id = 0;
        if (in.peek() == json::Reader::Token::Array) {
            in.begin_array();
            if (!in.next_element()) return std::nullopt;
            json::deserialize(in, id);
            return id;
        }
        if (in.peek() != json::Reader::Token::Object) return std::nullopt;
        in.begin_object();
        while (auto key = in.next_key()) {
            if (*key == "id") {
                json::deserialize(in, id);
                return id;
            }
            in.skip_value();
        }
    } catch (const json::ReadError&) {
    }
    return std::nullopt;
}

const char* signal_name(std::uint32_t signo) {
    switch (signo) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "a signal";
    }
}

}  // namespace

struct Server::Client {
    std::uint64_t number;
    tarn::SysSock sock;
    std::deque<std::vector<std::uint8_t>> outbox;  // frames not yet written
    tarn::Signal wake;                             // raised when the outbox fills
    bool dropped = false;                          // too far behind: to be closed
};

Server::Server(std::shared_ptr<tarn::Tarn> runtime, StartState start,
               std::chrono::milliseconds status_delay)
    : runtime_(std::move(runtime)), state_(start), status_delay_(status_delay) {}

tarn::Task<> Server::accept_loop(tarn::IpcListener& listener) {
    for (;;) {
        tarn::Result<tarn::SysSock> conn = co_await listener.accept();
        if (!conn) {
            // Failures that pass (no descriptor left, say) never come here.
            log("accepting clients failed: ", conn.error().message());
            ok_ = false;
            co_await tarn::Tarn::stop();
            co_return;
        }
        const std::uint64_t number = ++clients_accepted_;
        log("client ", number, " connected");
        if (auto spawned = runtime_->spawn(serve(std::move(*conn), number)); !spawned)
            log("client ", number, ": cannot be served: ", spawned.error().message());
    }
}

tarn::Task<> Server::stop_on_signal(tarn::SysSock& signals) {
    signalfd_siginfo info{};
    auto got = co_await tarn::IpcSocket::read_all(
        signals, {reinterpret_cast<std::uint8_t*>(&info), sizeof(info)});
    if (got) {
        log("received ", signal_name(info.ssi_signo), ", stopping");
    } else {
        log("waiting for signals failed: ", got.error().message());
        ok_ = false;
    }
    co_await tarn::Tarn::stop();
}

tarn::Task<> Server::serve(tarn::SysSock sock, std::uint64_t number) {
    Client client{number, std::move(sock), {}, {}, false};
    clients_.push_back(&client);
    struct Leave {
        std::vector<Client*>& clients;
        Client* client;
        ~Leave() { std::erase(clients, client); }
    } leave{clients_, &client};

    // Only the process that connected is heard: a chunk another process writes on a
    // copy of the socket, or that process's exit, ends the connection.
    auto guard = tarn::PeerGuard::pin_connector(client.sock);
    if (!guard) {
        log("client ", number,
            ": refused, its process cannot be pinned: ", guard.error().message());
        co_return;
    }
    // Grows to the frame at hand and is given back while the client is idle.
    std::vector<std::uint8_t> buf;
    tarn::RecvOp receive = tarn::IpcSocket::recv(client.sock, buf, kMaxMessage, *guard);
    // The outbox's front frame once its writing has begun. Requests are read while it
    // waits to be written: a client that writes many requests before it reads an
    // answer would otherwise block us in a write and itself in its own. Up to a
    // point: with kAnswerLimit frames waiting, its requests wait in its socket.
    std::optional<tarn::SendOp> sending;
    for (;;) {
        std::optional<tarn::Result<std::size_t>> got;
        if (client.outbox.empty()) {
            tarn::SignalRecv woken = client.wake.recv();
            auto won = co_await tarn::race(receive, woken);
            if (won.index() == 0) got = std::move(std::get<0>(won));
        } else {
            if (!sending)
                sending.emplace(tarn::IpcSocket::send(client.sock, client.outbox.front()));
            tarn::Result<void> sent;
            if (client.outbox.size() >= kAnswerLimit) {
                sent = co_await *sending;
            } else {
                auto won = co_await tarn::race(receive, *sending);
                if (won.index() == 0)
                    got = std::move(std::get<0>(won));
                else
                    sent = std::move(std::get<1>(won));
            }
            if (!got) {
                sending.reset();
                if (!sent) {
                    log("client ", number, ": write failed: ", sent.error().message());
                    co_return;
                }
                client.outbox.pop_front();
            }
        }
        if (client.dropped) co_return;
        if (!got) continue;
        if (!*got) {
            if (got->error() == tarn::Errc::unexpected_eof) {
                log("client ", number, " disconnected");
            } else {
                log("client ", number, ": read failed: ", got->error().message());
            }
            co_return;
        }
        handle_message(client, {buf.data(), got->value()});
    }
}

void Server::handle_message(Client& client, std::span<const std::uint8_t> message) {
    auto request = IpcRequestWrapper::from_slice(message);
    if (!request) {
        refuse(client, message, request.error().what());
        return;
    }
    Outcome outcome = state_.handle(request->request);
    log("client ", client.number, ": #", request->id, " ", to_debug_string(request->request),
        " -> ", to_debug_string(outcome.answer));
    queue(client, IpcResponseWrapper{request->id, std::move(outcome.answer)}.to_vec());
    start_transitions(std::move(outcome.transitions));
}

void Server::refuse(Client& client, std::span<const std::uint8_t> message, const std::string& why) {
    if (auto id = message_id(message)) {
        log("client ", client.number, ": refused message #", *id, ": ", why);
        queue(client, IpcResponseWrapper{*id, IpcResponse{IpcStatus::OtherError}}.to_vec());
    } else {
        log("client ", client.number, ": dropped an unreadable message of ", message.size(),
            " bytes: ", why);
    }
}

void Server::queue(Client& client, std::vector<std::uint8_t> message) {
    // Answers stay below kAnswerLimit by themselves; only the pushes of state changes
    // that other clients cause can pile up further, for a client that does not read.
    if (client.dropped) return;
    if (client.outbox.size() >= kPushBacklogLimit) {
        log("client ", client.number, ": dropped, ", kPushBacklogLimit, " messages behind");
        client.dropped = true;
        // Ends a write that waits for room, so its task sees the drop at once.
        ::shutdown(client.sock.as_raw_fd(), SHUT_RDWR);
        return;
    }
    client.outbox.push_back(std::move(message));
    client.wake.signaller().signal();
}

void Server::start_transitions(std::vector<DaemonStatus> steps) {
    // A request that changes nothing (a question, or a command already in effect) leaves
    // a change under way alone.
    if (steps.empty()) return;
    ++generation_;
    announce(steps.front());
    steps.erase(steps.begin());
    if (steps.empty()) return;
    if (status_delay_.count() > 0) {
        if (runtime_->spawn(play_transitions(generation_, steps))) return;
        log("cannot pace the state changes; announcing them at once");
    }
    for (DaemonStatus s : steps) announce(s);
}

tarn::Task<> Server::play_transitions(std::uint64_t generation, std::vector<DaemonStatus> steps) {
    for (DaemonStatus s : steps) {
        if (auto slept = co_await sleep_for(status_delay_); !slept)
            log("timer failed: ", slept.error().message());
        if (generation != generation_) co_return;  // a newer change took over
        announce(s);
    }
}

void Server::announce(DaemonStatus status) {
    state_.announce(status);
    log("status ", debug_name(status), " pushed to ", clients_.size(), " client(s)");
    const std::vector<std::uint8_t> push = IpcResponseWrapper{0, IpcResponse{status}}.to_vec();
    for (Client* client : clients_) queue(*client, push);
}

}  // namespace loxo::devd
