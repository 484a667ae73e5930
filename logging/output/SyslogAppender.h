// The syslog appender: sends each event to a syslog server as one RFC 5424 message,
//
//   <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID [SD] MSG
//
// over UDP (one datagram per message), TCP (octet-counted framing, "LEN SP MSG", RFC 6587)
// or, outside Windows, a local datagram socket (/dev/log by default).
//
// PRI is facility * 8 + severity; the severity follows the level (SeverityOf). TIMESTAMP is
// the event's time in RFC 3339 with milliseconds and the offset from UTC. HOSTNAME is the
// machine's name unless set, APP-NAME the program's name unless set, PROCID the process id,
// MSGID the event's message type ("-" for an untyped message). The structured data carries
// the thread context of the event as one element "[ctx@32473 key="value" ...]" ("-" when
// the context is empty). MSG is the layout's text of the event when a layout is set, else
// the event's message; it is UTF-8 and written without a byte order mark.
//
// A logging call never waits on the network for long: sockets are non-blocking, a send
// waits at most SendBudget for room, and a TCP connection that is down is tried again in
// the background with a back-off (doubling from the initial back-off up to the longest).
// While it is down, events are dropped and counted (GetFailedCount); the first drop of an
// outage and the recovery (with the number dropped) are reported to the diagnostics.
//
// An appender is used by one thread at a time and takes no locks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "logging/output/Appender.h"

namespace kclog {

enum class TSyslogProtocol {
    Udp,
    Tcp,
    Unix, // a local datagram socket; not in the Windows build
};

class TSyslogAppender : public TAppender {
public:
    static constexpr std::uint16_t DefaultPort = 514;
    static constexpr std::string_view DefaultSocketPath = "/dev/log";
    // The longest UDP or local datagram, in bytes (longer messages are cut, never inside a
    // UTF-8 sequence); TCP messages are sent whole.
    static constexpr std::size_t DefaultMaxMessageSize = 2048;
    static constexpr std::size_t MinMaxMessageSize = 1024;
    static constexpr std::size_t MaxMaxMessageSize = 65000;
    // The facility "user".
    static constexpr int DefaultFacility = 1;
    // The id of the structured-data element that carries the thread context (32473 is the
    // private enterprise number set aside for examples and documentation).
    static constexpr std::string_view ContextSdId = "ctx@32473";

    // A UDP appender to localhost:514, facility user, without a layout.
    TSyslogAppender();
    // Closes the connection.
    ~TSyslogAppender() override;

    // Where to send: a host name or address (default "localhost"), a port (default 514).
    void SetHost(std::string_view AHost);
    void SetPort(std::uint16_t APort);
    // The protocol; Unix in the Windows build raises EConvertError.
    void SetProtocol(TSyslogProtocol AProtocol);
    // The local socket's path for the Unix protocol.
    void SetSocketPath(std::string_view APath);
    // The facility code, 0 to 23 (FacilityOf reads a name); anything else raises
    // EConvertError.
    void SetFacility(int AFacility);
    // The APP-NAME field (default the program's name). Characters outside printable ASCII
    // become '_', and the field is cut to 48 characters.
    void SetAppName(std::string_view AAppName);
    // The HOSTNAME field (default the machine's name), cut to 255 printable ASCII
    // characters.
    void SetHostname(std::string_view AHostname);
    // The longest datagram (MinMaxMessageSize to MaxMaxMessageSize, else EConvertError).
    void SetMaxMessageSize(std::size_t ABytes);
    // How long a TCP connection may take to be made (default 1 s). The first attempt waits
    // for it; later attempts go on in the background while events are dropped.
    void SetConnectTimeout(std::chrono::milliseconds ATimeout);
    // The back-off after a failed TCP attempt, counted from the end of the failure,
    // doubling up to AMax (defaults 500 ms and 30 s).
    void SetReconnectBackoff(std::chrono::milliseconds AInitial, std::chrono::milliseconds AMax);
    // The longest a send waits for room in a full socket buffer (default 20 ms).
    void SetSendBudget(std::chrono::milliseconds ABudget);

    const std::string& GetHost() const { return FHost; }
    std::uint16_t GetPort() const { return FPort; }
    TSyslogProtocol GetProtocol() const { return FProtocol; }
    const std::string& GetSocketPath() const { return FSocketPath; }
    int GetFacility() const { return FFacility; }
    const std::string& GetAppName() const { return FAppName; }
    const std::string& GetHostname() const { return FHostname; }
    std::size_t GetMaxMessageSize() const { return FMaxMessageSize; }
    // True while a TCP connection is up (always false for the other protocols).
    bool IsConnected() const;

    // Sends the event; a message that cannot be sent is counted (GetFailedCount).
    void Append(const TLoggingEvent& AEvent) override;
    // A layout is optional: without one the message text is sent.
    bool RequiresLayout() const override { return false; }
    // dtNetwork with "udp://host:port", "tcp://host:port" or "unix:path".
    TAppenderDestinationInfo GetDestinationInfo() override;
    // Closes the connection and marks the appender closed.
    void Close();

    // The RFC 5424 message for AEvent, as sent (before any cut to the datagram size).
    std::string BuildMessage(const TLoggingEvent& AEvent);

    // The syslog severity of a level: FATAL (and OFF) 2 critical, ERROR 3, WARN 4, INFO and
    // ADVINFO 6 informational, DEBUG, TRACE and ALL 7 debug. A null level raises.
    static int SeverityOf(const TLevel* ALevel);
    // The facility code of a name, ignoring case: kern 0, user 1, mail 2, daemon 3, auth 4,
    // syslog 5, lpr 6, news 7, uucp 8, cron 9, authpriv 10, ftp 11, local0 to local7 16 to
    // 23. Any other name raises EConvertError.
    static int FacilityOf(std::string_view AName);
    // "udp", "tcp" or "unix", ignoring case; anything else (and "unix" in the Windows build)
    // raises EConvertError.
    static TSyslogProtocol ProtocolOf(std::string_view AName);
    // A structured-data parameter value with '"', '\' and ']' escaped by a backslash.
    static std::string EscapeParamValue(std::string_view AValue);
    // AMessage cut to at most ABytes bytes, never inside a UTF-8 sequence.
    static std::string_view CutUtf8(std::string_view AMessage, std::size_t ABytes);

private:
    struct TTransport;

    bool Send(std::string_view AMessage);
    void Failed(std::string_view AWhy);
    std::string DestinationText() const;

    std::string FHost = "localhost";
    std::uint16_t FPort = DefaultPort;
    TSyslogProtocol FProtocol = TSyslogProtocol::Udp;
    std::string FSocketPath{DefaultSocketPath};
    int FFacility = DefaultFacility;
    std::string FAppName;
    std::string FHostname;
    std::string FProcId;
    std::size_t FMaxMessageSize = DefaultMaxMessageSize;
    std::chrono::milliseconds FConnectTimeout{1000};
    std::chrono::milliseconds FInitialBackoff{500};
    std::chrono::milliseconds FMaxBackoff{30000};
    std::chrono::milliseconds FSendBudget{20};

    std::unique_ptr<TTransport> FTransport;
    // The outage: whether one is going on, how many failed attempts it has seen, when the
    // next attempt may go, and how many events it dropped.
    bool FFailing = false;
    int FFailures = 0;
    std::chrono::steady_clock::time_point FRetryAt{};
    std::uint64_t FDropped = 0;
    // The message being built, kept between events so that its memory is reused.
    std::string FBuffer;
};

} // namespace kclog
