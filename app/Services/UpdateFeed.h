#pragma once

#include <QByteArray>
#include <QString>
#include <QVersionNumber>

#include <optional>

// The software-update feed: an RSS document with one item per published version, each
// naming its version in its enclosure's "shortVersionString" attribute (any namespace) or,
// failing that, in a "shortVersionString" element of the item.
namespace UpdateFeed {

// The highest version the feed lists, or none when the document is not such a feed or
// lists no readable version.
std::optional<QVersionNumber> newestVersion(const QByteArray& feed);

// The feed's address, https://<update host>/v0.1/public/<update identifier>/apps/<reporting
// secret>, from the configuration ("Updates/host", "Updates/identifier" and the reporting
// secret); none when a piece is missing or the host is not a plain host.
std::optional<QString> updateFeedURL();

}  // namespace UpdateFeed
