// Frames on a blocking connected socket, for raw test peers. Reads give up after a
// safety timeout rather than hang a test.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace loxo::test {

// A blocking, close-on-exec connection to the local stream socket at `path`; -1 when
// it fails (errno tells why).
int connect_local(const std::string& path);

// One frame: the length header, then the payload.
std::string frame(std::string_view payload);

// The next frame's payload; nothing on end of stream, error or timeout.
std::optional<std::string> read_frame(int fd,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5));
bool write_frame(int fd, std::string_view payload);
// Writes all of `bytes` (no SIGPIPE on a closed peer).
bool write_raw(int fd, std::string_view bytes);

}  // namespace loxo::test
