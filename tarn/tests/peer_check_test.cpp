#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A key and certificate: self-signed (a root) when no issuer is named.
void make_certificate(const fs::path& dir, const std::string& name, const std::string& subject,
                      const std::string& issuer = "") {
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
                                 "-addext", "basicConstraints=critical,CA:FALSE", "-addext",
                                 "extendedKeyUsage=codeSigning"});
    }
    openssl(dir, args);
}

// A peer process started from `exe`, connecting to `socket_path`. Killed and reaped
// when dropped, unless it was reaped before.
class Peer {
  public:
    Peer(const fs::path& exe, const std::string& socket_path, const char* mode) {
        std::string program = exe.string();
        std::string sock = socket_path;
        char* argv[] = {program.data(), sock.data(), const_cast<char*>(mode), nullptr};
        char* envp[] = {nullptr};
        int err = ::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp);
        EXPECT_EQ(err, 0) << std::strerror(err);
        if (err != 0) pid_ = -1;
    }
    Peer(const Peer&) = delete;
    ~Peer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        reap();
    }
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
    pid_t pid_ = -1;
};

enum class Signature { None, Signed, Garbage };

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
    }
    static void TearDownTestSuite() { fs::remove_all(certs); }

    fs::path dir;
    std::optional<SigningTrust> trust;

    void SetUp() override {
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
        fs::remove_all(dir);
    }

    // The helper program copied into the test's directory, signed by `signer`'s key.
    fs::path install_peer(Signature signature, const std::string& signer = "signer",
                          bool changed_after_signing = false) {
        const fs::path exe = dir / "peer";
        fs::copy_file(TARN_PEER_HELPER, exe);
        if (signature == Signature::Signed) {
            openssl(dir,
                    {"cms", "-sign", "-binary", "-md", "sha256", "-in", "@peer", "-signer",
                     (certs / (signer + ".pem")).string(), "-inkey",
                     (certs / (signer + ".key")).string(), "-outform", "DER", "-out", "@peer.sig"});
        } else if (signature == Signature::Garbage) {
            std::ofstream(dir / "peer.sig") << "not a signature";
        }
        if (changed_after_signing) std::ofstream(exe, std::ios::app) << '\0';
        return exe;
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
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        const fs::path exe = install_peer(c.signature, c.signer, c.changed_after_signing);
        auto listener = IpcListener::bind_path((dir / "service").string());
        ASSERT_TRUE(listener.ok()) << listener.error().message();
        Peer peer(exe, listener->path(), "stay");
        SysSock conn = accept_one(*listener);

        const PeerRequirement requirement = peer_requirement(c.organisation);
        PeerCheckResult result = check_peer(conn, requirement, *trust);

        switch (c.expect.kind) {
            case Expectation::Pass:
                EXPECT_TRUE(result.ok()) << describe(result);
                break;
            case Expectation::Unsigned:
                ASSERT_FALSE(result.ok());
                ASSERT_TRUE(result.refusal());
                EXPECT_EQ(result.refusal()->to_string(), "Unsigned");
                break;
            case Expectation::Refused: {
                ASSERT_FALSE(result.ok());
                EXPECT_EQ(result.error(), peer_refused_error());
                ASSERT_TRUE(result.refusal());
                auto* cf = result.refusal()->get_if<PeerCheckError::CFError>();
                ASSERT_NE(cf, nullptr) << *result.refusal();
                EXPECT_NE(cf->info.find(c.expect.info_contains), std::string::npos) << cf->info;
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
