// The help-desk client against a scripted HTTPS server on loopback, and the form's check.
#include "Common/Logging/FileLog.h"
#include "Common/Logging/Log.h"
#include "DevelopmentDaemon.h"
#include "LoopbackHttpsServer.h"
#include "Platform/UserDefaults.h"
#include "Settings/TabViews/Feedback/FeedbackViewModel.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// One form input and the message identifier expected for it, or none when the form is accepted.
struct FormCase {
    const char* name;
    QString email, subject, body;
    std::optional<QString> failure;
};

class FeedbackForm : public testing::TestWithParam<FormCase> {};

TEST_P(FeedbackForm, ChecksInOrder) {
    const FormCase& form = GetParam();
    // Only one failure is reported, in the order address, subject, body; AddressBeforeSubject has
    // all three wrong and gets the address one.
    EXPECT_EQ(FeedbackViewModel::validationFailure(form.email, form.subject, form.body),
              form.failure);
}

const QString email = "user@example.com";
const auto emailFault = std::optional<QString>("feedback-email-validation");

// The address must be a single address with an @ and a domain and no surrounding blanks. A subject
// of one blank counts as filled. The body is judged only once address and subject pass.
INSTANTIATE_TEST_SUITE_P(
    Forms, FeedbackForm,
    testing::Values(FormCase{"Complete", email, "Subject", "Body", std::nullopt},
                    FormCase{"OneBlankIsASubject", email, " ", "Body", std::nullopt},
                    FormCase{"PlusAndDotsInAddress", "first.last+tag@mail.example.co.uk", "S", "B",
                             std::nullopt},
                    FormCase{"EmptyAddress", "", "S", "B", emailFault},
                    FormCase{"LeadingBlank", " user@example.com", "S", "B", emailFault},
                    FormCase{"TrailingBlank", "user@example.com ", "S", "B", emailFault},
                    FormCase{"NoDomain", "user@", "S", "B", emailFault},
                    FormCase{"NoAt", "user.example.com", "S", "B", emailFault},
                    FormCase{"TwoAddresses", "a@example.com b@example.com", "S", "B", emailFault},
                    FormCase{"AddressBeforeSubject", "bad", "", "", emailFault},
                    FormCase{"EmptySubject", email, "", "",
                             std::optional<QString>("feedback-subject-validation")},
                    FormCase{"EmptyBody", email, "S", "",
                             std::optional<QString>("feedback-body-validation")}),
    [](const auto& info) { return std::string(info.param.name); });

// Work on a thread of its own, waited for while this thread serves the loopback servers.
// Work that has not ended by its deadline is left to itself, holding what it uses, so that
// the test fails at the deadline instead of waiting for ever.
template <class Result>
class BackgroundWork {
  public:
    // The worker owns its own copy of the State pointer, so a detached thread keeps writing into
    // live memory after this object and the test are gone.
    explicit BackgroundWork(std::function<Result()> work) : state_(std::make_shared<State>()) {
        thread_ = std::thread([state = state_, work = std::move(work)] {
            state->result = work();
            state->done = true;
        });
    }
    // Joining unfinished work would block the test for good, so it is detached instead. When done
    // is set, only the lambda's return is left, and join ends at once.
    ~BackgroundWork() {
        if (state_->done)
            thread_.join();
        else
            thread_.detach();
    }
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    bool done() const { return state_->done; }
    // The result, or none when the work has not ended by the deadline.
    std::optional<Result> wait(std::chrono::milliseconds deadline) {
        // processEventsUntil keeps this thread's event loop running, which the loopback servers
        // need in order to answer. result is read only after done turned true.
        if (!processEventsUntil([&] { return done(); }, deadline)) return std::nullopt;
        return state_->result;
    }

