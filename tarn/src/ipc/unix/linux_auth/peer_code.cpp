#include "ipc/unix/linux_auth/peer_code.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

#include "os/unique_fd.h"

namespace tarn::detail {
namespace {

// /proc files are small, but only what a read returns at once is consistent.
Result<std::string> read_proc_file(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return last_os_error();
    std::string text;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(file.get(), buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_os_error();
        if (n == 0) return text;
        text.append(buf, static_cast<size_t>(n));
    }
}

// One line of /proc/<pid>/maps that maps a file executable.
struct CodeMapping {
    uintptr_t start = 0, end = 0;
    std::string path;  // as the process sees it
};

// Parses "start-end perms offset dev inode   path"; nothing for memory without a file
// or not executable.
std::optional<CodeMapping> parse_code_mapping(std::string_view line) {
    CodeMapping m;
    char perms[5] = {};
    unsigned long long offset = 0, inode = 0;
    unsigned major = 0, minor = 0;
    int path_at = 0;
    const std::string text(line);
    if (std::sscanf(text.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s %llx %x:%x %llu %n", &m.start,
                    &m.end, perms, &offset, &major, &minor, &inode, &path_at) < 7)
        return std::nullopt;
    if (perms[2] != 'x' || inode == 0) return std::nullopt;
    m.path = text.substr(static_cast<size_t>(path_at));
    return m;
}

bool only_root_may_write(const struct stat& st) {
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Why the mapped file `m`, seen through /proc as `mapped`, is not one only root can
// change, or nothing when it is.
std::optional<std::string> not_root_only(pid_t pid, const CodeMapping& m,
                                         const struct stat& mapped) {
    if (!S_ISREG(mapped.st_mode)) return m.path + " is not a regular file";
    if (!only_root_may_write(mapped)) return m.path + " may be changed by a user other than root";
    // The folders are looked up in the process's own view of the file system.
    const std::string root = "/proc/" + std::to_string(pid) + "/root";
    struct stat named {};
    if (m.path.empty() || m.path.front() != '/' || ::stat((root + m.path).c_str(), &named) != 0 ||
        named.st_dev != mapped.st_dev || named.st_ino != mapped.st_ino)
        return m.path + " is no longer the file at its path";
    for (std::string folder = m.path; folder.size() > 1;) {
        folder.erase(folder.find_last_of('/'));
        if (folder.empty()) folder = "/";
        struct stat st {};
        // The process's root is reached through a link that must be followed.
        const std::string at = folder == "/" ? root + "/" : root + folder;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 ||
            (st.st_mode & S_IWOTH) != 0)
            return m.path + " is in a folder a user other than root may change (" + folder + ")";
    }
    return std::nullopt;
}

}  // namespace

Result<pid_t> tracer_of(pid_t pid) {
    auto status = read_proc_file("/proc/" + std::to_string(pid) + "/status");
    if (!status) return status.error();
    constexpr std::string_view kField = "\nTracerPid:";
    size_t at = status->find(kField);
    if (at == std::string::npos) return os_error(EPROTO);
    std::string_view rest(*status);
    rest.remove_prefix(at + kField.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    pid_t tracer = 0;
    if (std::from_chars(rest.data(), rest.data() + rest.size(), tracer).ec != std::errc())
        return os_error(EPROTO);
    return tracer;
}

Result<std::optional<std::string>> foreign_code(pid_t pid, dev_t exe_dev, ino_t exe_ino) {
    const std::string proc = "/proc/" + std::to_string(pid);
    auto maps = read_proc_file(proc + "/maps");
    if (!maps) return maps.error();
    std::set<std::pair<dev_t, ino_t>> checked = {{exe_dev, exe_ino}};
    std::string_view rest(*maps);
    while (!rest.empty()) {
        const size_t eol = rest.find('\n');
        const std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        auto mapping = parse_code_mapping(line);
        if (!mapping) continue;
        // The file itself, as mapped: a path may name another file by now.
        char name[64];
        std::snprintf(name, sizeof(name), "/map_files/%" PRIxPTR "-%" PRIxPTR, mapping->start,
                      mapping->end);
        struct stat mapped {};
        if (::stat((proc + name).c_str(), &mapped) != 0) {
            if (errno == ENOENT) continue;  // unmapped meanwhile
            return last_os_error();
        }
        if (!checked.insert({mapped.st_dev, mapped.st_ino}).second) continue;
        if (auto why = not_root_only(pid, *mapping, mapped)) return std::optional(std::move(why));
    }
    return std::optional<std::string>();
}

}  // namespace tarn::detail
