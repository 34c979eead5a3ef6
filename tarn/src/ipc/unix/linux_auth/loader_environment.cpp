// The loader's variables in a peer's environment: where they let the loader take code
// from, long after the process started.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <string_view>

#include "ipc/unix/linux_auth/peer_code.h"

namespace tarn::detail {
namespace {

// A variable and what separates the places it names.
struct LoaderVariable {
    std::string_view name;
    std::string_view separators;
    bool empty_is_cwd;  // an empty entry names the working folder
};

// The variables through which the loader opens code: library folders, libraries loaded
// first or as auditors, the folder that stands for $ORIGIN, and character-set
// converters (loaded as libraries).
constexpr LoaderVariable kLoaderVariables[] = {
    {"LD_LIBRARY_PATH", ":;", true}, {"LD_PRELOAD", ": \t", false}, {"LD_AUDIT", ":", false},
    {"LD_ORIGIN_PATH", ":", true},   {"GCONV_PATH", ":", true},
};

// How many symbolic links a place may pass through, as the kernel allows.
constexpr int kMaxLinks = 40;

std::deque<std::string> components(std::string_view path) {
    std::deque<std::string> out;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") out.emplace_back(part);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return out;
}

bool only_root_may_write(const struct stat& st) {
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Why the place `path` (absolute, as the process sees it through `root`) may be changed
// by a user other than root, or nothing when only root may change it. Links are
// followed, each from the folder that holds it, which has passed by then.
Result<std::optional<std::string>> changeable_by_others(const std::string& root,
                                                        std::string_view path) {
    struct stat st {};
    if (::stat((root + "/").c_str(), &st) != 0) return Unexpected(last_os_error());
    if (!only_root_may_write(st)) return std::optional<std::string>("/");
    std::string at;  // the folder reached, "" for the root
    std::deque<std::string> rest = components(path);
    int links = 0;
    while (!rest.empty()) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        if (part == "..") {
            at.erase(at.empty() ? 0 : at.find_last_of('/'));
            continue;
        }
        const std::string next = at + "/" + part;
        if (::lstat((root + next).c_str(), &st) != 0) {
            // Not made yet: only who may write `at`, root alone, can make it.
            if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
            return Unexpected(last_os_error());
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) return Unexpected(os_error(ELOOP));
            std::string target(4096, '\0');
            const ssize_t n = ::readlink((root + next).c_str(), target.data(), target.size());
            if (n < 0) return Unexpected(last_os_error());
            target.resize(static_cast<size_t>(n));
            if (target.starts_with('/')) at.clear();
            std::deque<std::string> through = components(target);
            rest.insert(rest.begin(), through.begin(), through.end());
            continue;
        }
        if (!only_root_may_write(st)) return std::optional<std::string>(next);
        at = next;
    }
    return std::optional<std::string>();
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

Result<std::optional<std::string>> loader_variables_risk(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    auto environment = read_proc_file(proc + "/environ");
    if (!environment) return Unexpected(environment.error());
    const std::string root = proc + "/root";
    std::optional<std::string> cwd;  // read when first needed

    std::string_view rest(*environment);
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        const std::string_view entry = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        for (const LoaderVariable& var : kLoaderVariables) {
            if (!entry.starts_with(var.name) || entry.size() <= var.name.size() ||
                entry[var.name.size()] != '=')
                continue;
            std::string_view value = entry.substr(var.name.size() + 1);
            const auto naming = [&](std::string_view place) {
                return "starts with " + std::string(var.name) + " naming \"" + std::string(place) +
                       "\"";
            };
            for (;;) {
                const size_t sep = value.find_first_of(var.separators);
                const std::string_view place = value.substr(0, sep);
                std::string absolute;
                if (place.find('$') != std::string_view::npos) {
                    // $ORIGIN, $LIB and $PLATFORM are the loader's to expand.
                    return std::optional<std::string>(naming(place) +
                                                      ", which is not followed here");
                } else if (place.starts_with('/')) {
                    absolute = place;
                } else if (!place.empty() && place.find('/') == std::string_view::npos &&
                           !var.empty_is_cwd) {
                    // A library's bare name, looked for in the folders already checked.
                } else if (!place.empty() || var.empty_is_cwd) {
                    if (!cwd) {
                        // The working folder, as this process sees it: the same view
                        // only when both share a root.
                        if (!same_file(root + "/", "/"))
                            return std::optional<std::string>(
                                naming(place) + ", relative to a folder in another root");
                        std::string link(4096, '\0');
                        const ssize_t n =
                            ::readlink((proc + "/cwd").c_str(), link.data(), link.size());
                        if (n < 0) return Unexpected(last_os_error());
                        link.resize(static_cast<size_t>(n));
                        cwd = std::move(link);
                    }
                    absolute = *cwd + "/" + std::string(place);
                }
                if (!absolute.empty()) {
                    auto open_to = changeable_by_others(root, absolute);
                    if (!open_to) return Unexpected(open_to.error());
                    if (*open_to)
                        return std::optional<std::string>(
                            naming(place) + ", which a user other than root may change (" +
                            **open_to + ")");
                }
                if (sep == std::string_view::npos) break;
                value.remove_prefix(sep + 1);
            }
        }
    }
    return std::optional<std::string>();
}

}  // namespace tarn::detail
