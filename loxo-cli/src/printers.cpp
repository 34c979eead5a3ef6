#include "printers.hpp"

#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace loxo_cli {
namespace {

using loxo::IpcStatus;

constexpr std::string_view kResponse = "Command response: ";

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
    return [done = std::move(done), line](Args... args) mutable {
        if (done->claim_answer()) {
            write_line(line(args...));
            done->send();
        }
        done.reset();
    };
}

}  // namespace

std::string status_line(IpcStatus status) {
    return response(loxo::debug_name(status));
}

std::string settings_line(IpcStatus status, const loxo::AppSettings& settings) {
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
    std::string line = "Status update ";
    line.append(loxo::debug_name(status)).push_back('\n');
    return line;
}

std::string utf8_lossy(std::string_view bytes) {
    if (bytes.empty()) return {};
    // ICU substitutes each maximal invalid subsequence, the same rule as UTF-8 decoders
    // of the web platform; the round trip through UTF-16 is cheap next to the socket.
    std::vector<UChar> utf16(bytes.size());
    std::int32_t utf16_length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), static_cast<std::int32_t>(utf16.size()), &utf16_length,
                         bytes.data(), static_cast<std::int32_t>(bytes.size()), 0xFFFD, nullptr,
                         &error);
    if (U_FAILURE(error)) return std::string(bytes);
    // Each UTF-16 unit becomes at most three UTF-8 bytes.
    std::string out(static_cast<std::size_t>(utf16_length) * 3, '\0');
    std::int32_t out_length = 0;
    u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_length, utf16.data(),
                utf16_length, &error);
    if (U_FAILURE(error)) return std::string(bytes);
    out.resize(static_cast<std::size_t>(out_length));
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
    std::abort();
}

}  // namespace loxo_cli
