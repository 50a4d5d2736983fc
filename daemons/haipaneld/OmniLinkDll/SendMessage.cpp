#include "SendMessage.h"

#include "OmniLinkDll.h"

namespace SendMessage {

SendMessage::SendMessage(int sessionIndex) : dllref(sessionIndex) {}

int SendMessage::Ready() const { return ready; }

int SendMessage::SendCommand(uint8_t MessageType, std::span<const uint8_t> PayLoad) {
    if (ready <= 0) return 0;
    // An index that no session can have is refused by Send like any other.
    const int result = dllref >= 0 && dllref <= 0xFFFF ? Send(static_cast<uint16_t>(dllref), MessageType, PayLoad) : -1;
    if (result <= 0) ready = 0;
    return result;
}

}  // namespace SendMessage
