#include "Platform/FileTail.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class OwnedDescriptor {
  public:
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    ~OwnedDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::optional<QByteArray> readFileTail(const QString& path, qint64 maxBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    // O_NOFOLLOW: a symbolic link could name any file the user may read, or /dev/zero.
    const OwnedDescriptor file(::open(QFile::encodeName(path).constData(),
                                      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    // A second hard link is a link to a file that lives elsewhere as well.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)
        return std::nullopt;

    const qint64 size = info.st_size;
    const qint64 start = std::max<qint64>(0, size - std::max<qint64>(0, maxBytes));
    QByteArray bytes(size - start, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(file.get(), bytes.data() + got, size_t(bytes.size() - got), off_t(start + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the file was cut short meanwhile
        got += n;
    }
    bytes.truncate(got);
    if (start > 0) {
        // The first line was cut in two: start with the next whole one.
        const qsizetype lineEnd = bytes.indexOf('\n');
        if (lineEnd >= 0) bytes.remove(0, lineEnd + 1);
    }
    return bytes;
}
