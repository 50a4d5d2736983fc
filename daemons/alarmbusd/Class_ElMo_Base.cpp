// The El.Mo. panel link (see the header).
#include "Class_ElMo_Base.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Tarsel02.h"

namespace {

constexpr devlink::ErrorTextRow kRows[] = {{0, "No ERROR On last Function Call."}};
const devlink::ErrorTexts kTexts{kRows, "Unknowned Error Code <", ">.", std::string::npos};

constexpr int kReadChunk = 512;
constexpr int kReadWaitMs = 5000;
constexpr time_t kReadLimitSeconds = 2;
constexpr int kEtrlanBuffer = 1024;
constexpr int kEtrlanWaitMs = 500;
// An ETRLAN greets with at least this many bytes before it asks for the password.
constexpr int kEtrlanGreetingMin = 9;
constexpr const char* kPasswordMask = "********";

struct StatusText {
    int status;
    const char* text;
    bool error_level;
};
constexpr StatusText kStatusTexts[] = {
    {Class_ElMo_Base::kEstablished, "Connection Established", false},
    {Class_ElMo_Base::kClosed, "Connection Closed", false},
    {Class_ElMo_Base::kOpened, "Connection Opened", false},
    {Class_ElMo_Base::kHandshaking, "Connection Handshaking", false},
    {Class_ElMo_Base::kErrorOnWrite, "Connection Error on Write", true},
    {Class_ElMo_Base::kErrorOnRead, "Connection Error on Read", true},
};

void pause_ms(int ms) { Tarsel02::SleepMicroseconds(static_cast<uint64_t>(ms) * 1000u); }

std::string hex_byte(uint8_t b) {
    char text[8];
    snprintf(text, sizeof text, "%x", b);
    return text;
}

// The caller's length, bounded by what the buffer holds.
std::span<const uint8_t> held(const uint8_t* bytes, int length, size_t size) {
    if (bytes == nullptr || length <= 0) return {};
    return {bytes, std::min(static_cast<size_t>(length), size)};
}

}  // namespace

Class_ElMo_Base::Class_ElMo_Base(devlink::StopFlag stop) : Stop(stop), Error(kTexts) {}

// The threads go first, since they use everything else; the sockets close
// with their objects and the pipes with their descriptors.
Class_ElMo_Base::~Class_ElMo_Base() {
    DestroyKeepConnectThread();
    DestroyTalkerThread();
}

void Class_ElMo_Base::SetError(int code) {
    if (code == Error.code()) return;
    Error.set(code);
    if (code != 0) syslog(LOG_INFO, "Error %d: %s", code, Error.text().c_str());
}

void Class_ElMo_Base::SetErrorString(const std::string& text) {
    Error.set_text(text);
    const int code = Error.code();
    if (code != 0) syslog(LOG_INFO, "Error %d: %s", code, text.c_str());
}

int Class_ElMo_Base::fail(const std::string& text) {
    SetError(-1);
    SetErrorString(text);
    return 0;
}

// ---- The frame codec with the link's error state ---------------------------------------------

Class_ElMo_Base::Bytes Class_ElMo_Base::CalcCRC2(int length, const uint8_t* bytes) {
    return elmo::check_bytes(elmo::kStandard, held(bytes, length, static_cast<size_t>(length > 0 ? length : 0)));
}

Class_ElMo_Base::Bytes Class_ElMo_Base::CalcCRC16(int length, const uint8_t* bytes) {
    return elmo::check_bytes(elmo::kExtended, held(bytes, length, static_cast<size_t>(length > 0 ? length : 0)));
}

Class_ElMo_Base::Bytes Class_ElMo_Base::itonchar(uint64_t value, int count, bool reversed) {
    return elmo::itonchar(value, count, reversed);
}

int Class_ElMo_Base::ByteStuffing(int& length, Bytes& buffer) {
    if (devlink::raised(Stop)) return 0;
    const auto frame = held(buffer.data(), length, buffer.size());
    if (frame.empty()) {
        SetError(-1);
        return 0;
    }
    buffer = elmo::stuff(frame);
    length = static_cast<int>(buffer.size());
    SetError(0);
    return 1;
}

