// An answering daemon stand-in for load tests and benchmarks: every request of every
// client gets one answer at once, on a thread per connection.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loxo::test {

class EchoDaemon {
  public:
    // Listens at a fresh private path and points LOXO_SOCKET_PATH at it.
    EchoDaemon();
    ~EchoDaemon();
    EchoDaemon(const EchoDaemon&) = delete;
    EchoDaemon& operator=(const EchoDaemon&) = delete;

    const std::string& path() const noexcept { return path_; }

    // The answer to one request frame: a set/clear trusted-network request gets the
    // network's name back as text, a stats request the statistics, any other
    // request success. Empty when the request does not parse.
    static std::string answer(const unsigned char* payload, std::size_t size);

  private:
    void accept_loop();
    static void serve(int fd);

    std::string dir_;
    std::string path_;
    int listener_ = -1;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> servers_;
};

}  // namespace loxo::test
