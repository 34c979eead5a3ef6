#include "StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

bool ensureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is `fd` itself.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened != -1) ::close(opened);
            return false;
        }
    }
    return true;
}
