// LIB_TTYSOCKET::ClassTTYSocket: one serial device node of the older daemons
// (the FreeNET RS485 line of lightlinkd; the El.Mo. panel link and the ModBus
// slave of alarmbusd). While closed it takes the path, the speed and the RS485
// set-up; Open opens the node, the data format is set, Configure applies the
// line; then reads with time-outs, writes, Flush and the modem lines.
//
// Every operation logs its name at debug level on entry, refuses at once
// while the process's stop flag is raised and leaves its failure in the last
// error (devlink::LastError). Reads, writes and configuration take no lock:
// the owner serializes them; status and error have their own.
//
// Unlike RS232 mode, where the line is set up by the kernel's defaults, RS485
// mode also turns software flow control off and the receiver on with the
// modem lines ignored: with IXON on, the bytes 0x11 and 0x13 of a binary
// frame would be taken by the terminal as flow control.
#pragma once

#include <termios.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "device_link.h"
#include "serial_line_requests.h"
#include "unique_fd.h"

namespace LIB_TTYSOCKET {

// The line Configure applies to a port whose settings are `current`: speed,
// parity (0 none, 1 odd, 2 even), 7 or 8 data bits, 1 or 2 stop bits, raw
// bytes, a read that returns within one second. Pure, for the tests: a
// pseudo-terminal keeps neither parity nor 7 data bits.
termios LineRecord(const termios& current, speed_t speed, int parity, int dataBits, int stopBits);

class ClassTTYSocket {
public:
    static constexpr int kClosed = -3;
    static constexpr int kOpened = -4;
    static constexpr int kReady = 0;
    static constexpr int kConfigurationFailed = -1;
    static constexpr int kLineSetupFailed = -5;

    explicit ClassTTYSocket(devlink::StopFlag stop = nullptr);
    ClassTTYSocket(const ClassTTYSocket&) = delete;
    ClassTTYSocket& operator=(const ClassTTYSocket&) = delete;
    ~ClassTTYSocket();

    // The RS485 and modem-line requests go through `requests` from now on.
    void SetLineRequests(SerialLineRequests& requests) { Requests = &requests; }

    bool SetPort(const char* path);
    bool SetSpeed(unsigned long bitsPerSecond);
    bool SetRS485Mode(bool rs485, int rtsMode, int delayBefore, int delayAfter);
    bool Open();
    bool SetParity(int parity);
    bool SetBitStop(int stopBits);
    bool SetBitLenght(int dataBits);
    bool Configure(bool skip);
    bool SetCharacterTiming(int minimumCharacters, int tenths);

    int LowRead(int count, void* buffer, long seconds, long microseconds);
    int LowRead(int count, void* buffer, long milliseconds);
    int MicroSecondsRead(int count, void* buffer, long seconds, long microseconds);
    int Read(int count, void* buffer, long milliseconds);
    int Write(int count, const void* bytes);
    int LowWrite(int count, const void* bytes);
    bool Flush();

    bool SetRTS();
    bool ClearRTS();
    int GetRTS();
    int GetCTS();
    int GetDTR();
    bool Close();

    int GetFD();
    int GetCommunicationStatus();
    void SetCommunicationStatus(int status);
    void SetError(int code);
    void ErrorString(const std::string& text);
    int GetError();
    std::string GetErrorString();
    static const char* GetVersion() { return "2.4.0"; }

    // Parity: 0 none, 1 odd, 2 even; RTS modes: 1 always on, 2 on while
    // sending, 3 off while sending, 4 always off.
    int Parity = 0;
    int StopBits = 1;
    int DataBits = 8;
    bool RS485 = false;
    int RTSMode = 2;
    int RTSDelayBefore = 10;
    int RTSDelayAfter = 100;

private:
    devlink::StopFlag Stop;
    UniqueFd Descriptor;
    bool ClosedOnce = false;  // GetFD: 0 before the first open, -1 after a close
    termios Line{};
    std::optional<std::string> Port;
    speed_t Speed = 0;
    devlink::LockedStatus Status{kClosed};
    devlink::LastError Error{devlink::kSerialSocketTexts};
    SerialLineRequests* Requests;

    bool fail(int code, const std::string& text);
    int read_within(int count, void* buffer, std::optional<timespec> wait);
    std::string errno_text(const char* operation, const char* call) const;
    bool change_rts(bool raise, const char* name);
    int modem_line(int bit, const char* name);
};

}  // namespace LIB_TTYSOCKET
