#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// LZ4 frames (the standard LZ4 container with its magic number and checksums).
namespace lz4frame {

// True when the bytes start with the LZ4 frame magic number.
bool hasFrameMagic(QByteArrayView bytes);
std::optional<QByteArray> compress(QByteArrayView plain);
// None when the bytes are not one or more whole, valid LZ4 frames, or when they hold
// more than `limit` bytes: decompression stops there.
std::optional<QByteArray> decompress(QByteArrayView frame, qsizetype limit);

}  // namespace lz4frame
