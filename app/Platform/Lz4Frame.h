#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// LZ4 frames (the standard LZ4 container with its magic number and checksums).
namespace lz4frame {

// True when the bytes start with the LZ4 frame magic number.
bool hasFrameMagic(QByteArrayView bytes);
std::optional<QByteArray> compress(QByteArrayView plain);
// None when the bytes are not one or more whole, valid LZ4 frames.
std::optional<QByteArray> decompress(QByteArrayView frame);

}  // namespace lz4frame
