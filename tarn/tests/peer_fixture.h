// What the peer-check and peer-guard tests share: certificates made with openssl, peer
// processes started from a signed copy of the helper program, and a listener to
// accept them on.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "os/command.h"
#include "tarn/peer_check.h"
#include "test_util.h"

namespace tarn::test {

namespace fs = std::filesystem;

constexpr const char* kOrganisation = "Vantorel Test";

// Runs openssl; fails the test with its complaint when it fails.
inline void openssl(const fs::path& dir, std::vector<std::string> args) {
    for (auto& a : args)
        if (a.starts_with("@")) a = (dir / a.substr(1)).string();  // "@name": a file in dir
    auto r = detail::run_command("/usr/bin/openssl", args);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_TRUE(r->success()) << r->err;
}

// A key and certificate: self-signed (a root) when no issuer is named, else for the
// extended key usage `usage` (none when empty) and the key usage `key_usage` (none
// when empty).
inline void make_certificate(const fs::path& dir, const std::string& name,
                             const std::string& subject, const std::string& issuer = "",
                             const std::string& usage = "codeSigning",
                             const std::string& key_usage = "") {
    std::vector<std::string> args = {"req",
                                     "-x509",
                                     "-new",
                                     "-newkey",
                                     "ec",
                                     "-pkeyopt",
                                     "ec_paramgen_curve:P-256",
                                     "-nodes",
                                     "-keyout",
                                     "@" + name + ".key",
                                     "-out",
                                     "@" + name + ".pem",
                                     "-subj",
                                     subject,
                                     "-days",
                                     "2"};
    if (!issuer.empty()) {
        args.insert(args.end(), {"-CA", "@" + issuer + ".pem", "-CAkey", "@" + issuer + ".key",
                                 "-addext", "basicConstraints=critical,CA:FALSE"});
        if (!usage.empty()) args.insert(args.end(), {"-addext", "extendedKeyUsage=" + usage});
        if (!key_usage.empty()) args.insert(args.end(), {"-addext", "keyUsage=" + key_usage});
    }
    openssl(dir, args);
}

// A peer process started from `exe` with the arguments `socket_path`, `mode` and
// `extra`, in the environment `env`. Killed and reaped when dropped, unless it was
// reaped before.
class Peer {
  public:
    Peer(const fs::path& exe, const std::string& socket_path, const char* mode,
         std::vector<std::string> extra = {}, std::vector<std::string> env = {}) {
        std::vector<std::string> args = {exe.string(), socket_path, mode};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv = pointers(args);
        std::vector<char*> envp = pointers(env);
        int err = ::posix_spawn(&pid_, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data());
        EXPECT_EQ(err, 0) << std::strerror(err);
        if (err != 0) pid_ = -1;
    }
    // Takes over the child `pid`.
    explicit Peer(pid_t pid) : pid_(pid) {}
    Peer(const Peer&) = delete;
    ~Peer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        // A thread traced by this process is its to reap, before its process can be.
        for (pid_t tid : traced_threads) ::waitpid(tid, nullptr, __WALL);
        reap();
    }
    // Threads other than the main one that this process traces.
    std::vector<pid_t> traced_threads;
    pid_t pid() const { return pid_; }
    // Waits until it has exited; leaves it a zombie unless `reap_it`. One that does not
    // exit within the wait's limit fails the test and is killed.
    void wait_exit(bool reap_it) {
        const bool exited = eventually([&] {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) !=
                       0 ||
                   info.si_pid != 0;
        });
        EXPECT_TRUE(exited) << "the peer did not exit";
        if (reap_it || !exited) reap();
    }
    // Waits until it has exited and reaps it: its wait status. One that does not exit
    // within the wait's limit fails the test and is killed.
    int reap() {
        int status = 0;
        const auto reaped = [&] { return ::waitpid(pid_, &status, WNOHANG) != 0; };
        if (!eventually(reaped)) {
            ADD_FAILURE() << "the peer did not exit";
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
        return status;
    }

  private:
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    }
    pid_t pid_ = -1;
};

