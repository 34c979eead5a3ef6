#include "tarn/peer_guard.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ipc/unix/linux_auth/exec_watch.h"
#include "ipc/unix/linux_auth/peer_process.h"
#include "net/os/readiness.h"
#include "os/unique_fd.h"
#include "rt/error_texts.h"

namespace tarn {
namespace {

#ifndef SO_PASSPIDFD
#define SO_PASSPIDFD 76  // Linux 6.5; older headers lack it
#endif
constexpr long kPidfsMagic = 0x50494446;

// The 16 bytes at `mark.address` in the memory of process `pid`, or the error.
Result<std::array<uint8_t, 16>> read_mark_bytes(pid_t pid, uint64_t address) noexcept {
    std::array<uint8_t, 16> bytes{};
    iovec local{bytes.data(), bytes.size()};
    iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), bytes.size()};
    ssize_t n = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n < 0) return Unexpected(last_os_error());
    if (static_cast<size_t>(n) != bytes.size()) return Unexpected(os_error(EFAULT));
    return bytes;
}

// Where the kernel put the program's random bytes: AT_RANDOM in /proc/<pid>/auxv.
Result<uint64_t> random_bytes_address(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/auxv";
    detail::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return Unexpected(last_os_error());
    Elf64_auxv_t entries[64];
    size_t have = 0;
    for (;;) {
        ssize_t n =
            ::read(file.get(), reinterpret_cast<char*>(entries) + have, sizeof(entries) - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Unexpected(last_os_error());
        if (n == 0 || (have += static_cast<size_t>(n)) == sizeof(entries)) break;
    }
    for (size_t i = 0; i < have / sizeof(Elf64_auxv_t); ++i)
        if (entries[i].a_type == AT_RANDOM) return entries[i].a_un.a_val;
    return Unexpected(os_error(EAGAIN));  // an exec has not written it yet
}

}  // namespace

const std::error_category& peer_guard_category() noexcept {
    static const detail::ErrorTexts<PeerGuardErrc, 3> category(
        "peer guard",
        {{
            {PeerGuardErrc::foreign_sender,
             "a process other than the checked peer wrote on the connection"},
            {PeerGuardErrc::peer_exited, "the checked peer has exited"},
            {PeerGuardErrc::program_changed, "the checked peer runs another program"},
        }},
        "peer guard error");
    return category;
}

std::error_code make_error_code(PeerGuardErrc e) noexcept {
    return {static_cast<int>(e), peer_guard_category()};
}

Result<ProgramMark> PeerGuard::mark_program(pid_t pid) {
    // A process in the middle of an exec shows its new memory before the kernel has
    // written the program's vector there: a moment later it has.
    auto address = random_bytes_address(pid);
    for (int tries = 0; !address && address.error() == os_error(EAGAIN) && tries < 200; ++tries) {
        ::usleep(100);
        address = random_bytes_address(pid);
    }
    if (!address) return Unexpected(address.error());
    auto bytes = read_mark_bytes(pid, *address);
    if (!bytes) return Unexpected(bytes.error());
    return ProgramMark{*address, *bytes};
}

Result<PeerGuard> PeerGuard::pin_connector(const SysSock& sock) {
    auto pid = detail::peer_process_id(sock.as_raw_fd());
    if (!pid) return Unexpected(pid.error());
    auto pinned = detail::pin_peer(sock.as_raw_fd(), *pid);
    if (!pinned) return Unexpected(pinned.error());
    // Without ptrace access to the process its program cannot be read: its exit alone
    // is watched then.
    std::optional<ProgramMark> program;
    if (auto marked = mark_program(pinned->pid)) program = *marked;
    // The mark is this process's only if it still lives.
    if (pinned->exited()) return Unexpected(os_error(ESRCH));
    return hold(sock, pinned->pid, pinned->pidfd.release(), program);
}

PeerGuard::PeerGuard(pid_t pid, SysSock pidfd, std::optional<ProgramMark> program) noexcept
    : pid_(pid), pidfd_(std::move(pidfd)), program_(program) {
    if (program_) {
        // Heeded only if the process runs the marked program once the watch is open: the
        // watch is then of this process's thread, and any exec since is in its ring.
        exec_watch_ = detail::ExecWatch::open(pid_);
        if (exec_watch_) {
            auto now = read_mark_bytes(pid_, program_->address);
            if (!now || *now != program_->bytes || !exec_watch_->quiet()) exec_watch_.reset();
        }
    }
    struct statfs fs {};
    struct stat st {};
    if (::fstatfs(pidfd_.as_raw_fd(), &fs) == 0 && fs.f_type == kPidfsMagic &&
        ::fstat(pidfd_.as_raw_fd(), &st) == 0) {
        pidfd_dev_ = st.st_dev;
        pidfd_ino_ = st.st_ino;
    }
}

PeerGuard::PeerGuard(PeerGuard&&) noexcept = default;
PeerGuard& PeerGuard::operator=(PeerGuard&&) noexcept = default;
PeerGuard::~PeerGuard() = default;

