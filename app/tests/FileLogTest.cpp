/*
 * Tests the file log sink and its manager in a temporary directory with its own UserDefaults. The
 * tests cover line and time formatting, trimming of expired head lines, and LZ4 chunk encoding.
 * They also cover rotation over kChunkCount chunk files whose current index lives in the defaults,
 * collection of all chunks oldest first, and removal of older log layouts. The fixture builds
 * paths through FileLogManager::chunkPath, so planted and read files are the ones the sink uses.
 * Each FileLog a test constructs opens the chunk named by the stored index and writes a start line
 * into it.
 */
#include "Common/Logging/FileLog.h"
#include "Common/Logging/FileLogManager.h"
#include "Platform/Lz4Frame.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace {

using Source = FileLogManager::Source;

// Builds a line in the sink's own layout, with pid 1, file File and function fn, so that trimming
// and parsing treat it like a logged line.
QByteArray lineAt(const QDateTime& time, const QByteArray& text) {
    return FileLogManager::formatTime(time).toUtf8() + " [INFO][1.File.fn] " + text + "\n";
}

QByteArray recentLine(const QByteArray& text) {
    return lineAt(QDateTime::currentDateTimeUtc(), text);
}
QByteArray oldLine(const QByteArray& text) {
    // Being five seconds past kMaxLineAgeSeconds keeps the line expired even if the test runs
    // slowly.
    return lineAt(QDateTime::currentDateTimeUtc().addSecs(-FileLogManager::kMaxLineAgeSeconds - 5),
                  text);
}

class FileLogTest : public testing::Test {
  protected:
    QString chunk(int index) const {
        return FileLogManager::chunkPath(Source::app, index, location);
    }
    QByteArray readChunk(int index) const {
        QFile file(chunk(index));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeChunk(int index, const QByteArray& contents) const {
        // Creates the chunk's folder first, because a test may plant a chunk before any FileLog
        // has made it.
        QDir().mkpath(QFileInfo(chunk(index)).path());
        QFile file(chunk(index));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // Logs lines of about 1,000 bytes until the sink has moved to another chunk.
    static void fillChunk(FileLog& log) {
        const QString text(1000, QLatin1Char('x'));
        // The loop stops as soon as the sink reports another chunk, which is right after the first
        // rotation or wrap. Each batch of 50 lines adds roughly 50 KB.
        const int start = log.currentChunkIndex();
        while (log.currentChunkIndex() == start)
            for (int i = 0; i < 50; ++i)
                log.log(text, LogLevel::info, "fill", "Test", 0, std::nullopt);
    }

    // Declaration order is initialisation order: dir must exist before defaults opens its file in
    // it, and location keeps a pointer to defaults.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.ini")};
    FileLogManager::Location location{dir.filePath("Logs"), &defaults};
};

TEST(FileLogLine, Format) {
    const QDateTime time(QDate(2024, 3, 5), QTime(7, 8, 9, 12), Qt::UTC);
    EXPECT_EQ(FileLog::formatLine(time, LogLevel::info, 42, "AppDelegate", "launch", "Hello",
                                  std::nullopt),
              "240305 07:08:09.012 [INFO][42.AppDelegate.launch] Hello\n");
    // An empty file name leaves two dots in the tag. A size of 1536 × 1024 = 1,572,864 bytes
    // prints as "(1.5 MB)", followed by two spaces before the text.
    EXPECT_EQ(FileLog::formatLine(time, LogLevel::error, 42, "", "init(with:)", "Hi",
                                  std::uint64_t(1536) * 1024),
              "240305 07:08:09.012 [ERROR][42..init(with:)] (1.5 MB)  Hi\n");
}

TEST(FileLogTime, ParsesTwoDigitYearsAsThisCentury) {
    const auto time = FileLogManager::parseTime("240305 07:08:09.012 rest");
    ASSERT_TRUE(time);
    EXPECT_EQ(*time, QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 12), Qt::UTC));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Formatting the current time and parsing it back must give the same QDateTime, so
    // milliseconds survive the round trip.
    EXPECT_EQ(FileLogManager::parseTime(FileLogManager::formatTime(now).toUtf8()), now);
    // Each bad input breaks one rule: it is empty, has two-digit milliseconds, a T in place of the
    // space, month 13, a letter O in place of a zero, or hour 25.
    for (const char* bad : {"", "240305 07:08:09.01", "240305T07:08:09.012", "241305 07:08:09.012",
                            "24O305 07:08:09.012", "240305 25:08:09.012"})
        EXPECT_FALSE(FileLogManager::parseTime(bad)) << bad;
}

