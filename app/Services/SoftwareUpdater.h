#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVersionNumber>

#include <memory>
#include <optional>

#include <QMessageBox>
class QNetworkAccessManager;
#include <QNetworkReply>

// Answers the updater's questions; the application delegate is the one.
class UpdaterDelegate {
  public:
    virtual ~UpdaterDelegate() = default;
    // The feed's address, or none when it cannot be built.
    virtual std::optional<QString> feedURLStringForUpdater() = 0;
};

// Checks for a newer version: fetches the feed over HTTPS, compares the newest version it
// lists with this build's and tells the user what it found. It never downloads or runs
// anything else. Main thread; the fetch does not block it.
class Updater : public QObject {
    Q_OBJECT

  public:
    enum class Outcome { newerVersion, upToDate, failed };
    // A feed lists a few versions; one larger than this is not a feed.
    static constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;
    Q_ENUM(Outcome)

    // `delegate` must outlive the updater.
    explicit Updater(UpdaterDelegate& delegate, QObject* parent = nullptr);
    ~Updater() override;

    // Starts a check, unless one is under way.
    void checkForUpdates();
    bool isChecking() const { return reply_ != nullptr; }

  signals:
    // After each check, when the user has been told; `newest` is the feed's newest version
    // (none when the check failed).
    void checkFinished(Updater::Outcome outcome, const QString& newest);

  private:
    void replyFinished();
    void tellUser(Outcome outcome, const QString& text, const QString& newest = {});

    UpdaterDelegate& delegate_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<QNetworkReply> reply_;
    QPointer<QMessageBox> alert_;
};

// The updater with the standard user interface (alerts) around it.
class StandardUpdaterController {
  public:
    explicit StandardUpdaterController(UpdaterDelegate& delegate) : updater_(delegate) {}
    Updater& updater() { return updater_; }

  private:
    Updater updater_;
};
