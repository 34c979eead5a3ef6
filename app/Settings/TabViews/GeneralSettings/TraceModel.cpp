/*
 * Fetches and parses the trace page. fetch builds the HTTPS URL, sends and parses on a background
 * queue with a size cap, then on the main queue stores the page through a weak pointer and always
 * calls the completion. isLoading_ is set before the request and cleared when the result is
 * stored.
 */
#include "Settings/TabViews/GeneralSettings/TraceModel.h"

#include "Platform/Configuration.h"
#include "Platform/Dispatch.h"
#include "Platform/UrlLoading.h"

#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

namespace {

// The newline characters of the platform's character sets.
bool isNewline(QChar c) {
    // Vertical tab and form feed count too, so they also end a line.
    switch (c.unicode()) {
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<TraceData> parseTracePage(QByteArrayView body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) return std::nullopt;

    TraceData data;
    qsizetype start = 0;
    // Running to text.size() inclusive handles a last line with no newline after it; CRLF gives an
    // empty line between, which is skipped for having no "=".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isNewline(text[i])) continue;
        const QStringView line = QStringView(text).mid(start, i - start);
        start = i + 1;
        const qsizetype first = line.indexOf(u'=');
        if (first < 0) continue;
        const qsizetype last = line.lastIndexOf(u'=');
        // "a=b=c" maps "a" to "c"; the middle parts are dropped.
        data[line.first(first).toString()] = line.sliced(last + 1).toString();
    }
    return data;
}

QString TraceModel::value(const QString& key) const {
    if (!data_) return {};
    const auto it = data_->find(key);
    return it == data_->end() ? QString() : it->second;
}

void TraceModel::fetch(Completion completion) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(Configuration::value(ConfigurationKeys::traceHost));
    url.setPath(QString::fromLatin1(kPath));

    isLoading_ = true;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(int(kTimeout.count()));

    // Fetched and read on a background queue, as the other requests are; the result is
    // stored on the main queue, where the tab reads it.
    DispatchQueue::global().async(
        [request, model = weak_from_this(), completion = std::move(completion)] {
            const HttpAnswer answer = sendSynchronously(request, "GET", {}, kMaxPageBytes);
            // Outer optional: the server answered; inner: the body was UTF-8. No answer keeps
            // data_; a non-UTF-8 body clears it.
            std::optional<std::optional<TraceData>> page;
            if (answer.answered()) page = parseTracePage(answer.body);
            DispatchQueue::main().async([model, page = std::move(page), completion] {
                if (const auto self = model.lock()) {
                    if (page) self->data_ = *page;
                    self->isLoading_ = false;
                }
                // Called even if the model is gone, so refresh's dispatch group still gets its
                // leave.
                completion();
            });
        });
}