TEST(FileLogTrim, DropsOnlyLeadingOldOrUnreadableLines) {
    const QByteArray recent = recentLine("recent");
    const QByteArray late = oldLine("late");  // one time stamp for input and expectation
    struct Case {
        QByteArray input;
        QByteArray expected;
    } cases[] = {
        {oldLine("a") + oldLine("b") + recent, recent},
        {"garbage\n" + recent, recent},
        {"\n" + recent, recent},
        {recent + late, recent + late},
        {oldLine("a") + "no line feed", "no line feed"},
        {"no line feed at all", "no line feed at all"},
        {oldLine("a"), ""},
        {"", ""},
    };
    for (auto& c : cases) {
        QByteArray text = c.input;
        FileLogManager::trimOldLines(text);
        EXPECT_EQ(text, c.expected) << c.input.toStdString();
    }
}

TEST(FileLogChunks, Lz4RoundTripAndPlainText) {
    const QByteArray text = QByteArray("some log text\n").repeated(1000);
    const QByteArray encoded = FileLogManager::encodeChunk(text);
    EXPECT_TRUE(lz4frame::hasFrameMagic(encoded));
    // 1,000 copies of the same 14-byte line compress far below a tenth of their 14,000 bytes.
    EXPECT_LT(encoded.size(), text.size() / 10);
    EXPECT_EQ(FileLogManager::decodeChunk(encoded), text);
    EXPECT_EQ(FileLogManager::decodeChunk(text), text);  // plain text is read as is
    EXPECT_EQ(FileLogManager::encodeChunk(""), "");
    QByteArray cut = encoded;
    cut.chop(10);
    EXPECT_EQ(FileLogManager::decodeChunk(cut), "");  // a damaged frame counts as empty
}

TEST_F(FileLogTest, StartsWithBuildLineInPrivateCompressedChunk) {
    FileLog log(Source::app, location);
    // The decoded text is checked on its own, and the next line checks separately that the file
    // starts with an LZ4 frame.
    const QByteArray text = FileLogManager::decodeChunk(readChunk(0));
    EXPECT_TRUE(lz4frame::hasFrameMagic(readChunk(0)));
    // The start line carries this process's pid and an empty file name, hence the two dots before
    // init(with:).
    EXPECT_TRUE(text.contains("[INFO][" + QByteArray::number(::getpid()) +
                              "..init(with:)] Log started, build: "))
        << text.toStdString();
    // Only the owner may read the chunk (0600) and use its folder (0700). st_mode is masked to its
    // permission bits before comparing.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(chunk(0)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(chunk(0)).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(FileLogTest, FlushWritesBufferedLines) {
    FileLog log(Source::app, location);
    log.log("first message", LogLevel::error, "fn", "File", 1, std::nullopt);
    // log() only buffers the line; it reaches the chunk file after flush(), not before.
    EXPECT_FALSE(FileLogManager::decodeChunk(readChunk(0)).contains("first message"));
    log.flush();
    EXPECT_TRUE(
        FileLogManager::decodeChunk(readChunk(0))
            .contains("[ERROR][" + QByteArray::number(::getpid()) + ".File.fn] first message\n"));
}

TEST_F(FileLogTest, RotatesAtChunkSize) {
    // Chunk 1 already holds a recent line; rotating into it must empty it rather than append to
    // it.
    writeChunk(1, recentLine("stale chunk one"));
    FileLog log(Source::app, location);
    fillChunk(log);
    EXPECT_EQ(log.currentChunkIndex(), 1);
    EXPECT_EQ(defaults.integer(FileLogManager::indexKey(Source::app)), 1);
    // Rotation happens only once chunk 0's text has reached kChunkSize, so its decoded text is at
    // least that long.
    EXPECT_GE(FileLogManager::decodeChunk(readChunk(0)).size(), FileLogManager::kChunkSize);
    EXPECT_TRUE(QFileInfo::exists(chunk(1)));
    EXPECT_EQ(readChunk(1), "");  // the next chunk starts empty
    log.log("after", LogLevel::info, "fn", "File", 1, std::nullopt);
    log.flush();
    const QByteArray next = FileLogManager::decodeChunk(readChunk(1));
    EXPECT_TRUE(next.endsWith("] after\n"));
    EXPECT_FALSE(next.contains("Log started"));  // the buffer started empty
    EXPECT_FALSE(next.contains("stale chunk one"));
}

