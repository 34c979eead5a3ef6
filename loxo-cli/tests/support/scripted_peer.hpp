// A stand-in daemon that follows a script: it takes one connection, records every
// frame the client writes, and answers the first one with the scripted frames.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace loxo_test {

struct Script {
    // Frames written after the first request has been read.
    std::vector<std::string> replies;
    // Hang up after the first request instead of waiting for the client to close.
    bool hang_up = false;
};

class ScriptedPeer {
  public:
    // Listens on `path` and serves one connection by `script` on its own thread.
    ScriptedPeer(std::string path, Script script);
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    ~ScriptedPeer();

    // Waits until the client has closed (or the peer hung up) and returns the
    // payload of every frame read, in order.
    std::vector<std::string> frames();

  private:
    void serve();

    std::string path_;
    Script script_;
    int listener_ = -1;
    std::vector<std::string> frames_;
    std::thread thread_;
};

}  // namespace loxo_test
