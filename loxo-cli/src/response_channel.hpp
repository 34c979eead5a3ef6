// One-way channel of empty messages from the client's thread to the main thread:
// each printer sends one message once its line is out. Closing it says that no
// message can come any more (the daemon connection is gone).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace loxo_cli {

class ResponseChannel {
  public:
    // One run prints one answer. True for the first caller only: the status
    // subcommand can be answered both by its printer and by the daemon's push.
    bool claim_answer() noexcept { return !answered_.test_and_set(); }
    // True for the first caller only: a lost connection is reported once.
    bool claim_loss() noexcept { return !lost_.test_and_set(); }

    void send();
    void close();

    // Waits for one message. False once the channel is closed and empty.
    bool recv();

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t messages_ = 0;
    bool closed_ = false;
    std::atomic_flag answered_;
    std::atomic_flag lost_;
};

}  // namespace loxo_cli
