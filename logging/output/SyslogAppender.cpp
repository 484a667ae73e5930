// The syslog appender: RFC 5424 messages over UDP, TCP or a local datagram socket.
#include "logging/output/SyslogAppender.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "base/DateTime.h"
#include "base/Exceptions.h"
#include "base/Process.h"
#include "base/Text.h"
#include "base/UniqueHandle.h"
#include "logging/event/LogLog.h"

namespace kclog {

namespace {

using TClock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------
// Sockets, the same way on both systems: non-blocking, owned by one owner each.

#ifdef _WIN32
using TSocketValue = SOCKET;
struct TSocketTraits {
    using handle_type = SOCKET;
    static SOCKET invalid() noexcept { return INVALID_SOCKET; }
    static void close(SOCKET ASocket) noexcept { ::closesocket(ASocket); }
};
int LastSocketError()
{
    return WSAGetLastError();
}
bool WouldBlock(int AError)
{
    return AError == WSAEWOULDBLOCK || AError == WSAEINPROGRESS;
}
constexpr int kSendFlags = 0;

// Winsock is started for as long as an appender has a transport (the calls nest).
class TWinsock {
public:
    TWinsock()
    {
        WSADATA data;
        FStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~TWinsock()
    {
        if (FStarted)
            WSACleanup();
    }
    TWinsock(const TWinsock&) = delete;
    TWinsock& operator=(const TWinsock&) = delete;

private:
    bool FStarted = false;
};
#else
using TSocketValue = int;
struct TSocketTraits {
    using handle_type = int;
    static int invalid() noexcept { return -1; }
    static void close(int ASocket) noexcept { ::close(ASocket); }
};
int LastSocketError()
{
    return errno;
}
bool WouldBlock(int AError)
{
    return AError == EAGAIN || AError == EWOULDBLOCK || AError == EINPROGRESS;
}
// A server that went away must not end the program with SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

using TSocket = UniqueHandle<TSocketTraits>;

std::string ErrorText(int AError)
{
    return std::system_category().message(AError) + " (" + std::to_string(AError) + ")";
}

bool SetNonBlocking(TSocketValue ASocket)
{
#ifdef _WIN32
    u_long on = 1;
    return ioctlsocket(ASocket, FIONBIO, &on) == 0;
#else
    const int flags = fcntl(ASocket, F_GETFL, 0);
    return flags >= 0 && fcntl(ASocket, F_SETFL, flags | O_NONBLOCK) == 0;
#endif
}

int Milliseconds(std::chrono::milliseconds AValue)
{
    return static_cast<int>(std::clamp<long long>(AValue.count(), 0, 60 * 60 * 1000));
}

// Waits at most ATimeout until ASocket can be written to (or has failed): true when it can
// (or has), false when the time ran out.
bool WaitWritable(TSocketValue ASocket, std::chrono::milliseconds ATimeout)
{
#ifdef _WIN32
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(ASocket, &writable);
    FD_SET(ASocket, &failed);
    const int ms = Milliseconds(ATimeout);
    // The millisecond count is split into whole seconds and microseconds, so 1500 ms becomes {1,
    // 500000}.
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument. A non-blocking connect that fails is reported in the
    // except set rather than the writable one, so both sets are watched and either one ends the
    // wait.
    return select(0, nullptr, &writable, &failed, &wait) > 0;
#else
    pollfd entry{ASocket, POLLOUT, 0};
    int result;
    // When a signal interrupts poll, it is called again with the whole timeout rather than the
    // time left.
    do
        result = poll(&entry, 1, Milliseconds(ATimeout));
    while (result < 0 && errno == EINTR);
    // The result is 0 when the time ran out and negative on an error other than EINTR, and both
    // give false. A positive result also covers an entry that came back with an error or hang-up,
    // so callers must still check the socket.
    return result > 0;
#endif
}

// True when the server closed the stream connection (or it broke): checked before each
// message, so that a server that went away is seen before a message is lost in the socket.
bool PeerClosed(TSocketValue ASocket)
{
    char byte;
    for (;;) {
        // The socket is non-blocking, so recv returns at once. It loops to drain anything the
        // server sent until the buffer is empty or the stream ends.
        const auto got = recv(ASocket, &byte, 1, 0);
        if (got > 0)
            continue; // a server has nothing to say; whatever it sends is read and dropped
        if (got == 0)
            return true;
        // A would-block error means the connection is open with nothing to read, so the answer is
        // false. Any other error counts as a closed connection.
        return !WouldBlock(LastSocketError());
    }
}

// The error of a connect under way that WaitWritable said has ended; 0 when it succeeded.
int ConnectError(TSocketValue ASocket)
{
    int error = 0;
#ifdef _WIN32
    int length = sizeof error;
    if (getsockopt(ASocket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return LastSocketError();
#else
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the non-blocking connect that finished. If the getsockopt call
    // itself fails, its own error stands in as the connect's error.
    if (getsockopt(ASocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return LastSocketError();
#endif
    return error;
}

// Text that may stand in a header field: printable ASCII, at most AMax characters, "-"
// when empty.
std::string HeaderField(std::string_view AText, std::size_t AMax, std::string_view AAlsoOut = {})
{
    std::string field;
    // The input is cut to AMax characters before characters are replaced, so each input byte gives
    // exactly one output byte. Spaces, control and non-ASCII bytes, and any byte in AAlsoOut
    // become '_', so "my app" gives "my_app".
    for (const char c : AText.substr(0, std::min(AText.size(), AMax))) {
        const bool printable = c >= 33 && c <= 126 && AAlsoOut.find(c) == std::string_view::npos;
        field += printable ? c : '_';
    }
    // An empty field becomes "-", so the message never has an empty field between two spaces.
    return field.empty() ? std::string("-") : field;
}

std::string ProcessIdText()
{
#ifdef _WIN32
    return std::to_string(GetCurrentProcessId());
#else
    return std::to_string(getpid());
#endif
}

constexpr std::string_view ProtocolName(TSyslogProtocol AProtocol)
{
    switch (AProtocol) {
    case TSyslogProtocol::Tcp: return "tcp";
    case TSyslogProtocol::Unix: return "unix";
    // Udp and any other value fall to the default.
    default: return "udp";
    }
}

struct TFacilityName {
    const char* Name;
    int Code;
};
// This is the table FacilityOf searches in order. Codes 12 to 15 have no name here, so they can
// only be set by number.
constexpr TFacilityName kFacilities[] = {
    {"kern", 0},
    {"user", 1},
    {"mail", 2},
    {"daemon", 3},
    {"auth", 4},
    {"syslog", 5},
    {"lpr", 6},
    {"news", 7},
    {"uucp", 8},
    {"cron", 9},
    {"authpriv", 10},
    {"ftp", 11},
    {"local0", 16},
    {"local1", 17},
    {"local2", 18},
    {"local3", 19},
    {"local4", 20},
    {"local5", 21},
    {"local6", 22},
    {"local7", 23},
};

} // namespace

// ---------------------------------------------------------------------------------------
// The socket and where it goes.

struct TSyslogAppender::TTransport {
#ifdef _WIN32
    // This member comes first, so Winsock is started before the socket exists. Because members are
    // destroyed in reverse order, the socket is closed before WSACleanup runs.
    TWinsock Winsock;
#endif
    TSocket Socket;
    // The socket can take messages (a datagram socket made, a stream connection made).
    bool Ready = false;
    // A stream connection under way, given up at ConnectDeadline.
    bool Connecting = false;
    TClock::time_point ConnectDeadline{};
    // A stream connection was made once: later attempts never wait for their answer.
    bool EverConnected = false;
    // The server's address, looked up once.
    sockaddr_storage Address{};
    // A length of 0 means the address has not been looked up yet. Drop leaves the address alone,
    // so reconnecting does not resolve the host again.
    int AddressLength = 0;
    // The frame being sent (TCP: length, space, message).
    std::string Frame;

    // This closes the socket and clears the connection state but keeps the address and
    // EverConnected. Retries therefore reuse the lookup and do not wait on the connect.
    void Drop()
    {
        Socket.reset();
        Ready = false;
        Connecting = false;
    }
};

TSyslogAppender::TSyslogAppender()
    : TAppender("TSyslogAppender")
    , FAppName(HeaderField(GetProgramName(), 48))
    , FHostname(HeaderField(GetOSComputerName().value_or(""), 255))
    , FProcId(ProcessIdText())
{
}

TSyslogAppender::~TSyslogAppender()
{
    Close();
}

void TSyslogAppender::SetHost(std::string_view AHost)
{
    FHost.assign(AHost);
    // Each setter that changes the destination throws the transport away, so the next Send looks
    // up and connects afresh. The outage state (FFailing, FRetryAt, FFailures) is kept, so a
    // pending back-off still applies.
    FTransport.reset();
}

void TSyslogAppender::SetPort(std::uint16_t APort)
{
    FPort = APort;
    FTransport.reset();
}

void TSyslogAppender::SetProtocol(TSyslogProtocol AProtocol)
{
#ifdef _WIN32
    if (AProtocol == TSyslogProtocol::Unix)
        throw EConvertError("The syslog protocol 'unix' (a local socket) does not exist on Windows: use udp or tcp");
#endif
    FProtocol = AProtocol;
    FTransport.reset();
}

void TSyslogAppender::SetSocketPath(std::string_view APath)
{
    FSocketPath.assign(APath);
    FTransport.reset();
}

void TSyslogAppender::SetFacility(int AFacility)
{
    if (AFacility < 0 || AFacility > 23)
        throw EConvertError("'" + std::to_string(AFacility) + "' is not a syslog facility code from 0 to 23");
    FFacility = AFacility;
}

void TSyslogAppender::SetAppName(std::string_view AAppName)
{
    FAppName = HeaderField(AAppName, 48);
}

void TSyslogAppender::SetHostname(std::string_view AHostname)
{
    FHostname = HeaderField(AHostname, 255);
}

void TSyslogAppender::SetMaxMessageSize(std::size_t ABytes)
{
    if (ABytes < MinMaxMessageSize || ABytes > MaxMaxMessageSize)
        throw EConvertError("'" + std::to_string(ABytes) + "' is not a syslog message size from " +
            std::to_string(MinMaxMessageSize) + " to " + std::to_string(MaxMaxMessageSize));
    FMaxMessageSize = ABytes;
}

void TSyslogAppender::SetConnectTimeout(std::chrono::milliseconds ATimeout)
{
    // The timeout is at least 1 ms.
    FConnectTimeout = std::max(ATimeout, std::chrono::milliseconds(1));
}

void TSyslogAppender::SetReconnectBackoff(std::chrono::milliseconds AInitial, std::chrono::milliseconds AMax)
{
    // A negative initial back-off becomes 0, and the longest back-off is never below the initial
    // one.
    FInitialBackoff = std::max(AInitial, std::chrono::milliseconds(0));
    FMaxBackoff = std::max(AMax, FInitialBackoff);
}

void TSyslogAppender::SetSendBudget(std::chrono::milliseconds ABudget)
{
    // The budget is held between 0 and 50 ms, so a single send never holds up a logging call for
    // longer than that.
    FSendBudget = std::clamp(ABudget, std::chrono::milliseconds(0), std::chrono::milliseconds(50));
}

bool TSyslogAppender::IsConnected() const
{
    return FProtocol == TSyslogProtocol::Tcp && FTransport && FTransport->Ready;
}

void TSyslogAppender::Close()
{
    FTransport.reset();
    // Append then refuses every event with a report and a failed count. Nothing shown here clears
    // the flag.
    FClosed = true;
}

TAppenderDestinationInfo TSyslogAppender::GetDestinationInfo()
{
    return {dtNetwork, DestinationText()};
}

std::string TSyslogAppender::DestinationText() const
{
    if (FProtocol == TSyslogProtocol::Unix)
        return "unix:" + FSocketPath;
    return std::string(ProtocolName(FProtocol)) + "://" + FHost + ":" + std::to_string(FPort);
}

// ---------------------------------------------------------------------------------------
// The message

int TSyslogAppender::SeverityOf(const TLevel* ALevel)
{
    if (!ALevel)
        throw Exception("Level is Nil");
    const std::int32_t value = ALevel->IntValue();
    // The first threshold the level reaches decides the severity, checked from the highest down.
    // Severity 5 (notice) is never produced.
    if (value >= TLevelValue::Fatal)
        return 2;
    if (value >= TLevelValue::Error)
        return 3;
    if (value >= TLevelValue::Warn)
        return 4;
    if (value >= TLevelValue::AdvInfo)
        return 6;
    return 7;
}

int TSyslogAppender::FacilityOf(std::string_view AName)
{
    for (const TFacilityName& facility : kFacilities)
        if (SameText(AName, facility.Name))
            return facility.Code;
    throw EConvertError("'" + std::string(AName) +
        "' is not a syslog facility (kern, user, mail, daemon, auth, syslog, lpr, news, uucp, cron, authpriv, ftp, "
        "local0 to local7)");
}

TSyslogProtocol TSyslogAppender::ProtocolOf(std::string_view AName)
{
    if (SameText(AName, "udp"))
        return TSyslogProtocol::Udp;
    if (SameText(AName, "tcp"))
        return TSyslogProtocol::Tcp;
    if (SameText(AName, "unix")) {
#ifdef _WIN32
        throw EConvertError("The syslog protocol 'unix' (a local socket) does not exist on Windows: use udp or tcp");
#else
        return TSyslogProtocol::Unix;
#endif
    }
    throw EConvertError("'" + std::string(AName) + "' is not a syslog protocol (udp, tcp or unix)");
}

std::string TSyslogAppender::EscapeParamValue(std::string_view AValue)
{
    std::string escaped;
    escaped.reserve(AValue.size());
    for (const char c : AValue) {
        // Each special character gets a backslash before it, so a"b] becomes a\"b\].
        if (c == '"' || c == '\\' || c == ']')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string_view TSyslogAppender::CutUtf8(std::string_view AMessage, std::size_t ABytes)
{
    if (AMessage.size() <= ABytes)
        return AMessage;
    std::size_t end = ABytes;
    // Back over continuation bytes to the start of the sequence the cut falls in.
    while (end > 0 && (static_cast<unsigned char>(AMessage[end]) & 0xC0) == 0x80)
        --end;
    return AMessage.substr(0, end);
}

std::string TSyslogAppender::BuildMessage(const TLoggingEvent& AEvent)
{
    std::string out;
    out += '<';
    // PRI is facility * 8 + severity, so facility user (1) with an ERROR event (severity 3) gives
    // <11>.
    out += std::to_string(FFacility * 8 + SeverityOf(AEvent.GetLevel()));
    out += ">1 ";
    AppendIso8601(out, AEvent.GetStartTime());
    out += ' ';
    out += FHostname;
    out += ' ';
    out += FAppName;
    out += ' ';
    out += FProcId;
    out += ' ';
    // MSGID comes from the event's type, cut to 32 printable characters, with "-" when the type is
    // empty.
    out += HeaderField(AEvent.GetType(), 32);
    out += ' ';
    const TContextEntries& context = AEvent.GetContext();
    if (context.empty()) {
        out += '-';
    } else {
        out += '[';
        out += ContextSdId;
        for (const auto& [key, value] : context) {
            out += ' ';
            // Parameter names may not contain '=', space, ']' or '"', so these become '_' as well
            // and the name is cut to 32 characters. For example, "user id" becomes "user_id".
            out += HeaderField(key, 32, "= ]\"");
            out += "=\"";
            out += EscapeParamValue(value);
            out += '"';
        }
        out += ']';
    }
    if (FLayout) {
        const std::size_t before = out.size();
        out += ' ';
        FLayout->FormatTo(out, AEvent);
        // When the layout wrote nothing, the space added before it is removed again, so the
        // message ends with the structured data.
        if (out.size() == before + 1)
            out.resize(before);
    } else if (!AEvent.GetMessageText().empty()) {
        out += ' ';
        out += AEvent.GetMessageText();
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Sending

void TSyslogAppender::Append(const TLoggingEvent& AEvent)
{
    // A closed or stealth appender sends nothing and counts the event as failed. It does not count
    // toward FDropped, which only tracks events lost in an outage.
    if (FClosed || FStealthMode) {
        ReportError(FClosed ? ClosedAppenderMessage : StealthAppenderMessage);
        CountFailed();
        return;
    }
    // The message is built into a member string, and message is a view into it. FBuffer must not
    // change until Send returns.
    FBuffer = BuildMessage(AEvent);
    std::string_view message = FBuffer;
    // Only datagrams are cut to FMaxMessageSize; a TCP frame carries its own length and goes
    // whole.
    if (FProtocol != TSyslogProtocol::Tcp)
        message = CutUtf8(message, FMaxMessageSize);
    if (Send(message)) {
        // The first successful send after an outage reports the recovery with the number of events
        // dropped, then resets the outage counters.
        if (FFailing) {
            TLogLog::Warn(GetName() + " (TSyslogAppender): " + DestinationText() + " reached again, " +
                std::to_string(FDropped) + " message(s) dropped meanwhile");
            FFailing = false;
            FFailures = 0;
            FDropped = 0;
        }
        return;
    }
    CountFailed();
    ++FDropped;
}

void TSyslogAppender::Failed(std::string_view AWhy)
{
    if (FTransport)
        FTransport->Drop();
    // The back-off doubles with each failure of the outage and stops at FMaxBackoff. With 500 ms
    // and 30 s, failures 1, 2 and 3 wait 0.5, 1 and 2 s, and the seventh and later wait 30 s. The
    // loop stops doubling once the maximum is reached, so the value cannot overflow.
    ++FFailures;
    auto backoff = FInitialBackoff;
    for (int i = 1; i < FFailures && backoff < FMaxBackoff; ++i)
        backoff *= 2;
    FRetryAt = TClock::now() + std::min(backoff, FMaxBackoff);
    // Only the first failure of an outage goes to the diagnostics, and later ones only push
    // FRetryAt forward.
    if (!FFailing) {
        FFailing = true;
        TLogLog::Error(GetName() + " (TSyslogAppender): cannot send to " + DestinationText() + ": " +
            std::string(AWhy) + "; messages are dropped until it can be reached again");
    }
}

bool TSyslogAppender::Send(std::string_view AMessage)
{
    // The transport is made on the first send and again after a setter or Close has reset it.
    if (!FTransport)
        FTransport = std::make_unique<TTransport>();
    TTransport& t = *FTransport;
    const bool stream = FProtocol == TSyslogProtocol::Tcp;

    // A connection that the server closed is made again at once (without waiting for it).
    if (stream && t.Ready && PeerClosed(t.Socket.get())) {
        t.Drop();
        if (!FFailing) {
            FFailing = true;
            TLogLog::Error(GetName() + " (TSyslogAppender): " + DestinationText() +
                " closed the connection; messages are dropped until it can be reached again");
        }
        // Setting FRetryAt to now lets the reconnect below start in this same call, free of any
        // back-off. FFailures is not raised, so the back-off does not grow.
        FRetryAt = TClock::now();
    }

    if (!t.Ready && !t.Connecting) {
        // During an outage no new socket is made before FRetryAt, and the event is dropped.
        if (FFailing && TClock::now() < FRetryAt)
            return false;
        // Where to: the server's address, looked up the first time, or the local socket.
        if (t.AddressLength == 0) {
            if (FProtocol == TSyslogProtocol::Unix) {
#ifndef _WIN32
                sockaddr_un local{};
                local.sun_family = AF_UNIX;
                // The path must leave room for the terminating zero. sun_path starts out zeroed,
                // so copying size() bytes leaves the path terminated.
                if (FSocketPath.empty() || FSocketPath.size() >= sizeof local.sun_path) {
                    Failed("the socket path is empty or too long");
                    return false;
                }
                std::memcpy(local.sun_path, FSocketPath.data(), FSocketPath.size());
                std::memcpy(&t.Address, &local, sizeof local);
                t.AddressLength = static_cast<int>(sizeof local);
#endif
            } else {
                addrinfo hints{};
                hints.ai_family = AF_UNSPEC;
                hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
                addrinfo* found = nullptr;
                // The port is passed as a numeric service string, and the hints ask for addresses
                // of the matching socket type.
                const int error = getaddrinfo(FHost.c_str(), std::to_string(FPort).c_str(), &hints, &found);
                if (error != 0 || !found) {
                    Failed("the host '" + FHost + "' cannot be found");
                    return false;
                }
                // An IPv4 address when the name has one (a server listening on 0.0.0.0 only
                // answers there), else the first.
                const addrinfo* chosen = found;
                for (const addrinfo* a = found; a; a = a->ai_next)
                    if (a->ai_family == AF_INET) {
                        chosen = a;
                        break;
                    }
                // The chosen address is copied into the sockaddr_storage before freeaddrinfo
                // releases the list.
                std::memcpy(&t.Address, chosen->ai_addr, chosen->ai_addrlen);
                t.AddressLength = static_cast<int>(chosen->ai_addrlen);
                freeaddrinfo(found);
            }
        }
        const int family = FProtocol == TSyslogProtocol::Unix ? AF_UNIX : t.Address.ss_family;
        // The socket is made non-blocking before connect, so connect returns at once instead of
        // waiting on the network.
        t.Socket.reset(socket(family, stream ? SOCK_STREAM : SOCK_DGRAM, 0));
        if (!t.Socket || !SetNonBlocking(t.Socket.get())) {
            Failed("no socket: " + ErrorText(LastSocketError()));
            return false;
        }
        // On a datagram socket, connect only fixes the destination for later sends and usually
        // succeeds at once. A local stream or a quick answer can also connect at once.
        if (connect(t.Socket.get(), reinterpret_cast<const sockaddr*>(&t.Address), t.AddressLength) == 0) {
            t.Ready = true;
        } else if (const int error = LastSocketError(); stream && WouldBlock(error)) {
            t.Connecting = true;
            t.ConnectDeadline = TClock::now() + FConnectTimeout;
        } else {
            Failed(ErrorText(error));
            return false;
        }
    }

    if (t.Connecting) {
        // The very first connection may take its time; later ones are only looked at.
        const auto wait = (FFailing || t.EverConnected)
            ? std::chrono::milliseconds(0)
            : std::chrono::duration_cast<std::chrono::milliseconds>(t.ConnectDeadline - TClock::now());
        // The wait is held at zero or more, so a deadline already past gives a plain poll rather
        // than a negative wait.
        if (WaitWritable(t.Socket.get(), std::max(wait, std::chrono::milliseconds(0)))) {
            // A writable socket only means the connect has ended, and SO_ERROR tells whether it
            // succeeded.
            if (const int error = ConnectError(t.Socket.get()); error != 0) {
                Failed(ErrorText(error));
                return false;
            }
            t.Connecting = false;
            t.Ready = true;
            t.EverConnected = true;
        } else if (TClock::now() >= t.ConnectDeadline) {
            Failed("no connection within " + std::to_string(FConnectTimeout.count()) + " ms");
            return false;
        } else {
            // While the connect is still under way and before its deadline, the event is dropped
            // without starting an outage or a back-off.
            return false; // still connecting: this message is dropped
        }
    }

    std::string_view data = AMessage;
    if (stream) {
        // A TCP frame is the message's byte length, a space and the message, so a 120-byte message
        // goes out as "120 <11>1 ...".
        t.Frame.assign(std::to_string(AMessage.size()));
        t.Frame += ' ';
        t.Frame += AMessage;
        data = t.Frame;
    }
    // One deadline covers every wait for this message, so the total blocking time stays within
    // FSendBudget.
    const auto deadline = TClock::now() + FSendBudget;
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, so the loop carries on from the first byte not yet
        // sent.
        const auto n = send(t.Socket.get(), data.data() + sent, static_cast<int>(data.size() - sent), kSendFlags);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int error = LastSocketError();
#ifndef _WIN32
        if (error == EINTR)
            continue;
#endif
        if (!WouldBlock(error)) {
            Failed(ErrorText(error));
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0 || !WaitWritable(t.Socket.get(), left)) {
            // No room in time. A stream that took part of the frame is out of step and is
            // made again; otherwise only this message is lost.
            if (sent > 0)
                Failed("the server does not take messages");
            else if (!FFailing) {
                FFailing = true;
                TLogLog::Error(GetName() + " (TSyslogAppender): " + DestinationText() +
                    " does not take messages fast enough; messages are dropped until it does");
            }
            return false;
        }
    }
    return true;
}

} // namespace kclog
