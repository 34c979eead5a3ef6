/*
 * Answers whether a given process holds the other end of a local socket. peer_socket_inode asks
 * the kernel, through a netlink sock_diag query, for the inode of the socket joined to ours.
 * process_holds_socket then walks /proc/<pid>/task and looks in each distinct descriptor table for
 * a link naming that inode. A process or table that disappears mid-walk counts as not holding the
 * socket. Any other read failure, or the deadline passing, fails the check.
 */
#include "ipc/unix/linux_auth/socket_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "os/unique_fd.h"

namespace tarn::detail {
namespace {

struct DirCloser {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Opens a directory under /proc; nullptr with errno set on failure.
DirPtr open_dir(const std::string& path) {
    // fdopendir takes over the descriptor only on success, so on failure it is closed here. On
    // success DirPtr closes both.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) ::close(fd);
    return DirPtr(dir);
}

std::optional<pid_t> as_pid(const char* name) {
    pid_t pid = 0;
    const char* end = name + std::strlen(name);
    auto [ptr, ec] = std::from_chars(name, end, pid);
    // Only whole positive numbers pass. For example, "12a" fails because ptr stops short of end,
    // and "0" fails the sign test.
    if (ec != std::errc() || ptr != end || pid <= 0) return std::nullopt;
    return pid;
}

// A process or thread gone while it was looked at holds nothing.
bool vanished(int err) {
    return err == ENOENT || err == ESRCH;
}

// Whether the descriptor table listed at `fd_dir` holds the file `link_target`. Only
// an entry gone meanwhile is skipped: one that cannot be read (EACCES) fails the
// search, which would otherwise pass for lack of looking.
Result<bool> table_holds(const std::string& fd_dir, std::string_view link_target,
                         const CheckDeadline& deadline) {
    DirPtr dir = open_dir(fd_dir);
    if (!dir)
        return vanished(errno) ? Result<bool>(false) : Result<bool>(Unexpected(last_os_error()));
    // "socket:[" plus at most 20 digits and "]" fits in 64 bytes. A longer target is cut off by
    // readlinkat and so never matches.
    char target[64];
    errno = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        // Skips the "." and ".." entries; descriptor names are digits.
        if (entry->d_name[0] == '.') continue;
        // Checked on each entry, so a peer with a very large table cannot stall the check past its
        // deadline.
        if (deadline.passed()) return Unexpected(os_error(ETIMEDOUT));
        ssize_t n = ::readlinkat(::dirfd(dir.get()), entry->d_name, target, sizeof(target));
        if (n < 0) {
            if (errno == ENOENT) continue;  // closed meanwhile
            return Unexpected(last_os_error());
        }
        if (std::string_view(target, static_cast<size_t>(n)) == link_target) return true;
    }
    return false;
}

}  // namespace

Result<std::optional<ino_t>> peer_socket_inode(int sock_fd) {
    struct stat own {};
    if (::fstat(sock_fd, &own) != 0) return Unexpected(last_os_error());
    if (!S_ISSOCK(own.st_mode)) return Unexpected(os_error(ENOTSOCK));

    UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag.valid()) return Unexpected(last_os_error());
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } query{};
    query.header.nlmsg_len = sizeof(query);
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_UNIX;
    // Every socket state is accepted, because the query is narrowed by inode instead.
    query.request.udiag_states = ~0u;
    query.request.udiag_ino = static_cast<uint32_t>(own.st_ino);
    // Asks the kernel to attach the peer's inode as a UNIX_DIAG_PEER attribute.
    query.request.udiag_show = UDIAG_SHOW_PEER;
    query.request.udiag_cookie[0] = query.request.udiag_cookie[1] = ~0u;  // no cookie
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.get(), &query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof(kernel)) < 0)
        return Unexpected(last_os_error());

    // The kernel answers a single-socket query while it is sent, so the answer waits.
    alignas(nlmsghdr) char answer[8192];
    ssize_t n;
    // Non-blocking, so a missing answer fails with EAGAIN instead of hanging.
    do n = ::recv(diag.get(), answer, sizeof(answer), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Unexpected(last_os_error());
    auto* header = reinterpret_cast<nlmsghdr*>(answer);
    // Rejects an answer too short to hold the header it claims.
    if (!NLMSG_OK(header, static_cast<unsigned>(n))) return Unexpected(os_error(EPROTO));
    if (header->nlmsg_type == NLMSG_ERROR) {
        auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(header));
        // Netlink reports errors as negated errno values. A zero (an acknowledgement) is not an
        // answer, so it maps to EPROTO.
        return Unexpected(os_error(error->error != 0 ? -error->error : EPROTO));
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        return Unexpected(os_error(EPROTO));
    auto* message = static_cast<unix_diag_msg*>(NLMSG_DATA(header));
    if (message->udiag_ino != own.st_ino) return Unexpected(os_error(EPROTO));
    // The attributes fill the bytes after the fixed message. For example, a 60-byte message whose
    // header plus body take 44 bytes leaves 16.
    int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(*message)));
    for (auto* attr = reinterpret_cast<rtattr*>(message + 1); RTA_OK(attr, left);
         attr = RTA_NEXT(attr, left)) {
        // Other attributes, and a peer attribute too short to hold an inode, are passed over.
        if (attr->rta_type != UNIX_DIAG_PEER || RTA_PAYLOAD(attr) < sizeof(uint32_t)) continue;
        uint32_t peer = 0;
        std::memcpy(&peer, RTA_DATA(attr), sizeof(peer));
        // A peer whose last descriptor was closed keeps its record, without an inode.
        if (peer == 0) return std::optional<ino_t>();
        return std::optional<ino_t>(peer);
    }
    return std::optional<ino_t>();
}

Result<bool> process_holds_socket(pid_t pid, ino_t inode, const CheckDeadline& deadline) {
    // Inode 4242 gives "socket:[4242]", the form /proc shows for a socket descriptor.
    const std::string link_target = "socket:[" + std::to_string(inode) + "]";
    const std::string tasks_path = "/proc/" + std::to_string(pid) + "/task";
    DirPtr tasks = open_dir(tasks_path);
    if (!tasks)
        return vanished(errno) ? Result<bool>(false) : Result<bool>(Unexpected(last_os_error()));
    while (dirent* entry = ::readdir(tasks.get())) {
        auto tid = as_pid(entry->d_name);
        if (!tid) continue;
        // A thread whose table kcmp proves shared with the leader's is skipped, since that table
        // is searched under the leader's own entry. A failed kcmp returns nonzero, so that
        // thread's table is searched.
        if (*tid != pid && ::syscall(SYS_kcmp, pid, *tid, KCMP_FILES, 0, 0) == 0) continue;
        auto held = table_holds(tasks_path + "/" + entry->d_name + "/fd", link_target, deadline);
        // The first error or the first find ends the walk.
        if (!held || *held) return held;
    }
    return false;
}

}  // namespace tarn::detail
