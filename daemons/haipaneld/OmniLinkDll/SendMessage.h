// The object model's one-shot panel command: a sender made on a session
// sends one message and is then spent, so a command is never repeated by a
// sender kept around. The object model makes a new sender per command.
#pragma once

#include <cstdint>
#include <span>

namespace SendMessage {

class SendMessage {
public:
    explicit SendMessage(int sessionIndex);

    // 1 while the sender may still send.
    int Ready() const;
    // The message on the sender's session when it is ready, else 0 and
    // nothing sent. A result of 0 or less (the link answers 0 for a message
    // sent and for one dropped alike) spends the sender.
    int SendCommand(uint8_t MessageType, std::span<const uint8_t> PayLoad);

private:
    int dllref;
    int ready = 1;
};

}  // namespace SendMessage
