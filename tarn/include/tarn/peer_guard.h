// `PeerGuard`: holds an accepted local connection to the one process it was made for,
// running the program it ran then.
//
// SO_PEERCRED names the process that connected, not the one that writes: a copy of the
// socket can be passed on (SCM_RIGHTS, pidfd_getfd, an io_uring's fixed files, a
// fork). The kernel stamps every chunk written on a local stream socket with its
// sender's process id once the receiver asks for it (SO_PASSCRED), and never joins
// chunks of two senders in one read. A guarded receive takes only chunks stamped with
// the guarded process's id and ends the connection at the first other one. An id is
// the process's own only while it lives, and an exec keeps it: after every read the
// guard looks at the 16 random bytes the kernel gave the program the process ran when
// the guard was made (AT_RANDOM), read by that id. They are there only while the same
// process runs the same program: gone after its exit, different after an exec, and
// not in a later process given the same id. Where the kernel lets us watch the
// process's main thread through a perf event, that look is made once; after that a
// read costs no more than the watch's word that the thread has neither exec'd nor
// ended, and the bytes are read again only when it has something to say.
//
//   auto guard = PeerGuard::pin_connector(conn);     // or what check_peer yields
//   if (!guard) refuse(conn);
//   auto receive = IpcSocket::recv(conn, storage, limit, *guard);
//   auto frame = co_await receive;   // PeerGuardErrc::foreign_sender, ::peer_exited,
//                                    // ::program_changed
//
// Once the process has exited, what it wrote before is still read: a chunk read
// before its exit was seen is taken while its id cannot have passed on (the process
// awaits reaping, or no other process holds the id); from then on, where the kernel
// hands out a pidfd of each chunk's sender (SO_PASSPIDFD, Linux 6.5; pidfds of one
// process share an inode with pidfs, 6.9), a chunk is taken when that pidfd names the
// guarded process. When nothing more is queued the receive ends with peer_exited, or
// with the end of the stream when no other copy of the process's end is open. What
// stays open: a process given the id after the checked one was reaped, that wrote and
// was reaped in its turn between one read and the next, passes for it in that read.
//
// Sockets accepted from an IpcListener pass credentials from their first byte on.
// Another listener's sockets pass them only from the guard's making: bytes written
// before it carry no sender and end the connection.
//
// The guarded process's own conduct stays its own: what it writes for others, or (where
// its main thread is not watched) what a program it execs wrote before the process
// exited unseen, the guard cannot tell. A
// process whose program bytes cannot be read (no ptrace access to it) is watched for
// its exit alone. A sender in another process-id namespace than the reader's shows no
// id and is refused.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "tarn/result.h"
#include "tarn/sys_sock.h"
#include "tarn/waker.h"

namespace tarn {

namespace detail {
class ExecWatch;
}

enum class PeerGuardErrc {
    foreign_sender = 1,  // a process other than the guarded one wrote on the connection
    peer_exited,         // the guarded process has exited
    program_changed,     // the guarded process runs another program (it has exec'd)
};

const std::error_category& peer_guard_category() noexcept;
std::error_code make_error_code(PeerGuardErrc e) noexcept;

// The program a process runs: where its 16 random bytes (AT_RANDOM) lie in its memory,
// and what they are. A new exec draws new ones.
struct ProgramMark {
    uint64_t address = 0;
    std::array<uint8_t, 16> bytes{};
};

class PeerGuard {
  public:
    // Pins the process that connected on `sock` (SO_PEERPIDFD; on kernels before 6.5
    // the process now holding the id SO_PEERCRED gives), marks its program where this
    // process may read its memory, and asks for the senders' credentials. ESRCH when
    // that process is gone or cannot be named here.
    static Result<PeerGuard> pin_connector(const SysSock& sock);
    // Marks the program that process `pid` runs now (needs ptrace access to it). Take
    // it before what the process runs is examined, and make sure the process still
    // lives afterwards: only then is the mark that process's.
    static Result<ProgramMark> mark_program(pid_t pid);
    // Holds `sock` to the process `pid`, pinned by `pidfd` (taken over), running the
    // program `program` (nothing: its exit alone is watched).
    static Result<PeerGuard> hold(const SysSock& sock, pid_t pid, int pidfd,
                                  std::optional<ProgramMark> program);

    PeerGuard(PeerGuard&&) noexcept;
    PeerGuard& operator=(PeerGuard&&) noexcept;
    ~PeerGuard();

    pid_t pid() const noexcept { return pid_; }

    // True once the guarded process has exited.
    bool exited() const noexcept;
    // Whether bytes received with the credentials of `sender` (nothing: none came) may
    // be taken now: an empty code, else the error that ends the connection. An id
    // alone, once the process has exited, may name a later process: peer_exited.
    std::error_code admit(std::optional<pid_t> sender) noexcept;
    // The same for a chunk just read from `sock`, with the pidfd of its sender
    // (negative: the kernel had none to give) where the socket hands them out. After
    // the process's exit the socket is asked for them from then on.
    std::error_code admit_chunk(const SysSock& sock, std::optional<pid_t> sender,
                                std::optional<int> sender_pidfd) noexcept;
    // Finishes with PeerGuardErrc::peer_exited once the process has exited; until then
    // it is pending, and the task is woken when it exits. The guard must stay in place
    // while a wait may be registered.
    Poll<std::error_code> poll_exit(Context& cx) noexcept;
    // After the exit: asks `sock` for the pidfd of each chunk's sender, so that what
    // the process queued before it exited is told apart from what came later.
    void hear_out(const SysSock& sock) noexcept;

  private:
    PeerGuard(pid_t pid, SysSock pidfd, std::optional<ProgramMark> program) noexcept;
    // What the process runs now: the marked program (without a mark: anything, while
    // it lives), another, or nothing (it is exiting or has exited).
    enum class Running { marked_program, other_program, no_longer };
    Running running() noexcept;
    // True once the watch has recorded an exec (its word holds after the exit too).
    bool exec_recorded() noexcept;
    // True while the process's id is still its own: it lives or awaits reaping.
    bool id_held() const noexcept;

    pid_t pid_;
    SysSock pidfd_;  // readable once the process has exited
    std::optional<ProgramMark> program_;
    dev_t pidfd_dev_ = 0;       // the pidfd's file: the same for each pidfd of the process
    ino_t pidfd_ino_ = 0;       //   with pidfs; 0 where pidfds share one inode
    bool hearing_out_ = false;  // the socket hands out senders' pidfds
    // Watches the main thread for an exec or its end; kept only when the program's
    // bytes, read once it was open, were found as marked.
    std::unique_ptr<detail::ExecWatch> exec_watch_;
    bool exec_seen_ = false;  // the watch saw an exec: another program for good
};

}  // namespace tarn

template <>
struct std::is_error_code_enum<tarn::PeerGuardErrc> : std::true_type {};