TEST_F(FileLogTest, WrapsAfterTwentyChunks) {
    // Index 19 is the last of the twenty chunks, so the next rotation wraps to 0 and must clear
    // the old chunk 0.
    defaults.set(FileLogManager::indexKey(Source::app), 19);
    writeChunk(0, recentLine("oldest chunk"));
    FileLog log(Source::app, location);
    fillChunk(log);
    EXPECT_EQ(log.currentChunkIndex(), 0);
    EXPECT_EQ(readChunk(0), "");
}

TEST_F(FileLogTest, StoredIndexOutOfRangeStartsAtZero) {
    // 20 is one past the last index and -3 is negative. Every tested value outside 0…19 falls back
    // to chunk 0.
    for (int stored : {20, 57, -3}) {
        defaults.set(FileLogManager::indexKey(Source::app), stored);
        FileLog log(Source::app, location);
        EXPECT_EQ(log.currentChunkIndex(), 0) << stored;
    }
}

TEST_F(FileLogTest, ResumesChunkAndTrimsOldHeadLines) {
    defaults.set(FileLogManager::indexKey(Source::app), 3);
    // Only the leading expired line may go on resume. The start line is appended after the text
    // that stays.
    writeChunk(3, oldLine("expired") + recentLine("kept") + oldLine("behind recent"));
    FileLog log(Source::app, location);
    const QByteArray text = FileLogManager::decodeChunk(readChunk(3));
    EXPECT_FALSE(text.contains("expired"));
    EXPECT_TRUE(text.contains("] kept\n"));
    EXPECT_LT(text.indexOf("kept"),
              text.indexOf("behind recent"));  // old line after a recent one stays
    EXPECT_LT(text.indexOf("behind recent"), text.indexOf("Log started"));
}

TEST_F(FileLogTest, CollectsOldestFirstEndingWithCurrentChunk) {
    for (int current : {4, 19}) {
        defaults.set(FileLogManager::indexKey(Source::app), current);
        QByteArray expected;
        for (int step = 1; step <= FileLogManager::kChunkCount; ++step) {
            // For current 4, steps 1…20 give 5, 6, …, 19, 0, …, 4, which is oldest to newest while
            // 4 is being written. For current 19 they give 0…19.
            const int index = (current + step) % FileLogManager::kChunkCount;
            const QByteArray line = recentLine("chunk " + QByteArray::number(index));
            // Alternate compressed and plain chunks: both are read.
            writeChunk(index, index % 2 ? FileLogManager::encodeChunk(line) : line);
            expected += line;
        }
        EXPECT_EQ(FileLogManager::collectLogs(Source::app, location), expected) << current;
    }
}

TEST_F(FileLogTest, CollectionTrimsChunkFiles) {
    // collectLogs also rewrites the chunk files. Chunk 0 keeps only its recent line and stays
    // compressed, while chunk 5, all expired, is left empty.
    writeChunk(0, FileLogManager::encodeChunk(oldLine("expired") + recentLine("fresh")));
    writeChunk(5, oldLine("all old"));
    const QByteArray collected = FileLogManager::collectLogs(Source::app, location);
    EXPECT_FALSE(collected.contains("expired"));
    EXPECT_TRUE(collected.contains("fresh"));
    EXPECT_FALSE(FileLogManager::decodeChunk(readChunk(0)).contains("expired"));
    EXPECT_TRUE(lz4frame::hasFrameMagic(readChunk(0)));
    EXPECT_EQ(readChunk(5), "");
}

TEST_F(FileLogTest, CollectionKeepsLastFiveMillionBytesFromAWholeLine) {
    // Each line is 19 + 19 + 500 + 1 = 539 bytes. 600 of them make 323,400 bytes per chunk, about
    // 6.5 MB over twenty chunks, which exceeds kCollectLimit, so the front is cut.
    const QByteArray line = recentLine(QByteArray(500, 'y'));
    for (int index = 0; index < FileLogManager::kChunkCount; ++index)
        writeChunk(index,
                   FileLogManager::encodeChunk(line.repeated(600) +
                                               recentLine("end of " + QByteArray::number(index))));
    const QByteArray collected = FileLogManager::collectLogs(Source::app, location);
    EXPECT_LE(collected.size(), FileLogManager::kCollectLimit);
    // Cutting at a line start loses less than one line, so the size lies within one line below
    // kCollectLimit. The next check proves that the first bytes are a time stamp.
    EXPECT_GT(collected.size(), FileLogManager::kCollectLimit - line.size());
    EXPECT_TRUE(FileLogManager::parseTime(collected.left(FileLogManager::kTimeLength)));
    EXPECT_TRUE(collected.endsWith("] end of 0\n"));  // index 0 is the chunk being written
}