int Class_ElMo_Base::ByteDeStuffing(int& length, Bytes& buffer) {
    if (devlink::raised(Stop)) return 0;
    if (buffer.empty()) return fail("Class_ElMo_Base::ByteDeStuffing( ): Buffer is NULL");
    Bytes frame;
    switch (elmo::unstuff(held(buffer.data(), length, buffer.size()), frame)) {
        case elmo::UnstuffFault::TooShort:
            return fail("Class_ElMo_Base::ByteDeStuffing( ): Buffer too short");
        case elmo::UnstuffFault::MissingStx:
            return fail("Class_ElMo_Base::ByteDeStuffing( ): Missing  ELMO_Class_MSG_STX at Start");
        case elmo::UnstuffFault::MissingEtx:
            return fail("Class_ElMo_Base::ByteDeStuffing( ): Missing  ELMO_Class_MSG_ETX at End");
        case elmo::UnstuffFault::None:
            break;
    }
    buffer = std::move(frame);
    length = static_cast<int>(buffer.size());
    SetError(0);
    return 1;
}

int Class_ElMo_Base::Check_Message(int length, const uint8_t* frame) {
    if (devlink::raised(Stop)) return 0;
    const auto bytes = held(frame, length, static_cast<size_t>(length > 0 ? length : 0));
    const elmo::FrameCheck check = elmo::check_message(bytes);
    const std::string head = "Class_ElMo_Base::Check_Message( ): ";
    switch (check.fault) {
        case elmo::FrameFault::None:
            SetError(0);
            return 1;
        case elmo::FrameFault::TooShort:
            SetError(-1);
            return 0;
        case elmo::FrameFault::CrcWrong:
            return fail(head + "CRC16 si Wrong, expected: 0x" + hex_byte(check.expected[0]) + ",0x" +
                        hex_byte(check.expected[1]));
        case elmo::FrameFault::ExtendedLength:
            return fail(head + "Value in LMsg byte + 8 , is different from Buffer Lengh.");
        case elmo::FrameFault::SumWrong:
            return fail(head + "CRC si Wrong, expected: 0x" + hex_byte(check.expected[0]) + ",0x" +
                        hex_byte(check.expected[1]));
        case elmo::FrameFault::LMsgOver248:
            return fail(head + "Byte LMsg can't be over 248.");
        case elmo::FrameFault::StandardLength:
            return fail(head + "Value in LMsg byte + 6 , is different from Buffer Lengh.");
    }
    return 0;
}

int Class_ElMo_Base::StandardToExteded(int& length, Bytes& frame) {
    Bytes converted(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(held(frame.data(), length, frame.size()).size()));
    if (!elmo::to_extended(converted)) return 0;
    frame = std::move(converted);
    length = static_cast<int>(frame.size());
    return 1;
}

int Class_ElMo_Base::Check_Device_Answer(int length, const uint8_t* wire) {
    if (devlink::raised(Stop)) return 0;
    const std::string head = "Class_ElMo_Base::Check_Device_Answer( ): ";
    if (wire == nullptr) return fail(head + "Buffer is NULL");
    if (length < 8) return fail(head + "Dati incompleti, Length is: " + std::to_string(length));
    const auto bytes = held(wire, length, static_cast<size_t>(length));
    if (bytes.front() != elmo::kStx) return fail(head + "Intestazione Errata: " + static_cast<char>(bytes.front()));
    if (bytes.back() != elmo::kEtx) return fail(head + "Terminazione Errata: " + static_cast<char>(bytes.back()));
    Bytes copy(bytes.begin(), bytes.end());
    int copied = length;
    if (!ByteDeStuffing(copied, copy)) return fail(head + "Something Wrong in ByteDeStuffing");
    if (!Check_Message(copied, copy.data())) return fail(head + "Something Wrong calling Check_Message()");
    return 1;
}

int Class_ElMo_Base::SearchMessage(int& receiveLength, Bytes& receive, int& messageLength, Bytes& message) {
    if (devlink::raised(Stop)) return 0;
    if (!message.empty()) return fail("Message Must Be NULL");
    if (receive.empty() || receiveLength <= 0) return fail("ReceiveBuffer Must Not Be Empty");
    if (!elmo::search_message(receive, message)) return fail("Message Not Found.");
    receiveLength = static_cast<int>(receive.size());
    messageLength = static_cast<int>(message.size());
    SetError(0);
    return 1;
}

