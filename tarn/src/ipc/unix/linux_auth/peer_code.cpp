#include "ipc/unix/linux_auth/peer_code.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "os/unique_fd.h"

namespace tarn::detail {
namespace {

// One line of /proc/<pid>/maps that maps memory executable.
struct CodeMapping {
    uintptr_t start = 0, end = 0;
    bool has_file = false;
    std::string path;  // as the process sees it; for memory without a file, its name
};

// Parses "start-end perms offset dev inode   path"; nothing for memory that is not
// executable.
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
    if (perms[2] != 'x') return std::nullopt;
    m.has_file = inode != 0;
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
    // Removed from every folder, root's file can no longer be changed by anyone.
    if (mapped.st_nlink == 0) return std::nullopt;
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

// The process id in the TracerPid line of a status file's text.
Result<pid_t> tracer_in(std::string_view status) {
    constexpr std::string_view kField = "\nTracerPid:";
    size_t at = status.find(kField);
    if (at == std::string::npos) return Unexpected(os_error(EPROTO));
    std::string_view rest = status.substr(at + kField.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    pid_t tracer = 0;
    if (std::from_chars(rest.data(), rest.data() + rest.size(), tracer).ec != std::errc())
        return Unexpected(os_error(EPROTO));
    return tracer;
}

// Executable memory the kernel maps into every process.
bool kernel_code(const CodeMapping& m) {
    return m.path == "[vdso]" || m.path == "[vsyscall]";
}

// How often the maps are read while they keep changing under the reader.
constexpr int kMapsReads = 3;

}  // namespace

Result<std::string> read_proc_file(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return Unexpected(last_os_error());
    std::string text;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(file.get(), buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Unexpected(last_os_error());
        if (n == 0) return text;
        text.append(buf, static_cast<size_t>(n));
    }
}

Result<std::optional<std::string>> traced_thread(pid_t pid, const CheckDeadline& deadline) {
    const std::string tasks_path = "/proc/" + std::to_string(pid) + "/task";
    int fd = ::open(tasks_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Unexpected(last_os_error());
    std::unique_ptr<DIR, int (*)(DIR*)> tasks(::fdopendir(fd), ::closedir);
    if (!tasks) {
        ::close(fd);
        return Unexpected(last_os_error());
    }
    while (dirent* entry = ::readdir(tasks.get())) {
        if (entry->d_name[0] == '.') continue;
        if (deadline.passed()) return Unexpected(os_error(ETIMEDOUT));
        auto status = read_proc_file(tasks_path + "/" + entry->d_name + "/status");
        if (!status && status.error() == os_error(ENOENT)) continue;  // the thread ended
        if (!status) return Unexpected(status.error());
        auto tracer = tracer_in(*status);
        if (!tracer) return Unexpected(tracer.error());
        if (*tracer != 0)
            return std::optional<std::string>(std::string("thread ") + entry->d_name +
                                              " is traced by process " + std::to_string(*tracer));
    }
    return std::optional<std::string>();
}

Result<bool> in_own_user_namespace(pid_t pid) {
    struct stat own {
    }, peer{};
    if (::stat("/proc/self/ns/user", &own) != 0) return Unexpected(last_os_error());
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/user";
    if (::stat(path.c_str(), &peer) != 0) return Unexpected(last_os_error());
    return own.st_dev == peer.st_dev && own.st_ino == peer.st_ino;
}

Result<std::optional<std::string>> foreign_code(pid_t pid, dev_t exe_dev, ino_t exe_ino,
                                                const CheckDeadline& deadline) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::pair<dev_t, ino_t>> checked = {{exe_dev, exe_ino}};
    for (int reads = 0; reads < kMapsReads; ++reads) {
        auto maps = read_proc_file(proc + "/maps");
        if (!maps) return Unexpected(maps.error());
        bool changed = false;
        std::string_view rest(*maps);
        while (!rest.empty() && !changed) {
            if (deadline.passed()) return Unexpected(os_error(ETIMEDOUT));
            const size_t eol = rest.find('\n');
            const std::string_view line = rest.substr(0, eol);
            rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
            auto mapping = parse_code_mapping(line);
            if (!mapping) continue;
            if (!mapping->has_file) {
                if (kernel_code(*mapping)) continue;
                return std::optional<std::string>(
                    "runs code from memory without a file" +
                    (mapping->path.empty() ? std::string() : " (" + mapping->path + ")"));
            }
            // The file itself, as mapped: a path may name another file by now.
            char name[64];
            std::snprintf(name, sizeof(name), "/map_files/%" PRIxPTR "-%" PRIxPTR, mapping->start,
                          mapping->end);
            struct stat mapped {};
            if (::stat((proc + name).c_str(), &mapped) != 0) {
                if (errno != ENOENT) return Unexpected(last_os_error());
                changed = true;  // unmapped or split meanwhile: read them all again
                continue;
            }
            if (!checked.insert({mapped.st_dev, mapped.st_ino}).second) continue;
            if (auto why = not_root_only(pid, *mapping, mapped))
                return std::optional<std::string>(
                    "runs code from a file other than its signed executable or root's: " + *why);
        }
        if (!changed) return std::optional<std::string>();
    }
    return std::optional<std::string>("kept changing its executable mappings while they were read");
}

}  // namespace tarn::detail