  private:
    struct State {
        std::atomic<bool> done = false;
        // The worker writes result before it sets done, so a reader that sees done also sees the
        // result.
        Result result{};
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// A submission on a healthy loopback server takes well under a second.
constexpr auto kSubmissionDeadline = 30s;

const QString kToken = "0123456789abcdefghij0123456789ABCDEFGHIJ";
// The value expected after "Basic " in every Authorization header: the address, "/token:" and the
// token, Base64-encoded.
const QByteArray kCredential = QByteArray("user@example.com/token:" + kToken.toUtf8()).toBase64();

// Answers uploads with a token named after the file and tickets with 201.
HttpResponse helpDesk(const HttpRequest& request) {
    if (request.requestLine.startsWith("POST /api/v2/uploads.json?filename=")) {
        // The target is the request line's second word, and the name is whatever follows its first
        // '='. "POST /api/v2/uploads.json?filename=app.log HTTP/1.1" yields app.log, so the token
        // is token-app.log.
        const QByteArray name = request.requestLine.split(' ')[1].split('=')[1];
        return {201, R"({"upload":{"token":"token-)" + name + R"("}})"};
    }
    // Every other request, the ticket included, gets 201 with a request id.
    return {201, R"({"request":{"id":1}})"};
}

class HelpDeskTest : public testing::Test {
  protected:
    // Runs once per suite, before any client connects to a loopback server.
    static void SetUpTestSuite() { LoopbackHttpsServer::trustTestCertificate(); }

    // Installs the recorder beside a FileLog for the app source and logs one line, so the app log
    // has content. Each extra daemon log is written with its own name as contents, which lets
    // tests tell uploads apart by body.
    void SetUp() override {
        appLog = std::make_shared<FileLog>(FileLogManager::Source::app, location);
        Log::setLoggers({log, appLog});
        Log::info("a line of the application's log");
        for (const char* name : FeedbackViewModel::kExtraLogNames) writeExtraLog(name, name);
    }
    // Clears the loggers, so no FileLog or recorder from this test stays installed once its
    // directory is removed.
    void TearDown() override { Log::setLoggers({}); }

