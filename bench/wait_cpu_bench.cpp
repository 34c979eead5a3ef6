// How much of a core the tests' shared waits take while they wait: the processor time of the
// waiting thread over a wait for a flag that another thread sets after a while, for the wait
// without an event loop (tarn::test::eventually) and the one that serves the main thread's
// events (processEventsUntil). A wait that spins takes a whole core from the threads it waits
// for, on a loaded machine and under the sanitizers above all.
//
//   wait_cpu_bench [milliseconds]          (default 1000, the length of each wait)
#include <time.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "qt-test-support/ProcessEventsUntil.h"
#include "tarn/testing/eventually.h"

namespace {

// The most of one core a wait may take.
constexpr double kTargetShare = 0.10;

double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs `wait` for a flag that another thread sets after `length`; the share of one core
// that the waiting thread used meanwhile.
template <class Wait>
double share_of_a_core(std::chrono::milliseconds length, Wait wait) {
    std::atomic<bool> set{false};
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    std::thread setter([&] {
        std::this_thread::sleep_for(length);
        set = true;
    });
    const bool came = wait([&] { return set.load(); });
    const double cpu = thread_cpu_seconds() - cpu_start;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    setter.join();
    if (!came) {
        std::fprintf(stderr, "wait_cpu_bench: the wait gave up before the flag was set\n");
        std::exit(1);
    }
    return cpu / wall;
}

bool report(const char* name, double share) {
    const bool met = share <= kTargetShare;
    std::printf("%-40s %5.1f%% of a core (target: at most %.0f%%) %s\n", name, share * 100,
                kTargetShare * 100, met ? "met" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::milliseconds length(argc > 1 ? std::atoi(argv[1]) : 1000);
    QCoreApplication app(argc, argv);
    bool met = report("eventually", share_of_a_core(length, [](auto done) {
                          return tarn::test::eventually(done, std::chrono::seconds(60));
                      }));
    met &= report("processEventsUntil", share_of_a_core(length, [](auto done) {
                      return bool(processEventsUntil(done, std::chrono::seconds(60)));
                  }));
    return met ? 0 : 1;
}
