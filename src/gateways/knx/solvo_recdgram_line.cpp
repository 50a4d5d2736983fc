// The RECDGRAM line (see solvo_recdgram_line.h).
#include "solvo_recdgram_line.h"

#include "Solvoutil.h"
#include "logging.h"

// Builds one text line from a decoded datagram, checking each field before it is narrowed and
// converted. The first field that fails ends the work with an error line and an empty result, so a
// caller gets a whole line or none. The parts are joined only after every conversion has
// succeeded.
std::optional<std::string> solvo_recdgram_line(const SolvoProfile& codec, const SolvoLineNames& names,
                                               std::string_view kind, const std::string& head,
                                               const t_eibdatagram& record, std::string_view received) {
    // Logs the refusal and yields the empty result, so a check can refuse in one return statement.
    const auto failed = [&](const char* converter) {
        error("%s error: %s failed, continuing on the next incoming datagram", head.c_str(), converter);
        return std::nullopt;
    };
    if (record.FromPhisycalAddress < 0) return failed(names.source);
    const std::string source = convert_solvophysicaladdresstohexstring(static_cast<uint16_t>(record.FromPhisycalAddress));
    std::string destination;
    // A negative address means absent. The group address is tried first and wins when both
    // destinations are set.
    if (record.ToGroupAddress >= 0) {
        const auto group = solvo::group_address_text(codec, static_cast<uint16_t>(record.ToGroupAddress), "3-Level");
        if (!group) {
            // The result is dropped here because the received text must still be logged before
            // returning.
            failed(names.group);
            logged_info("%s Received datagram '%.*s'", head.c_str(), static_cast<int>(received.size()),
                        received.data());
            return std::nullopt;
        }
        destination = *group;
    } else if (record.ToPhisycalAddress >= 0) {
        destination = convert_solvophysicaladdresstohexstring(static_cast<uint16_t>(record.ToPhisycalAddress));
    } else {
        return failed(names.no_destination);
    }
    // The length is cast to uint8_t below, where 256 would wrap to 0; the payload's size is
    // bounded for the same reason.
    if (record.RawPayloadBitLength < 0 || record.RawPayloadBitLength > 255) return failed(names.length);
    const std::string length = solvo::data_length_text(codec, static_cast<uint8_t>(record.RawPayloadBitLength));
    if (record.RawPayload.empty() || record.RawPayload.size() > 255) return failed(names.payload);
    const auto payload =
        convert_solvopayloadtohexstring(static_cast<uint8_t>(record.RawPayload.size()), record.RawPayload.data());
    if (!payload) return failed(names.payload);
    std::string line = "RECDGRAM|" + source + "|" + destination + "|";
    line += kind;
    line += "|" + length + "|" + *payload + "\n";
    return line;
}
