/*
 * Cuts received text into frame bodies and sorts the tokens of one body into the fields of an
 * SCSMessage. SplitSCSFrames comes first, the three reply tests and SCSMessage::Parse each take
 * one of its bodies, and Parse uses SplitWhereLevel to part an interface level from the address.
 * No state is kept between calls.
 */
#include "scs_message_codec.h"

#include "Tarsel02.h"

namespace SCSClasses {

std::vector<std::string> SplitSCSFrames(const std::string& buffer) {
    std::vector<std::string> bodies;
    size_t star = buffer.find('*');
    size_t end = buffer.find("##");
    while (star != std::string::npos && end != std::string::npos) {
        ++star;
        // An empty body stops the split too: in "*##" both positions are 1 after the step.
        if (star >= end) break;
        bodies.push_back(buffer.substr(star, end - star));
        // Both searches go on from the pair's second "#", so "###" closes
        // a frame and leaves "##" to close nothing.
        star = buffer.find('*', end + 1);
        end = buffer.find("##", end + 1);
    }
    return bodies;
}

bool IsSCSAck(const std::string& body) { return body == "#*1"; }
bool IsSCSNack(const std::string& body) { return body == "#*0"; }
bool IsSCSReply3(const std::string& body) { return body == "#*3"; }

std::map<std::string, std::string> SplitWhereLevel(const std::string& where) {
    std::map<std::string, std::string> parts;
    const size_t mark = where.find("#4#");
    // Exactly two characters must follow the mark: "12#4#03" gives WHERE "12" and LEVEL "3", while
    // "12#4#3" gives an empty map.
    if (mark == std::string::npos || where.size() - (mark + 3) != 2) return parts;
    parts["WHERE"] = where.substr(0, mark);
    parts["LEVEL"] = Tarsel02::IntegerToString(Tarsel02::StringToInteger(where.substr(mark + 3)));
    return parts;
}

bool ContainsOnlyChars(const std::string& s, const std::string& set) {
    return !s.empty() && s.find_first_not_of(set) == std::string::npos;
}

SCSMessage& SCSMessage::Parse(const std::string& body) {
    *this = SCSMessage{};
    const Tarsel02::StringList tokens = Tarsel02::Explode(body, "*");
    const Tarsel02::StringList head = Tarsel02::Explode(tokens[0], "#");
    bool status = false;
    if (head.size() < 2) {
        Who = head[0];
        status = !tokens[0].empty() && tokens[0][0] == '#';
    } else {
        Who = head[1];
        status = true;
    }
    // A missing token reads as empty, so a short body leaves fields empty instead of reading past
    // the end.
    const auto token = [&tokens](size_t i) { return i < tokens.size() ? tokens[i] : std::string(); };
    size_t first_value = 0;
    if (status) {
        Where = token(1);
        first_value = 2;
    } else {
        What = token(1);
        Where = token(2);
        first_value = 3;
    }
    // "#4*1*#14*0215*3" leaves Where "1" and Values "#14", "0215", "3"; Dimension then becomes
    // "14".
    for (size_t i = first_value; i < tokens.size(); ++i) Values.push_back(tokens[i]);
    if (!Values.empty()) {
        const std::string& first = Values.front();
        Dimension = first.size() > 1 && first[0] == '#' ? first.substr(1) : first;
        ValueMark = 2;
    }
    const auto level = SplitWhereLevel(Where);
    if (level.size() == 2) {
        Where = level.at("WHERE");
        Level = level.at("LEVEL");
    }
    return *this;
}

}  // namespace SCSClasses
