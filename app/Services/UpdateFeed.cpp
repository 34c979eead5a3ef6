/*
 * newestVersion walks the document with a stream reader and tracks element depth, so that only
 * version names inside an item count; it keeps the highest one that parses. updateFeedURL builds
 * the feed address from three configuration pieces.
 */
#include "Services/UpdateFeed.h"

#include "Platform/Configuration.h"
#include "Services/CrashReporting.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace {

const QString kVersionName = QStringLiteral("shortVersionString");

std::optional<QVersionNumber> parseVersion(QStringView text) {
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(text.trimmed(), &end);
    // The whole trimmed text must be a version: for "1.2b" the parse stops after 3 of 4 characters
    // and is rejected.
    if (version.isNull() || end != text.trimmed().size()) return std::nullopt;
    return version;
}

}  // namespace

std::optional<QVersionNumber> UpdateFeed::newestVersion(const QByteArray& feed) {
    QXmlStreamReader xml(feed);
    std::optional<QVersionNumber> newest;
    bool sawRss = false;
    int itemDepth = 0;
    int depth = 0;
    const auto take = [&newest](QStringView text) {
        const auto version = parseVersion(text);
        if (version && (!newest || *version > *newest)) newest = version;
    };
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Only the document's root element decides whether it is RSS.
            if (depth == 1) sawRss = xml.name() == u"rss";
            // Remembers the item's depth so that its own end element, not an inner one, ends it.
            if (xml.name() == u"item") itemDepth = depth;
            if (itemDepth == 0) continue;
            if (xml.name() == u"enclosure") {
                for (const QXmlStreamAttribute& attribute : xml.attributes())
                    if (attribute.name() == kVersionName) take(attribute.value());
            } else if (xml.name() == kVersionName) {
                take(xml.readElementText());
                --depth;  // readElementText consumed the end element
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == itemDepth) itemDepth = 0;
            --depth;
        }
    }
    // A malformed document, or one whose root is not rss, lists nothing even if versions were
    // seen.
    if (xml.hasError() || !sawRss) return std::nullopt;
    return newest;
}

std::optional<QString> UpdateFeed::updateFeedURL() {
    const QString host = Configuration::value(ConfigurationKeys::updatesHost);
    const QString identifier = Configuration::value(ConfigurationKeys::updatesIdentifier);
    const QString secret = CrashReporting::reportingSecret();
    if (host.isEmpty() || identifier.isEmpty() || secret.isEmpty()) return std::nullopt;
    // The host is a host (with an optional port) and nothing more; the other pieces are
    // encoded, so that each stays one piece of the path whatever it holds.
    for (const QChar c : host)
        if (c == u'/' || c == u'?' || c == u'#' || c == u'@' || c == u'\\' || c.isSpace())
            return std::nullopt;
    // Percent-encoding turns a slash in the identifier into %2F, so "a/b" stays one path segment.
    const QUrl url(QStringLiteral("https://") + host + QStringLiteral("/v0.1/public/") +
                       QString::fromLatin1(QUrl::toPercentEncoding(identifier)) +
                       QStringLiteral("/apps/") +
                       QString::fromLatin1(QUrl::toPercentEncoding(secret)),
                   QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    // Returned fully encoded, so the encoded pieces are not decoded back into separators.
    return url.toString(QUrl::FullyEncoded);
}
