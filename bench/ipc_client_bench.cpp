// The client's cost next to raw frames on the same socket and the same answering
// daemon: single round trip, pipelined throughput from 1 and 8 threads, and resident
// memory over a million requests.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "echo_daemon.hpp"
#include "loxo/ipc.h"
#include "loxo/proto/request.hpp"
#include "loxo/testing/frames.hpp"
#include "tarn/ipc_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

int connect_raw(const std::string& path) {
    const int fd = loxo::test::connect_local(path);
    if (fd < 0) std::abort();
    return fd;
}

// Appends one request frame, encoded as the client encodes it.
void append_request_frame(std::string& out, std::uint64_t id) {
    tarn::append_frame(out, [&](std::string& payload) {
        loxo::serialize(payload, loxo::IpcRequestWrapper{
                                     id, loxo::IpcRequest(loxo::IpcRequest::Kind::Connect)});
    });
}

void write_all(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        sent += static_cast<std::size_t>(n);
    }
}

// Splits the answers into whole frames as they arrive (their JSON is not read).
class FrameReader {
  public:
    explicit FrameReader(int fd) : fd_(fd), buf_(1 << 16) {}
    void read_frames(std::size_t count) {
        while (count > 0) {
            ssize_t n = ::read(fd_, buf_.data() + have_, buf_.size() - have_);
            if (n <= 0) std::abort();
            have_ += static_cast<std::size_t>(n);
            std::size_t at = 0;
            while (count > 0 && have_ - at >= tarn::kFrameHeaderSize) {
                const std::uint32_t len = tarn::decode_frame_length(&buf_[at]);
                if (have_ - at - tarn::kFrameHeaderSize < len) break;
                at += tarn::kFrameHeaderSize + len;
                --count;
            }
            std::memmove(buf_.data(), buf_.data() + at, have_ - at);
            have_ -= at;
        }
    }

  private:
    int fd_;
    std::vector<unsigned char> buf_;
    std::size_t have_ = 0;
};

// Raw floor: one blocking frame out, one frame back.
double raw_round_trip_us(const std::string& path, int rounds) {
    int fd = connect_raw(path);
    FrameReader reader(fd);
    std::string req;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        req.clear();
        append_request_frame(req, static_cast<std::uint64_t>(i) + 1);
        write_all(fd, req);
        reader.read_frames(1);
    }
    const double us = seconds_since(start) * 1e6 / rounds;
    ::close(fd);
    return us;
}

// Raw pipelined loop on one connection: a writer thread encodes and frames every
// request, sending them in batches as the client does, while this thread splits the
// answers into frames.
double raw_pipelined_per_s(const std::string& path, int requests) {
    constexpr int kBatch = 256;
    int fd = connect_raw(path);
    FrameReader reader(fd);
    const auto start = Clock::now();
    std::thread writer([&] {
        std::string frames;
        for (int i = 0; i < requests;) {
            frames.clear();
            for (int end = std::min(requests, i + kBatch); i < end; ++i)
                append_request_frame(frames, static_cast<std::uint64_t>(i) + 1);
            write_all(fd, frames);
        }
    });
    reader.read_frames(static_cast<std::size_t>(requests));
    writer.join();
    const double rate = requests / seconds_since(start);
    ::close(fd);
    return rate;
}

// Answers counted by the callbacks; the waiting thread is woken only once the
// answer it waits for has come, so that no wake-up per answer is measured.
struct Counter {
    std::atomic<std::uint64_t> answered{0};
    std::atomic<std::uint64_t> target{0};
};

void count_answer(IpcStatus, void* user_data) {
    auto* c = static_cast<Counter*>(user_data);
    const std::uint64_t now = c->answered.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (now == c->target.load(std::memory_order_acquire)) c->answered.notify_all();
}

void wait_answered(Counter& c, std::uint64_t target) {
    c.target.store(target, std::memory_order_release);
    for (auto seen = c.answered.load(std::memory_order_acquire); seen < target;
         seen = c.answered.load(std::memory_order_acquire))
        c.answered.wait(seen);
}

double client_round_trip_us(IpcClientHandle* client, int rounds) {
    Counter c;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        ipc_connect(client, count_answer, &c);
        wait_answered(c, static_cast<std::uint64_t>(i) + 1);
    }
    return seconds_since(start) * 1e6 / rounds;
}

double client_pipelined_per_s(IpcClientHandle* client, int requests, int threads) {
    Counter c;
    const auto start = Clock::now();
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < requests / threads; ++i) ipc_connect(client, count_answer, &c);
        });
    for (auto& s : senders) s.join();
    wait_answered(c, static_cast<std::uint64_t>(requests / threads * threads));
    return requests / seconds_since(start);
}

}  // namespace

int main() {
    loxo::test::EchoDaemon daemon;
    IpcClientHandle* client = ipc_create();
    if (!client) {
        std::fprintf(stderr, "ipc_create failed\n");
        return 1;
    }
    constexpr int kRounds = 20000, kPipelined = 200000;

    // Warm both paths up before measuring.
    raw_round_trip_us(daemon.path(), 1000);
    client_round_trip_us(client, 1000);

    const double raw_rt = raw_round_trip_us(daemon.path(), kRounds);
    const double lib_rt = client_round_trip_us(client, kRounds);
    std::printf(
        "round trip: raw %.2f us, ipc_connect -> callback %.2f us, ratio %.2fx (target <= 2x)\n",
        raw_rt, lib_rt, lib_rt / raw_rt);

    const double raw_tp = raw_pipelined_per_s(daemon.path(), kPipelined);
    for (int threads : {1, 8}) {
        const double lib_tp = client_pipelined_per_s(client, kPipelined, threads);
        std::printf(
            "pipelined, %d thread(s): raw %.0f/s, client %.0f/s, ratio %.2f (target >= 0.5)\n",
            threads, raw_tp, lib_tp, lib_tp / raw_tp);
    }

    // Resident memory must not grow with the number of answered requests.
    Counter c;
    std::uint64_t sent = 0;
    long rss_100k = 0;
    while (sent < 1000000) {
        for (int i = 0; i < 10000; ++i) ipc_connect(client, count_answer, &c);
        sent += 10000;
        wait_answered(c, sent);
        if (sent == 100000) rss_100k = resident_kib();
    }
    std::printf("resident memory: %ld KiB after 100,000 requests, %ld KiB after 1,000,000\n",
                rss_100k, resident_kib());
    ipc_dispose(client);
    return 0;
}
