#include "Platform/UrlLoading.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace {

// What the network layer may hold for a reply before it is read: it stops receiving until
// the body taker has made room.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// Errors that Qt raises for an HTTP answer it received whole: the status tells the rest.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

// Takes a reply's body in as it arrives and aborts the reply past the limit. A child of
// the reply, so it goes with it.
class LimitedBody final : public QObject {
  public:
    LimitedBody(QNetworkReply& reply, qint64 limit) : QObject(&reply), limit_(limit) {
        setObjectName(QStringLiteral("limitedBody"));
        reply.setReadBufferSize(kReadBufferBytes);
        connect(&reply, &QNetworkReply::metaDataChanged, this, [this, &reply] {
            const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
            if (announced.isValid() && announced.toLongLong() > limit_) stop(reply);
        });
        connect(&reply, &QIODevice::readyRead, this, [this, &reply] { take(reply); });
    }

    void take(QNetworkReply& reply) {
        while (!tooLarge_ && reply.bytesAvailable() > 0) {
            if (body_.size() + reply.bytesAvailable() > limit_) {
                stop(reply);
                return;
            }
            body_ += reply.read(reply.bytesAvailable());
        }
    }

    bool tooLarge() const { return tooLarge_; }
    qint64 limit() const { return limit_; }
    QByteArray takeBody() { return std::exchange(body_, {}); }

  private:
    void stop(QNetworkReply& reply) {
        tooLarge_ = true;
        body_.clear();
        if (reply.isRunning()) reply.abort();
    }

    qint64 limit_;
    bool tooLarge_ = false;
    QByteArray body_;
};

LimitedBody* limitedBodyOf(QNetworkReply& reply) {
    return reply.findChild<LimitedBody*>(QStringLiteral("limitedBody"), Qt::FindDirectChildrenOnly);
}

// The requests being waited for, on whatever thread. Once the application object starts to
// go, no event reaches another thread's loop any more, so a request still waiting then
// would never see its answer or its timeout, and the end of the process, which waits for
// the background threads, would wait for ever. As the application object goes, every
// request in flight is cancelled and requests made afterwards end at once.
class RequestsInFlight {
  public:
    // One waiting request, woken through its thread's event dispatcher when cancelled.
    class Waiter {
      public:
        explicit Waiter(QAbstractEventDispatcher* dispatcher) : dispatcher_(dispatcher) {}
        bool cancelled() const { return cancelled_; }

      private:
        friend class RequestsInFlight;
        void cancel() {
            cancelled_ = true;
            if (dispatcher_) dispatcher_->wakeUp();
        }
        QAbstractEventDispatcher* dispatcher_;
        std::atomic<bool> cancelled_ = false;
    };

    static RequestsInFlight& shared() {
        static RequestsInFlight requests;
        return requests;
    }

    // Registers a request; cancelled at once when the application is ending.
    void add(Waiter& waiter) {
        std::lock_guard lock(mutex_);
        waiters_.insert(&waiter);
        if (ending_) waiter.cancel();
    }
    void remove(Waiter& waiter) {
        {
            std::lock_guard lock(mutex_);
            waiters_.erase(&waiter);
        }
        gone_.notify_all();
    }

    // On the main thread, as an application object is made and as it starts to go. The
    // cancelled requests end within moments, while events still flow; the wait is bounded
    // all the same, as the end must not hang on any one of them.
    void open() {
        std::lock_guard lock(mutex_);
        ending_ = false;
    }
    void cancelAll() {
        std::unique_lock lock(mutex_);
        ending_ = true;
        for (Waiter* waiter : waiters_) waiter->cancel();
        gone_.wait_for(lock, kEndWait, [this] { return waiters_.empty(); });
    }

  private:
    static constexpr std::chrono::seconds kEndWait{5};

    std::mutex mutex_;
    std::condition_variable gone_;
    std::set<Waiter*> waiters_;
    bool ending_ = false;
};

// Registers a request for the time it is waited for.
class InFlight {
  public:
    explicit InFlight(QAbstractEventDispatcher* dispatcher) : waiter_(dispatcher) {
        RequestsInFlight::shared().add(waiter_);
    }
    ~InFlight() { RequestsInFlight::shared().remove(waiter_); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    bool cancelled() const { return waiter_.cancelled(); }

  private:
    RequestsInFlight::Waiter waiter_;
};

void cancelRequestsInFlight() {
    RequestsInFlight::shared().cancelAll();
}

// Called by every application object's constructor; the destructor's routines run first
// thing in its destructor, before it waits for the background threads.
void openRequestsInFlight() {
    RequestsInFlight::shared().open();
    qAddPostRoutine(cancelRequestsInFlight);
}

// What a request that the end of the application cancelled before it started answers.
HttpAnswer cancelledAnswer() {
    HttpAnswer answer;
    answer.error = QNetworkReply::OperationCanceledError;
    answer.errorText = QStringLiteral("The application is ending.");
    return answer;
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(openRequestsInFlight)

QNetworkReply* sendWithSizeLimit(QNetworkAccessManager& access, const QNetworkRequest& request,
                                 const QByteArray& verb, const QByteArray& body,
                                 qint64 maxBodyBytes) {
    QNetworkReply* reply = verb == "GET" && body.isEmpty()
                               ? access.get(request)
                               : access.sendCustomRequest(request, verb, body);
    new LimitedBody(*reply, maxBodyBytes);
    return reply;
}

HttpAnswer readAnswer(QNetworkReply& reply) {
    HttpAnswer answer;
    LimitedBody* body = limitedBodyOf(reply);
    Q_ASSERT(body);  // every request is sent with a size limit
    if (!body) {
        answer.error = QNetworkReply::OperationCanceledError;
        answer.errorText = QStringLiteral("The request was sent without a size limit.");
        return answer;
    }
    body->take(reply);
    if (body->tooLarge()) {
        answer.error = QNetworkReply::OperationCanceledError;
        answer.errorText = QStringLiteral("The answer is larger than %1 bytes.").arg(body->limit());
        answer.tooLarge = true;
        return answer;
    }
    answer.error = reply.error();
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() &&
        (answer.error == QNetworkReply::NoError || isHttpStatusError(answer.error))) {
        answer.status = status.toInt();
        answer.body = body->takeBody();
    } else {
        answer.errorText = reply.errorString();
    }
    return answer;
}

HttpAnswer sendSynchronously(const QNetworkRequest& request, const QByteArray& verb,
                             const QByteArray& body, qint64 maxBodyBytes) {
    QEventLoop loop;  // makes the thread's event dispatcher if it has none yet
    // Registered for as long as any of Qt's network objects of this request lives: the end
    // of the application object waits until they are gone, as Qt tears them down on other
    // threads too, which must happen while events are still delivered.
    const InFlight inFlight(QAbstractEventDispatcher::instance());
    if (inFlight.cancelled()) return cancelledAnswer();
    QNetworkAccessManager access;
    const std::unique_ptr<QNetworkReply> reply(
        sendWithSizeLimit(access, request, verb, body, maxBodyBytes));
    while (!reply->isFinished()) {
        if (inFlight.cancelled()) {
            reply->abort();
            break;
        }
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return readAnswer(*reply);
}
