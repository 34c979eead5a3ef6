// Running a system tool: by absolute path, with an argument list and a fixed
// environment, never through a shell.
#pragma once

#include <string>
#include <vector>

#include "tarn/result.h"

namespace tarn::detail {

struct CommandOutput {
    int exit_status = -1;  // -1 when a signal ended the program
    std::string out;       // each stream up to kMaxCommandOutput bytes
    std::string err;
    bool success() const noexcept { return exit_status == 0; }
};

constexpr size_t kMaxCommandOutput = 64 * 1024;

// Runs `program` with `args` (argv[0] is the program itself) and waits for it. Standard
// input is /dev/null; the environment holds only a fixed PATH and LC_ALL=C, so that
// messages read back are the untranslated ones. Fails only when it cannot be run.
Result<CommandOutput> run_command(const std::string& program, const std::vector<std::string>& args);

}  // namespace tarn::detail
