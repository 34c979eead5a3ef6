/*
 * Tests the check of the process at the other end of a Unix socket: its executable must carry a
 * signature that chains to a trust anchor, for a given organisation when one is required. The
 * process is refused when it runs code a user other than root could change, is traced, is in a
 * user namespace of its own, has lost its main thread, or no longer holds the socket. The
 * PeerCheckTest fixture installs helper peers into dir, starts them in named modes and accepts
 * their connections. A check gives either a guard, a refusal with an account, or an OS error.
 * CheckGate hooks detail::set_check_pause to hold checks at one step, which lets the tests time
 * peer exits, deadlines, runtime stops and per-user pool limits around a held check. The last
 * tests cover loading trust anchors, the requirement text and how errors are shown.
 */
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/socket.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>

#include "ipc/unix/linux_auth/check_phases.h"
#include "ipc/unix/linux_auth/check_pool.h"
#include "ipc/unix/linux_auth/socket_holders.h"
#include "peer_fixture.h"

namespace tarn::test {
namespace {

namespace fs = std::filesystem;

// How a check should come out: passed, or refused with a reason.
struct Expectation {
    // Unsigned is its own kind because such a result is checked through describe, not through a
    // CFError account.
    enum Kind { Pass, Unsigned, Refused } kind;
    std::string info_contains;  // for Refused: part of the verifier's account
};

// Table-driven: each row installs a fresh peer, may change its executable before the start or
// after the connection, then expects a pass, an unsigned result, or a refusal whose account
// contains the given text.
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
    // One byte over the largest executable the settings allow; rows resize the copied executable
    // to this size or one below it, which makes a sparse file next to the genuine signature.
    const uint64_t too_large = SigningSettings{}.max_executable_size + 1;
    // Rows that need no change to the executable before or after the start leave both hooks empty.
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
        {"signed for code signing with a key that may not sign",
         Signature::Signed,
         "encipher-only",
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
        {"a sparse copy as large as may be checked beside the genuine signature",
         Signature::Signed,
         "signer",
         false,
         kOrganisation,
         {Expectation::Refused, "the executable is mostly holes"},
         [&](const fs::path& exe) { fs::resize_file(exe, too_large - 1); }},
        {"replaced by a new version while it runs",
         Signature::Signed,
         "signer",
         false,
         kOrganisation,
         {Expectation::Refused, "was replaced or removed since it started; restart it"},
         {},
         [&](const fs::path& exe) {
             // Copy and rename put a new file at the executable's path while the running process
             // keeps the old one, which the check is expected to refuse as replaced.
             fs::copy_file(exe, exe.string() + ".new");
             fs::rename(exe.string() + ".new", exe);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty directory, so no file from the previous row is left
        // behind.
        fs::remove_all(dir);
        fs::create_directory(dir);
        const fs::path exe = install_peer(c.signature, c.signer, c.changed_after_signing);
        if (c.before_start) c.before_start(exe);
        // listen asserts inside, so a failure there stops the test here instead of going on with
        // no listener.
        ASSERT_NO_FATAL_FAILURE(listen());
        Peer peer(exe, listener->path(), "stay");
        SysSock conn = accept_one(*listener);
        // Runs only once the connection is accepted, so the peer is already running the original
        // file when it is replaced.
        if (c.after_start) c.after_start(exe);

        const PeerRequirement requirement = peer_requirement(c.organisation);
        PeerCheckResult result = check_in_time(conn, requirement);

        switch (c.expect.kind) {
            case Expectation::Pass:
                EXPECT_TRUE(result.has_value()) << describe(result);
                break;
            case Expectation::Unsigned:
                EXPECT_FALSE(result.has_value());
                EXPECT_EQ(describe(result), "Unsigned");
                break;
            case Expectation::Refused: {
                // Every row is tried, so that one failing row does not hide the next.
                EXPECT_EQ(result.error(), peer_refused_error());
                // refusal() is null for results that are not refusals; cf then stays null and the
                // EXPECT_NE reports what came instead.
                auto* cf = result.refusal() ? result.refusal()->get_if<PeerCheckError::CFError>()
                                            : nullptr;
                EXPECT_NE(cf, nullptr) << describe(result);
                if (cf != nullptr) {
                    EXPECT_NE(cf->info.find(c.expect.info_contains), std::string::npos) << cf->info;
                }
                break;
            }
        }
        // Assigning an empty socket closes the accepted one; a peer in "stay" mode then sees the
        // end and is expected to exit with status 0.
        conn = SysSock::from_raw_fd(-1);  // the peer sees the end and leaves
        EXPECT_EQ(peer.reap(), 0);
    }
}

// In "leave" mode the peer exits right after connecting; it is checked both while still a zombie
// and once reaped, and in both cases the check must end with ESRCH rather than check another
// process under that id.
TEST_F(PeerCheckTest, APeerThatLeftBeforeTheCheckIsNeverCheckedInItsPlace) {
    const fs::path exe = install_peer(Signature::Signed);
    const PeerRequirement requirement = peer_requirement(kOrganisation);
    for (bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "reaped" : "not yet reaped");
        Peer peer(exe, listener->path(), "leave");
        SysSock conn = accept_one(*listener);
        peer.wait_exit(reaped);
        PeerCheckResult result = check_peer(conn, requirement, *trust);
        ASSERT_FALSE(result.has_value());
        ASSERT_TRUE(result.refusal());
        EXPECT_EQ(result.refusal()->to_string(), "OsError(" + std::to_string(ESRCH) + ")");
    }
}

// The refusal's account, or what came instead.
std::string refusal_account(const PeerCheckResult& r) {
    // Empty when the result is no refusal, so substring matches against an empty account fail.
    if (!r.refusal()) return "";
    auto* cf = r.refusal()->get_if<PeerCheckError::CFError>();
    return cf != nullptr ? cf->info : r.refusal()->to_string();
}

TEST_F(PeerCheckTest, ASignedProgramStartedOnASocketUnsignedCodeStillHoldsIsHeardAlone) {
    const fs::path signed_exe = install_peer(Signature::Signed);
    const fs::path unsigned_exe = install_unsigned_peer();
    // Connects, forks, and runs the signed program in its own process on the socket
    // that its child keeps and writes on.
    Peer peer(unsigned_exe, listener->path(), "fork-exec", {signed_exe.string()});
    SysSock conn = accept_one(*listener);
    // The check is delayed until /proc shows the signed program running, so it cannot see the
    // unsigned image before the exec.
    const std::string running = "/proc/" + std::to_string(peer.pid()) + "/exe";
    ASSERT_TRUE(eventually([&] { return fs::read_symlink(running) == signed_exe; }))
        << "the signed program was not started";

    // The check passes, since the process is now the signed program, but a frame written on the
    // same socket by the unsigned child must end with foreign_sender instead of being handed out.
    PeerCheckResult result = check_in_time(conn, peer_requirement(kOrganisation));
    ASSERT_TRUE(result.has_value()) << describe(result);
    std::vector<uint8_t> storage;
    auto frame = receive_frame(conn, *result.guard(), storage);
    EXPECT_EQ(ended_with(frame), make_error_code(PeerGuardErrc::foreign_sender))
        << "the unsigned child was heard: " << frame.value_or("");
}

// The unsigned peer exits and is reaped, then the signed program is started under the same process
// id. With SO_PEERPIDFD made to fail, the check must still not take the new process for the peer.
// A child that keeps the socket yields a refusal saying the process does not hold it; if nobody
// keeps it, the result is ESRCH.
TEST_F(PeerCheckTest, AReusedProcessIdNeverPassesForThePeer) {
    const fs::path signed_exe = install_peer(Signature::Signed);
    const fs::path unsigned_exe = install_unsigned_peer();
    const PeerRequirement requirement = peer_requirement(kOrganisation);
    struct Case {
        const char* name;
        const char* mode;  // of the unsigned peer, which leaves
        std::string account;
    };
    const Case cases[] = {
        {"the peer's child keeps the socket", "fork-leave", "does not hold the peer's socket"},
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
        // Skipped where the environment cannot start a process under a chosen id.
        if (!taken)
            GTEST_SKIP() << "cannot start a process with a chosen id here: "
                         << std::strerror(errno);
        Peer successor(*taken);
        ASSERT_TRUE(eventually([&] {
            return fs::read_symlink("/proc/" + std::to_string(id) + "/exe") == signed_exe;
        })) << "the signed program was not started";

        auto result = without_socket_pidfd([&] { return check_peer(conn, requirement, *trust); });
        if (!result) GTEST_SKIP() << "cannot make SO_PEERPIDFD fail here: " << std::strerror(errno);
        EXPECT_FALSE(result->has_value()) << "process " << id << " passed for the peer that left";
        if (c.account.empty()) {
            EXPECT_EQ(describe(*result), "OsError(" + std::to_string(ESRCH) + ")");
        } else {
            EXPECT_THAT(refusal_account(*result), testing::HasSubstr(c.account));
        }
    }
}

// Whether `folder` and every folder above it are root's and not writable by others.
bool only_root_may_change(const fs::path& folder) {
    // Walks up through parent_path until the root, so every folder on the way must be owned by uid
    // 0 and not writable by others; a stat that fails gives false. Group write is not checked. For
    // "/run" the loop stats /run, then /.
    for (fs::path p = folder;; p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & S_IWOTH) != 0)
            return false;
        if (p == p.root_path()) return true;
    }
}