    void writeExtraLog(const QString& name, const QByteArray& contents) {
        QFile file(dir.filePath("daemon/" + name));
        QDir().mkpath(dir.filePath("daemon"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    HelpDeskEndpoint endpoint(std::chrono::milliseconds timeout = 60s) {
        // Points at the loopback server, with the fixture's daemon folder and log location;
        // timeout bounds each request.
        return {server.authority(), kToken, dir.filePath("daemon"), timeout, location};
    }

    // Submits on a background thread, as the tab does, serving the server meanwhile; a
    // submission that has not ended by the deadline fails the test.
    bool submit(bool share, std::chrono::milliseconds timeout = 60s) {
        return submitTo(endpoint(timeout), share);
    }
    bool submitTo(const HelpDeskEndpoint& endpoint, bool share) {
        const auto model = std::make_shared<FeedbackViewModel>(endpoint);
        BackgroundWork<bool> submission([model, share] {
            return model->submitFeedback(email, "Subject", "Body\nwith two lines", share);
        });
        // The model must show that it is submitting while the work runs. A submission that has
        // already finished also passes.
        EXPECT_TRUE(processEventsUntil([&] { return model->isSubmittingTicket(); }, 5s) ||
                    submission.done());
        const std::optional<bool> created = submission.wait(kSubmissionDeadline);
        if (!created) {
            ADD_FAILURE() << "the submission did not end within " << kSubmissionDeadline.count()
                          << " s";
            return false;
        }
        // Once submitFeedback has returned, the flag must be cleared whether or not a ticket was
        // created.
        EXPECT_FALSE(model->isSubmittingTicket());
        return *created;
    }

    QStringList targets() const {
        QStringList lines;
        for (const auto& request : server.requests())
            lines.append(QString::fromUtf8(request.requestLine));
        return lines;
    }
    QJsonObject ticket() const {
        const auto requests = server.requests();
        // In every flow the ticket is the last request, so the last body is parsed as the ticket's
        // JSON.
        return QJsonDocument::fromJson(requests.back().body).object();
    }
    bool logged(const QString& message) {
        // The recorder is filled from the submission's thread, so its entries are read under its
        // mutex.
        std::lock_guard lock(log->mutex);
        for (const auto& entry : log->entries)
            if (entry.message == message) return true;
        return false;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.ini")};
    FileLogManager::Location location{dir.filePath("Logs"), &defaults};
    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
    std::shared_ptr<FileLog> appLog;
    LoopbackHttpsServer server{helpDesk};
};

const QString kTicketLine = "POST /api/v2/requests.json HTTP/1.1";
QString uploadLine(const QString& name) {
    return "POST /api/v2/uploads.json?filename=" + name + " HTTP/1.1";
}

TEST_F(HelpDeskTest, WithoutDebugInfoOnlyTheTicketIsSent) {
    ASSERT_TRUE(submit(false));
    ASSERT_EQ(targets(), QStringList{kTicketLine});

    const HttpRequest request = server.requests()[0];
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Basic " + kCredential);
    EXPECT_EQ(request.header("Accept"), "application/json");
    // Headers come in a fixed order: for the ticket it is Content-Type, Authorization, Accept;
    // uploads use Accept, Content-Type, Authorization.
    EXPECT_LT(request.headerIndex("Content-Type"), request.headerIndex("Authorization"));
    EXPECT_LT(request.headerIndex("Authorization"), request.headerIndex("Accept"));
    EXPECT_EQ(request.header("Host"), server.authority().toUtf8());

    const QJsonObject expected = QJsonDocument::fromJson(R"({"request": {
        "requester": {"name": "user@example.com", "email": "user@example.com"},
        "subject": "Subject",
        "comment": {"body": "Body\nwith two lines"}}})")
                                     .object();
    EXPECT_EQ(ticket(), expected);
    // The objects were already compared as JSON, so this raw check is what demands indented
    // output.
    EXPECT_TRUE(request.body.contains("\n  \"request\"")) << "written pretty-printed";
}

TEST_F(HelpDeskTest, WithDebugInfoEveryLogIsUploadedThenTheTicket) {
    ASSERT_TRUE(submit(true));
    // Uploads go one at a time in a fixed order: the app log, then the three daemon logs, then the
    // ticket.
    EXPECT_EQ(targets(), (QStringList{uploadLine("app.log"), uploadLine("vqloxo_service_log.txt"),
                                      uploadLine("preinstall.log"), uploadLine("postinstall.log"),
                                      kTicketLine}));
    const auto requests = server.requests();
    const HttpRequest& app = requests[0];
    // The line was logged in SetUp and was still buffered in the FileLog; finding it here shows
    // the log is flushed before collection.
    EXPECT_TRUE(app.body.contains("a line of the application's log")) << "flushed before collected";
    EXPECT_EQ(app.header("Accept"), "application/json");
    EXPECT_EQ(app.header("Content-Type"), "application/binary");
    EXPECT_EQ(app.header("Authorization"), "Basic " + kCredential);
    EXPECT_LT(app.headerIndex("Accept"), app.headerIndex("Content-Type"));
    EXPECT_LT(app.headerIndex("Content-Type"), app.headerIndex("Authorization"));
    // Daemon logs are sent as read from disk: SetUp wrote each one with its own name as contents.
    EXPECT_EQ(requests[1].body, "vqloxo_service_log.txt");
    EXPECT_EQ(requests[3].body, "postinstall.log");

    // The tokens are attached under comment.uploads in upload order.
    EXPECT_EQ(
        ticket()["request"].toObject()["comment"].toObject()["uploads"].toVariant().toStringList(),
        (QStringList{"token-app.log", "token-vqloxo_service_log.txt", "token-preinstall.log",
                     "token-postinstall.log"}));
}

TEST_F(HelpDeskTest, AMissingDaemonLogIsSkipped) {
    QFile::remove(dir.filePath("daemon/preinstall.log"));
    // A removed file and an empty one are both skipped, and the submission still succeeds.
    writeExtraLog("postinstall.log", "");  // empty counts as missing
    ASSERT_TRUE(submit(true));
    EXPECT_EQ(targets(), (QStringList{uploadLine("app.log"), uploadLine("vqloxo_service_log.txt"),
                                      kTicketLine}));
    EXPECT_EQ(
        ticket()["request"].toObject()["comment"].toObject()["uploads"].toVariant().toStringList(),
        (QStringList{"token-app.log", "token-vqloxo_service_log.txt"}));
}

TEST_F(HelpDeskTest, AFailedUploadSendsTheTicketWithoutAttachments) {
    const QStringList names{"app.log", "vqloxo_service_log.txt", "preinstall.log",
                            "postinstall.log"};
    // Each round fails a different upload, alternating 422 and 500, on a fresh server, so earlier
    // rounds' requests are not counted.
    for (qsizetype failing = 0; failing < names.size(); ++failing) {
        SCOPED_TRACE(names[failing].toStdString());
        LoopbackHttpsServer failingServer{[&](const HttpRequest& request) {
            if (request.requestLine.contains("filename=" + names[failing].toUtf8()))
                return HttpResponse{failing % 2 ? 500 : 422, "{}"};
            return helpDesk(request);
        }};
        EXPECT_TRUE(submitTo(
            {failingServer.authority(), kToken, dir.filePath("daemon"), 60s, location}, true));

        const auto requests = failingServer.requests();
        // With the failing upload at position failing, there are failing + 1 uploads and then the
        // ticket, so failing + 2 requests. Nothing is uploaded after the failure.
        ASSERT_EQ(requests.size(), std::size_t(failing + 2)) << "no upload after the failed one";
        EXPECT_EQ(requests.back().requestLine, kTicketLine.toUtf8());
        const QJsonObject body = QJsonDocument::fromJson(requests.back().body).object();
        // Tokens from the uploads that did succeed are not attached either; the ticket has no
        // uploads field.
        EXPECT_FALSE(body["request"].toObject()["comment"].toObject().contains("uploads"));
        EXPECT_TRUE(logged("Error uploading log file: " + names[failing]));
        EXPECT_TRUE(logged("Failed uploading: " + names[failing]));
    }
}

TEST_F(HelpDeskTest, AnUploadAnswerWithoutTokenCountsAsFailed) {
    // A 201 whose body has no upload token ends the uploads like an error, and the ticket is still
    // sent.
    server.setScript([](const HttpRequest& request) {
        if (request.requestLine.contains("uploads.json"))
            return HttpResponse{201, R"({"other":1})"};
        return helpDesk(request);
    });
    ASSERT_TRUE(submit(true));
    EXPECT_EQ(targets(), (QStringList{uploadLine("app.log"), kTicketLine}));
    EXPECT_TRUE(logged("Failed uploading: app.log"));
}

struct TicketAnswer {
    const char* name;
    int status;
    QByteArray body;
    bool created;
};

class HelpDeskTicketAnswers : public HelpDeskTest,
                              public testing::WithParamInterface<TicketAnswer> {};

TEST_P(HelpDeskTicketAnswers, DecideWhetherTheTicketWasCreated) {
    const TicketAnswer answer = GetParam();
    // Every request gets this answer. With share false, the ticket is the only request.
    server.setScript([&](const HttpRequest&) { return HttpResponse{answer.status, answer.body}; });
    EXPECT_EQ(submit(false), answer.created);
    // The error line is expected only for a status of 300 or more; a 2xx with an unusable body
    // fails without this check.
    if (answer.status >= 300) {
        EXPECT_TRUE(logged("Error creating request."));
    }
}

// Created only on a 2xx with a body that parses as JSON, a bare value included. An empty or HTML
// body fails, as does any 4xx or 5xx.
INSTANTIATE_TEST_SUITE_P(
    Answers, HelpDeskTicketAnswers,
    testing::Values(TicketAnswer{"CreatedWithObject", 201, R"({"request":{}})", true},
                    TicketAnswer{"CreatedWithBareValue", 200, "true", true},
                    TicketAnswer{"CreatedWithoutBody", 201, "", false},
                    TicketAnswer{"NotJson", 201, "<html>thanks</html>", false},
                    TicketAnswer{"Unprocessable", 422, R"({"error":"invalid"})", false},
                    TicketAnswer{"ServerError", 500, "{}", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelpDeskTest, ARedirectToAnotherHostIsNotFollowed) {
    LoopbackHttpsServer elsewhere{helpDesk};
    // The redirect names a second loopback server on localhost. That server must receive nothing,
    // and the submission fails instead.
    const QByteArray target =
        "https://localhost:" + QByteArray::number(elsewhere.serverPort()) + "/api/v2/requests.json";
    server.setScript([&](const HttpRequest&) {
        return HttpResponse{302, "", {{"Location", target}}};
    });
    EXPECT_FALSE(submit(false));
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(HelpDeskTest, ASilentHelpDeskFailsAtTheRequestTimeout) {
    server.setScript([](const HttpRequest&) { return HttpResponse::silence(); });
    // The 500 ms request timeout ends the wait long before kSubmissionDeadline. A single request
    // shows there is no retry.
    EXPECT_FALSE(submit(false, 500ms));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HelpDeskTest, AnEndlessAnswerEndsTheRequestAtItsSizeLimit) {
    server.setScript([](const HttpRequest&) { return HttpResponse::endlessBody(201); });
    EXPECT_FALSE(submit(true));
    // The upload of the application's log fails, and so does the ticket after it.
    EXPECT_EQ(targets(), (QStringList{uploadLine("app.log"), kTicketLine}));
    EXPECT_TRUE(logged("Failed uploading: app.log"));
    EXPECT_TRUE(processEventsUntil([&] { return server.endlessAnswersEnded() == 2; }))
        << "the client did not hang up on both endless answers";
    // What was sent beyond the limit is what the connection buffers, not what was kept.
    EXPECT_LT(server.endlessBytesSent(), 2 * (FeedbackViewModel::kMaxAnswerBytes + (16 << 20)));
    std::lock_guard lock(log->mutex);
    const QString tooLarge =
        QStringLiteral("larger than %1 bytes").arg(FeedbackViewModel::kMaxAnswerBytes);
    // The client's error message names the byte limit it enforced.
    EXPECT_TRUE(std::any_of(log->entries.begin(), log->entries.end(),
                            [&](const auto& entry) { return entry.message.contains(tooLarge); }));
}

// What lies in the daemon's log folder under the service log's name.
struct DaemonLogCase {
    const char* name;
    // Puts it at `path`; `dir` is for anything else the case needs.
    std::function<void(const QString& path, const QTemporaryDir& dir)> plant;
    // Whether the service log's upload is expected to appear among the requests.
    bool uploaded;
};

class HelpDeskDaemonLogs : public HelpDeskTest,
                           public testing::WithParamInterface<DaemonLogCase> {};

const QByteArray kPrivateText = "a private text of the user";

void writeFile(const QString& path, const QByteArray& contents, QFile::Permissions mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    // Permissions are set after close, once the contents are written.
    file.setPermissions(mode);
}

TEST_P(HelpDeskDaemonLogs, OnlyARegularFileIsSentAndNothingHangs) {
    const QString path = dir.filePath("daemon/vqloxo_service_log.txt");
    // SetUp wrote a regular file here. It is removed so that each case's plant creates the path
    // itself.
    QFile::remove(path);
    GetParam().plant(path, dir);
    ASSERT_TRUE(submit(true));
    const QStringList sent = targets();
    EXPECT_EQ(sent.contains(uploadLine("vqloxo_service_log.txt")), GetParam().uploaded)
        << sent.join('\n').toStdString();
    // value() gives an empty string on an empty list, so this check fails instead of reading out
    // of range.
    EXPECT_EQ(sent.value(sent.size() - 1), kTicketLine) << "the other logs and the ticket still go";
    // No body may carry the private text, whether it is an upload or the ticket.
    for (const HttpRequest& request : server.requests())
        EXPECT_FALSE(request.body.contains(kPrivateText));
}

// Only the regular file is expected to be uploaded. Opening a FIFO for reading blocks until a
// writer appears, and /dev/zero never ends. The symbolic and hard links reach a file outside the
// log folder, and a directory has no text. Each of these must be skipped while the submission
// still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Files, HelpDeskDaemonLogs,
    testing::Values(
        DaemonLogCase{"RegularFile",
                      [](const QString& path, const QTemporaryDir&) {
                          writeFile(path, "service log\n", QFile::ReadOwner | QFile::WriteOwner);
                      },
                      true},
        DaemonLogCase{"Fifo",
                      [](const QString& path, const QTemporaryDir&) {
                          ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
                      },
                      false},
        DaemonLogCase{"LinkToDevZero",
                      [](const QString& path, const QTemporaryDir&) {
                          ASSERT_TRUE(QFile::link("/dev/zero", path));
                      },
                      false},
        DaemonLogCase{"LinkToAPrivateFile",
                      [](const QString& path, const QTemporaryDir& dir) {
                          const QString secret = dir.filePath("private.txt");
                          writeFile(secret, kPrivateText, QFile::ReadOwner | QFile::WriteOwner);
                          ASSERT_TRUE(QFile::link(secret, path));
                      },
                      false},
        DaemonLogCase{"HardLinkToAPrivateFile",
                      [](const QString& path, const QTemporaryDir& dir) {
                          const QString secret = dir.filePath("private.txt");
                          writeFile(secret, kPrivateText, QFile::ReadOwner | QFile::WriteOwner);
                          ASSERT_EQ(::link(QFile::encodeName(secret).constData(),
                                           QFile::encodeName(path).constData()),
                                    0);
                      },
                      false},
        DaemonLogCase{
            "Directory",
            [](const QString& path, const QTemporaryDir&) { ASSERT_TRUE(QDir().mkpath(path)); },
            false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelpDeskTest, OnlyTheNewestPartOfALargeDaemonLogIsSent) {
    QByteArray log;
    // Lines of about 23 bytes up to 1 MB, far beyond the 64 KiB limit set below.
    for (int line = 0; log.size() < 1'000'000; ++line)
        log += "service log line " + QByteArray::number(line) + "\n";
    writeExtraLog("vqloxo_service_log.txt", log);
    HelpDeskEndpoint limited = endpoint();
    // Caps the service log's upload at its newest 64 × 1024 = 65,536 bytes.
    limited.daemonLogLimit = 64 * 1024;
    ASSERT_TRUE(submitTo(limited, true));

    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    ASSERT_EQ(requests[1].requestLine, uploadLine("vqloxo_service_log.txt").toUtf8());
    const QByteArray sent = requests[1].body;
    EXPECT_LE(sent.size(), limited.daemonLogLimit);
    // Only the partial first line is dropped, and these lines are well under 100 bytes, so the
    // body is just under the limit.
    EXPECT_GT(sent.size(), limited.daemonLogLimit - 100) << "all but the line cut in two";
    EXPECT_TRUE(log.endsWith(sent)) << "the newest part";
    EXPECT_TRUE(sent.startsWith("service log line ")) << "starting at a whole line";
}

// How a help desk can fail; the credential is never logged whichever way it does.
struct SilentHelpDeskCase {
    const char* name;
    LoopbackHttpsServer::Script script;
    // Request timeout for the endpoint; it is kept short where the server never answers.
    std::chrono::milliseconds timeout;
};

class HelpDeskCredential : public HelpDeskTest,
                           public testing::WithParamInterface<SilentHelpDeskCase> {};

TEST_P(HelpDeskCredential, IsNeverLogged) {
    server.setScript(GetParam().script);
    // Whether the submission succeeds does not matter here; only the recorded messages are
    // checked.
    submit(true, GetParam().timeout);
    ASSERT_FALSE(server.requests().empty());
    std::lock_guard lock(log->mutex);
    ASSERT_FALSE(log->entries.empty());
    for (const auto& entry : log->entries) {
        // Neither the raw token nor its Base64 credential may appear in any message, whichever
        // failure path logged it.
        EXPECT_FALSE(entry.message.contains(kToken)) << entry.message.toStdString();
        EXPECT_FALSE(entry.message.contains(QString::fromLatin1(kCredential)))
            << entry.message.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HelpDeskCredential,
    testing::Values(
        SilentHelpDeskCase{"ServerError",
                           [](const HttpRequest&) {
                               return HttpResponse{500, "not json"};
                           },
                           60s},
        SilentHelpDeskCase{"NeverAnswers",
                           [](const HttpRequest&) { return HttpResponse::silence(); }, 500ms},
        SilentHelpDeskCase{"UploadsFail",
                           [](const HttpRequest& request) {
                               if (request.requestLine.contains("uploads.json"))
                                   return HttpResponse{500, "{}"};
                               return helpDesk(request);
                           },
                           60s},
        SilentHelpDeskCase{"AnswersWithoutEnd",
                           [](const HttpRequest&) { return HttpResponse::endlessBody(); }, 60s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HelpDeskEndpointTest, OnlyAPlainHostIsUsed) {
    // Each rejected host carries something beyond a bare host name: nothing at all, user info, a
    // path or a query. The model then has no help-center URL, and creating a ticket fails.
    for (const QString host : {"", "user@help.example", "help.example/path", "help.example?x"}) {
        FeedbackViewModel model({host, kToken, {}, 1s, {}});
        EXPECT_TRUE(model.helpCenterURL().isEmpty()) << host.toStdString();
        EXPECT_FALSE(model.createSupportTicket({}, email, "S", "B"));
    }
    FeedbackViewModel model({"help.example", kToken, {}, 1s, {}});
    EXPECT_EQ(model.helpCenterURL(), QUrl("https://help.example/hc"));
}

}  // namespace