TEST_F(FileLogTest, CollectionDuringWritingSeesWholeLines) {
    FileLog log(Source::app, location);
    // About 1.8 MB of 900-byte lines, enough to rotate chunks while the main thread collects.
    std::thread writer([&] {
        const QString text(900, QLatin1Char('z'));
        for (int i = 0; i < 2000; ++i) log.log(text, LogLevel::info, "w", "W", 0, std::nullopt);
        log.flush();
    });
    for (int round = 0; round < 10; ++round) {
        const QByteArray collected = FileLogManager::collectLogs(Source::app, location);
        // Every non-empty line must open with a valid time stamp, so no collected line was cut by
        // a concurrent write or rotation.
        for (const QByteArray& line : collected.split('\n')) {
            if (line.isEmpty()) continue;
            ASSERT_TRUE(FileLogManager::parseTime(line)) << line.left(40).toStdString();
        }
    }
    writer.join();
}

TEST_F(FileLogTest, RemovesLegacyLogsAndKeys) {
    // Plants the older layout: an AppLogs folder with a nested folder, the files app.txt and
    // app.txt.lz4, and the keys app and app_0…app_19.
    QDir().mkpath(dir.filePath("Logs/AppLogs/nested"));
    for (const char* name : {"Logs/app.txt", "Logs/app.txt.lz4", "Logs/worker.txt"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    defaults.set("app", 1);
    for (int i = 0; i < 20; ++i) defaults.set(QStringLiteral("app_%1").arg(i), i);
    defaults.set("app_idx", 7);

    FileLogManager::removeLegacyLogs(Source::app, location);

    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Logs/AppLogs")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Logs/app.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Logs/app.txt.lz4")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Logs/worker.txt")));  // the other source's
    EXPECT_FALSE(defaults.hasStoredValue("app"));
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("app_%1").arg(i)));
    // app_idx also starts with "app_" but is not among the removed keys.
    EXPECT_EQ(defaults.integer("app_idx"), 7);
}

struct OversizedChunkCase {
    const char* name;
    QByteArray contents;
    bool kept;
};

// A chunk never holds more than kChunkTextLimit bytes: a file that would (a small LZ4
// frame of a huge text, say) is damaged and reads as empty, at start and in collection.
TEST_F(FileLogTest, ChunksBeyondTheLimitReadAsDamaged) {
    const QByteArray line = recentLine("x");
    // Repeats recent lines and truncates to exactly size bytes, so the last line may be cut short.
    const auto text = [&](qsizetype size) {
        QByteArray t = line.repeated(size / line.size() + 1);
        t.truncate(size);
        return t;
    };
    const qsizetype limit = FileLogManager::kChunkTextLimit;
    const OversizedChunkCase cases[] = {
        {"compressed, at the limit", FileLogManager::encodeChunk(text(limit)), true},
        {"compressed, one byte over", FileLogManager::encodeChunk(text(limit + 1)), false},
        {"compressed, far over", FileLogManager::encodeChunk(QByteArray(40 * limit, 'z')), false},
        {"plain, at the limit", text(limit), true},
        {"plain, one byte over", text(limit + 1), false},
    };
    for (const OversizedChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileLogManager::decodeChunk(c.contents).size(), c.kept ? limit : 0);
        writeChunk(0, c.contents);
        // Resets the stored index, so chunk 0 is the current chunk for every collection.
        defaults.set("app_idx", 0);
        EXPECT_EQ(FileLogManager::collectLogs(Source::app, location).size(), c.kept ? limit : 0);
    }
    // A FileLog that starts on a damaged chunk discards it. The chunk then holds little more than
    // the start line, under 1,000 bytes.
    writeChunk(0, FileLogManager::encodeChunk(QByteArray(40 * limit, 'z')));
    FileLog log(Source::app, location);
    log.flush();
    // The sink starts the damaged chunk afresh.
    const QByteArray restarted = FileLogManager::decodeChunk(readChunk(0));
    EXPECT_TRUE(restarted.contains("Log started")) << restarted.left(80).toStdString();
    EXPECT_LT(restarted.size(), 1000);
}

}  // namespace