// A fresh folder that only root may change, removed when dropped: in the build tree
// when its folders are root's alone, else under /run. Empty when neither is.
struct RootOnlyFolder {
    fs::path path;
    RootOnlyFolder() {
        // Tried in order: the folder of the injected library in the build tree, then /run; the
        // first whose whole chain only root may change is used.
        for (const fs::path& base : {fs::path(TARN_PEER_INJECT).parent_path(), fs::path("/run")}) {
            if (!only_root_may_change(base)) continue;
            std::string tmpl = (base / "tarn-peer-libs-XXXXXX").string();
            if (::mkdtemp(tmpl.data()) == nullptr) continue;
            path = tmpl;
            // mkdtemp creates the folder with mode 0700; widening to 0755 lets processes of other
            // users enter it.
            fs::permissions(path, fs::perms(0755));
            return;
        }
    }
    // Not copyable, so the folder is removed exactly once.
    RootOnlyFolder(const RootOnlyFolder&) = delete;
    ~RootOnlyFolder() {
        if (!path.empty()) fs::remove_all(path);
    }
};

// How a peer process is set up before it is checked.
struct PeerSetup {
    const char* mode = "stay";
    // When set, the peer runs in "load" mode and mode is ignored.
    fs::path library = {};  // loaded after the start; none when empty
    std::vector<std::string> environment = {};
    // Runs after the connection is accepted and before the check.
    std::function<void(Peer& peer)> after_start = {};  // once connected
};

