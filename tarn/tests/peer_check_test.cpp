#include <fcntl.h>
#include <linux/filter.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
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

#include <iostream>

#include "os/command.h"
#include "tarn/peer_check.h"
#include "test_util.h"

namespace tarn::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOrganisation = "Vantorel Test";

// Runs openssl; fails the test with its complaint when it fails.
void openssl(const fs::path& dir, std::vector<std::string> args) {
    for (auto& a : args)
        if (a.starts_with("@")) a = (dir / a.substr(1)).string();  // "@name": a file in dir
    auto r = detail::run_command("/usr/bin/openssl", args);
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_TRUE(r->success()) << r->err;
}

// A key and certificate: self-signed (a root) when no issuer is named, else for the
// extended key usage `usage` (none when empty).
void make_certificate(const fs::path& dir, const std::string& name, const std::string& subject,
                      const std::string& issuer = "", const std::string& usage = "codeSigning") {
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
        reap();
    }
    pid_t pid() const { return pid_; }
    // Waits until it has exited; leaves it a zombie unless `reap_it`.
    void wait_exit(bool reap_it) {
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT), 0);
        if (reap_it) reap();
    }
    int reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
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
std::optional<pid_t> spawn_with_id(pid_t pid, const fs::path& exe) {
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
std::optional<PeerCheckResult> without_socket_pidfd(std::function<PeerCheckResult()> check) {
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

// What stands beside the program where its signature belongs.
enum class Signature {
    None,
    Signed,
    Garbage,
    Fifo,             // opened for reading, a FIFO waits for a writer
    Device,           // /dev/zero's node: endless bytes, opened as root
    LinkToSignature,  // a link to the genuine signature
};

std::string describe(const PeerCheckResult& r) {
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
    }
    static void TearDownTestSuite() { fs::remove_all(certs); }

    fs::path dir;
    std::optional<SigningTrust> trust;

    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the peer check reads every process's descriptors: needs root";
        RuntimeFixture::SetUp();
        std::string tmpl = "/tmp/tarn-peer-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        auto loaded = SigningTrust::load({.trust_anchors = (certs / "root.pem").string()});
        ASSERT_TRUE(loaded.ok()) << loaded.error().message();
        trust.emplace(std::move(*loaded));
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

    // Accepts one connection on `listener`.
    SysSock accept_one(IpcListener& listener) {
        auto conn = rt->block_on([](IpcListener* l) -> Task<Result<SysSock>> {
            co_return co_await l->accept();
        }(&listener));
        EXPECT_TRUE(conn.ok()) << conn.error().message();
        return std::move(*conn);
    }
};

// How a check should come out: passed, or refused with a reason.
struct Expectation {
    enum Kind { Pass, Unsigned, Refused } kind;
    std::string info_contains;  // for Refused: part of the verifier's account
};

TEST_F(PeerCheckTest, ChecksTheSignatureOfTheProgramAtTheOtherEnd) {
    struct Case {
        const char* name;
        Signature signature;
        std::string signer;
        bool changed_after_signing;
        std::optional<std::string> organisation;
        Expectation expect;
        std::function<void(const fs::path& exe)> before_start = {};
        std::function<void(const fs::path& exe)> after_start = {};
    };
    const uint64_t too_large = SigningSettings{}.max_executable_size + 1;
    const Case cases[] = {
        {"signed for the organisation",
         Signature::Signed,
         "signer",
         false,
         kOrganisation,
         {Expectation::Pass, ""}},
        {"not signed", Signature::None, "", false, kOrganisation, {Expectation::Unsigned, ""}},
        {"signed for another organisation",
         Signature::Signed,
         "other",
         false,
         kOrganisation,
         {Expectation::Refused, "certificate 0 [subject.O] is \"Someone Else\""}},
        {"another organisation, no organisation required",
         Signature::Signed,
         "other",
         false,
         std::nullopt,
         {Expectation::Pass, ""}},
        {"signed under an untrusted root",
         Signature::Signed,
         "impostor",
         false,
         kOrganisation,
         {Expectation::Refused, "unable to get local issuer certificate"}},
        {"changed after signing",
         Signature::Signed,
         "signer",
         true,
         kOrganisation,
         {Expectation::Refused, "signature verification failed"}},
        {"signature file that is no signature",
         Signature::Garbage,
         "",
         false,
         kOrganisation,
         {Expectation::Refused, "invalid signature"}},
        {"signed with a certificate for TLS servers only",
         Signature::Signed,
         "tls-server",
         false,
         kOrganisation,
         {Expectation::Refused, "the signer's certificate is not for code signing"}},
        {"signed with a certificate that names no usage",
         Signature::Signed,
         "no-usage",
         false,
         kOrganisation,
         {Expectation::Refused, "the signer's certificate is not for code signing"}},
        {"a FIFO in the signature's place",
         Signature::Fifo,
         "",
         false,
         kOrganisation,
         {Expectation::Refused, "peer.sig is not a regular file"}},
        {"a device in the signature's place",
         Signature::Device,
         "",
         false,
         kOrganisation,
         {Expectation::Refused, "peer.sig is not a regular file"}},
        {"a link to the genuine signature in its place",
         Signature::LinkToSignature,
         "signer",
         false,
         kOrganisation,
         {Expectation::Refused, "peer.sig is not a regular file"}},
        {"a huge sparse copy beside the genuine signature",
         Signature::Signed,
         "signer",
         false,
         kOrganisation,
         {Expectation::Refused, "executable too large: " + std::to_string(too_large) + " bytes"},
         [&](const fs::path& exe) { fs::resize_file(exe, too_large); }},
        {"replaced by a new version while it runs",
         Signature::Signed,
         "signer",
         false,
         kOrganisation,
         {Expectation::Refused, "was replaced or removed since it started; restart it"},
         {},
         [&](const fs::path& exe) {
             fs::copy_file(exe, exe.string() + ".new");
             fs::rename(exe.string() + ".new", exe);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        const fs::path exe = install_peer(c.signature, c.signer, c.changed_after_signing);
        if (c.before_start) c.before_start(exe);
        auto listener = IpcListener::bind_path((dir / "service").string());
        ASSERT_TRUE(listener.ok()) << listener.error().message();
        Peer peer(exe, listener->path(), "stay");
        SysSock conn = accept_one(*listener);
        if (c.after_start) c.after_start(exe);

        const PeerRequirement requirement = peer_requirement(c.organisation);
        PeerCheckResult result = check_in_time(conn, requirement);

        switch (c.expect.kind) {
            case Expectation::Pass:
                EXPECT_TRUE(result.ok()) << describe(result);
                break;
            case Expectation::Unsigned:
                EXPECT_FALSE(result.ok());
                EXPECT_EQ(describe(result), "Unsigned");
                break;
            case Expectation::Refused: {
                // Every row is tried, so that one failing row does not hide the next.
                EXPECT_EQ(result.error(), peer_refused_error());
                auto* cf = result.refusal() ? result.refusal()->get_if<PeerCheckError::CFError>()
                                            : nullptr;
                EXPECT_NE(cf, nullptr) << describe(result);
                if (cf != nullptr) {
                    EXPECT_NE(cf->info.find(c.expect.info_contains), std::string::npos) << cf->info;
                }
                break;
            }
        }
        conn = SysSock::from_raw_fd(-1);  // the peer sees the end and leaves
        EXPECT_EQ(peer.reap(), 0);
    }
}

TEST_F(PeerCheckTest, APeerThatLeftBeforeTheCheckIsNeverCheckedInItsPlace) {
    const fs::path exe = install_peer(Signature::Signed);
    auto listener = IpcListener::bind_path((dir / "service").string());
    ASSERT_TRUE(listener.ok());
    const PeerRequirement requirement = peer_requirement(kOrganisation);
    for (bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "reaped" : "not yet reaped");
        Peer peer(exe, listener->path(), "leave");
        SysSock conn = accept_one(*listener);
        peer.wait_exit(reaped);
        PeerCheckResult result = check_peer(conn, requirement, *trust);
        ASSERT_FALSE(result.ok());
        ASSERT_TRUE(result.refusal());
        EXPECT_EQ(result.refusal()->to_string(), "OsError(" + std::to_string(ESRCH) + ")");
    }
}

// The refusal's account, or what came instead.
std::string refusal_account(const PeerCheckResult& r) {
    if (!r.refusal()) return "";
    auto* cf = r.refusal()->get_if<PeerCheckError::CFError>();
    return cf != nullptr ? cf->info : r.refusal()->to_string();
}

TEST_F(PeerCheckTest, ASignedProgramStartedOnASocketUnsignedCodeStillHoldsIsRefused) {
    const fs::path signed_exe = install_peer(Signature::Signed);
    const fs::path unsigned_exe = dir / "unsigned-peer";
    fs::copy_file(TARN_PEER_HELPER, unsigned_exe);
    auto listener = IpcListener::bind_path((dir / "service").string());
    ASSERT_TRUE(listener.ok());
    // Connects, forks, and runs the signed program in its own process on the socket
    // that its child keeps.
    Peer peer(unsigned_exe, listener->path(), "fork-exec", {signed_exe.string()});
    SysSock conn = accept_one(*listener);
    const std::string running = "/proc/" + std::to_string(peer.pid()) + "/exe";
    ASSERT_TRUE(eventually([&] { return fs::read_symlink(running) == signed_exe; }))
        << "the signed program was not started";

    PeerCheckResult result = check_in_time(conn, peer_requirement(kOrganisation));
    EXPECT_EQ(result.error(), peer_refused_error());
    EXPECT_THAT(refusal_account(result), testing::HasSubstr("holds the socket of process " +
                                                            std::to_string(peer.pid()) + " too"));
}

TEST_F(PeerCheckTest, AReusedProcessIdNeverPassesForThePeer) {
    const fs::path signed_exe = install_peer(Signature::Signed);
    const fs::path unsigned_exe = dir / "unsigned-peer";
    fs::copy_file(TARN_PEER_HELPER, unsigned_exe);
    auto listener = IpcListener::bind_path((dir / "service").string());
    ASSERT_TRUE(listener.ok());
    const PeerRequirement requirement = peer_requirement(kOrganisation);
    struct Case {
        const char* name;
        const char* mode;  // of the unsigned peer, which leaves
        std::string account;
    };
    const Case cases[] = {
        {"the peer's child keeps the socket", "fork-leave", "holds the socket of process"},
        {"nobody keeps the socket", "leave", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer unsigned_peer(unsigned_exe, listener->path(), c.mode);
        SysSock conn = accept_one(*listener);
        const pid_t id = unsigned_peer.pid();
        unsigned_peer.wait_exit(true);
        // The signed program takes over the id the socket names.
        auto taken = spawn_with_id(id, signed_exe);
        if (!taken)
            GTEST_SKIP() << "cannot start a process with a chosen id here: "
                         << std::strerror(errno);
        Peer successor(*taken);
        ASSERT_TRUE(eventually([&] {
            return fs::read_symlink("/proc/" + std::to_string(id) + "/exe") == signed_exe;
        })) << "the signed program was not started";

        auto result = without_socket_pidfd([&] { return check_peer(conn, requirement, *trust); });
        if (!result) GTEST_SKIP() << "cannot make SO_PEERPIDFD fail here: " << std::strerror(errno);
        EXPECT_FALSE(result->ok()) << "process " << id << " passed for the peer that left";
        if (c.account.empty()) {
            EXPECT_EQ(describe(*result), "OsError(" + std::to_string(ESRCH) + ")");
        } else {
            EXPECT_THAT(refusal_account(*result), testing::HasSubstr(c.account));
        }
    }
}

TEST_F(PeerCheckTest, CodeThatIsNotTheSignedProgramsOrRootsIsRefused) {
    const fs::path exe = install_peer(Signature::Signed);
    auto listener = IpcListener::bind_path((dir / "service").string());
    ASSERT_TRUE(listener.ok());
    const PeerRequirement requirement = peer_requirement(kOrganisation);

    // Libraries for the peer to preload: beside it (in /tmp, which everyone may
    // write), and in a folder of the build tree, whose folders only root may change
    // where the suite runs as root.
    const fs::path beside = dir / "libinject.so";
    fs::copy_file(TARN_PEER_INJECT, beside);
    std::string tmpl = (fs::path(TARN_PEER_INJECT).parent_path() / "peer-libs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path root_only = tmpl;
    struct RemoveAll {
        fs::path p;
        ~RemoveAll() { fs::remove_all(p); }
    } cleanup{root_only};
    fs::permissions(root_only, fs::perms(0755));
    bool chain_root_only = true;
    for (fs::path p = root_only;; p = p.parent_path()) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        chain_root_only = chain_root_only && st.st_uid == 0 && (st.st_mode & S_IWOTH) == 0;
        if (p == p.root_path()) break;
    }
    auto library = [&](const std::string& name, uid_t owner, mode_t mode,
                       mode_t folder_mode = 0755) {
        const fs::path folder = root_only / name;
        fs::create_directory(folder);
        ::chmod(folder.c_str(), folder_mode);
        const fs::path lib = folder / "libinject.so";
        fs::copy_file(TARN_PEER_INJECT, lib);
        EXPECT_EQ(::chown(lib.c_str(), owner, 0), 0);
        EXPECT_EQ(::chmod(lib.c_str(), mode), 0);
        return lib;
    };
    struct Case {
        const char* name;
        fs::path preload;  // none when empty
        bool traced;
        std::string account;  // empty: passes
        bool needs_root_only_chain;
    };
    const Case cases[] = {
        {"a library in a folder everyone may write", beside, false,
         "runs code from a file other than its signed executable or root's: " + beside.string() +
             " is in a folder a user other than root may change",
         false},
        {"a library its group may write", library("group", 0, 0664), false,
         "may be changed by a user other than root", true},
        {"a library of another user", library("other", 65534, 0644), false,
         "may be changed by a user other than root", true},
        {"a library in a folder everyone may write, owned by root", library("open", 0, 0644, 0777),
         false, "is in a folder a user other than root may change", true},
        {"a library only root may change", library("root", 0, 0644), false, "", true},
        {"nothing preloaded, but traced", "", true, "is traced by process", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root_only_chain && !chain_root_only) {
            std::cerr << "the build tree is not root's alone here; case skipped: " << c.name
                      << "\n";
            continue;
        }
        std::vector<std::string> env;
        // The sanitizers' runtimes insist on coming first; these libraries need none.
        env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        if (!c.preload.empty()) env.push_back("LD_PRELOAD=" + c.preload.string());
        Peer peer(exe, listener->path(), "stay", {}, env);
        SysSock conn = accept_one(*listener);
        if (c.traced) {
            ASSERT_EQ(::ptrace(PTRACE_SEIZE, peer.pid(), nullptr, nullptr), 0)
                << std::strerror(errno);
        }

        PeerCheckResult result = check_in_time(conn, requirement);
        if (c.account.empty()) {
            EXPECT_TRUE(result.ok()) << describe(result);
        } else {
            EXPECT_EQ(result.error(), peer_refused_error());
            EXPECT_THAT(refusal_account(result), testing::HasSubstr(c.account));
        }
        conn = SysSock::from_raw_fd(-1);
        // A traced peer is left to be killed: its sanitizer's leak check refuses to run
        // under a tracer.
        if (!c.traced) {
            EXPECT_EQ(peer.reap(), 0);
        }
    }
}

TEST_F(PeerCheckTest, ADescriptorThatIsNoSocketFailsWithItsOwnError) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    SysSock not_a_socket = SysSock::from_raw_fd(fds[0]);
    ::close(fds[1]);
    PeerCheckResult result = check_peer(not_a_socket, peer_requirement(kOrganisation), *trust);
    EXPECT_EQ(result.error(), os_error(ENOTSOCK));
    EXPECT_FALSE(result.refusal());
}

TEST(SigningTrust, RefusesAnchorsThatCannotBeRead) {
    EXPECT_EQ(SigningTrust::load({.trust_anchors = "/nonexistent/anchors.pem"}).error(),
              os_error(ENOENT));
    EXPECT_EQ(SigningTrust::load({.trust_anchors = "/dev/null"}).error(), os_error(EINVAL));
}

TEST(PeerRequirement, KeepsItsTextExactlyAsBuilt) {
    EXPECT_EQ(peer_requirement(std::nullopt).text(), "anchor trusted");
    EXPECT_FALSE(peer_requirement(std::nullopt).organisation());
    const PeerRequirement r = peer_requirement("Vantorel Labs, Inc.");
    EXPECT_EQ(r.text(), "anchor trusted and certificate 0 [subject.O] = \"Vantorel Labs, Inc.\"");
    EXPECT_EQ(r.organisation(), "Vantorel Labs, Inc.");
    EXPECT_EQ(PeerRequirement::compile(r.text()).organisation(), r.organisation());
}

TEST(PeerRequirement, AHolderBuildsItOnceAndKeepsIt) {
    PeerRequirementHolder holder(kOrganisation);
    const PeerRequirement& first = holder.get();
    EXPECT_EQ(&first, &holder.get());
    EXPECT_EQ(first.organisation(), kOrganisation);
}

TEST(PeerRequirementDeathTest, TextOutsideTheGrammarEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* text :
         {"anchor apple", "anchor trusted and", "anchor trusted and certificate 0 [subject.O] = x",
          "anchor trusted and certificate 0 [subject.O] = \"a\"b\""}) {
        SCOPED_TRACE(text);
        EXPECT_DEATH((void)PeerRequirement::compile(text), "Invalid code requirement");
    }
}

TEST(PeerCheckError, DisplaysItsDebugForm) {
    EXPECT_EQ(PeerCheckError(PeerCheckError::Unsigned{}).to_string(), "Unsigned");
    EXPECT_EQ(PeerCheckError(PeerCheckError::OsError{3}).to_string(), "OsError(3)");
    EXPECT_EQ(PeerCheckError(PeerCheckError::CFError{"bad chain"}).to_string(),
              "CFError(bad chain)");
}

}  // namespace
}  // namespace tarn::test
