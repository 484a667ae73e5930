// A small socket on 127.0.0.1 for the syslog appender's tests: a UDP receiver or a TCP
// listener on a free port, the same in the native and the Windows build.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "base/UniqueHandle.h"

namespace logtest {

#ifdef _WIN32
struct TTestSocketTraits {
    using handle_type = SOCKET;
    static SOCKET invalid() noexcept { return INVALID_SOCKET; }
    static void close(SOCKET ASocket) noexcept { ::closesocket(ASocket); }
};
#else
struct TTestSocketTraits {
    using handle_type = int;
    static int invalid() noexcept { return -1; }
    static void close(int ASocket) noexcept { ::close(ASocket); }
};
#endif
using TTestSocket = kclog::UniqueHandle<TTestSocketTraits>;

class TLocalSocket {
public:
    // A UDP receiver (AStream false) or a TCP listener (AStream true) on 127.0.0.1 and a
    // port the system chose.
    explicit TLocalSocket(bool AStream)
    {
#ifdef _WIN32
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        FSocket.reset(socket(AF_INET, AStream ? SOCK_STREAM : SOCK_DGRAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FSocket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (AStream)
            listen(FSocket.get(), 4);
#ifdef _WIN32
        int length = sizeof address;
#else
        socklen_t length = sizeof address;
#endif
        getsockname(FSocket.get(), reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
    }
    ~TLocalSocket()
    {
        FAccepted.reset();
        FSocket.reset();
#ifdef _WIN32
        WSACleanup();
#endif
    }
    TLocalSocket(const TLocalSocket&) = delete;
    TLocalSocket& operator=(const TLocalSocket&) = delete;

    std::uint16_t Port() const
    {
        return FPort;
    }

    // The next datagram (UDP) or the next bytes of the accepted connection (TCP, which is
    // accepted first), or nothing when none came within ATimeout.
    std::optional<std::string> Receive(std::chrono::milliseconds ATimeout = std::chrono::milliseconds(3000))
    {
        if (FListening() && !FAccepted) {
            if (!Readable(FSocket.get(), ATimeout))
                return std::nullopt;
            FAccepted.reset(accept(FSocket.get(), nullptr, nullptr));
        }
        const auto s = FAccepted ? FAccepted.get() : FSocket.get();
        if (!Readable(s, ATimeout))
            return std::nullopt;
        std::string buffer(70000, '\0');
        const auto got = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (got <= 0)
            return std::nullopt;
        buffer.resize(static_cast<std::size_t>(got));
        return buffer;
    }
    // Closes the accepted connection and the listener (a server that went away).
    void Close()
    {
        FAccepted.reset();
        FSocket.reset();
    }

private:
    bool FListening() const
    {
        int type = 0;
#ifdef _WIN32
        int length = sizeof type;
        getsockopt(FSocket.get(), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length);
#else
        socklen_t length = sizeof type;
        getsockopt(FSocket.get(), SOL_SOCKET, SO_TYPE, &type, &length);
#endif
        return type == SOCK_STREAM;
    }
    static bool Readable(TTestSocketTraits::handle_type ASocket, std::chrono::milliseconds ATimeout)
    {
#ifdef _WIN32
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(ASocket, &readable);
        const long ms = static_cast<long>(ATimeout.count());
        timeval wait{ms / 1000, (ms % 1000) * 1000};
        return select(0, &readable, nullptr, nullptr, &wait) > 0;
#else
        pollfd entry{ASocket, POLLIN, 0};
        return poll(&entry, 1, static_cast<int>(ATimeout.count())) > 0;
#endif
    }

    TTestSocket FSocket;
    TTestSocket FAccepted;
    std::uint16_t FPort = 0;
};

} // namespace logtest
