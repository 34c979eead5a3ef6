#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// One request as it arrived on the wire.
struct HttpRequest {
    QByteArray requestLine;                            // "POST /path?query HTTP/1.1"
    QList<std::pair<QByteArray, QByteArray>> headers;  // in the order sent
    QByteArray body;

    // The value of the first header of that name (any letter case).
    std::optional<QByteArray> header(const QByteArray& name) const;
    // Position of the header among those sent, -1 when it is missing.
    qsizetype headerIndex(const QByteArray& name) const;
};

// The scripted answer to one request.
struct HttpResponse {
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    bool neverAnswer = false;    // keep the connection open and say nothing
    bool endless = false;        // a body without length that never ends
    bool withoutLength = false;  // no Content-Length: the body ends where the connection does

    static HttpResponse silence() {
        HttpResponse response;
        response.neverAnswer = true;
        return response;
    }
    // The status and headers, then lines of text for as long as the client reads them.
    static HttpResponse endlessBody(int status = 200) {
        HttpResponse response{status, {}, {{"Content-Type", "text/plain"}}};
        response.endless = true;
        return response;
    }
};

// An HTTPS server on 127.0.0.1 for the application's clients to talk to, with the test
// certificate (for 127.0.0.1 only) that trustTestCertificate() makes this process
// trust. Runs on the thread that created it; each request is answered by the script.
class LoopbackHttpsServer final : public QTcpServer {
    Q_OBJECT

  public:
    using Script = std::function<HttpResponse(const HttpRequest&)>;

    explicit LoopbackHttpsServer(Script script = {});

    // "127.0.0.1:<port>", the host as the clients' configuration names it.
    QString authority() const;
    void setScript(Script script);
    // Every request so far, in arrival order; safe from any thread.
    std::vector<HttpRequest> requests() const;
    // Endless answers begun, and those whose client has hung up; safe from any thread.
    int endlessAnswersStarted() const { return endlessStarted_; }
    int endlessAnswersEnded() const { return endlessEnded_; }
    // Body bytes handed to the connection by all endless answers together.
    qint64 endlessBytesSent() const { return endlessBytes_; }

    // Adds the test certificate to the trusted ones of this process.
    static void trustTestCertificate();

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    void serve(class QSslSocket* socket);
    void sendEndlessBody(class QSslSocket* socket);

    Script script_;
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::atomic<int> endlessStarted_ = 0;
    std::atomic<int> endlessEnded_ = 0;
    std::atomic<qint64> endlessBytes_ = 0;
};