int Class_ElMo_Base::AppendToBuffer(int count, const uint8_t* bytes, int& length, Bytes& buffer, int maximum) {
    if (devlink::raised(Stop)) return 0;
    if (buffer.empty() && length != 0) {
        SetError(-1);
        return 0;
    }
    if (!elmo::append_to_buffer(held(bytes, count, static_cast<size_t>(count > 0 ? count : 0)), buffer,
                                static_cast<size_t>(maximum > 0 ? maximum : 0))) {
        SetError(-1);
        return 0;
    }
    length = static_cast<int>(buffer.size());
    SetError(0);
    return 1;
}

int Class_ElMo_Base::TrimReceiveBuffer(int& length, Bytes& buffer, int mode) {
    if (devlink::raised(Stop)) return 0;
    elmo::trim_receive_buffer(buffer, mode);
    length = static_cast<int>(buffer.size());
    SetError(0);
    return 1;
}

int Class_ElMo_Base::PasswordStringToNibble(int count, const char* digits, int& packedLength, Bytes& packed) {
    if (devlink::raised(Stop)) return 0;
    if (!packed.empty() || (digits == nullptr && count > 0)) {
        SetError(-1);
        return 0;
    }
    const std::string_view text = digits == nullptr ? std::string_view() : std::string_view(digits, static_cast<size_t>(count > 0 ? count : 0));
    if (!elmo::password_to_nibbles(text, packed))
        return fail("Class_ElMo_Base::PasswordStringToNibble(): Found a not number in String.");
    packedLength = static_cast<int>(packed.size());
    SetError(0);
    return 1;
}

// ---- Choosing the link -------------------------------------------------------------------------

bool Class_ElMo_Base::configure_serial(const char* port, int speed) {
    EthSocket.reset();
    TTYSocket = std::make_unique<LIB_TTYSOCKET::ClassTTYSocket>(Stop);
    if (TTYSocket->SetPort(port) && TTYSocket->SetSpeed(static_cast<unsigned long>(speed > 0 ? speed : 0))) {
        SetError(0);
        return true;
    }
    fail(TTYSocket->GetErrorString());
    return false;
}

int Class_ElMo_Base::SetCommunicationToUSB(const char* port) {
    syslog(LOG_DEBUG, "Call To Class_ElMo_Base::SetCommunicationToUSB()");
    if (devlink::raised(Stop)) return 0;
    if (GetCommunicationStatus() != kClosed) SetError(201);
    Port.reset();
    if (port != nullptr) Port = port;
    Speed = 115200;
    LinkType = kLinkUSB;
    if (!configure_serial(port, Speed)) return 0;
    syslog(LOG_INFO, "USB Port communication configurated on PORT \"%s\"", port != nullptr ? port : "");
    return 1;
}

int Class_ElMo_Base::SetCommunicationToTTY(const char* port, int speed) {
    syslog(LOG_DEBUG, "Call To Class_ElMo_Base::SetCommunicationToTTY()");
    if (devlink::raised(Stop)) return 0;
    if (GetCommunicationStatus() != kClosed) SetError(201);
    Port.reset();
    if (port != nullptr) Port = port;
    Speed = speed;
    LinkType = kLinkSerial;
    if (!configure_serial(port, speed)) return 0;
    syslog(LOG_INFO, "Serial Port communication configurated on PORT \"%s\", with speed %d", port != nullptr ? port : "", speed);
    return 1;
}

int Class_ElMo_Base::SetCommunicationToIP(const char* address, int port, const char* password) {
    syslog(LOG_DEBUG, "Call To Class_ElMo_Base::SetCommunicationToIP()");
    if (devlink::raised(Stop)) return 0;
    if (port < 1 || port > 65535) {
        SetError(-101);
        return 0;
    }
    if (GetCommunicationStatus() != kClosed) SetError(201);
    IPAddress.reset();
    if (address != nullptr) IPAddress = address;
    IPPort = port;
    LinkType = kLinkEthernet;
    TTYSocket.reset();
    EthSocket = std::make_unique<LIB_EthSOCKET::ClassEthSocket>(Stop);
    if (!EthSocket->SetIPAddress(address) || !EthSocket->SetIPPort(port) || !EthSocket->SetIPPortType(1))
        return fail(EthSocket->GetErrorString());
    SetETRLANPassword(password);
    SetError(0);
    syslog(LOG_INFO, "Ethernet communication configurated with IP \"%s\", PORT %d", address != nullptr ? address : "", port);
    return 1;
}

