/*
 * Wraps LZ4's frame API. compress writes one frame in a single call, with the content size and a
 * content checksum in the frame header. decompress feeds the input through a streaming context in
 * 64 KiB chunks and gives no result as soon as the output would pass the caller's limit, the
 * library reports an error, or a call stops making progress. hasFrameMagic is the cheap check that
 * decompress runs first, so bytes that are not a frame are refused before any context is made.
 */
#include "Platform/Lz4Frame.h"

#include <lz4frame.h>

#include <memory>

namespace lz4frame {
namespace {

// Lets the unique_ptr free the context on every return path of decompress, error returns included.
struct DecompressionContextDeleter {
    void operator()(LZ4F_dctx* context) const { LZ4F_freeDecompressionContext(context); }
};
using DecompressionContext = std::unique_ptr<LZ4F_dctx, DecompressionContextDeleter>;

constexpr unsigned char kMagic[] = {0x04, 0x22, 0x4d, 0x18};  // 0x184D2204, little-endian

}  // namespace

bool hasFrameMagic(QByteArrayView bytes) {
    return bytes.size() >= 4 && QByteArrayView(bytes.data(), 4) ==
                                    QByteArrayView(reinterpret_cast<const char*>(kMagic), 4);
}

std::optional<QByteArray> compress(QByteArrayView plain) {
    LZ4F_preferences_t preferences{};
    preferences.frameInfo.contentSize = static_cast<unsigned long long>(plain.size());
    preferences.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    // Sized to the library's worst case for this input and these preferences, so one compressFrame
    // call always fits; the array is then cut to the length actually written.
    QByteArray out(qsizetype(LZ4F_compressFrameBound(size_t(plain.size()), &preferences)),
                   Qt::Uninitialized);
    const size_t written = LZ4F_compressFrame(out.data(), size_t(out.size()), plain.data(),
                                              size_t(plain.size()), &preferences);
    if (LZ4F_isError(written)) return std::nullopt;
    out.truncate(qsizetype(written));
    return out;
}

std::optional<QByteArray> decompress(QByteArrayView frame, qsizetype limit) {
    if (!hasFrameMagic(frame)) return std::nullopt;
    LZ4F_dctx* raw = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&raw, LZ4F_VERSION))) return std::nullopt;
    const DecompressionContext context(raw);

    QByteArray out;
    char chunk[64 * 1024];
    const char* in = frame.data();
    size_t remaining = size_t(frame.size());
    // After each call a nonzero hint means the frame is not finished yet, and zero means the frame
    // ended exactly at the input consumed so far.
    size_t hint = 1;
    while (remaining > 0) {
        size_t outSize = sizeof chunk;
        size_t inSize = remaining;
        hint = LZ4F_decompress(context.get(), chunk, &outSize, in, &inSize, nullptr);
        // The limit is tested as the room left, limit minus what is already out, so nothing is
        // appended beyond it: with a limit of 100 and 90 bytes out, a chunk of 20 is refused
        // because 20 > 10.
        if (LZ4F_isError(hint) || qsizetype(outSize) > limit - out.size()) return std::nullopt;
        out.append(chunk, qsizetype(outSize));
        in += inSize;
        remaining -= inSize;
        // A call that takes no input and gives no output would loop forever here, so it is treated
        // as a truncated frame.
        if (inSize == 0 && outSize == 0) return std::nullopt;  // no progress: input cut short
    }
    // Drain output that the context still holds for the input it has taken.
    while (hint != 0) {
        size_t outSize = sizeof chunk;
        size_t inSize = 0;
        hint = LZ4F_decompress(context.get(), chunk, &outSize, nullptr, &inSize, nullptr);
        if (LZ4F_isError(hint) || outSize == 0) break;
        if (qsizetype(outSize) > limit - out.size()) return std::nullopt;
        out.append(chunk, qsizetype(outSize));
    }
    if (hint != 0) return std::nullopt;  // the frame ended early
    return out;
}

}  // namespace lz4frame