// The outcome of one case: passed when `account` is empty, else refused with it.
struct CodeCase {
    std::string name;
    PeerSetup setup;
    std::string account;
};

// Installs the signed peer once and runs each case against a new peer process. A case with an
// empty account expects a pass; any other expects a refusal whose account contains it.
void PeerCheckTest_run_code_cases(PeerCheckTest& t, const std::vector<CodeCase>& cases) {
    const fs::path exe = t.install_peer(Signature::Signed);
    const PeerRequirement requirement = peer_requirement(kOrganisation);
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded by the program itself, as a plugin would be: the environment names none.
        const bool loads = !c.setup.library.empty();
        Peer peer(
            exe, t.listener->path(), loads ? "load" : c.setup.mode,
            loads ? std::vector<std::string>{c.setup.library.string()} : std::vector<std::string>{},
            c.setup.environment);
        SysSock conn = t.accept_one(*t.listener);
        if (c.setup.after_start) c.setup.after_start(peer);

        PeerCheckResult result = t.check_in_time(conn, requirement);
        if (c.account.empty()) {
            EXPECT_TRUE(result.has_value()) << describe(result);
        } else {
            EXPECT_EQ(result.error(), peer_refused_error());
            EXPECT_THAT(refusal_account(result), testing::HasSubstr(c.account));
        }
        // The peer is killed: a traced one's sanitizer refuses to run its leak check.
    }
}

// Attaches to the thread `tid` as its tracer.
void trace(pid_t tid) {
    // PTRACE_SEIZE attaches without stopping the thread. The ASSERT returns only from this helper,
    // so the caller goes on to the check even when the attach fails.
    ASSERT_EQ(::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr), 0) << std::strerror(errno);
}

// A thread of `pid` other than its main thread, once it has one.
pid_t second_thread(pid_t pid) {
    // Reads /proc/<pid>/task until it lists a thread id other than pid; returns 0 if none shows up
    // before eventually gives up.
    pid_t found = 0;
    EXPECT_TRUE(eventually([&] {
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
            if (std::stoi(entry.path().filename().string()) != pid) {
                found = std::stoi(entry.path().filename().string());
                return true;
            }
        return false;
    })) << "the peer started no second thread";
    return found;
}

TEST_F(PeerCheckTest, CodeThatIsNotTheSignedProgramsOrRootsIsRefused) {
    // A library beside the peer, in /tmp, which everyone may write.
    const fs::path beside = dir / "libinject.so";
    // Copied into dir so the library sits in a folder others may write, which is the reason given
    // in the expected account.
    fs::copy_file(TARN_PEER_INJECT, beside);
    PeerCheckTest_run_code_cases(
        *this, {
                   {"a library in a folder everyone may write",
                    {.library = beside},
                    "runs code from a file other than its signed executable or root's: " +
                        beside.string() + " is in a folder a user other than root may change"},
                   {"nothing loaded, but traced",
                    {.after_start = [](Peer& p) { trace(p.pid()); }},
                    "is traced by process"},
                   {"a thread other than the main thread traced",
                    {.mode = "threads",
                     .after_start =
                         [](Peer& p) {
                             // The thread id is recorded on the peer before it is traced.
                             p.traced_threads.push_back(second_thread(p.pid()));
                             trace(p.traced_threads.back());
                         }},
                    "is traced by process"},
                   {"code in memory without a file",
                    {.mode = "anon-code"},
                    "runs code from memory without a file"},
               });
}

