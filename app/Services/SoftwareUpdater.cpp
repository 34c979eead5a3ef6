/*
 * checkForUpdates checks the delegate's feed address and sends one size-limited GET. replyFinished
 * reads the answer, gets the feed's newest version through UpdateFeed and compares it with the
 * bundle's version. tellUser shows the result in one reused message box and then emits
 * checkFinished. reply_ alone marks a check as under way.
 */
#include "Services/SoftwareUpdater.h"

#include "Common/Logging/Log.h"
#include "Common/Logging/LogText.h"
#include "Common/UI/AppearanceManager.h"
#include "Common/UI/ShortenedText.h"
#include "Platform/Bundle.h"
#include "Platform/UrlLoading.h"
#include "Services/UpdateFeed.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

constexpr int kTransferTimeoutMs = 30'000;

}  // namespace

Updater::Updater(UpdaterDelegate& delegate, QObject* parent)
    : QObject(parent), delegate_(delegate), network_(std::make_unique<QNetworkAccessManager>()) {}

Updater::~Updater() {
    // The alert has no parent, so it is removed here unless the user has already closed it.
    if (alert_) alert_->deleteLater();
}

void Updater::checkForUpdates() {
    // A second call during a check is dropped; only the pending check reports.
    if (reply_) return;
    const std::optional<QString> feed = delegate_.feedURLStringForUpdater();
    const QUrl url(feed.value_or(QString()), QUrl::StrictMode);
    // Only an https address with a host is fetched; anything else fails before any request.
    if (!feed || !url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) {
        Log::info(QStringLiteral("Update check: no update feed is configured."));
        tellUser(Outcome::failed, tr("Updates cannot be checked: no update feed is set up."));
        return;
    }
    QNetworkRequest request(url);
    // Redirects are followed only when they do not go from HTTPS to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    reply_ = sendWithSizeLimit(*network_, request, "GET", {}, kMaxFeedBytes);
    connect(reply_, &QNetworkReply::finished, this, &Updater::replyFinished);
}

void Updater::replyFinished() {
    QNetworkReply* reply = reply_;
    // Cleared before the user is told, so isChecking() is false by the time checkFinished is
    // emitted; deleteLater keeps the reply readable until control returns to the event loop.
    reply_ = nullptr;
    reply->deleteLater();
    const HttpAnswer answer = readAnswer(*reply);
    // Tested first, because a cut-off answer also carries OperationCanceledError, which would
    // otherwise be logged as a network error.
    if (answer.tooLarge) {
        Log::info(QStringLiteral("Update check failed: the feed is larger than %1 bytes.")
                      .arg(kMaxFeedBytes));
        tellUser(Outcome::failed, tr("The update check failed: the update feed is unreadable."));
        return;
    }
    // The feed's address holds the reporting secret, and Qt's error texts quote the
    // address: only the error's number and the HTTP status are logged.
    if (answer.error != QNetworkReply::NoError) {
        Log::info(QStringLiteral("Update check failed: network error %1, HTTP status %2.")
                      .arg(int(answer.error))
                      .arg(answer.status.value_or(0)));
        tellUser(Outcome::failed, tr("The update check failed. Please try again later."));
        return;
    }
    const std::optional<QVersionNumber> newest = UpdateFeed::newestVersion(answer.body);
    if (!newest) {
        Log::info(QStringLiteral("Update check failed: the feed lists no version."));
        tellUser(Outcome::failed, tr("The update check failed: the update feed is unreadable."));
        return;
    }
    const QString current = Bundle::main().shortVersion();
    const QString newestText = newest->toString();
    // The version comes from the feed and may be of any length.
    const QString shownNewest = shortenedOutsideText(newestText);
    // Compared as version numbers, not as text, so 1.10 is newer than 1.9.
    if (*newest > QVersionNumber::fromString(current)) {
        Log::info(QStringLiteral("Update check: version %1 is available.")
                      .arg(escapedLogText(shownNewest)));
        tellUser(Outcome::newerVersion,
                 tr("Version %1 is available (you have %2).").arg(shownNewest, current),
                 newestText);
    } else {
        Log::info(QStringLiteral("Update check: up to date."));
        tellUser(Outcome::upToDate,
                 tr("%1 %2 is up to date.").arg(Bundle::main().displayName(), current), newestText);
    }
}

void Updater::tellUser(Outcome outcome, const QString& text, const QString& newest) {
    // The alert deletes itself on close, which nulls the QPointer, so a later check makes a new
    // one; while it is open, later results replace its icon and text.
    if (!alert_) {
        alert_ = new QMessageBox(QMessageBox::Information, tr("Software Update"), QString(),
                                 QMessageBox::Ok);
        alert_->setObjectName(QStringLiteral("softwareUpdateAlert"));
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        followAppearance(*alert_);
    }
    alert_->setIcon(outcome == Outcome::failed ? QMessageBox::Warning : QMessageBox::Information);
    alert_->setText(text);
    alert_->show();
    alert_->raise();
    alert_->activateWindow();
    emit checkFinished(outcome, newest);
}
