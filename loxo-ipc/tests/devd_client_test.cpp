// The flat interface end to end against the development daemon, run as a process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "loxo/ipc.h"
#include "loxo/proto/c_records.hpp"
#include "loxo/testing/dev_daemon.hpp"
#include "recorder.hpp"

namespace loxo::test {
namespace {

struct Answer {
    ::IpcStatus status;
    std::string text;
};

void on_status(::IpcStatus s, void* out) {
    static_cast<Recorder<Answer>*>(out)->add({s, ""});
}
void on_text(::IpcStatus s, const char* text, void* out) {
    static_cast<Recorder<Answer>*>(out)->add({s, text ? text : "(null)"});
}
void on_settings(::IpcStatus s, ::AppSettings r, void* out) {
    const ::AppSettings initial = to_c(AppSettings::initial());
    static_cast<Recorder<Answer>*>(out)->add(
        {s, std::memcmp(&r, &initial, sizeof r) ? "other" : "initial"});
}
void on_daemon(::DaemonStatus s, void* out) {
    static_cast<Recorder<std::uint32_t>*>(out)->add(s);
}

class DevdClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.start({"--registered", "--status-delay-ms", "0"})) << daemon_.log();
        ::setenv("LOXO_SOCKET_PATH", daemon_.socket_path().c_str(), 1);
        client_ = ipc_create();
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override {
        if (client_) ipc_dispose(client_);
    }

    DevDaemon daemon_;
    IpcClientHandle* client_ = nullptr;
};

TEST_F(DevdClientTest, StatusSettingsDevicesAndSwitchingOn) {
    Recorder<std::uint32_t> statuses;
    ipc_set_status_callback(client_, on_daemon, &statuses);
    ASSERT_TRUE(statuses.wait_for(1));
    EXPECT_EQ(statuses.values()[0], DAEMON_STATUS_DISCONNECTED);

    Recorder<Answer> answers;
    ipc_get_settings(client_, on_settings, &answers);
    ipc_get_devices(client_, on_text, &answers);
    ASSERT_TRUE(answers.wait_for(2));
    EXPECT_EQ(answers.values()[0].status, IPC_STATUS_SUCCESS);
    EXPECT_EQ(answers.values()[0].text, "initial");
    EXPECT_EQ(answers.values()[1].status, IPC_STATUS_SUCCESS);
    EXPECT_EQ(answers.values()[1].text.front(), '[');

    ipc_set_always_on(client_, true, on_status, &answers);
    ASSERT_TRUE(answers.wait_for(3));
    EXPECT_EQ(answers.values()[2].status, IPC_STATUS_SUCCESS);
    ASSERT_TRUE(statuses.wait_for(3));
    EXPECT_EQ(statuses.values()[1], DAEMON_STATUS_CONNECTING);
    EXPECT_EQ(statuses.values()[2], DAEMON_STATUS_CONNECTED);
}

}  // namespace
}  // namespace loxo::test
