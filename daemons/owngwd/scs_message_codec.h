// What the WHO libraries read from the bus: the frame bodies of a received
// text, the gateway's three replies, and each other body parsed into an
// SCSMessage. Pure: texts in, records out, no logging. The gateway class
// feeds it the link's frames; the fuzz target feeds it anything.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace SCSClasses {

// One parsed frame. A status or dimension frame has no What; Values keep
// every token after the WHERE as it came (the first still with its "#").
struct SCSMessage {
    std::string Who;
    std::string What;
    std::string Where;
    std::string Dimension;
    std::string Level;
    std::vector<std::string> Values;
    int ValueMark = 0;

    // Fills the message from one frame body, all earlier content cleared.
    SCSMessage& Parse(const std::string& body);
};

// The bodies between each "*" and the "##" that closes it. A "##" met
// before the next "*" ends the split: the gateway never sends one there,
// and the rest of such a text cannot be trusted to be framed.
std::vector<std::string> SplitSCSFrames(const std::string& buffer);

bool IsSCSAck(const std::string& body);     // "#*1"
bool IsSCSNack(const std::string& body);    // "#*0"
bool IsSCSReply3(const std::string& body);  // "#*3"

// An interface-level address "WHERE#4#LL": {"WHERE", "LEVEL"} with LEVEL
// read as a decimal number; empty for any other address.
std::map<std::string, std::string> SplitWhereLevel(const std::string& where);

// true when `s` is not empty and each of its characters is in `set`.
bool ContainsOnlyChars(const std::string& s, const std::string& set);

}  // namespace SCSClasses
