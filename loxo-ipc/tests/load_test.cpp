// Many threads, many requests: every callback runs exactly once with its own answer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "echo_daemon.hpp"
#include "loxo/client.hpp"
#include "recorder.hpp"

namespace loxo::test {
namespace {

TEST(LoadTest, EveryCallbackOnceWithItsOwnAnswer) {
    // 8 threads of 2000 requests give 16000 in all, each with its own name, which
    // EchoDaemon::answer sends back as text.
    constexpr int kThreads = 8, kEach = 2000;
    EchoDaemon daemon;
    auto client = IpcClient::create();
    ASSERT_TRUE(client) << client.error().message();
    Recorder<DaemonStatus> statuses;
    // No status callback may fire during the run, so this recorder must stay empty.
    client->status_callback([&](DaemonStatus s) { statuses.add(s); });

    // One counter per request; thread 3's request 17 uses slot 3 * 2000 + 17 = 6017.
    std::vector<std::atomic<int>> calls(kThreads * kEach);
    std::atomic<int> wrong{0};
    Recorder<int> done;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const int slot = t * kEach + i;
                const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                client->send_msg(
                    IpcRequest::set_trusted_s_s_i_d(*TrustedSSID::try_from(name)),
                    ResponseCallback::text([&, slot, name](IpcStatus s, const char* text) {
                        // The answer is compared with this request's own name, so an answer
                        // delivered to the wrong callback is counted as wrong.
                        if (s != IpcStatus::Success || !text || name != text) ++wrong;
                        ++calls[slot];
                        done.add(slot);
                    }));
            }
        });
    for (auto& t : threads) t.join();
    // All 16000 callbacks must have run before anything is checked.
    ASSERT_TRUE(done.wait_for(kThreads * kEach));
    EXPECT_EQ(wrong.load(), 0);
    // Exactly 1 per slot, so a missing callback and a repeated one both fail.
    for (auto& c : calls) ASSERT_EQ(c.load(), 1);
    EXPECT_TRUE(statuses.values().empty());
}

}  // namespace
}  // namespace loxo::test
