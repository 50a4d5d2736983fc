// Class_ElMo_Base 3.0.0: alarmbusd's link to one El.Mo. panel over the
// panel's USB port, a serial line, or TCP to an ETRLAN module with its own
// password. It chooses and opens the link, writes stuffed frames, reads
// validated answers, keeps the link status and announces each change on two
// pipes (one for the keep-connect side, one for the daemon's loop).
//
// The byte work is elmo_codec; the members of that name here wrap it with
// the link's error state (1 success, 0 failure, error code 0 or -1 and the
// texts the log shows) and refuse while the process's stop flag is raised.
// It logs with syslog() directly (the daemon opens the log under its own
// identity), since its callers run on several threads. No operation ends
// the process or throws. The transport operations take no
// lock: the callers serialize exchanges with the panel; only the status has
// its own lock, since every thread of the daemon may change it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ClassEthSocket.h"
#include "ClassTTYSocket.h"
#include "device_link.h"
#include "elmo_codec.h"
#include "unique_fd.h"

class Class_ElMo_Base {
public:
    using Bytes = elmo::Bytes;

    // Link status, and the link types.
    static constexpr int kEstablished = 0;
    static constexpr int kClosed = 1;
    static constexpr int kOpened = 2;
    static constexpr int kHandshaking = 3;
    static constexpr int kErrorOnWrite = 253;
    static constexpr int kErrorOnRead = 254;
    static constexpr int kLinkNone = 0;
    static constexpr int kLinkEthernet = 1;
    static constexpr int kLinkSerial = 2;
    static constexpr int kLinkUSB = 3;
    // Event codes on the notify pipes.
    static constexpr uint16_t kNotifyStatus = 1;

    Class_ElMo_Base() : Class_ElMo_Base(nullptr) {}
    explicit Class_ElMo_Base(devlink::StopFlag stop);
    Class_ElMo_Base(const Class_ElMo_Base&) = delete;
    Class_ElMo_Base& operator=(const Class_ElMo_Base&) = delete;
    ~Class_ElMo_Base();

    static const char* Version() { return "3.0.0"; }
    int GetError() { return Error.code(); }
    std::string GetErrorString() { return Error.text(); }
    void SetError(int code);
    void SetErrorString(const std::string& text);

    // ---- The frame codec with the link's error state ----
    Bytes CalcCRC2(int length, const uint8_t* bytes);
    Bytes CalcCRC16(int length, const uint8_t* bytes);
    Bytes itonchar(uint64_t value, int count, bool reversed);
    int ByteStuffing(int& length, Bytes& buffer);
    int ByteDeStuffing(int& length, Bytes& buffer);
    int Check_Message(int length, const uint8_t* frame);
    int StandardToExteded(int& length, Bytes& frame);
    int Check_Device_Answer(int length, const uint8_t* wire);
    int SearchMessage(int& receiveLength, Bytes& receive, int& messageLength, Bytes& message);
    int AppendToBuffer(int count, const uint8_t* bytes, int& length, Bytes& buffer, int maximum);
    int TrimReceiveBuffer(int& length, Bytes& buffer, int mode);
    int PasswordStringToNibble(int count, const char* digits, int& packedLength, Bytes& packed);

    // ---- The link ----
    int SetCommunicationToUSB(const char* port);
    int SetCommunicationToTTY(const char* port, int speed);
    int SetCommunicationToIP(const char* address, int port, const char* password);
    int SetETRLANPassword(const char* password);
    int Save_Password(int address, int user, const char* code);
    int SetTalkerWait(int notConnectedMs, int pollPauseMs);
    int ReadyToConnect();
    int Open();
    int Close();
    int GetCommunicationStatus();
    void SetCommunicationStatus(int status);

    int ActivateNotify();
    int ActivateConnectionNotify();
    void DisableNotify();
    void DisableConnectionNotify();
    int SendNotify(uint16_t code, uint16_t value);
    int SendConnectionNotify(uint16_t code, uint16_t value);

    int LocalWrite(int length, const uint8_t* frame);
    int LocalRead(int& length, Bytes& frame);
    int GetFD();
    int Write() { return 0; }
    int Read() { return 0; }

    // For the tests and the daemon's settings dump: what the link holds.
    int GetLinkType() const { return LinkType; }
    int GetSpeed() const { return Speed; }
    int GetRecvBufferLen() const { return RecvBufferLen; }
    int GetPanelAddress() const { return PanelAddress; }

    static constexpr int MAXRecvBufferLen = 512;

private:
    // One of the two notification pipes.
    struct NotifyPipe {
        const char* name;  // "Notify" or "ConnectionNotify"
        UniqueFd read_end;
        UniqueFd write_end;
        bool enabled = false;
    };

    devlink::StopFlag Stop;
    devlink::LastError Error;
    std::mutex StatusLock;
    int CommunicationStatus = kClosed;
    int LinkType = kLinkNone;
    Bytes ReceiveBuffer;
    int RecvBufferLen = 0;
    int NotConnectedWait = 1000;
    int PollPause = 500;
    std::unique_ptr<LIB_EthSOCKET::ClassEthSocket> EthSocket;
    std::unique_ptr<LIB_TTYSOCKET::ClassTTYSocket> TTYSocket;
    std::optional<std::string> IPAddress;
    int IPPort = 0;
    std::optional<std::string> ETRLANPassword;
    std::optional<std::string> Port;
    int Speed = 0;
    NotifyPipe ConnectionNotify{"ConnectionNotify", {}, {}, false};
    NotifyPipe Notify{"Notify", {}, {}, false};
    int PanelAddress = 0;
    int UserNumber = -1;
    std::optional<std::string> UserCode;

    int fail(const std::string& text);
    int activate(NotifyPipe& pipe);
    void disable(NotifyPipe& pipe);
    int send(NotifyPipe& pipe, uint16_t code, uint16_t value);
    bool configure_serial(const char* port, int speed);
    void etrlan_login();
    std::string masked(std::string text) const;
    int socket_read(uint8_t* buffer, int maximum, int ms);
    int socket_status();
    void take_receive_buffer(Bytes buffer);
};
