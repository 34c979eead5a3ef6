#pragma once

#include <QByteArray>
#include <QVersionNumber>

#include <optional>

// The software-update feed: an RSS document with one item per published version, each
// naming its version in its enclosure's "shortVersionString" attribute (any namespace) or,
// failing that, in a "shortVersionString" element of the item.
namespace UpdateFeed {

// The highest version the feed lists, or none when the document is not such a feed or
// lists no readable version.
std::optional<QVersionNumber> newestVersion(const QByteArray& feed);

}  // namespace UpdateFeed
