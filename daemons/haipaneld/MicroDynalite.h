// The serial link to the thermostat devices: one message per call, on a line
// opened, set up, written and closed for it. Nothing is read: the devices'
// answers, if any, are not the daemon's business. Used by the thermostats'
// two serial command objects only, on the main thread.
#pragma once

#include <termios.h>

#include <string>

#include "dynalite_codec.h"
#include "unique_fd.h"

class ClassMicroDynalite {
public:
    ClassMicroDynalite() = default;
    ~ClassMicroDynalite() = default;  // the descriptor closes with it
    ClassMicroDynalite(const ClassMicroDynalite&) = delete;
    ClassMicroDynalite& operator=(const ClassMicroDynalite&) = delete;

    void SetPort(const std::string& port) { PortName = port; }
    // A terminal speed constant (B9600 ...).
    void SetSpeed(speed_t speed) { PortSpeed = speed; }
    void Open();
    bool Opened() const { return oPened; }
    // 8 data bits, no parity, one stop bit, no flow control, raw both ways,
    // a read that gives up after half a second; unread input discarded. 0, or
    // -1 when the device refused the settings (logged).
    int Configure();
    // The count of bytes written, -1 when the write failed.
    int Write(const dynalite::Message& message);
    void Close();
    static int CalcCKS(std::span<const uint8_t> text, bool skiplastn) { return dynalite::checksum(text, skiplastn); }

private:
    termios tty{};
    UniqueFd ttyFD;
    std::string PortName = "/dev/mvxRS232";
    speed_t PortSpeed = B9600;
    bool oPened = false;
};
