// The flat interface end to end against the development daemon, run as a process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loxo/client.hpp"
#include "loxo/ipc.h"
#include "loxo/proto/c_records.hpp"
#include "loxo/testing/dev_daemon.hpp"
#include "recorder.hpp"
#include "tarn/testing/eventually.h"

namespace loxo::test {
namespace {

// Records one reply: its status, plus text that depends on the callback that got it.
struct Answer {
    ::IpcStatus status;
    std::string text;
};

// A status-only reply is stored with empty text, so every Answer has the same shape.
void on_status(::IpcStatus s, void* out) {
    static_cast<Recorder<Answer>*>(out)->add({s, ""});
}
// A null text is stored as "(null)" because a std::string cannot be built from a null pointer.
void on_text(::IpcStatus s, const char* text, void* out) {
    static_cast<Recorder<Answer>*>(out)->add({s, text ? text : "(null)"});
}
// Records "initial" when the settings equal the C form of AppSettings::initial() byte for byte,
// and "other" on any difference.
void on_settings(::IpcStatus s, ::AppSettings r, void* out) {
    const ::AppSettings initial = to_c(AppSettings::initial());
    static_cast<Recorder<Answer>*>(out)->add(
        {s, std::memcmp(&r, &initial, sizeof r) ? "other" : "initial"});
}
// States are stored as plain integers so they compare with the DAEMON_STATUS_ constants.
void on_daemon(::DaemonStatus s, void* out) {
    static_cast<Recorder<std::uint32_t>*>(out)->add(s);
}

class DevdClientTest : public ::testing::Test {
  protected:
    // LOXO_SOCKET_PATH is set before ipc_create, so the new client reaches this registered daemon
    // that runs with no status delay.
    void SetUp() override {
        ASSERT_TRUE(daemon_.start({"--registered", "--status-delay-ms", "0"})) << daemon_.log();
        ::setenv("LOXO_SOCKET_PATH", daemon_.socket_path().c_str(), 1);
        client_ = ipc_create();
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override {
        // client_ stays null when SetUp failed before or at ipc_create, so a handle is disposed
        // only once it was made.
        if (client_) ipc_dispose(client_);
    }

    DevDaemon daemon_;
    IpcClientHandle* client_ = nullptr;
};

TEST_F(DevdClientTest, StatusSettingsDevicesAndSwitchingOn) {
    Recorder<std::uint32_t> statuses;
    ipc_set_status_callback(client_, on_daemon, &statuses);
    // The first state comes without any request: a registered daemon that is not switched on
    // reports Disconnected.
    ASSERT_TRUE(statuses.wait_for(1));
    EXPECT_EQ(statuses.values()[0], DAEMON_STATUS_DISCONNECTED);

    Recorder<Answer> answers;
    ipc_get_settings(client_, on_settings, &answers);
    ipc_get_devices(client_, on_text, &answers);
    ASSERT_TRUE(answers.wait_for(2));
    EXPECT_EQ(answers.values()[0].status, IPC_STATUS_SUCCESS);
    EXPECT_EQ(answers.values()[0].text, "initial");
    EXPECT_EQ(answers.values()[1].status, IPC_STATUS_SUCCESS);
    // The devices text is a JSON list, so only its opening bracket is checked.
    EXPECT_EQ(answers.values()[1].text.front(), '[');

    ipc_set_always_on(client_, true, on_status, &answers);
    ASSERT_TRUE(answers.wait_for(3));
    EXPECT_EQ(answers.values()[2].status, IPC_STATUS_SUCCESS);
    // Switching on brings two more states after the first, Connecting then Connected, for three in
    // all.
    ASSERT_TRUE(statuses.wait_for(3));
    EXPECT_EQ(statuses.values()[1], DAEMON_STATUS_CONNECTING);
    EXPECT_EQ(statuses.values()[2], DAEMON_STATUS_CONNECTED);
}

// One request's callbacks: how often it ran, and the count of all answers.
struct Tally {
    std::mutex mutex;
    std::condition_variable cv;
    long answered = 0;
    long failed = 0;
};
// One Slot per request, so an answer that comes twice or never shows in that request's own count
// even when the shared total looks right.
struct Slot {
    std::atomic<int> calls{0};
    Tally* tally = nullptr;
};

void count_settings(::IpcStatus s, ::AppSettings, void* slot_ptr) {
    auto* slot = static_cast<Slot*>(slot_ptr);
    slot->calls.fetch_add(1);
    std::lock_guard lock(slot->tally->mutex);
    ++slot->tally->answered;
    if (s != IPC_STATUS_SUCCESS) ++slot->tally->failed;
    slot->tally->cv.notify_all();
}

// The daemon stops reading a client while 64 of its answers wait unsent; the client
// must keep reading them while its own writes cannot go on.
TEST_F(DevdClientTest, ManyThreadsQueueingAtOnceGetEveryAnswerOnce) {
    // 8 threads of 5000 requests each put 40000 requests in flight, far more than the 64 unsent
    // answers the daemon holds.
    constexpr int kThreads = 8, kEach = 5000;
    Tally tally;
    // The vector is sized once, before any request goes out, so the Slot addresses passed as user
    // data stay valid.
    std::vector<Slot> slots(kThreads * kEach);
    for (Slot& slot : slots) slot.tally = &tally;
    Recorder<std::uint32_t> statuses;
    ipc_set_status_callback(client_, on_daemon, &statuses);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                ipc_get_settings(client_, count_settings, &slots[t * kEach + i]);
        });
    for (auto& t : threads) t.join();
    {
        std::unique_lock lock(tally.mutex);
        // The wait lasts up to 40 seconds; the predicate also covers a notify sent before the wait
        // began.
        ASSERT_TRUE(tally.cv.wait_for(lock, std::chrono::seconds(40),
                                      [&] { return tally.answered >= kThreads * kEach; }))
            << "only " << tally.answered << " of " << kThreads * kEach
            << " requests were answered; daemon log:\n"
            << daemon_.log().substr(0, 2000);
        EXPECT_EQ(tally.failed, 0);
    }
    // A count of 2 on one request and 0 on another would still add up to the full total, so every
    // Slot is checked on its own.
    for (std::size_t i = 0; i < slots.size(); ++i)
        ASSERT_EQ(slots[i].calls.load(), 1) << "request " << i;
    // The registration's own status request answers with a status; no IPCError came.
    for (std::uint32_t s : statuses.values()) EXPECT_NE(s, DAEMON_STATUS_IPC_ERROR);
}

}  // namespace
}  // namespace loxo::test
