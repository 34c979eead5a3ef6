// Passing a descriptor over a local socket (SCM_RIGHTS), for the peer tests and
// their helper program.
#pragma once

#include <sys/socket.h>

#include <cstring>

namespace tarn::test {

// The control message room for one descriptor, with a byte of data to carry it.
struct DescriptorMessage {
    char byte = 0;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    DescriptorMessage() {
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
};

// Sends `fd` over `over`.
inline bool send_descriptor(int over, int fd) {
    DescriptorMessage m;
    cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    return ::sendmsg(over, &m.msg, 0) == 1;
}

// Receives the descriptor sent over `over`; -1 when none came.
inline int receive_descriptor(int over) {
    DescriptorMessage m;
    if (::recvmsg(over, &m.msg, 0) != 1) return -1;
    cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
    if (c == nullptr || c->cmsg_type != SCM_RIGHTS) return -1;
    int fd;
    std::memcpy(&fd, CMSG_DATA(c), sizeof(fd));
    return fd;
}

}  // namespace tarn::test
