// Shared by the end-to-end tests: the built programs and a private directory for
// the daemon socket.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "loxo/testing/child_process.hpp"

namespace loxo_test {

using loxo::test::ChildProcess;
using loxo::test::Outcome;
using loxo::test::run;

// Each test gets its own directory, so runs in parallel never share a socket.
class PrivateSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/loxo-cli-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        socket_ = (dir_ / "daemon.sock").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::map<std::string, std::string> env() const { return {{"LOXO_SOCKET_PATH", socket_}}; }

    Outcome cli(std::vector<std::string> args) const {
        args.insert(args.begin(), LOXO_CLI_PATH);
        return run(args, env());
    }

    std::filesystem::path dir_;
    std::string socket_;
};

}  // namespace loxo_test
