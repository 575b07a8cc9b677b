#pragma once
// Unix-domain datagram sockets named after the window classes of the station and the handler
// program. They stand in for copy-data messages between windows: one datagram is one block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace nalor {

inline constexpr size_t kLinkBlockSize = 516;
inline constexpr const char* kStationSocketName = "CORVANE_SSD";
inline constexpr const char* kHandlerSocketName = "AUTO_HANDLER_TCP";
// Environment variable that names the socket folder for both sides; a spawned handler inherits it.
inline constexpr const char* kSocketFolderVariable = "NALOR_SOCKET_FOLDER";

// NALOR_SOCKET_FOLDER when set, else $XDG_RUNTIME_DIR, else /tmp.
std::string DefaultSocketFolder();
std::string SocketPath(const std::string& folder, const std::string& name);

struct Datagram {
    std::array<uint8_t, kLinkBlockSize> data{};
    // The datagram's real length. Only the first min(length, kLinkBlockSize) bytes are kept.
    size_t length = 0;
    // Path of the sending socket; empty when the sender has no name (it cannot be answered).
    std::string sender;
};

class UnixSocket {
public:
    UnixSocket() = default;
    ~UnixSocket();
    UnixSocket(UnixSocket&& other) noexcept;
    UnixSocket& operator=(UnixSocket&& other) noexcept;
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    // Binds a datagram socket at path, readable and writable by the owner only. A file left by
    // an owner that is gone is replaced; a live owner gives EADDRINUSE. 0 or an errno value.
    int bind(const std::string& path);
    // A socket without a name, good for sending only.
    int openUnbound();
    // Closes the socket and removes its file.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Never blocks: 0 with a datagram in out, EAGAIN when none is waiting, else an errno value.
    int receive(Datagram& out);
    // Waits up to timeoutMs for a datagram; true when one is waiting.
    bool waitReadable(int timeoutMs);
    // Sends one datagram to the socket at peerPath. By default it never blocks: a peer whose queue
    // is full (it does not read) gives EAGAIN at once. A timeoutMs above 0 retries a full queue
    // for up to that long, for a sender that may wait. 0, or an errno value: ENOENT or
    // ECONNREFUSED when nobody listens there.
    int sendTo(const std::string& peerPath, const uint8_t* data, size_t length, int timeoutMs = 0);

    // True when a live socket is bound at path. Nothing is sent.
    static bool isListening(const std::string& path);

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace nalor