Result<PeerGuard> PeerGuard::hold(const SysSock& sock, pid_t pid, int pidfd,
                                  std::optional<ProgramMark> program) {
    SysSock watch = SysSock::from_raw_fd(pidfd);
    const int on = 1;
    if (::setsockopt(sock.as_raw_fd(), SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0)
        return Unexpected(last_os_error());
    return PeerGuard(pid, std::move(watch), program);
}

bool PeerGuard::exited() const noexcept {
    // A pidfd turns readable once its process has exited.
    pollfd p{pidfd_.as_raw_fd(), POLLIN, 0};
    int n;
    do n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n != 0;
}

PeerGuard::Running PeerGuard::running() noexcept {
    if (!program_) return exited() ? Running::no_longer : Running::marked_program;
    if (exec_recorded()) return Running::other_program;
    if (exec_watch_) return Running::marked_program;  // it has recorded nothing
    // By id: only the process holding it now is read, and the bytes are its own. A
    // process that is exiting, or has exited, has no memory left to read.
    auto now = read_mark_bytes(pid_, program_->address);
    if (!now) return now.error() == os_error(ESRCH) ? Running::no_longer : Running::other_program;
    return *now == program_->bytes ? Running::marked_program : Running::other_program;
}

bool PeerGuard::exec_recorded() noexcept {
    if (exec_watch_ && !exec_watch_->quiet()) {
        exec_seen_ = exec_watch_->saw_exec();
        exec_watch_.reset();  // it has nothing more to tell
    }
    return exec_seen_;
}

bool PeerGuard::id_held() const noexcept {
    // Signal 0 reaches a process until it is reaped; EPERM: it is there, not ours.
    return ::syscall(SYS_pidfd_send_signal, pidfd_.as_raw_fd(), 0, nullptr, 0) == 0 ||
           errno == EPERM;
}

std::error_code PeerGuard::admit(std::optional<pid_t> sender) noexcept {
    if (!sender || *sender != pid_) return PeerGuardErrc::foreign_sender;
    const Running now = running();
    if (now == Running::marked_program) return {};
    // The id is the guarded process's only while it lives: a chunk stamped with it
    // after its exit may come from a later process given the same id.
    if (now == Running::no_longer || exited()) return PeerGuardErrc::peer_exited;
    return PeerGuardErrc::program_changed;
}

std::error_code PeerGuard::admit_chunk(const SysSock& sock, std::optional<pid_t> sender,
                                       std::optional<int> sender_pidfd) noexcept {
    if (!sender || *sender != pid_) return PeerGuardErrc::foreign_sender;
    if (sender_pidfd && *sender_pidfd >= 0 && pidfd_ino_ != 0) {
        // Exactly: the chunk's sender is this process, or another given its id.
        struct stat st {};
        if (::fstat(*sender_pidfd, &st) == 0 && st.st_dev == pidfd_dev_ &&
            st.st_ino == pidfd_ino_) {
            // An exec the kernel recorded holds after the exit too. A process whose main
            // thread alone is gone lives on, and may still exec.
            if (exec_recorded())
                return exited() ? PeerGuardErrc::peer_exited : PeerGuardErrc::program_changed;
            if (!exited() && running() == Running::other_program)
                return PeerGuardErrc::program_changed;
            return {};
        }
        return exited() ? PeerGuardErrc::peer_exited : PeerGuardErrc::foreign_sender;
    }
    const Running now = running();
    if (now == Running::marked_program) return {};
    // Another program, or (the process gone) maybe a later process given the id.
    if (now == Running::other_program)
        return exited() ? PeerGuardErrc::peer_exited : PeerGuardErrc::program_changed;
    // The process is exiting or gone, and this chunk was read before its exit was
    // seen: it wrote it unless another process had its id by then. While it awaits
    // reaping the id is still its own; once reaped, the chunk is taken while no other
    // process holds the id. From now on each chunk's sender is compared exactly.
    hear_out(sock);
    if (id_held() || (::kill(pid_, 0) != 0 && errno == ESRCH)) return {};
    return PeerGuardErrc::peer_exited;
}

void PeerGuard::hear_out(const SysSock& sock) noexcept {
    // Where pidfds share one inode they tell nothing apart.
    if (hearing_out_ || pidfd_ino_ == 0) return;
    const int on = 1;
    hearing_out_ = ::setsockopt(sock.as_raw_fd(), SOL_SOCKET, SO_PASSPIDFD, &on, sizeof(on)) == 0;
}

Poll<std::error_code> PeerGuard::poll_exit(Context& cx) noexcept {
    Poll<Result<Unit>> r = detail::attempt_io<Unit>(pidfd_, cx, Interest::Read, [&] {
        return exited() ? Result<Unit>(Unit{}) : Result<Unit>(Unexpected(os_error(EAGAIN)));
    });
    if (!r) return std::nullopt;
    // The event of a pidfd whose process is also reaped carries a hang-up, which reads
    // as an error: the exit is what it tells.
    if (!*r && !exited()) return r->error();
    return std::error_code(PeerGuardErrc::peer_exited);
}

}  // namespace tarn