int Class_ElMo_Base::SetETRLANPassword(const char* password) {
    syslog(LOG_DEBUG, "Call To Class_ElMo_Base::SetETRLANPassword()");
    if (devlink::raised(Stop)) return 0;
    if (GetCommunicationStatus() != kClosed) return fail("Communication must closed!");
    ETRLANPassword.reset();
    if (password != nullptr) ETRLANPassword = password;
    SetError(0);
    return 1;
}

int Class_ElMo_Base::Save_Password(int address, int user, const char* code) {
    syslog(LOG_DEBUG, "Call To Class_ElMo_Base::Save_Password()");
    const std::lock_guard lock(LogInLock);
    Saved.address = address;
    Saved.user = user;
    Saved.code.reset();
    if (code != nullptr) Saved.code = code;
    return 1;
}

int Class_ElMo_Base::SetTalkerWait(int notConnectedMs, int pollPauseMs) {
    NotConnectedWaitMs = notConnectedMs;
    PollPauseMs = pollPauseMs;
    return 1;
}

int Class_ElMo_Base::ReadyToConnect() {
    syslog(LOG_DEBUG, "Call To Class_ElMo_Base::ReadyToConnect()");
    switch (LinkType) {
        case kLinkSerial:
            if (!Port) return fail("Missing TTY Port");
            if (Speed == 0) return fail("Missing TTY Speed");
            if (!TTYSocket) return fail("TTY Socket not Exist!");
            break;
        case kLinkUSB:
            if (!Port) return fail("Missing USB Port");
            if (!TTYSocket) return fail("USB Socket not Exist!");
            break;
        case kLinkEthernet:
            if (!IPAddress) return fail("Missing IP Address");
            if (IPPort == 0) return fail("Missing IP Port");
            if (!EthSocket) return fail("Ethernet Socket not Exist!");
            break;
        default:
            return 0;
    }
    SetError(0);
    return 1;
}

// ---- Opening and closing -------------------------------------------------------------------------

int Class_ElMo_Base::Open() {
    syslog(LOG_DEBUG, "Call To Class_ElMo_Base::Open()");
    if (devlink::raised(Stop)) return 0;
    if (GetCommunicationStatus() != kClosed) SetError(201);
    switch (LinkType) {
        case kLinkSerial:
        case kLinkUSB:
            if (!TTYSocket) {
                SetError(-1);
                return 0;
            }
            if (!TTYSocket->Open() || !TTYSocket->Configure(false)) return fail(TTYSocket->GetErrorString());
            break;
        case kLinkEthernet:
            if (!EthSocket) {
                SetError(-1);
                return 0;
            }
            if (!EthSocket->Open()) return fail(EthSocket->GetErrorString());
            if (ETRLANPassword) etrlan_login();
            break;
        default:
            break;
    }
    SetCommunicationStatus(kOpened);
    SetError(0);
    return 1;
}

// An ETRLAN that echoes what it receives hands the password back in its
// reply; every text read from it is logged with the password masked.
std::string Class_ElMo_Base::masked(std::string text) const {
    if (!ETRLANPassword || ETRLANPassword->empty()) return text;
    for (size_t at = text.find(*ETRLANPassword); at != std::string::npos; at = text.find(*ETRLANPassword, at)) {
        text.replace(at, ETRLANPassword->size(), kPasswordMask);
        at += std::strlen(kPasswordMask);
    }
    return text;
}