// An entry that climbs with .. into /tmp is refused like one that names /tmp, and so is a
// preloaded file that does not exist yet, or an entry the loader would expand. Root's folders pass
// even when one of them does not exist. Variables outside the loader's set are not looked at.
TEST_F(PeerCheckTest, LoaderVariablesMayNameOnlyPlacesOnlyRootCanChange) {
    // The loader may open libraries from them long after the check (glibc opens
    // libgcc_s at the first thread exit).
    const std::string open_folder = dir.string();  // in /tmp, which everyone may write
    const std::string naming = "starts with ";
    PeerCheckTest_run_code_cases(
        *this, {
                   {"LD_LIBRARY_PATH naming a folder in /tmp",
                    {.environment = {"LD_LIBRARY_PATH=/usr/lib:" + open_folder}},
                    naming + "LD_LIBRARY_PATH naming \"" + open_folder +
                        "\", which a user other than root may change (/tmp)"},
                   {"LD_PRELOAD naming a library not yet made in /tmp",
                    {.environment = {"LD_PRELOAD=" + open_folder + "/new/libgcc_s.so.1"}},
                    naming + "LD_PRELOAD naming"},
                   {"GCONV_PATH naming a folder in /tmp",
                    {.environment = {"GCONV_PATH=" + open_folder}},
                    naming + "GCONV_PATH naming"},
                   {"LD_LIBRARY_PATH climbing out of root's folders into /tmp",
                    {.environment = {"LD_LIBRARY_PATH=/usr/lib/../../tmp"}},
                    naming + "LD_LIBRARY_PATH naming"},
                   {"LD_LIBRARY_PATH with an entry the loader expands",
                    {.environment = {"LD_LIBRARY_PATH=$ORIGIN/lib"}},
                    "which is not followed here"},
                   {"LD_LIBRARY_PATH naming root's folders, through a link or not yet made",
                    {.environment = {"LD_LIBRARY_PATH=/usr/lib:/lib:/usr/lib/not-made-yet"}},
                    ""},
                   {"variables other than the loader's",
                    {.environment = {"LD_BIND_NOW=1", "TMPDIR=/tmp"}},
                    ""},
               });
}

TEST_F(PeerCheckTest, LibrariesOnlyRootCanChangeAreTheOnesAccepted) {
    RootOnlyFolder root_only;
    if (root_only.path.empty())
        GTEST_SKIP() << "neither the build tree nor /run is root's alone here: no folder "
                        "for libraries only root can change";
    // Builds a folder of its own under the root-only folder with the given folder mode, holding a
    // copy of the injected library set to the given owner (group 0) and mode. Chown to another
    // user needs privileges; a failure is recorded but the case still runs.
    auto library = [&](const std::string& name, uid_t owner, mode_t mode,
                       mode_t folder_mode = 0755) {
        const fs::path folder = root_only.path / name;
        fs::create_directory(folder);
        ::chmod(folder.c_str(), folder_mode);
        const fs::path lib = folder / "libinject.so";
        fs::copy_file(TARN_PEER_INJECT, lib);
        EXPECT_EQ(::chown(lib.c_str(), owner, 0), 0);
        EXPECT_EQ(::chmod(lib.c_str(), mode), 0);
        return lib;
    };
    // What a package upgrade does: the new file renamed over the one in use.
    auto upgrade = [](const fs::path& lib) {
        // Runs after the peer has connected: the path then names a new file while the peer keeps
        // the mapping of the old one, and the case still expects a pass.
        return [lib](Peer&) {
            fs::copy_file(lib, lib.string() + ".new");
            fs::rename(lib.string() + ".new", lib);
        };
    };
    const fs::path upgraded = library("upgraded", 0, 0644);
    PeerCheckTest_run_code_cases(
        *this, {
                   {"a library its group may write",
                    {.library = library("group", 0, 0664)},
                    "may be changed by a user other than root"},
                   {"a library of another user",
                    {.library = library("other", 65534, 0644)},
                    "may be changed by a user other than root"},
                   {"a library in a folder everyone may write, owned by root",
                    {.library = library("open", 0, 0644, 0777)},
                    "is in a folder a user other than root may change"},
                   {"a library only root may change", {.library = library("root", 0, 0644)}, ""},
                   {"a library only root may change, upgraded while the peer runs",
                    {.library = upgraded, .after_start = upgrade(upgraded)},
                    ""},
               });
}

TEST_F(PeerCheckTest, APeerInAUserNamespaceOfItsOwnIsRefused) {
    // In a namespace of its own a process may point its /proc/<pid>/exe at any file.
    const fs::path exe = install_peer(Signature::Signed);
    Peer peer(exe, listener->path(), "userns");
    // Accepted here rather than through accept_one, so a peer that never connects leaves an error
    // to look at together with its exit status.
    auto conn = rt->block_on([](IpcListener* l) -> Task<Result<SysSock>> {
        co_return co_await l->accept();
    }(&listener.value()));
    if (!conn) {
        const int status = peer.reap();
        // The peer exits with status 3 when it cannot make a user namespace, and the test is
        // skipped instead of failed.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            GTEST_SKIP() << "cannot make a user namespace here";
        FAIL() << "the peer did not connect: " << conn.error().message();
    }
    PeerCheckResult result = check_in_time(*conn, peer_requirement(kOrganisation));
    EXPECT_EQ(result.error(), peer_refused_error());
    EXPECT_THAT(refusal_account(result), testing::HasSubstr("runs in another user namespace"));
}

