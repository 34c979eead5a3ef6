// Who is at the other end of an accepted local socket: the peer's process is found
// from the socket and pinned, and the code it runs is checked against a detached code
// signature. A passed check holds the connection to that process (a PeerGuard):
//
//   auto trust = SigningTrust::load({.trust_anchors = "/etc/loxo/anchors.pem"});
//   PeerRequirementHolder requirement("Vantorel");
//   PeerCheckResult checked = co_await check_peer_off_thread(conn, requirement.get(), *trust);
//   if (!checked) refuse(conn);
//   auto receive = IpcSocket::recv(conn, storage, limit, *checked.guard());
//
// A signature is a CMS (PKCS #7) signedData over the executable's bytes, kept in a file
// beside it, whose signer certificate is for code signing and chains to one of the
// trust anchors.
//
// What a passed check promises, at the time of the check: the pinned process (the one
// that connected, where the kernel names it: Linux 6.5 and later) holds the peer's end
// of the socket; it runs in this process's user namespace; none of its threads is
// traced; the memory mapped executable into it is its signed executable, files only
// root can change, and the kernel's own; the environment it started with names no
// place a user other than root may change in the loader's variables (LD_LIBRARY_PATH,
// LD_PRELOAD, LD_AUDIT, LD_ORIGIN_PATH, GCONV_PATH: the place, every folder above it
// and every link on the way owned by root and writable by neither group nor others),
// since the loader may open libraries from them long after the start. After the check,
// the guard takes only the bytes that process writes while it runs the checked program,
// and ends the connection when it exits or execs: a copy of the socket elsewhere (in
// flight, passed on, in an io_uring, taken with pidfd_getfd, in a forked child) gets
// nothing through.
//
// What stays out of reach: a process of the same user may write to the peer's memory
// (/proc/<pid>/mem, process_vm_writev, a debugger attached and detached before the
// check) and leave no trace a check on Linux can see. What the checked program loads
// or lets in later (a debugger attached afterwards, code generated at run time) and
// what it writes for others is only as good as its own conduct. On kernels before 6.5
// the process is pinned by its id: bytes the connecting process wrote before it exited
// and handed its id on are taken as its successor's.
//
// Privileges: the check reads the peer's /proc entries, its environment, its
// descriptors and /proc/<pid>/map_files: it needs CAP_SYS_PTRACE over the peer
// (without it every other user's client is refused with EACCES) and, for map_files,
// CAP_CHECKPOINT_RESTORE or CAP_SYS_ADMIN; root has them all.
//
// Time: a check reads the peer's process only, but a peer sets its own cost (its
// threads, descriptors and mappings, the size of its executable), so each check has a
// deadline and refuses with OsError(ETIMEDOUT) once it has passed. An executable that
// is mostly holes (a sparse file, which costs its maker nothing and its hashing long)
// is refused before it is read. check_peer is synchronous and may be called from any
// thread but the runtime's, whose other tasks it would hold up; from a task, await
// check_peer_off_thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "tarn/peer_guard.h"
#include "tarn/result.h"
#include "tarn/sys_sock.h"
#include "tarn/task.h"

namespace tarn {

// Where signatures live and which certificates they must chain to.
struct SigningSettings {
    // PEM file holding the trusted root certificates.
    std::string trust_anchors;
    // An executable's signature is the file at its path with this appended.
    std::string signature_suffix = ".sig";
    // Larger executables are refused before they are read: hashing takes as long as
    // the file is large, and a peer may be a huge sparse file. Far above any of ours.
    uint64_t max_executable_size = uint64_t{1} << 30;
};

// The loaded trust anchors with the settings they came from. Immutable; share freely.
class SigningTrust {
  public:
    static Result<SigningTrust> load(SigningSettings settings);

    const SigningSettings& settings() const noexcept { return settings_; }

    struct Store;  // the certificate store, opaque to callers
    const Store& store() const noexcept { return *store_; }

  private:
    SigningTrust(SigningSettings settings, std::shared_ptr<const Store> store)
        : settings_(std::move(settings)), store_(std::move(store)) {}
    SigningSettings settings_;
    std::shared_ptr<const Store> store_;
};

// What a signature must satisfy: "anchor trusted", optionally followed by
// ` and certificate 0 [subject.O] = "<organisation>"`.
class PeerRequirement {
  public:
    // Compiles a requirement text; a text outside the grammar above is a programming
    // error and ends the process.
    static PeerRequirement compile(std::string_view text);

    const std::string& text() const noexcept { return text_; }
    // The organisation the signing certificate must name, if any.
    const std::optional<std::string>& organisation() const noexcept { return organisation_; }

