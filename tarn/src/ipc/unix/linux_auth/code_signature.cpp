#include "ipc/unix/linux_auth/code_signature.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ipc/unix/linux_auth/check_phases.h"

namespace tarn {

struct SigningTrust::Store {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> certs{nullptr, X509_STORE_free};
};

namespace {

template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const noexcept { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Freer<CMS_ContentInfo, CMS_ContentInfo_free>>;
void free_x509_stack(STACK_OF(X509) * s) {
    sk_X509_free(s);
}
using SignersPtr = std::unique_ptr<STACK_OF(X509), Freer<STACK_OF(X509), free_x509_stack>>;

// A signature is a few kilobytes; anything much larger is not one.
constexpr uint64_t kMaxSignatureSize = 1 << 20;

// OpenSSL's queued errors of this thread as one line, the queue left empty.
std::string take_openssl_errors() {
    std::string out;
    const char* data = nullptr;
    int flags = 0;
    while (unsigned long e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        if (!out.empty()) out += "; ";
        const char* reason = ERR_reason_error_string(e);
        out += reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(e));
        if ((flags & ERR_TXT_STRING) != 0 && data != nullptr && *data != '\0') {
            out += " (";
            out += data;
            out += ")";
        }
    }
    return out.empty() ? "unknown error" : out;
}

// The outcomes, made in place.
using Refusal = std::optional<PeerCheckError>;
Refusal refused(std::string info) {
    return Refusal(std::in_place, PeerCheckError::CFError{std::move(info)});
}
Refusal os_failure(int err) {
    return Refusal(std::in_place, PeerCheckError::OsError{err});
}
Refusal not_signed() {
    return Refusal(std::in_place, PeerCheckError::Unsigned{});
}

// Reads a whole signature file: its bytes, an errno, or why the file is refused. It is
// opened only once it is known to be a plain file of fitting size, so that neither a
// FIFO nor a device, nor a link to one, can stall or reach further than the file.
std::variant<std::vector<unsigned char>, int, std::string> read_signature(const std::string& path) {
    detail::UniqueFd named(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!named.valid()) return errno;
    struct stat st {};
    if (::fstat(named.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return "invalid signature: " + path + " is not a regular file";
    if (static_cast<uint64_t>(st.st_size) > kMaxSignatureSize)
        return "invalid signature: " + path + " is too large";
    const std::string reopen = "/proc/self/fd/" + std::to_string(named.get());
    detail::UniqueFd file(::open(reopen.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return errno;

    std::vector<unsigned char> bytes;
    unsigned char buf[8192];
    for (;;) {
        ssize_t n = ::read(file.get(), buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return bytes;
        if (bytes.size() + static_cast<size_t>(n) > kMaxSignatureSize)
            return "invalid signature: " + path + " is too large";
        bytes.insert(bytes.end(), buf, buf + n);
    }
}

// Code signing is what the certificate says it is for: its extended key usage names
// it, and a key usage, when given, allows signatures.
bool for_code_signing(X509* cert) {
    const uint32_t flags = X509_get_extension_flags(cert);
    if ((flags & EXFLAG_XKUSAGE) == 0 || (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) == 0)
        return false;
    return (flags & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE) != 0;
}

// The refusal of a program whose file was replaced or removed while it runs, as a
// package upgrade does: what runs can no longer be checked.
std::string replaced_while_running(std::string path) {
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return "the program " + path +
           " was replaced or removed since it started; restart it to have it checked";
}

// The first organisation name of the certificate's subject, as UTF-8.
std::optional<std::string> subject_organisation(X509* cert) {
    X509_NAME* subject = X509_get_subject_name(cert);
    int index = X509_NAME_get_index_by_NID(subject, NID_organizationName, -1);
    if (index < 0) return std::nullopt;
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, value);
    if (len < 0) return std::nullopt;
    std::string name(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
    OPENSSL_free(utf8);
    return name;
}

// What the hashing of an executable looks at between reads.
struct Hashing {
    const detail::CheckDeadline* deadline;
    pid_t peer;
};

// Stops reading the executable once the check's deadline has passed: a read refused
// by the callback fails the verification.
long stop_at_deadline(BIO* bio, int oper, const char*, size_t, int, long, int ret, size_t*) {
    if (oper != BIO_CB_READ) return ret;
    const auto* hashing = reinterpret_cast<const Hashing*>(BIO_get_callback_arg(bio));
    detail::pause_at(detail::CheckStep::HashExecutable, hashing->peer);
    return hashing->deadline->passed() ? -1 : ret;
}

// Files at least this large whose bytes mostly have no room on disk (holes) are
// refused before they are hashed: a program's file has none to speak of, while a file
// of holes costs its maker nothing and its hashing a long time. Compression on disk
// saves far less than the factor; small files may live in the file system's own
// records with no blocks at all.
constexpr uint64_t kHoleCheckFrom = uint64_t{1} << 20;
constexpr uint64_t kMostlyHolesFactor = 8;

bool mostly_holes(const struct stat& st) {
    const auto size = static_cast<uint64_t>(st.st_size);
    const uint64_t on_disk = static_cast<uint64_t>(st.st_blocks) * 512;
    return size >= kHoleCheckFrom && on_disk < size / kMostlyHolesFactor;
}

}  // namespace

Result<SigningTrust> SigningTrust::load(SigningSettings settings) {
    ERR_clear_error();
    BioPtr file(BIO_new_file(settings.trust_anchors.c_str(), "r"));
    if (!file) {
        const int err = errno != 0 ? errno : EINVAL;
        ERR_clear_error();
        return Unexpected(os_error(err));
    }
    auto store = std::make_shared<Store>();
    store->certs.reset(X509_STORE_new());
    if (!store->certs) return Unexpected(os_error(ENOMEM));
    int anchors = 0;
    while (X509Ptr cert{PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)}) {
        // Checks on several threads share the anchors: what OpenSSL caches in a
        // certificate on first use (its decoded extensions) is made now, before any
        // is shared.
        X509_check_purpose(cert.get(), -1, 0);
        if (X509_STORE_add_cert(store->certs.get(), cert.get()) != 1) break;
        ++anchors;
    }
    ERR_clear_error();  // the end of the file reads as an error
    if (anchors == 0) return Unexpected(os_error(EINVAL));
    // The chain is built for any purpose (this OpenSSL knows none for code signing);
    // the signer's certificate is then held to code signing on its own.
    X509_STORE_set_purpose(store->certs.get(), X509_PURPOSE_ANY);
    return SigningTrust(std::move(settings), std::move(store));
}

namespace detail {

std::optional<PeerCheckError> verify_executable(const PeerExecutable& exe, pid_t peer,
                                                const PeerRequirement& requirement,
                                                const SigningTrust& trust,
                                                const CheckDeadline& deadline) {
    // What can be refused without reading the files comes first: hashing a file takes
    // as long as the file is large.
    struct stat exe_stat {};
    if (::fstat(exe.file.get(), &exe_stat) != 0) return os_failure(errno);
    if (exe_stat.st_nlink == 0) return refused(replaced_while_running(exe.path));
    if (!S_ISREG(exe_stat.st_mode)) return refused("the executable is not a regular file");
    const uint64_t exe_size = static_cast<uint64_t>(exe_stat.st_size);
    if (exe_size > trust.settings().max_executable_size)
        return refused("executable too large: " + std::to_string(exe_size) + " bytes, at most " +
                       std::to_string(trust.settings().max_executable_size) + " checked");
    if (mostly_holes(exe_stat))
        return refused("the executable is mostly holes: " + std::to_string(exe_size) + " bytes, " +
                       std::to_string(uint64_t(exe_stat.st_blocks) * 512) + " of them on disk");

    const std::string signature_path = exe.path + trust.settings().signature_suffix;
    auto signature = read_signature(signature_path);
    if (auto* err = std::get_if<int>(&signature)) {
        if (*err == ENOENT) return not_signed();
        return os_failure(*err);
    }
    if (auto* why = std::get_if<std::string>(&signature)) return refused(*why);
    const auto& bytes = std::get<std::vector<unsigned char>>(signature);

    ERR_clear_error();
    const unsigned char* der = bytes.data();
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &der, static_cast<long>(bytes.size())));
    if (!cms) return refused("invalid signature: " + take_openssl_errors());
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        CMS_is_detached(cms.get()) != 1)
        return refused("invalid signature: not a detached signedData");

    // Verified is the file the process runs, read from its start.
    if (::lseek(exe.file.get(), 0, SEEK_SET) != 0) return os_failure(errno);
    BioPtr content(BIO_new_fd(exe.file.get(), BIO_NOCLOSE));
    if (!content) return os_failure(ENOMEM);
    Hashing hashing{&deadline, peer};
    BIO_set_callback_arg(content.get(), reinterpret_cast<char*>(&hashing));
    BIO_set_callback_ex(content.get(), stop_at_deadline);
    if (CMS_verify(cms.get(), nullptr, trust.store().certs.get(), content.get(), nullptr,
                   CMS_BINARY) != 1) {
        if (deadline.passed()) {
            ERR_clear_error();
            return os_failure(ETIMEDOUT);
        }
        return refused("signature verification failed: " + take_openssl_errors());
    }

    SignersPtr signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) != 1)
        return refused("signature verification failed: exactly one signer expected");
    if (!for_code_signing(sk_X509_value(signers.get(), 0)))
        return refused(
            "signature verification failed: the signer's certificate is not for "
            "code signing");
    if (const auto& wanted = requirement.organisation()) {
        auto organisation = subject_organisation(sk_X509_value(signers.get(), 0));
        if (organisation != *wanted) {
            std::string found = organisation ? '"' + *organisation + '"' : "missing";
            return refused("requirement not satisfied: " + requirement.text() +
                           "; certificate 0 [subject.O] is " + found);
        }
    }
    return std::nullopt;
}

}  // namespace detail
}  // namespace tarn
