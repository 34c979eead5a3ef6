// A library for the peer-check tests to preload into a signed peer: code of no
// signature that the peer's process runs.
extern "C" int tarn_peer_inject_marker() {
    return 42;
}
