#include "Services/UpdateFeed.h"

#include <QXmlStreamReader>

namespace {

const QString kVersionName = QStringLiteral("shortVersionString");

std::optional<QVersionNumber> parseVersion(QStringView text) {
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(text.trimmed(), &end);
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
            if (depth == 1) sawRss = xml.name() == u"rss";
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
    if (xml.hasError() || !sawRss) return std::nullopt;
    return newest;
}