// Starts `exe` in mode "idle" as a process with the id `pid`, which must be free:
// what an attacker gets by cycling through ids. Nothing where this system does not
// let a process choose its child's id.
inline std::optional<pid_t> spawn_with_id(pid_t pid, const fs::path& exe) {
    std::string program = exe.string();
    char dash[] = "-", idle[] = "idle";
    char* argv[] = {program.data(), dash, idle, nullptr};
    char* envp[] = {nullptr};
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<uintptr_t>(&pid);
    args.set_tid_size = 1;
    long child = ::syscall(SYS_clone3, &args, sizeof(args));
    if (child == 0) {
        ::execve(argv[0], argv, envp);
        ::_exit(127);
    }
    if (child < 0) return std::nullopt;
    return static_cast<pid_t>(child);
}

// Runs `check` on a thread of its own on which the socket option SO_PEERPIDFD fails as
// on kernels before 6.5, so that the peer is pinned by its process id. Nothing where
// the filter cannot be installed.
inline std::optional<PeerCheckResult> without_socket_pidfd(std::function<PeerCheckResult()> check) {
    std::optional<PeerCheckResult> result;
    std::thread([&] {
        constexpr int kPeerPidfd = 77;
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getsockopt, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kPeerPidfd, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOPROTOOPT),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        // The filter and the flag stay with this thread, which ends with the check.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
            return;
        result.emplace(check());
    }).join();
    return result;
}

// Runs `body` in a child process of this one (a copy of the test program: code of no
// signature), which is killed when the test's thread ends; its exit status is
// body's result.
inline pid_t fork_child(const std::function<int()>& body) {
    const pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126);
        ::_exit(body());
    }
    return child;
}

// Starts `exe` with the arguments `socket_path`, `mode` and `extra` as the user `uid`
// (its group too), in an empty environment; killed when the test's thread ends.
inline pid_t spawn_as(uid_t uid, const fs::path& exe, const std::string& socket_path,
                      const char* mode, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {exe.string(), socket_path, mode};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    return fork_child([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) return 125;
        ::execve(argv[0], argv.data(), envp);
        return 127;
    });
}

// The error a receive ended with; the empty code when it delivered a frame.
inline std::error_code ended_with(const Result<std::string>& r) {
    return r ? std::error_code() : r.error();
}

// What stands beside the program where its signature belongs.
enum class Signature {
    None,
    Signed,
    Garbage,
    Fifo,             // opened for reading, a FIFO waits for a writer
    Device,           // /dev/zero's node: endless bytes, opened as root
    LinkToSignature,  // a link to the genuine signature
};

inline std::string describe(const PeerCheckResult& r) {
    return r.refusal() ? r.refusal()->to_string() : r.error().message();
}

struct PeerCheckTest : RuntimeFixture {
    static inline fs::path certs;

    static void SetUpTestSuite() {
        std::string tmpl = "/tmp/tarn-certs-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        certs = tmpl;
        make_certificate(certs, "root", "/O=Tarn Test Root/CN=Tarn Test Root CA");
        make_certificate(certs, "rogue", "/O=Tarn Rogue Root/CN=Tarn Rogue Root CA");
        make_certificate(certs, "signer", std::string("/O=") + kOrganisation + "/CN=signer",
                         "root");
        make_certificate(certs, "other", "/O=Someone Else/CN=signer", "root");
        make_certificate(certs, "impostor", std::string("/O=") + kOrganisation + "/CN=signer",
                         "rogue");
        make_certificate(certs, "tls-server", std::string("/O=") + kOrganisation + "/CN=signer",
                         "root", "serverAuth");
        make_certificate(certs, "no-usage", std::string("/O=") + kOrganisation + "/CN=signer",
                         "root", "");
        make_certificate(certs, "encipher-only", std::string("/O=") + kOrganisation + "/CN=signer",
                         "root", "codeSigning", "critical,keyEncipherment");
    }
    static void TearDownTestSuite() { fs::remove_all(certs); }

