/*
 * Formats each answer and each status push as one newline-terminated line and writes it. printer()
 * picks the formatter for a Printer kind and wraps it in the matching ResponseCallback. That
 * callback writes its line and sends one message on the shared ResponseChannel, but only if
 * claim_answer succeeds, and then releases the channel.
 */
#include "printers.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "loxo/proto/utf8.hpp"

namespace loxo_cli {
namespace {

using loxo::IpcStatus;

constexpr std::string_view kResponse = "Command response: ";

// Reserves the exact length, prefix plus text plus newline: "Success" becomes "Command response:
// Success\n".
std::string response(std::string_view text) {
    std::string line;
    line.reserve(kResponse.size() + text.size() + 1);
    line.append(kResponse).append(text).push_back('\n');
    return line;
}

// A printer: writes the line for its answer, then sends its one message and drops
// its copy of the sender.
template <class... Args, class Line>
auto print_then_send(std::shared_ptr<ResponseChannel> done, Line line) {
    // Captures the formatter by value and takes the answer's arguments by value; mutable so that
    // the captured pointer can be reset.
    return [done = std::move(done), line](Args... args) mutable {
        if (done->claim_answer()) {
            write_line(line(args...));
            done->send();
        }
        // Drops this callback's share of the channel whether or not it claimed the answer.
        done.reset();
    };
}

}  // namespace

std::string status_line(IpcStatus status) {
    return response(loxo::debug_name(status));
}

std::string settings_line(IpcStatus status, const loxo::AppSettings& settings) {
    // Any status other than Success shows only the status, and the settings are ignored.
    return status == IpcStatus::Success ? response(loxo::to_display_string(settings))
                                        : status_line(status);
}

std::string account_line(IpcStatus status, const loxo::Account& account) {
    return status == IpcStatus::Success ? response(loxo::to_debug_string(account))
                                        : status_line(status);
}

std::string text_line(IpcStatus status, const char* text) {
    // A success that carried no text has nothing else to show than its status.
    return status == IpcStatus::Success && text != nullptr ? response(utf8_lossy(text))
                                                           : status_line(status);
}

std::string daemon_state_line(loxo::DaemonStatus status) {
    return response(loxo::debug_name(status));
}

std::string status_update_line(loxo::DaemonStatus status) {
    // Pushes are not answers, so they carry their own prefix and not the response one.
    std::string line = "Status update ";
    line.append(loxo::debug_name(status)).push_back('\n');
    return line;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Each step decodes at pos and advances by the decoded length, writing either the code point
    // or one U+FFFD.
    for (std::size_t pos = 0; pos < bytes.size();) {
        const loxo::utf8::Decoded d = loxo::utf8::decode(bytes, pos);
        loxo::utf8::append(out, d.valid ? d.code_point : U'\uFFFD');
        pos += d.length;
    }
    return out;
}

void write_line(std::string_view line) {
    // A reader that went away is no reason to stop; SIGPIPE is ignored.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

loxo::ResponseCallback printer(Printer kind, std::shared_ptr<ResponseChannel> done) {
    using loxo::ResponseCallback;
    switch (kind) {
        case Printer::Status:
            return ResponseCallback::status(
                print_then_send<IpcStatus>(std::move(done), status_line));
        case Printer::Settings:
            return ResponseCallback::settings(
                print_then_send<IpcStatus, loxo::AppSettings>(std::move(done), settings_line));
        case Printer::Account:
            return ResponseCallback::account(
                print_then_send<IpcStatus, loxo::Account>(std::move(done), account_line));
        case Printer::Text:
            return ResponseCallback::text(
                print_then_send<IpcStatus, const char*>(std::move(done), text_line));
    }
    // Reached only for a value outside the four enumerators, all of which the switch returns for.
    std::abort();
}

}  // namespace loxo_cli
