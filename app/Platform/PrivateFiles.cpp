/*
 * Makes folders and files that only their owner can read. makePrivateDirectory creates each
 * missing folder along a path with mode 0700. replaceFileContents writes the bytes to a mode-0600
 * temporary file beside the target, then renames it over the target. TemporaryFile owns the
 * descriptor and the temporary name, and its destructor closes and unlinks the file unless
 * closeAndRename has succeeded.
 */
#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace {

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
  public:
    explicit TemporaryFile(QByteArray pathTemplate) : path_(std::move(pathTemplate)) {
        // mkostemp replaces the trailing XXXXXX in path_ in place, so path_ then names the file it
        // created.
        fd_ = mkostemp(path_.data(), O_CLOEXEC);  // mode 0600
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        // This also runs on failure, so a temporary that could not be written or renamed is
        // removed; kept_ turns true only after a successful rename.
        if (!kept_) ::unlink(path_.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool writeAll(QByteArrayView bytes) {
        const char* data = bytes.data();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, size_t(left));
            // A signal that interrupts the write before any byte goes out is retried; a short
            // write advances the pointer and loops for the rest.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            left -= n;
        }
        return true;
    }
    bool closeAndRename(const QByteArray& target) {
        const int fd = fd_;
        fd_ = -1;
        // fd_ is cleared before closing, so the destructor never closes the descriptor a second
        // time, even when close fails.
        if (::close(fd) != 0) return false;
        // The temporary lies in the target's own folder, so rename replaces the target in one
        // step: readers see either the old contents or the new ones.
        if (::rename(path_.constData(), target.constData()) != 0) return false;
        kept_ = true;
        return true;
    }

  private:
    QByteArray path_;
    int fd_ = -1;
    bool kept_ = false;
};

}  // namespace

bool makePrivateDirectory(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString current;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        const QByteArray encoded = QFile::encodeName(current);
        // EEXIST is accepted for folders already there, which keep their mode. A file with that
        // name also gives EEXIST, and is caught by the next mkdir or by the final isDir check.
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    return QFileInfo(absolute).isDir();
}

bool replaceFileContents(const QString& path, QByteArrayView bytes) {
    const QByteArray target = QFile::encodeName(path);
    TemporaryFile temporary(target + ".XXXXXX");
    return temporary.isOpen() && temporary.writeAll(bytes) && temporary.closeAndRename(target);
}
