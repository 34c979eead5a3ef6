// Who is at the other end of an accepted local socket: the peer's process is found
// from the socket and pinned, and the code it runs is checked against a detached code
// signature.
//
//   auto trust = SigningTrust::load({.trust_anchors = "/etc/loxo/anchors.pem"});
//   PeerRequirementHolder requirement("Vantorel");
//   if (auto r = check_peer(conn, requirement.get(), *trust); !r) refuse(conn);
//
// A signature is a CMS (PKCS #7) signedData over the executable's bytes, kept in a file
// beside it, whose signer certificate is for code signing and chains to one of the
// trust anchors.
//
// What a passed check promises, at the time of the check: the pinned process is the
// only one holding the peer's end of the socket; it is not traced; the files mapped
// executable into it are its signed executable and files only root can change.
// What it cannot promise: a checked program that later execs another keeps the socket
// and its process id, and Linux tells nothing of it afterwards, so what talks on the
// socket after the check is only as good as the signed program's own conduct (as is
// code it loads or lets in later: a debugger attached afterwards, a descriptor passed
// on). Nor are these looked at: a copy of the socket in flight (sent with SCM_RIGHTS,
// not yet received), which is in no process's table; code in memory without a file.
//
// The check reads every process's descriptors and the peer's mapped files through
// /proc: it needs root. Everything here is synchronous and may be called from any
// thread.
#pragma once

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

#include "tarn/result.h"
#include "tarn/sys_sock.h"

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
//             unreadable), with the error number;
//   CFError:  the peer or its signature was examined and refused, with the account of
//             why (another process holds its socket, it is traced, it runs code from
//             a file a user may change, its file was replaced while it runs, ...);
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

// The outcome of check_peer: success, an operating-system error when the socket did not
// name its peer, or a refusal.
class [[nodiscard]] PeerCheckResult {
  public:
    PeerCheckResult() = default;
    PeerCheckResult(std::error_code os_error) : error_(os_error) {}
    PeerCheckResult(PeerCheckError refusal) : error_(peer_refused_error()) {
        refusal_.emplace(std::move(refusal));
    }

    bool ok() const noexcept { return !error_; }
    explicit operator bool() const noexcept { return ok(); }
    std::error_code error() const noexcept { return error_; }
    const std::optional<PeerCheckError>& refusal() const noexcept { return refusal_; }

  private:
    std::error_code error_;
    std::optional<PeerCheckError> refusal_;
};

// Checks the process at the other end of `sock` (an accepted local stream socket).
PeerCheckResult check_peer(const SysSock& sock, const PeerRequirement& requirement,
                           const SigningTrust& trust);

}  // namespace tarn