TEST_F(PeerCheckTest, CodeMappingsThatKeepChangingAreNeverPassedOver) {
    // The library keeps splitting and joining its mapping, so that the maps read
    // name ranges that are gone by the time they are looked up.
    const fs::path exe = install_peer(Signature::Signed);
    const fs::path lib = dir / "libflux.so";
    fs::copy_file(TARN_PEER_INJECT, lib);
    Peer peer(exe, listener->path(), "flux", {lib.string()});
    SysSock conn = accept_one(*listener);
    const PeerRequirement requirement = peer_requirement(kOrganisation);
    // Twenty checks, none of which may pass; each must name the library's folder or say the
    // mappings kept changing.
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE("check " + std::to_string(attempt + 1));
        PeerCheckResult result = check_in_time(conn, requirement);
        EXPECT_EQ(result.error(), peer_refused_error());
        EXPECT_THAT(refusal_account(result),
                    testing::AnyOf(testing::HasSubstr(lib.string() + " is in a folder"),
                                   testing::HasSubstr("kept changing its executable mappings")));
    }
}

TEST_F(PeerCheckTest, APeerWhoseMainThreadExitedIsRefusedSayingSo) {
    const fs::path exe = install_peer(Signature::Signed);
    Peer peer(exe, listener->path(), "leader-exits");
    SysSock conn = accept_one(*listener);
    // /proc/<pid>/status describes the main thread, so a 'Z' on its State line means that thread
    // has exited while the others go on.
    ASSERT_TRUE(eventually([&] {
        std::ifstream status("/proc/" + std::to_string(peer.pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("State:")) return line.find('Z') != std::string::npos;
        return false;
    })) << "the main thread did not exit";

    PeerCheckResult result = check_in_time(conn, peer_requirement(kOrganisation));
    EXPECT_EQ(result.error(), peer_refused_error());
    EXPECT_THAT(refusal_account(result),
                testing::HasSubstr("the main thread of process " + std::to_string(peer.pid()) +
                                   " has exited"));
}

TEST_F(PeerCheckTest, ThePinnedProcessMustHoldThePeersSocketInOneOfItsTables) {
    const fs::path exe = install_peer(Signature::Signed);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    SysSock kept = SysSock::from_raw_fd(pair[0]), away = SysSock::from_raw_fd(pair[1]);
    // The write end loses close-on-exec so the peers inherit it; its number is passed as "fd:N" in
    // the give-away case.
    ASSERT_EQ(::fcntl(pair[1], F_SETFD, 0), 0);  // the peers' way to send it away
    struct Case {
        const char* name;
        const char* mode;
        std::vector<std::string> extra;
        std::string account;  // empty: passes
    };
    const Case cases[] = {
        {"held by a thread with a descriptor table of its own", "thread-table", {}, ""},
        {"sent away and closed",
         "give-away",
         {"fd:" + std::to_string(pair[1])},
         "does not hold the peer's socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(exe, listener->path(), c.mode, c.extra);
        SysSock conn = accept_one(*listener);
        // The inode of the peer's end, in the form its /proc/<pid>/fd links take, e.g.
        // "socket:[12345]".
        auto inode = detail::peer_socket_inode(conn.as_raw_fd());
        ASSERT_TRUE(inode.has_value() && inode->has_value());
        const std::string peer_end = "socket:[" + std::to_string(**inode) + "]";
        // Once the main thread has closed its copy, its table no longer holds the socket.
        ASSERT_TRUE(eventually([&] {
            for (const auto& fd :
                 fs::directory_iterator("/proc/" + std::to_string(peer.pid()) + "/fd")) {
                std::error_code gone;
                // The error_code form returns an empty path for a descriptor that closes during
                // the scan instead of throwing.
                if (fs::read_symlink(fd, gone) == peer_end) return false;
            }
            return true;
        })) << "the main thread kept its copy";
        PeerCheckResult result = check_in_time(conn, peer_requirement(kOrganisation));
        if (c.account.empty()) {
            EXPECT_TRUE(result.has_value()) << describe(result);
        } else {
            EXPECT_EQ(result.error(), peer_refused_error());
            EXPECT_THAT(refusal_account(result), testing::HasSubstr(c.account));
        }
    }
}

TEST_F(PeerCheckTest, ACheckWhoseDeadlineHasPassedIsRefusedWithETIMEDOUT) {
    const fs::path exe = install_peer(Signature::Signed);
    Peer peer(exe, listener->path(), "stay");
    SysSock conn = accept_one(*listener);
    // A deadline already a second in the past ends the check with ETIMEDOUT.
    PeerCheckResult late = check_peer(conn, peer_requirement(kOrganisation), *trust,
                                      std::chrono::steady_clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(describe(late), "OsError(" + std::to_string(ETIMEDOUT) + ")");
}

// Holds the checks of the peers it is told of at one step, as a file system that does
// not answer holds an open or a read, until it is opened.
class CheckGate {
  public:
    explicit CheckGate(detail::CheckStep step) {
        std::lock_guard lock(state().mutex);
        state().step = step;
        state().pids.clear();
        state().opened = false;
        detail::set_check_pause(&pause);
    }
    CheckGate(const CheckGate&) = delete;
    ~CheckGate() {
        open();
        EXPECT_TRUE(eventually([&] { return held() == 0; })) << "a held check never went on";
        detail::set_check_pause(nullptr);
    }
    void hold(pid_t peer) {
        std::lock_guard lock(state().mutex);
        state().pids.insert(peer);
    }
    void open() {
        std::lock_guard lock(state().mutex);
        state().opened = true;
        state().changed.notify_all();
    }
    // How many checks it holds now.
    int held() {
        std::lock_guard lock(state().mutex);
        return state().held;
    }
    // Whether it comes to hold `n` checks.
    bool holds(int n) {
        return eventually([&] { return held() >= n; });
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        detail::CheckStep step{};
        std::set<pid_t> pids;
        bool opened = false;
        int held = 0;
    };
    static State& state() {
        static State s;
        return s;
    }
    static void pause(detail::CheckStep step, pid_t peer) {
        State& s = state();
        std::unique_lock lock(s.mutex);
        // Once opened, later checks at the step go straight through.
        if (step != s.step || s.opened || !s.pids.contains(peer)) return;
        ++s.held;
        s.changed.wait(lock, [&] { return s.opened; });
        --s.held;
    }
};

struct HeldStep {
    const char* name;
    detail::CheckStep step;
};
const HeldStep kHeldSteps[] = {
    {"held in the open of its executable", detail::CheckStep::OpenExecutable},
    {"held while it hashes its executable", detail::CheckStep::HashExecutable},
};

// A signed peer, connected, whose checks the gate holds at one step.
struct HeldPeer {
    // Members are set up in the order they are declared: the peer starts, its connection is
    // accepted, then the gate is installed.
    Peer peer;
    SysSock conn;
    CheckGate gate;
    HeldPeer(PeerCheckTest& t, const fs::path& exe, detail::CheckStep step)
        : peer(exe, t.listener->path(), "stay"), conn(t.accept_one(*t.listener)), gate(step) {
        // Registered before any check starts, so the first check that reaches the step is held.
        gate.hold(peer.pid());
    }
};

TEST_F(PeerCheckTest, ACheckOffTheRuntimesThreadEndsAtItsDeadlineWhereverItIsHeld) {
    const fs::path exe = install_peer(Signature::Signed);
    for (const HeldStep& at : kHeldSteps) {
        SCOPED_TRACE(at.name);
        HeldPeer held(*this, exe, at.step);
        auto& [peer, conn, gate] = held;
        // The check has 200 ms, while the gate holds it at the step with no end; it must still end
        // with ETIMEDOUT within 20 s. The gate still holds one check afterwards, which shows the
        // thread was left behind, not waited for.
        auto checked = finish_within(*rt,
                                     check_peer_off_thread(conn, peer_requirement(kOrganisation),
                                                           *trust, std::chrono::milliseconds(200)),
                                     std::chrono::seconds(20));
        ASSERT_TRUE(checked) << "the check did not end at its deadline";
        EXPECT_EQ(describe(*checked), "OsError(" + std::to_string(ETIMEDOUT) + ")");
        EXPECT_EQ(gate.held(), 1) << "the check was not held";
    }
}

TEST_F(PeerCheckTest, StoppingTheRuntimeNeverWaitsForACheckItAwaits) {
    const fs::path exe = install_peer(Signature::Signed);
    for (const HeldStep& at : kHeldSteps) {
        SCOPED_TRACE(at.name);
        // A previous iteration stopped the runtime, so a new one is set up.
        if (!handle) RuntimeFixture::SetUp();  // the last case's runtime has stopped
        HeldPeer held(*this, exe, at.step);
        // References, not a structured binding: clang 14 cannot capture bindings.
        SysSock& conn = held.conn;
        CheckGate& gate = held.gate;
        // The coroutine takes pointers and the requirement by value, so nothing it uses refers to
        // a local of this lambda.
        auto awaiting = [](const SysSock* c, PeerRequirement r, const SigningTrust* t) -> Task<> {
            (void)co_await check_peer_off_thread(*c, std::move(r), *t, std::chrono::minutes(1));
        };
        ASSERT_TRUE(rt->spawn(awaiting(&conn, peer_requirement(kOrganisation), &*trust)));
        ASSERT_TRUE(gate.holds(1)) << "the check never reached the step";

        // The gate opens only once the stop has returned, or the test has given up.
        auto stopping = std::async(std::launch::async, [&] { stop_and_join(); });
        EXPECT_TRUE(eventually([&] {
            return stopping.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        })) << "the runtime's stop waited for the check it had dropped";
        gate.open();
        stopping.get();
        // The dropped check's thread goes on by itself once let go.
        EXPECT_TRUE(eventually([&] { return gate.held() == 0; }));
    }
}

TEST_F(PeerCheckTest, APeerThatExitsWhileItIsCheckedIsRefused) {
    const fs::path exe = install_peer(Signature::Signed);
    for (const HeldStep& at : kHeldSteps) {
        SCOPED_TRACE(at.name);
        HeldPeer held(*this, exe, at.step);
        Peer& peer = held.peer;
        SysSock& conn = held.conn;
        CheckGate& gate = held.gate;
        // The check runs on its own thread so it can be held while the peer is killed;
        // wait_exit(false) leaves the peer as a zombie, not reaped, before the gate opens. The
        // check must then give no guard and end with ESRCH.
        auto check = std::async(std::launch::async, [&] {
            return check_peer(conn, peer_requirement(kOrganisation), *trust,
                              std::chrono::steady_clock::now() + std::chrono::minutes(1));
        });
        ASSERT_TRUE(gate.holds(1)) << "the check never reached the step";
        ::kill(peer.pid(), SIGKILL);
        peer.wait_exit(false);
        gate.open();
        PeerCheckResult result = check.get();
        EXPECT_FALSE(result.guard()) << "the peer that left was given a guard";
        EXPECT_EQ(describe(result), "OsError(" + std::to_string(ESRCH) + ")");
    }
}

// Spawns a task on `rt` that checks the peer of `conn` and then sets `done`.
void check_in_background(Tarn& rt, const SysSock& conn, const SigningTrust& trust,
                         std::atomic<int>& done, std::atomic<int>& passed) {
    // The coroutine takes pointers, so conn, trust and both counters must outlive the task; passed
    // counts checks that gave a guard, and done counts every check that ended.
    auto task = [](const SysSock* c, const SigningTrust* t, std::atomic<int>* d,
                   std::atomic<int>* p) -> Task<> {
        auto result = co_await check_peer_off_thread(*c, peer_requirement(kOrganisation), *t,
                                                     std::chrono::minutes(1));
        if (result) p->fetch_add(1);
        d->fetch_add(1);
    };
    ASSERT_TRUE(rt.spawn(task(&conn, &trust, &done, &passed)));
}

TEST_F(PeerCheckTest, OneUsersChecksTakeNoMoreThanItsShareOfTheThreads) {
    const auto limits = detail::CheckPool::shared().limits();
    const fs::path exe = install_peer(Signature::Signed);
    // Lets the peers of user nobody reach the executable in dir.
    fs::permissions(dir, fs::perms(0755));  // for the peers of user nobody
    constexpr uid_t kNobody = 65534;
    CheckGate gate(detail::CheckStep::OpenExecutable);
    // More of one user's checks than there are threads, all held once they start.
    std::vector<std::unique_ptr<Peer>> crowd;
    std::vector<SysSock> crowd_conns;
    // limits.threads + 2 peers of one user, each held once its check starts; the gate is expected
    // to hold exactly running_per_user of them.
    for (unsigned i = 0; i < limits.threads + 2; ++i) {
        crowd.push_back(std::make_unique<Peer>(spawn_as(kNobody, exe, listener->path(), "stay")));
        gate.hold(crowd.back()->pid());
        crowd_conns.push_back(accept_one(*listener));
    }
    std::atomic<int> done{0}, passed{0};
    for (const SysSock& conn : crowd_conns) check_in_background(*rt, conn, *trust, done, passed);
    ASSERT_TRUE(gate.holds(static_cast<int>(limits.running_per_user)))
        << gate.held() << " held; " << done.load() << " ended, " << passed.load() << " passed";

    // Another user's check goes through meanwhile.
    Peer genuine(exe, listener->path(), "stay");
    SysSock conn = accept_one(*listener);
    auto checked =
        finish_within(*rt, check_peer_off_thread(conn, peer_requirement(kOrganisation), *trust),
                      std::chrono::seconds(20));
    ASSERT_TRUE(checked) << "another user's check waited for the crowd's";
    EXPECT_TRUE(checked->has_value()) << describe(*checked);
    EXPECT_EQ(gate.held(), static_cast<int>(limits.running_per_user))
        << "the crowd's checks took more threads than one user's share";

    // Let go, the crowd's checks all end, one share at a time.
    gate.open();
    EXPECT_TRUE(eventually([&] { return done.load() == static_cast<int>(crowd_conns.size()); }));
    EXPECT_EQ(passed.load(), done.load());
}

TEST_F(PeerCheckTest, AUsersChecksBeyondWhatMayWaitAreRefusedAtOnce) {
    const auto limits = detail::CheckPool::shared().limits();
    const fs::path exe = install_peer(Signature::Signed);
    // How many checks of one user may run or wait at once; for example 2 running and 3 waiting
    // give 5, so the crowd opens 6 connections and the sixth check is the one over.
    const unsigned room = limits.running_per_user + limits.waiting_per_user;
    // A user of its own, whose checks no other test leaves behind.
    fs::permissions(dir, fs::perms(0755));
    constexpr uid_t kCrowdUser = 65533;
    // One "crowd" peer opens room + 1 connections, so a single pid covers them all at the gate.
    Peer crowd(spawn_as(kCrowdUser, exe, listener->path(), "crowd", {std::to_string(room + 1)}));
    CheckGate gate(detail::CheckStep::OpenExecutable);
    gate.hold(crowd.pid());
    std::vector<SysSock> conns;
    for (unsigned i = 0; i <= room; ++i) conns.push_back(accept_one(*listener));
    std::atomic<int> done{0}, passed{0};
    // As many as may run, held; then as many as may wait.
    for (unsigned i = 0; i < room; ++i) {
        // Before the first check that must wait is started, the running ones are seen to be held,
        // so the later ones queue as waiting instead of taking a running slot.
        if (i == limits.running_per_user)
            ASSERT_TRUE(gate.holds(static_cast<int>(limits.running_per_user)));
        check_in_background(*rt, conns[i], *trust, done, passed);
    }

    auto over = finish_within(
        *rt, check_peer_off_thread(conns[room], peer_requirement(kOrganisation), *trust),
        std::chrono::seconds(20));
    ASSERT_TRUE(over) << "the check beyond what may wait was not refused at once";
    // Refused at once with EAGAIN, not held or queued.
    EXPECT_EQ(describe(*over), "OsError(" + std::to_string(EAGAIN) + ")")
        << done.load() << " of the others ended meanwhile, " << passed.load() << " passed";
    gate.open();
    EXPECT_TRUE(eventually([&] { return done.load() == static_cast<int>(room); }));
}

TEST_F(PeerCheckTest, ACheckOffTheRuntimesThreadYieldsTheGuardOfThePeer) {
    const fs::path exe = install_peer(Signature::Signed);
    Peer peer(exe, listener->path(), "say", {"hello"});
    SysSock conn = accept_one(*listener);
    // The frame is written once accepted and before the check: its sender is known
    // all the same, as the listener asks for every sender from the start.
    ASSERT_EQ(::write(conn.as_raw_fd(), "!", 1), 1);
    pollfd written{conn.as_raw_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&written, 1, 20000), 1) << "the peer wrote nothing";
    auto checked =
        finish_within(*rt, check_peer_off_thread(conn, peer_requirement(kOrganisation), *trust),
                      std::chrono::seconds(20));
    ASSERT_TRUE(checked) << "the check did not end within 20 s";
    ASSERT_TRUE(checked->has_value()) << describe(*checked);
    // The guard names the peer's process, and the frame comes through it with the text the peer
    // was told to say.
    EXPECT_EQ(checked->guard()->pid(), peer.pid());
    std::vector<uint8_t> storage;
    auto frame = receive_frame(conn, *checked->guard(), storage);
    EXPECT_EQ(frame.value_or("(none)"), "hello") << ended_with(frame).message();
}

TEST_F(PeerCheckTest, ADescriptorThatIsNoSocketFailsWithItsOwnError) {
    int fds[2];
    // The read end of a pipe is a descriptor that is no socket; the check ends with ENOTSOCK as a
    // plain error, with no refusal.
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
    // /dev/null can be opened but yields no anchors, which is EINVAL rather than ENOENT.
    EXPECT_EQ(SigningTrust::load({.trust_anchors = "/dev/null"}).error(), os_error(EINVAL));
}

TEST(PeerRequirement, KeepsItsTextExactlyAsBuilt) {
    // With no organisation the text is just the anchor clause; with one, it adds a clause on the
    // subject organisation of certificate 0. Compiling the built text again gives the same
    // organisation back.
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
    // The same object on every call, not a new one built each time.
    EXPECT_EQ(&first, &holder.get());
    EXPECT_EQ(first.organisation(), kOrganisation);
}

TEST(PeerRequirementDeathTest, TextOutsideTheGrammarEndsTheProcess) {
    // The threadsafe style runs each death test in a freshly started copy of the test binary, so
    // threads other tests left behind do not affect the forked child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* text :
         {"anchor apple", "anchor trusted and", "anchor trusted and certificate 0 [subject.O] = x",
          "anchor trusted and certificate 0 [subject.O] = \"a\"b\""}) {
        SCOPED_TRACE(text);
        EXPECT_DEATH((void)PeerRequirement::compile(text), "Invalid code requirement");
    }
}

TEST(PeerCheckError, DisplaysItsDebugForm) {
    // to_string gives the kind's name, with its value in parentheses when it has one.
    EXPECT_EQ(PeerCheckError(PeerCheckError::Unsigned{}).to_string(), "Unsigned");
    EXPECT_EQ(PeerCheckError(PeerCheckError::OsError{3}).to_string(), "OsError(3)");
    EXPECT_EQ(PeerCheckError(PeerCheckError::CFError{"bad chain"}).to_string(),
              "CFError(bad chain)");
}

}  // namespace
}  // namespace tarn::test
