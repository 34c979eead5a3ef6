// Start-up of vantorel-tessaly against the development daemon, beside a bare Qt tray
// program with a popup (bare_tray): the time from starting the process to its first popover
// being shown, and its resident memory at that moment. Both run alternately in one run,
// under Qt's offscreen platform; each figure is the median of the runs.
//
//   app_start_bench [runs]          (default 15)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "loxo/testing/child_process.hpp"
#include "loxo/testing/dev_daemon.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double startMs = 0;
    double residentMiB = 0;
};

// One start of `program`; none when it did not show its popover in time.
std::optional<Sample> startOnce(const std::string& program,
                                const std::map<std::string, std::string>& env) {
    const auto begin = Clock::now();
    loxo::test::ChildProcess child({program, "--report-first-popover"}, env);
    const std::string prefix = "first popover shown rss=";
    while (auto line = child.read_line(std::chrono::seconds(20))) {
        if (line->rfind(prefix, 0) != 0) continue;
        Sample sample;
        sample.startMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        sample.residentMiB = std::strtod(line->c_str() + prefix.size(), nullptr) / (1 << 20);
        return sample;
    }
    return std::nullopt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    loxo::test::DevDaemon daemon;
    if (!daemon.start({"--registered", "--status-delay-ms", "0"})) {
        std::fprintf(stderr, "the development daemon did not start:\n%s\n", daemon.log().c_str());
        return 1;
    }
    const std::filesystem::path scratch = std::filesystem::path(daemon.dir()) / "home";
    const std::map<std::string, std::string> env{
        {"QT_QPA_PLATFORM", "offscreen"},
        {"TESSALY_APPEARANCE", "light"},
        {"LOXO_SOCKET_PATH", daemon.socket_path()},
        {"XDG_CONFIG_HOME", (scratch / "config").string()},
        {"XDG_STATE_HOME", (scratch / "state").string()},
    };

    std::vector<double> appMs, appMiB, bareMs, bareMiB;
    for (int i = 0; i < runs; ++i) {
        const auto app = startOnce(TESSALY_APP_PATH, env);
        const auto bare = startOnce(BARE_TRAY_PATH, env);
        if (!app || !bare) {
            std::fprintf(stderr, "%s did not show its popover\n",
                         app ? "bare_tray" : "vantorel-tessaly");
            return 1;
        }
        appMs.push_back(app->startMs);
        appMiB.push_back(app->residentMiB);
        bareMs.push_back(bare->startMs);
        bareMiB.push_back(bare->residentMiB);
    }

    const double startRatio = median(appMs) / median(bareMs);
    const double memoryRatio = median(appMiB) / median(bareMiB);
    std::printf("%d runs each, medians\n", runs);
    std::printf(
        "start to first popover: vantorel-tessaly %.1f ms, bare tray program %.1f ms, "
        "ratio %.2fx (target <= 1.5x) %s\n",
        median(appMs), median(bareMs), startRatio, startRatio <= 1.5 ? "met" : "MISSED");
    std::printf(
        "resident memory with the popover shown: vantorel-tessaly %.1f MiB, bare tray "
        "program %.1f MiB, ratio %.2fx (target <= 1.3x) %s\n",
        median(appMiB), median(bareMiB), memoryRatio, memoryRatio <= 1.3 ? "met" : "MISSED");
    return 0;
}
