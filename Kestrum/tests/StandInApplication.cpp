// Stands in for the application in the launcher's tests: writes to the file named by
// KESTRUM_TEST_RECORD the path it runs from, then what its descriptors 0, 1 and 2 are,
// one per line, and exits.

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string linkTarget(const char* link) {
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target);
    return length < 0 ? std::string("closed") : std::string(target, std::size_t(length));
}

}  // namespace

int main() {
    const char* record = std::getenv("KESTRUM_TEST_RECORD");
    if (!record) return 2;
    std::string text = linkTarget("/proc/self/exe") + '\n';
    for (const char* fd : {"/proc/self/fd/0", "/proc/self/fd/1", "/proc/self/fd/2"})
        text += linkTarget(fd) + '\n';
    // Written under another name and renamed, so the test never reads half a record.
    const std::string partial = std::string(record) + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (!file) return 1;
    std::fputs(text.c_str(), file);
    if (std::fclose(file) != 0) return 1;
    return std::rename(partial.c_str(), record) == 0 ? 0 : 1;
}