void Class_ElMo_Base::etrlan_login() {
    char buffer[kEtrlanBuffer] = {};
    syslog(LOG_INFO, "Tryng To Use Password with ETRLAN");
    pause_ms(50);
    const int got = EthSocket->Read(kEtrlanBuffer - 1, buffer, kEtrlanWaitMs, true);
    if (got == 0) {
        syslog(LOG_INFO, "returned from ETRLAN: \"%d\" bytes", got);
        return;
    }
    syslog(LOG_INFO, "Readed from ETRLAN: \"%s\"", masked(buffer).c_str());
    if (got < kEtrlanGreetingMin) {
        syslog(LOG_INFO, "Password not sent");
        return;
    }
    syslog(LOG_INFO, "Sending Password to ETRLAN");
    const std::string line = *ETRLANPassword + "\r";
    EthSocket->Flush();
    EthSocket->Write(static_cast<int>(line.size()), line.data(), false, true);
    pause_ms(50);
    std::memset(buffer, 0, sizeof buffer);
    EthSocket->Read(kEtrlanBuffer - 1, buffer, kEtrlanWaitMs, true);
    syslog(LOG_INFO, "Readed from ETRLAN: \"%s\"", masked(buffer).c_str());
    pause_ms(kEtrlanWaitMs);
}

int Class_ElMo_Base::Close() {
    syslog(LOG_DEBUG, "Call To Class_ElMo_Base::Close()");
    SetCommunicationStatus(kClosed);
    if (EthSocket) EthSocket->Close();
    if (TTYSocket) TTYSocket->Close();
    SetError(0);
    return 1;
}

int Class_ElMo_Base::GetCommunicationStatus() {
    const std::lock_guard lock(StatusLock);
    return CommunicationStatus;
}

// The notifications go out under the lock, so that both pipes see the
// changes of every thread in the order in which they were made.
void Class_ElMo_Base::SetCommunicationStatus(int status) {
    const std::lock_guard lock(StatusLock);
    if (status == CommunicationStatus) return;
    CommunicationStatus = status;
    const auto value = static_cast<uint16_t>(status);
    SendConnectionNotify(kNotifyStatus, value);
    SendNotify(kNotifyStatus, value);
    for (const StatusText& row : kStatusTexts)
        if (row.status == status) {
            if (row.error_level)
                syslog(LOG_ERR, "%s", row.text);
            else
                syslog(LOG_INFO, "%s", row.text);
        }
}

// ---- The notify pipes ----------------------------------------------------------------------------

int Class_ElMo_Base::activate(devlink::NotifyPipe& pipe) {
    if (devlink::raised(Stop)) return -1;
    return pipe.enable();
}

int Class_ElMo_Base::send(devlink::NotifyPipe& pipe, uint16_t code, uint16_t value) {
    if (devlink::raised(Stop)) return 0;
    const devlink::NotifyPipe::Sent sent = pipe.send_halves(code, value);
    if (!sent.enabled || sent.written == 4) return 1;
    SetError(-1);
    SetErrorString(pipe.write_failure(sent.error));
    return 0;
}

Class_ElMo_Base::LogIn Class_ElMo_Base::saved_login() const {
    const std::lock_guard lock(LogInLock);
    return Saved;
}

int Class_ElMo_Base::ActivateNotify() { return activate(Notify); }
int Class_ElMo_Base::ActivateConnectionNotify() { return activate(ConnectionNotify); }
void Class_ElMo_Base::DisableNotify() { Notify.disable(); }
void Class_ElMo_Base::DisableConnectionNotify() { ConnectionNotify.disable(); }
int Class_ElMo_Base::SendNotify(uint16_t code, uint16_t value) { return send(Notify, code, value); }
int Class_ElMo_Base::SendConnectionNotify(uint16_t code, uint16_t value) { return send(ConnectionNotify, code, value); }

// ---- One frame each way ----------------------------------------------------------------------------

