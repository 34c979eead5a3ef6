#include "response_channel.hpp"

#include "loxo/client.hpp"

namespace loxo_cli {
namespace {

using namespace std::chrono_literals;

// The client reports a lost connection to its status handler just before it marks
// itself closed, so a report is followed by a few quick looks. The slow tick covers a
// loss the status handler never saw (one before it was installed).
constexpr auto kQuickCheck = 1ms;
constexpr unsigned kQuickChecks = 200;
constexpr auto kSlowCheck = 200ms;

}  // namespace

void ResponseChannel::send() {
    {
        std::lock_guard lock(mutex_);
        ++messages_;
    }
    wake_.notify_one();
}

void ResponseChannel::report_trouble() {
    {
        std::lock_guard lock(mutex_);
        quick_checks_ = kQuickChecks;
    }
    wake_.notify_one();
}

bool ResponseChannel::recv(const loxo::IpcClient& client) {
    std::unique_lock lock(mutex_);
    while (true) {
        if (messages_ > 0) {
            --messages_;
            return true;
        }
        if (client.closed()) return false;
        if (quick_checks_ > 0) {
            --quick_checks_;
            wake_.wait_for(lock, kQuickCheck);
        } else {
            wake_.wait_for(lock, kSlowCheck);
        }
    }
}

}  // namespace loxo_cli