  private:
    PeerRequirement(std::string text, std::optional<std::string> organisation)
        : text_(std::move(text)), organisation_(std::move(organisation)) {}
    std::string text_;
    std::optional<std::string> organisation_;
};

// The requirement for code of `organisation` (any trusted code without one). No name
// is built in; the caller supplies it.
PeerRequirement peer_requirement(std::optional<std::string_view> organisation);

// Builds the requirement on first use and keeps it, for callers that check many peers.
class PeerRequirementHolder {
  public:
    explicit PeerRequirementHolder(std::optional<std::string> organisation = std::nullopt)
        : organisation_(std::move(organisation)) {}
    const PeerRequirement& get();

  private:
    std::optional<std::string> organisation_;
    std::once_flag once_;
    std::optional<PeerRequirement> requirement_;
};

// Why a peer failed the check.
//   OsError:  the peer's code could not be examined (its process gone, its executable
//             unreadable, the check's time up: ETIMEDOUT), with the error number;
//   CFError:  the peer or its signature was examined and refused, with the account of
//             why (it does not hold its socket, it is traced, it runs code from a file
//             a user may change or from memory without a file, it runs in another
//             user namespace, its file was replaced while it runs, ...);
//   Unsigned: the peer's executable has no signature.
// Shown as its debug form: "Unsigned", "OsError(3)", "CFError(<text>)".
class PeerCheckError {
  public:
    struct OsError {
        int32_t status;
    };
    struct CFError {
        std::string info;
    };
    struct Unsigned {};
    using Reason = std::variant<OsError, CFError, Unsigned>;

    template <class V>
    requires std::is_constructible_v<Reason, V&&> PeerCheckError(V&& reason)
        : reason_(std::forward<V>(reason)) {}
    const Reason& reason() const noexcept { return reason_; }
    template <class V>
    const V* get_if() const noexcept {
        return std::get_if<V>(&reason_);
    }
    std::string to_string() const;
    friend std::ostream& operator<<(std::ostream& os, const PeerCheckError& e);

  private:
    Reason reason_;
};

// The error code of a refused peer (an error of kind "other"); refusal() says why.
std::error_code peer_refused_error() noexcept;

// The outcome of check_peer: success with the guard that holds the connection to the
// checked process, an operating-system error when the socket did not name its peer,
// or a refusal.
class [[nodiscard]] PeerCheckResult {
  public:
    PeerCheckResult() : error_(peer_refused_error()) {}  // not yet checked
    PeerCheckResult(PeerGuard guard) { guard_.emplace(std::move(guard)); }
    PeerCheckResult(std::error_code os_error) : error_(os_error) {}
    PeerCheckResult(PeerCheckError refusal) : error_(peer_refused_error()) {
        refusal_.emplace(std::move(refusal));
    }

    // As on Expected; error() is the empty code after a success.
    bool has_value() const noexcept { return !error_; }
    explicit operator bool() const noexcept { return has_value(); }
    std::error_code error() const noexcept { return error_; }
    const std::optional<PeerCheckError>& refusal() const noexcept { return refusal_; }
    // After a success: what the read path holds the connection to the checked process
    // with. Read only through it: bytes read otherwise are nobody's in particular.
    std::optional<PeerGuard>& guard() noexcept { return guard_; }

  private:
    std::error_code error_;
    std::optional<PeerCheckError> refusal_;
    std::optional<PeerGuard> guard_;
};

// How long a check may take unless told otherwise. Ours take a millisecond or so, most
// of it hashing the executable.
inline constexpr std::chrono::milliseconds kPeerCheckTime{5000};

// Checks the process at the other end of `sock` (an accepted local stream socket),
// refusing with OsError(ETIMEDOUT) once `deadline` has passed. Blocks the calling
// thread for as long as the check takes.
PeerCheckResult check_peer(const SysSock& sock, const PeerRequirement& requirement,
                           const SigningTrust& trust,
                           std::chrono::steady_clock::time_point deadline);
inline PeerCheckResult check_peer(const SysSock& sock, const PeerRequirement& requirement,
                                  const SigningTrust& trust) {
    return check_peer(sock, requirement, trust, std::chrono::steady_clock::now() + kPeerCheckTime);
}

// The same check for a task, which the runtime's other tasks never wait for: the
// socket is asked who its peer is on the runtime's thread, and the peer's process and
// files are read on one of a few threads the process shares (half its cores, 2 to 8),
// with copies of the requirement and trust and no copy of the socket. Users take turns
// for those threads, one user's checks on at most half of them at once; while 64 more
// of one user's checks wait for a thread, its next is refused at once with
// OsError(EAGAIN). The task ends at the deadline (OsError(ETIMEDOUT)) even when the
// check is held where nothing interrupts it (an open on a file system that does not
// answer). A task that ends or is dropped lets its check go without waiting for it:
// the thread finishes the step it is in, by itself, and takes the next check.
Task<PeerCheckResult> check_peer_off_thread(const SysSock& sock, PeerRequirement requirement,
                                            SigningTrust trust,
                                            std::chrono::milliseconds time_limit = kPeerCheckTime);

}  // namespace tarn