int Class_ElMo_Base::LocalWrite(int length, const uint8_t* frame) {
    syslog(LOG_DEBUG, "Call To Class_ElMo_Base::LocalWrite()");
    if (devlink::raised(Stop)) return 0;
    const int status = GetCommunicationStatus();
    if ((status != kEstablished && status != kHandshaking) || frame == nullptr || !Check_Message(length, frame)) {
        SetError(-1);
        return 0;
    }
    Bytes wire(frame, frame + length);
    int wireLength = length;
    const bool serial = LinkType == kLinkSerial || LinkType == kLinkUSB;
    if ((LinkType != kLinkEthernet && !serial) || (serial ? !TTYSocket : !EthSocket) ||
        !ByteStuffing(wireLength, wire)) {
        SetError(-1);
        return 0;
    }
    bool written;
    if (serial)
        written = TTYSocket->Flush() && TTYSocket->Write(wireLength, wire.data()) > 0;
    else
        written = EthSocket->Flush() != 0 && EthSocket->Write(wireLength, wire.data(), false, false) > 0;
    if (!written) {
        SetError(-1);
        SetCommunicationStatus(kErrorOnWrite);
        return 0;
    }
    SetError(0);
    return 1;
}

int Class_ElMo_Base::socket_read(uint8_t* buffer, int maximum, int ms) {
    if (LinkType == kLinkEthernet && EthSocket) return EthSocket->Read(maximum, buffer, ms, false);
    if ((LinkType == kLinkSerial || LinkType == kLinkUSB) && TTYSocket) {
        const int got = TTYSocket->Read(maximum, buffer, ms);
        if (got > 0) syslog(LOG_DEBUG, "ret %d,  RecvBufferLen %d, this->MAXRecvBufferLen %d", got, RecvBufferLen, MAXRecvBufferLen);
        return got;
    }
    return -1;
}

int Class_ElMo_Base::socket_status() {
    if (LinkType == kLinkEthernet && EthSocket) return EthSocket->GetCommunicationStatus();
    if (TTYSocket) return TTYSocket->GetCommunicationStatus();
    return -1;
}

int Class_ElMo_Base::LocalRead(int& length, Bytes& frame) {
    syslog(LOG_DEBUG, "Call To Class_ElMo_Base::LocalRead()");
    if (devlink::raised(Stop)) return 0;
    const int status = GetCommunicationStatus();
    if (status != kEstablished && status != kHandshaking) return fail("Communication is Down");
    if (!frame.empty()) return fail("Buffer Must Be NULL");
    const bool ethernet = LinkType == kLinkEthernet;
    const time_t start = time(nullptr);
    for (;;) {
        if (devlink::raised(Stop)) return 0;
        Bytes message;
        int messageLength = 0;
        if (SearchMessage(RecvBufferLen, ReceiveBuffer, messageLength, message)) {
            if (!ByteDeStuffing(messageLength, message)) {
                if (ethernet) SetErrorString("Some error in ByteDeStuffing");
                return 0;
            }
            if (!Check_Message(messageLength, message.data())) {
                if (ethernet) SetErrorString("Message in Wrong.");
                return 0;
            }
            frame = std::move(message);
            length = messageLength;
            SetError(0);
            return 1;
        }
        uint8_t bytes[kReadChunk];
        const int got = socket_read(bytes, kReadChunk, kReadWaitMs);
        if (got > 0 && !AppendToBuffer(got, bytes, RecvBufferLen, ReceiveBuffer, MAXRecvBufferLen)) {
            // Bytes that never made a frame give way to the newest candidate.
            TrimReceiveBuffer(RecvBufferLen, ReceiveBuffer, 0);
            if (!AppendToBuffer(got, bytes, RecvBufferLen, ReceiveBuffer, MAXRecvBufferLen)) {
                SetError(-1);
                if (ethernet) SetErrorString("memory trouble");
                return 0;
            }
        }
        if (got < 0) {
            fail(std::string(ethernet ? "Ethernet::read() returns: " : "TTYSocket::read() returns: ") +
                 std::to_string(got));
            SetCommunicationStatus(kErrorOnRead);
            return 0;
        }
        if (socket_status() != 0) {
            SetError(-1);
            if (ethernet) SetErrorString("Communication Goes Down!");
            SetCommunicationStatus(kErrorOnRead);
            return 0;
        }
        if (time(nullptr) > start + kReadLimitSeconds) return 0;
        pause_ms(50);
    }
}

int Class_ElMo_Base::GetFD() {
    if (LinkType == kLinkEthernet) return EthSocket ? EthSocket->GetFD() : 0;
    if (LinkType == kLinkSerial || LinkType == kLinkUSB) return TTYSocket ? TTYSocket->GetFD() : 0;
    return 0;
}
