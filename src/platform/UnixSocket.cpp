/*
 * Wraps a non-blocking Unix-domain datagram socket so that each block travels as one datagram
 * between named socket files. A receiver binds at a path made by SocketPath and polls with
 * waitReadable before receive. A sender may use openUnbound and sendTo, but its datagrams then
 * carry no name to answer. The object owns both the descriptor and the socket file: close, the
 * destructor and a rebind unlink the file it bound, and a move hands both over.
 */
#include "platform/UnixSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace nalor {
namespace {

// Fills addr with path; false when the path does not fit sun_path with its NUL.
bool MakeAddress(const std::string& path, sockaddr_un& addr, socklen_t& length) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path needs one byte left for its NUL, so a path as long as sun_path is rejected; an
    // empty one is refused too.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    // The length counts the NUL: a 20-byte path gives the sun_path offset plus 21.
    length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

int NewDatagramSocket() {
    return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

}  // namespace

std::string DefaultSocketFolder() {
    // An empty variable counts as unset, and the next one is tried.
    for (const char* name : {kSocketFolderVariable, "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "/tmp";
}

std::string SocketPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

UnixSocket::~UnixSocket() { close(); }

UnixSocket::UnixSocket(UnixSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {
    // Cleared so that the moved-from object's destructor does not unlink the file now owned here.
    other.path_.clear();
}

UnixSocket& UnixSocket::operator=(UnixSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

int UnixSocket::bind(const std::string& path) {
    // Rebinding first closes, and so unlinks, any file this object bound before.
    close();
    sockaddr_un addr;
    socklen_t length = 0;
    if (!MakeAddress(path, addr, length)) return ENAMETOOLONG;
    int fd = NewDatagramSocket();
    if (fd < 0) return errno;
    int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length);
    if (rc != 0 && errno == EADDRINUSE) {
        // Only a socket file whose owner has gone may be replaced.
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            ::close(fd);
            return EEXIST;
        }
        // Only a socket file that nobody is bound to reaches the unlink and the single retry
        // below.
        if (isListening(path)) {
            ::close(fd);
            return EADDRINUSE;
        }
        ::unlink(path.c_str());
        rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length);
    }
    if (rc != 0) {
        int error = errno;
        ::close(fd);
        return error;
    }
    ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
    fd_ = fd;
    path_ = path;
    return 0;
}

int UnixSocket::openUnbound() {
    close();
    int fd = NewDatagramSocket();
    if (fd < 0) return errno;
    fd_ = fd;
    return 0;
}

void UnixSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

int UnixSocket::receive(Datagram& out) {
    if (fd_ < 0) return EBADF;
    sockaddr_un from;
    std::memset(&from, 0, sizeof from);
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC makes the call return the datagram's real length, so an oversized one is seen
    // as such while only the buffer's size is copied.
    ssize_t n = ::recvfrom(fd_, out.data.data(), out.data.size(), MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Both codes come back as EAGAIN, so callers test one value for "nothing waiting".
    if (n < 0) return errno == EWOULDBLOCK ? EAGAIN : errno;
    // With MSG_TRUNC this may exceed kLinkBlockSize: a 600-byte datagram gives a length of 600
    // with 516 bytes in data.
    out.length = size_t(n);
    out.sender.clear();
    size_t offset = offsetof(sockaddr_un, sun_path);
    // An unnamed sender leaves sun_path short or empty; strnlen keeps the read inside both the
    // reported length and the array when the name has no NUL.
    if (fromLength > offset && from.sun_path[0] != '\0') {
        size_t room = std::min<size_t>(fromLength - offset, sizeof from.sun_path);
        out.sender.assign(from.sun_path, strnlen(from.sun_path, room));
    }
    return 0;
}

bool UnixSocket::waitReadable(int timeoutMs) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & POLLIN);
}

int UnixSocket::sendTo(const std::string& peerPath, const uint8_t* data, size_t length,
                       int timeoutMs) {
    if (fd_ < 0) return EBADF;
    sockaddr_un addr;
    socklen_t addrLength = 0;
    if (!MakeAddress(peerPath, addr, addrLength)) return ENAMETOOLONG;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ssize_t n = ::sendto(fd_, data, length, MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&addr), addrLength);
        // A send shorter than the block is reported as EMSGSIZE, not as success.
        if (n >= 0) return size_t(n) == length ? 0 : EMSGSIZE;
        int error = errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) return error;
        if (timeoutMs <= 0 || std::chrono::steady_clock::now() >= deadline) return EAGAIN;
        // A full queue is retried every 5 ms until the deadline: with a timeoutMs of 20, that is
        // about four retries before EAGAIN.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool UnixSocket::isListening(const std::string& path) {
    sockaddr_un addr;
    socklen_t length = 0;
    if (!MakeAddress(path, addr, length)) return false;
    int fd = NewDatagramSocket();
    if (fd < 0) return false;
    // Connecting a datagram socket succeeds only when a socket is bound at path; a stale file
    // gives ECONNREFUSED, so this tells a live owner from a left-over file.
    bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0;
    ::close(fd);
    return live;
}

}  // namespace nalor