    fs::path dir;
    std::optional<SigningTrust> trust;
    std::optional<IpcListener> listener;  // at "service" in `dir`

    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the peer check reads the peer's /proc entries: needs root";
        RuntimeFixture::SetUp();
        std::string tmpl = "/tmp/tarn-peer-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        auto loaded = SigningTrust::load({.trust_anchors = (certs / "root.pem").string()});
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        trust.emplace(std::move(*loaded));
        listen();
    }
    // Binds `listener` in `dir`, which may have been made anew.
    void listen() {
        auto bound = IpcListener::bind_path((dir / "service").string());
        ASSERT_TRUE(bound.has_value()) << bound.error().message();
        listener.emplace(std::move(*bound));
    }
    void TearDown() override {
        RuntimeFixture::TearDown();
        if (!dir.empty()) fs::remove_all(dir);  // empty when skipped
    }

    // The helper program copied into the test's directory, signed by `signer`'s key.
    fs::path install_peer(Signature signature, const std::string& signer = "signer",
                          bool changed_after_signing = false) {
        const fs::path exe = dir / "peer";
        fs::copy_file(TARN_PEER_HELPER, exe, fs::copy_options::overwrite_existing);
        if (signature == Signature::Signed) {
            openssl(dir,
                    {"cms", "-sign", "-binary", "-md", "sha256", "-in", "@peer", "-signer",
                     (certs / (signer + ".pem")).string(), "-inkey",
                     (certs / (signer + ".key")).string(), "-outform", "DER", "-out", "@peer.sig"});
        } else if (signature == Signature::Garbage) {
            std::ofstream(dir / "peer.sig") << "not a signature";
        } else if (signature == Signature::Fifo) {
            EXPECT_EQ(::mkfifo((dir / "peer.sig").c_str(), 0644), 0) << std::strerror(errno);
        } else if (signature == Signature::Device) {
            EXPECT_EQ(::mknod((dir / "peer.sig").c_str(), S_IFCHR | 0644, ::makedev(1, 5)), 0)
                << std::strerror(errno);
        } else if (signature == Signature::LinkToSignature) {
            install_peer(Signature::Signed, signer);
            fs::rename(dir / "peer.sig", dir / "genuine.sig");
            fs::create_symlink(dir / "genuine.sig", dir / "peer.sig");
            return exe;
        }
        if (changed_after_signing) std::ofstream(exe, std::ios::app) << '\0';
        return exe;
    }
    // The helper program copied into the test's directory with no signature.
    fs::path install_unsigned_peer() {
        const fs::path exe = dir / "unsigned-peer";
        fs::copy_file(TARN_PEER_HELPER, exe);
        return exe;
    }

    // Checks the peer of `conn`, failing the test when the check does not end in time;
    // then a writer is opened on a FIFO at the signature's place, which ends a check
    // stalled on it.
    PeerCheckResult check_in_time(const SysSock& conn, const PeerRequirement& requirement) {
        auto check =
            std::async(std::launch::async, [&] { return check_peer(conn, requirement, *trust); });
        if (check.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the check did not end within 20 s";
            int writer = ::open((dir / "peer.sig").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        return check.get();
    }

    // The next frame the guarded process sends on `conn`, or the error that ended the
    // receive; a receive that does not end within 20 s fails the test.
    Result<std::string> receive_frame(SysSock& conn, PeerGuard& guard,
                                      std::vector<uint8_t>& storage) {
        auto got = finish_within(
            *rt,
            [](SysSock* c, PeerGuard* g, std::vector<uint8_t>* s) -> Task<Result<std::string>> {
                auto receive = IpcSocket::recv(*c, *s, 65536, *g);
                auto n = co_await receive;
                if (!n) co_return Unexpected(n.error());
                co_return std::string(s->begin(), s->begin() + static_cast<long>(*n));
            }(&conn, &guard, &storage),
            std::chrono::seconds(20));
        if (!got) {
            ADD_FAILURE() << "the receive did not end within 20 s";
            return Unexpected(os_error(ETIMEDOUT));
        }
        return std::move(*got);
    }

    // Accepts one connection on `listener`.
    SysSock accept_one(IpcListener& listener) {
        auto conn = rt->block_on([](IpcListener* l) -> Task<Result<SysSock>> {
            co_return co_await l->accept();
        }(&listener));
        EXPECT_TRUE(conn.has_value()) << conn.error().message();
        return std::move(*conn);
    }
};

}  // namespace tarn::test
