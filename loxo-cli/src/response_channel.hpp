// One-way channel of empty messages from the client's thread to the main thread:
// each printer sends one message once its line is out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace loxo {
class IpcClient;
}

namespace loxo_cli {

class ResponseChannel {
  public:
    // One run prints one answer. True for the first caller only: the status
    // subcommand can be answered both by its printer and by the daemon's push.
    bool claim_answer() noexcept { return !answered_.test_and_set(); }

    void send();

    // Called when the client reports connection trouble, so that the waiting main
    // thread looks at the client at once instead of at its next tick.
    void report_trouble();

    // Waits for one message. False when the client's connection has failed first:
    // no answer can come any more.
    bool recv(const loxo::IpcClient& client);

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t messages_ = 0;
    unsigned quick_checks_ = 0;
    std::atomic_flag answered_;
};

}  // namespace loxo_cli
