// What loxo-cli prints: one line per answer ("Command response: ...") and, when
// listening, one per status push ("Status update ..."). Lines go to standard output
// and are flushed at once: they are written on the client's thread, and a listening
// process never ends, so a pipe reader must see each line as it comes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "command_line.hpp"
#include "loxo/client.hpp"
#include "response_channel.hpp"

namespace loxo_cli {

std::string status_line(loxo::IpcStatus status);
std::string settings_line(loxo::IpcStatus status, const loxo::AppSettings& settings);
std::string account_line(loxo::IpcStatus status, const loxo::Account& account);
// `text` may be null (a status-only answer); invalid UTF-8 is replaced by U+FFFD.
std::string text_line(loxo::IpcStatus status, const char* text);
// The daemon's state as the answer to the status subcommand.
std::string daemon_state_line(loxo::DaemonStatus status);
std::string status_update_line(loxo::DaemonStatus status);

// `bytes` with every maximal invalid UTF-8 subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Writes the whole line to standard output and flushes it.
void write_line(std::string_view line);

// The callback that prints the answer of one request and then sends one message.
loxo::ResponseCallback printer(Printer kind, std::shared_ptr<ResponseChannel> done);

}  // namespace loxo_cli
