// The TECHNOLIFEdom gateway's work on its plant (see technolifedom_exchange.h).
#include "technolifedom_exchange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "TECHNOLIFEdomutil.h"
#include "hex_text.h"
#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"

namespace {

constexpr const char* kGatewayHead = "TECHNOLIFEdomGatewayutil->perform_TECHNOLIFEdomGateway";
constexpr std::string_view kReceive = "RECEIVETECHNOLIFEdomDATAGRAM";

std::string str_of(std::string_view s) { return std::string(s); }

std::string formatted(const char* format, double value) {
    char out[64];
    std::snprintf(out, sizeof out, format, value);
    return out;
}

std::string colour_text(uint32_t colour) {
    char out[16];
    std::snprintf(out, sizeof out, "%06X", static_cast<unsigned>(colour & 0xFFFFFFu));
    return out;
}

bool is_dimmer(const t_technolifedomchannel& c) { return c.ChannelType == 3 && (c.UseType == 2 || c.UseType == 3); }
bool is_rgb(const t_technolifedomchannel& c) { return c.ChannelType == 3 && c.UseType == 4; }
bool is_probe(const t_technolifedomchannel& c) { return c.ChannelType == 2 && c.UseType >= 2 && c.UseType <= 6; }
bool is_load_meter(const t_technolifedomchannel& c) { return c.ChannelType == 2 && c.UseType == 7; }

// A decimal number that is the whole text.
std::optional<float> decimal_value(std::string_view value) {
    const auto v = tldom::whole_decimal(value);
    if (!v) return std::nullopt;
    return static_cast<float>(*v);
}

// The leading whole number of a payload as strtol reads it; none beyond its range.
std::optional<long> leading_whole(std::string_view payload) {
    const NumberRead n = whole_number(std::string(payload), NumberRule::LeadingLong);
    if (n.fault == NumberFault::Range) return std::nullopt;
    return static_cast<long>(n.value);
}

// ---- The command resolution table ----------------------------------------------------------

enum class Path {
    DeviceValue,  // sent as given, to a channel, with a value
    SetValue,     // the channel's kind chooses the command
    ZoneByType,   // the zone's type chooses the zone command
    Zone,         // sent as given, to a zone
    Poll,         // sent as given, to a channel, the value read as it stands
};

struct CommandPath {
    std::string_view given;
    Path path;
};

constexpr CommandPath kCommands[] = {
    {"TECHNOLIFEdom_NCMD", Path::DeviceValue},
    {"TECHNOLIFEdom_FORCE", Path::DeviceValue},
    {"TECHNOLIFEdom_RGB_SETVALUE", Path::DeviceValue},
    {"TECHNOLIFEdom_PROPERTY_SETVALUE", Path::DeviceValue},
    {"TECHNOLIFEdom_DIMMERONOFF", Path::DeviceValue},
    {"SETVALUE", Path::SetValue},
    {"TECHNOLIFEdom_ZONE", Path::ZoneByType},
    {"TECHNOLIFEdom_ZONE_NCMD", Path::Zone},
    {"TECHNOLIFEdom_ZONE_FORCE", Path::Zone},
    {"TECHNOLIFEdom_ZONE_RGB", Path::Zone},
    {"TECHNOLIFEdom_ZONE_ANALOGIC", Path::Zone},
    {"TECHNOLIFEdom_POLLING", Path::Poll},
    {"TECHNOLIFEdom_PROPERTY_GETVALUE", Path::Poll},
};

// A zone's command by its ZoneType (1 to 4).
constexpr std::string_view kZoneCommands[] = {"", "TECHNOLIFEdom_ZONE_NCMD", "TECHNOLIFEdom_ZONE_FORCE",
                                              "TECHNOLIFEdom_ZONE_ANALOGIC", "TECHNOLIFEdom_ZONE_RGB"};

constexpr std::string_view kDimmerOnOff = "TECHNOLIFEdom_DIMMERONOFF";
constexpr std::string_view kRgbSetValue = "TECHNOLIFEdom_RGB_SETVALUE";
constexpr std::string_view kZoneRgb = "TECHNOLIFEdom_ZONE_RGB";

std::string speaker_line(std::string_view first, std::string_view device_type, int number, std::string_view command,
                         int channel, int property, const std::string& value) {
    return str_of(first) + "|" + str_of(device_type) + "|" + std::to_string(number) + "|" + str_of(command) + "|" +
           std::to_string(channel) + "|" + std::to_string(property) + "|" + value + "\n";
}

// ---- Listener replies ------------------------------------------------------------------------

constexpr std::string_view kZoneReplies[] = {"CMDZONEREPLY", "FORCEZONEREPLY", "TECHNOLIFEdom_ZONE",
                                             "TECHNOLIFEdom_ZONE_NCMD", "TECHNOLIFEdom_ZONE_FORCE"};
constexpr std::string_view kMemoryReplies[] = {"MEMORYREAD", "MEMORYWRITE", "MEMORYREADWRITEREPLY",
                                               "ANALOGICSETPOINTSETREPLY", "ANALOGICTHEMOSTATMODEREPLY"};
// The replies whose payload for an RGB channel is a brightness, not a colour.
constexpr std::string_view kRgbLevelReplies[] = {"ANALOGICSETRESETREPLY", "INPUTOUTPUTSTATUSREPLY",
                                                 "ANALOGICINPUTOUTPUTSTATUSREPLY", "FORCEOUTPUTREPLY"};

template <size_t N>
bool one_of(std::string_view word, const std::string_view (&words)[N]) {
    for (const std::string_view w : words)
        if (lineproto::equals_nocase(word, w)) return true;
    return false;
}

}  // namespace

TechnolifedomExchange::TechnolifedomExchange(Ports ports, std::vector<t_technolifedomdevice>& devices,
                                             int& devices_count, std::vector<t_technolifedomzone>& zones,
                                             int& zones_count)
    : ports_(std::move(ports)),
      devices_(devices),
      devices_count_(devices_count),
      zones_(zones),
      zones_count_(zones_count) {
    // The database's values are what the core holds already.
    for (size_t d = 0; d < device_count(); ++d) {
        for (size_t c = 0; c < channel_count(devices_[d]); ++c) {
            const t_technolifedomchannel& channel = devices_[d].Channels[c];
            reports_[{Kind::Channel, channel.ChannelId}].known(channel.CurrentValue);
            const size_t properties =
                std::min(channel.Properties.size(), static_cast<size_t>(std::max(channel.PropertiesNumber, 0)));
            for (size_t p = 0; p < properties; ++p)
                reports_[{Kind::Property, channel.Properties[p].PropertyId}].known(channel.Properties[p].CurrentValue);
        }
    }
}

size_t TechnolifedomExchange::device_count() const {
    return std::min(devices_.size(), static_cast<size_t>(std::max(devices_count_, 0)));
}

size_t TechnolifedomExchange::channel_count(const t_technolifedomdevice& device) const {
    return std::min(device.Channels.size(), static_cast<size_t>(std::max(device.ChannelsNumber, 0)));
}

int TechnolifedomExchange::report(Kind kind, int32_t id, float value, const std::string& text_value,
                                  const std::string& failure) {
    gwskel::ReportOnChange<float>& r = reports_[{kind, id}];
    r.observe(value);
    if (!r.due()) return 0;
    const std::string params[] = {std::to_string(id), text_value,
                                  kind == Kind::Property ? "TECHNOLIFEdom_PROPERTY" : "TECHNOLIFEdom_CHANNEL"};
    const int rc = ports_.core(kReceive, params);
    // A core that keeps refusing leaves one line, not one per status heard.
    if (r.answered(rc) && rc != 0) error("%s", failure.c_str());
    return rc;
}

// ---- Commands --------------------------------------------------------------------------------

int TechnolifedomExchange::send_line(std::string_view word, std::string_view section_name, const std::string& line,
                                     bool zone) {
    const auto section = ports_.section_named(section_name);
    if (!section) {
        warning("No communication section named '%s' found", str_of(section_name).c_str());
        return tldg::kNoSection;
    }
    if (!lineproto::equals_nocase(word, tldg::kSendWord)) return tldg::kWordNotServed;
    const int rc = ports_.post(*section, line);
    if (rc == 0 && zone)
        debug("%s zone datagram successfully posted onto speaker of the selected communication section", kGatewayHead);
    return rc == 0 ? 0 : tldg::kWriteFailed;
}

int TechnolifedomExchange::command(std::string_view word, std::span<const std::string> values) {
    if (values.size() < tldg::kTagCount) return tldg::kMalformed;
    const std::string& device_id = values[tldg::kDeviceId];
    const std::string& value = values[tldg::kValue];
    const size_t devices = device_count();

    const int d = get_technolifedomdevice_index_byid(devices_, static_cast<int>(devices), device_id.c_str());
    const int z = d < 0 ? get_technolifedomzone_index_byid(zones_, zones_count_, device_id.c_str()) : -1;
    if (d < 0 && z < 0) {
        warning("%s: not a local well formed request, not found 'DeviceID: '", kGatewayHead);
        return tldg::kMalformed;
    }
    t_technolifedomdevice* device = d >= 0 ? &devices_[static_cast<size_t>(d)] : nullptr;
    const t_technolifedomzone* zone = z >= 0 ? &zones_[static_cast<size_t>(z)] : nullptr;
    const int device_number = device != nullptr ? device->DeviceAddress : -1;

    const int c = device != nullptr ? get_technolifedomchannel_index_byid(
                                          device->Channels, static_cast<int>(channel_count(*device)),
                                          values[tldg::kChannelId].c_str())
                                    : -1;
    if (c < 0 && zone == nullptr) {
        warning("%s: not a local well formed request, not found 'ChannelID: '", kGatewayHead);
        return tldg::kMalformed;
    }
    t_technolifedomchannel* channel = c >= 0 ? &device->Channels[static_cast<size_t>(c)] : nullptr;
    const std::string_view device_type = channel != nullptr && channel->IsDigital <= 0 ? "ANALOGIC" : "DIGITAL";
    const int channel_number = channel != nullptr ? channel->ChannelIndex : -1;

    const bool no_property = lineproto::equals_nocase(values[tldg::kPropertyId], "UNKNOWN");
    const int p = channel != nullptr && !no_property
                      ? get_technolifedomproperty_index_byid(
                            channel->Properties,
                            static_cast<int>(std::min(channel->Properties.size(),
                                                      static_cast<size_t>(std::max(channel->PropertiesNumber, 0)))),
                            values[tldg::kPropertyId].c_str())
                      : -1;
    if (p < 0 && !no_property) {
        warning("%s: not a local well formed request, not found as 'PropertyID: '", kGatewayHead);
        return tldg::kMalformed;
    }
    const t_technolifedomproperty* property = p >= 0 ? &channel->Properties[static_cast<size_t>(p)] : nullptr;
    const int property_address = property != nullptr ? property->MemoryAddress : -1;

    // ---- The command to send and its path.
    const std::string& given = values[tldg::kCommandType];
    const CommandPath* row = nullptr;
    for (const CommandPath& r : kCommands)
        if (lineproto::equals_nocase(given, r.given)) row = &r;
    if (row == nullptr) {
        error("%s error: invalid argument for Command Type parameter '%s' (unsupported)", kGatewayHead, given.c_str());
        return tldg::kMalformed;
    }
    std::string sent(row->given);
    Path path = row->path;
    if (path == Path::SetValue) {
        const auto resolved = channel != nullptr ? extract_technolifedomcommandtype(channel->ChannelType,
                                                                                    channel->UseType, value.c_str())
                                                 : std::nullopt;
        if (!resolved) {
            error("%s error: channel number %d  set to NOT USED", kGatewayHead, channel_number);
            return tldg::kMalformed;
        }
        sent = *resolved;
        path = Path::DeviceValue;
    } else if (path == Path::ZoneByType) {
        const bool typed = zone != nullptr && zone->ZoneType >= 1 && zone->ZoneType <= 4;
        if (typed) sent = kZoneCommands[zone->ZoneType];
        path = typed ? Path::Zone : Path::DeviceValue;
    }

    if (path == Path::Zone) {
        if (zone == nullptr) {
            error("%s error: invalid numeric argument for Zone Number parameter '%s'", kGatewayHead, device_id.c_str());
            return tldg::kMalformed;
        }
        if (zone->ZoneId < 0) {
            error("%s error: Zone %d has not been loaded into technolifedom plant, skip to next command", kGatewayHead,
                  zone->ZoneNumber);
            return tldg::kMalformed;
        }
        const auto v = decimal_value(value);
        if (!v || *v < 0) {
            error("%s error: invalid numeric argument for Payload parameter for ZoneID '%s'", kGatewayHead,
                  device_id.c_str());
            return tldg::kMalformed;
        }
        const char* format = lineproto::equals_nocase(sent, kZoneRgb) ? "%.0f" : "%.2f";
        return send_line(word, values[tldg::kSectionName],
                         speaker_line("SETVALUE", "DIGITAL", zone->ZoneNumber, sent, -1, -1, formatted(format, *v)),
                         true);
    }

    if (device == nullptr || device->DeviceId < 0 || channel == nullptr || channel->ChannelId < 0) {
        error("%s error: Device %d has not been loaded into technolifedom plant, skip to next command", kGatewayHead,
              device_number);
        return tldg::kMalformed;
    }

    float payload = 0;
    bool dimmer_onoff = false, rgb_onoff = false;
    if (path == Path::Poll) {
        const auto v = decimal_value(value);
        if (!v) {
            error("%s error: invalid numeric argument for payload parameter '%s'", kGatewayHead, value.c_str());
            return tldg::kMalformed;
        }
        payload = *v;
    } else {
        const bool onoff = lineproto::equals_nocase(sent, kDimmerOnOff);
        std::optional<float> v;
        if (channel->IsDigital > 0) {
            v = decimal_value(value);
        } else if (property != nullptr) {
            v = technolifedom_encode_payload_property(property->MinState, property->MaxState, property->MinValue,
                                                      property->MaxValue, value, property->EncodeType);
        } else if (channel->ChannelType == 2 && channel->UseType >= 2 && channel->UseType <= 4) {
            v = technolifedom_encode_payload_tbtemp(channel->UseType, value);
        } else if (is_dimmer(*channel) && onoff) {
            v = decimal_value(value);
            dimmer_onoff = true;
        } else if (is_rgb(*channel) && onoff) {
            // A hexadecimal number that is the whole text.
            const auto hex = hextext::whole_value(value);
            if (hex) v = *hex > 0 ? 1.0f : 0.0f;
            rgb_onoff = true;
        } else if (is_rgb(*channel)) {
            // Black is a colour: only a text that is no colour fails.
            if (tldom::encode_rgb(value)) v = static_cast<float>(technolifedom_encode_payload_rgb(value));
        } else {
            v = technolifedom_encode_payload(channel->MinState, channel->MaxState, channel->MinValue,
                                             channel->MaxValue, value);
        }
        // The speaker would refuse it: nothing is written, and the caller learns why.
        if (!v || *v < 0) {
            error("%s error: invalid numeric argument for payload parameter for ChannelID '%s'", kGatewayHead,
                  values[tldg::kChannelId].c_str());
            return tldg::kMalformed;
        }
        payload = *v;
    }

    // The managers' own lines and reports come before the command, as the
    // state they keep must be set when its status comes back.
    if (dimmer_onoff) manage_dimmeronoff(d, c, value);
    if (rgb_onoff) manage_rgbonoff(d, c, value);

    const char* format =
        channel->ChannelType == 3 && lineproto::equals_nocase(sent, kRgbSetValue) ? "%.0f" : "%.2f";
    const std::string line =
        speaker_line(sent, device_type, device_number, sent, channel_number, property_address, formatted(format, payload));
    const int rc = send_line(word, values[tldg::kSectionName], line, false);
    if (rc != 0 || !rgb_onoff) return rc;

    // The RGB controller's components follow its on/off.
    const auto section = ports_.section_named(values[tldg::kSectionName]);
    const size_t count = channel_count(*device);
    for (size_t k = 1; k <= 2 && section; ++k) {
        const size_t at = static_cast<size_t>(c) + k;
        if (at >= count || !is_dimmer(device->Channels[at])) continue;
        ports_.post(*section, speaker_line(sent, device_type, device_number, sent, device->Channels[at].ChannelIndex,
                                           property_address, formatted("%.0f", payload)));
    }
    return 0;
}

// ---- Listener lines --------------------------------------------------------------------------

void TechnolifedomExchange::line(size_t section, std::span<const std::string_view> f) {
    if (f.size() < tldg::kFieldCount) return;
    const std::string card_text(f[tldg::kDeviceAddress]);
    const std::string number_text(f[tldg::kPortNumber]);
    const NumberRead card = whole_number(card_text, NumberRule::Strtol32NotEmpty);
    if (!card) {
        error("%s error: invalid numeric argument for Card Number parameter '%s', ignore the notify", kGatewayHead,
              card_text.c_str());
        return;
    }
    const NumberRead number = whole_number(number_text, NumberRule::Strtol32NotEmpty);
    if (!number) {
        error("%s error: invalid numeric argument for Channel Number parameter '%s', ignore the notify", kGatewayHead,
              number_text.c_str());
        return;
    }
    const int d = get_technolifedomdevice_index_byaddress(devices_, static_cast<int>(device_count()),
                                                          static_cast<int>(card.value));
    if (d < 0) {
        error("%s error: invalid argument for Card Number parameter '%s', ignore the notify [card not found in data "
              "structure]",
              kGatewayHead, card_text.c_str());
        return;
    }
    const std::string_view reply = f[tldg::kReply];
    if (lineproto::equals_nocase(reply, "REMOTECONTROL")) {
        const int card_number = static_cast<int>(card.value);
        bool pending = false;
        for (const auto& [c, s] : cr_pending_) pending |= c == card_number;
        if (pending)
            warning("%s ignoring CR coming from module %d notify because another one pending", kGatewayHead, card_number);
        else
            cr_pending_.emplace_back(card_number, section);
    }
    if (one_of(reply, kZoneReplies)) {
        const int zone = get_technolifedomzone_index_bynumber(zones_, zones_count_, static_cast<int>(number.value));
        if (zone < 0) return;
        const std::string params[] = {number_text, std::to_string(zones_[static_cast<size_t>(zone)].ZoneId),
                                      std::string(f[tldg::kPayload])};
        if (ports_.core(tldg::kZoneChange, params) != 0)
            error("%s error notifying incoming zone change datagram to fsmcore", kGatewayHead);
        return;
    }
    t_technolifedomdevice& device = devices_[static_cast<size_t>(d)];
    const int channels = static_cast<int>(channel_count(device));
    int c = -1, p = -1;
    if (one_of(reply, kMemoryReplies)) {
        get_technolifedomchannelandproperty_index_bypropertyaddress(device.Channels, channels,
                                                                    static_cast<int>(number.value), c, p);
    } else {
        const std::string channel_type(f[tldg::kChannelType]), device_type(f[tldg::kDeviceType]);
        c = get_technolifedomchannel_index_byaddress(device.Channels, channels, static_cast<int>(number.value),
                                                      channel_type.c_str(), device_type.c_str(),
                                                      std::string(reply).c_str());
    }
    if (c < 0) {
        warning("%s error: invalid argument for Channel Number parameter '%s' - Device Number '%s', ignore the notify "
                "[port not found in data structure]",
                kGatewayHead, number_text.c_str(), card_text.c_str());
        return;
    }
    if (p >= 0)
        property_line(d, c, p, f);
    else
        channel_line(d, c, f);
}

void TechnolifedomExchange::property_line(int d, int c, int p, std::span<const std::string_view> f) {
    t_technolifedomproperty& property =
        devices_[static_cast<size_t>(d)].Channels[static_cast<size_t>(c)].Properties[static_cast<size_t>(p)];
    if (property.PropertyId < 0) {
        warning("%s receive a datagram not present in the project imported, ignoring... (Device %s, Channel %s, "
                "DeviceType %s, ChannelType %s, Property %d",
                kGatewayHead, str_of(f[tldg::kDeviceAddress]).c_str(), str_of(f[tldg::kPortNumber]).c_str(),
                str_of(f[tldg::kDeviceType]).c_str(), str_of(f[tldg::kChannelType]).c_str(), property.PropertyIndex);
        return;
    }
    const float value = technolifedom_decode_payload_property(property.MinState, property.MaxState, property.MinValue,
                                                              property.MaxValue, f[tldg::kPayload],
                                                              property.EncodeType);
    if (value < 0) {
        warning("%s Impossibile to decode payload - analogic output, skip incoming datagram", kGatewayHead);
        return;
    }
    property.CurrentValue = value;
    report(Kind::Property, property.PropertyId, value, formatted("%.02f", value),
           str_of(kGatewayHead) + " error notifying incoming datagram to fsmcore");
}

void TechnolifedomExchange::channel_line(int d, int c, std::span<const std::string_view> f) {
    t_technolifedomdevice& device = devices_[static_cast<size_t>(d)];
    t_technolifedomchannel& channel = device.Channels[static_cast<size_t>(c)];
    const std::string_view device_type = f[tldg::kDeviceType];
    const std::string_view channel_type = f[tldg::kChannelType];
    const std::string_view reply = f[tldg::kReply];
    const std::string payload(f[tldg::kPayload]);
    const bool out = lineproto::equals_nocase(channel_type, "TECHNOLIFEdom_CHANNEL_OUT");
    const bool in = lineproto::equals_nocase(channel_type, "TECHNOLIFEdom_CHANNEL_IN");
    const bool digital = lineproto::equals_nocase(device_type, "DIGITAL");
    const bool analogic = lineproto::equals_nocase(device_type, "ANALOGIC");
    if (!out && !in) {
        error("%s error: impossibile case because channel type may be input or output, now it is (%s)", kGatewayHead,
              str_of(channel_type).c_str());
        return;
    }
    if (!digital && !analogic) {
        error("%s error: impossibile case because device may be analogic (%s) or digital (%s), now it is (%s)", kGatewayHead,
              "ANALOGIC", "DIGITAL", str_of(device_type).c_str());
        return;
    }
    if (channel.ChannelId < 0) {
        warning("%s receive a datagram not present in the project imported, ignoring... (Device %d, Channel %d, "
                "DeviceType %s, ChannelType %s)",
                kGatewayHead, device.DeviceAddress, channel.ChannelIndex, str_of(device_type).c_str(),
                str_of(channel_type).c_str());
        return;
    }
    const std::string failure = str_of(kGatewayHead) + " error notifying incoming datagram to fsmcore";
    const auto not_valid = [&] {
        warning("%s payload not valid, ignoring... (Device %d, Channel %d, DeviceType %s, ChannelType %s", kGatewayHead,
                device.DeviceAddress, channel.ChannelIndex, str_of(device_type).c_str(), str_of(channel_type).c_str());
    };

    if (digital) {
        const auto n = leading_whole(payload);
        if (!n) {
            not_valid();
            return;
        }
        const float value = static_cast<float>(*n);
        if (out && value != channel.CurrentValue && is_dimmer(channel)) {
            info("DIMMER DIGITAL ON OFF: Channel ID %d value %s", channel.ChannelId, payload.c_str());
            manage_dimmeronoff(d, c, payload);
            return;
        }
        if (out && value != channel.CurrentValue && is_rgb(channel)) {
            info("RGB DIGITAL ON OFF: Channel ID %d value %s", channel.ChannelId, payload.c_str());
            manage_rgbonoff(d, c, payload);
            return;
        }
        // A dimmer or RGB channel's on/off that matches its stored value has no news.
        if (out && (is_dimmer(channel) || is_rgb(channel))) return;
        channel.CurrentValue = value;
        if (out) channel.PreviousValue = value;
        report(Kind::Channel, channel.ChannelId, value, formatted("%.0f", value), failure);
        return;
    }

    float value = 0;
    if (out) {
        if (is_rgb(channel) && one_of(reply, kRgbLevelReplies)) {
            const auto n = tldom::leading_number(payload);
            if (!n || !std::isfinite(*n) || std::fabs(*n) > 65535.0) {
                not_valid();
                return;
            }
            const uint32_t low = static_cast<uint32_t>(std::max(channel.CurrentValue, 0.0f)) & 0xFFFFu;
            value = static_cast<float>(std::lround(*n)) * 65536.0f + static_cast<float>(low);
            info(" SET-RESET to RGB -> payload '%f'", value);
        } else if (is_rgb(channel)) {
            value = static_cast<float>(technolifedom_decode_payload_rgb(payload));
        } else {
            value = technolifedom_decode_payload(channel.MinState, channel.MaxState, channel.MinValue,
                                                 channel.MaxValue, payload);
        }
        info("CHANNEL ANALOGIC OUT Value decoded %f from payload %s", value, payload.c_str());
        if (value < 0) {
            warning("%s Impossibile to decode payload - analogic output, skip incoming datagram", kGatewayHead);
            return;
        }
        if (value != channel.CurrentValue) {
            channel.CurrentValue = channel.PreviousValue = value;
            info("%s setting current and previous value '%f' to channel %d", kGatewayHead, value, channel.ChannelIndex);
        }
        if (is_dimmer(channel) || is_rgb(channel)) manage_rgbsetvalue(d, c, static_cast<uint32_t>(value));
    } else {
        if (is_probe(channel)) {
            const bool plain = lineproto::equals_nocase(reply, "ANALOGICINPUTOUTPUTSTATUSREPLY") ||
                               (lineproto::equals_nocase(reply, "INPUTOUTPUTSTATUSREPLY") && channel.EncodeType == 1);
            if (plain) {
                const auto n = tldom::leading_number(payload);
                if (!n || !std::isfinite(*n)) {
                    not_valid();
                    return;
                }
                value = static_cast<float>(*n);
            } else if (lineproto::equals_nocase(reply, "TECHNOLIFEdom_THERMOMODE_GETVALUE")) {
                value = 0;
            } else {
                value = technolifedom_decode_payload_tbtemp(channel.UseType, payload);
            }
        } else if (is_load_meter(channel)) {
            value = technolifedom_decode_payload_load(payload);
        } else {
            value = technolifedom_decode_payload(channel.MinState, channel.MaxState, channel.MinValue,
                                                 channel.MaxValue, payload);
        }
        channel.CurrentValue = value;
    }
    const std::string shown =
        is_rgb(channel) ? colour_text(static_cast<uint32_t>(channel.CurrentValue)) : formatted("%.2f", value);
    report(Kind::Channel, channel.ChannelId, channel.CurrentValue, shown, failure);
}

void TechnolifedomExchange::send_cr_responses() {
    const auto pending = std::move(cr_pending_);
    cr_pending_.clear();
    for (const auto& [card, section] : pending) {
        const std::string line = "SETVALUE|DIGITAL|" + std::to_string(card) +
                                 "|TECHNOLIFEdom_CR_RESPONSE|NO-VALUE|NO-VALUE|NO-VALUE\n";
        ports_.post(section, line);
    }
}

// ---- The light managers ----------------------------------------------------------------------

void TechnolifedomExchange::post_poll(const t_technolifedomdevice& device, const t_technolifedomchannel& channel,
                                      const char* last, const char* head) {
    const auto section = ports_.section_with_id(device.CommunicationSection_Id);
    if (!section) {
        warning("No communication section with id '%d' found", device.CommunicationSection_Id);
        return;
    }
    const std::string line = "GETVALUE|ANALOGIC|" + std::to_string(device.DeviceAddress) + "|TECHNOLIFEdom_POLLING|" +
                             std::to_string(channel.ChannelIndex) + "|UNKNOWN|" + last + "\n";
    if (ports_.post(*section, line) != 0) error("%s error: write failed with error", head);
}

float TechnolifedomExchange::manage_dimmeronoff(int d, int c, std::string_view value) {
    t_technolifedomdevice& device = devices_[static_cast<size_t>(d)];
    t_technolifedomchannel& channel = device.Channels[static_cast<size_t>(c)];
    const NumberRead n = whole_number(std::string(value), NumberRule::LeadingLong);
    if (n.value == 0) {
        info("DIMMER DIGITAL OFF, CURRENT VALUE '%f', PREVIOUS VALUE '%f'", channel.CurrentValue,
             channel.PreviousValue);
        // The level is kept for the next on.
        channel.PreviousValue = channel.CurrentValue;
        info("DIMMER DIGITAL OFF NEW VALUE %.2f NEW PREVIOUS VALUE %.2f", channel.CurrentValue, channel.PreviousValue);
        const std::string failure =
            "TECHNOLIFEdomGatewayutil->technolifedom_manage_dimmeronoff error resetting dimmer analogic value after "
            "OFF. Device Number '" +
            std::to_string(device.DeviceAddress) + "' - Channel Number '" + std::to_string(channel.ChannelIndex) + "'";
        report(Kind::Channel, channel.ChannelId, 0.0f, "0", failure);
        return 0;
    }
    info("DIMMER DIGITAL ON, CURRENT VALUE '%f', PREVIOUS VALUE '%f'", channel.CurrentValue, channel.PreviousValue);
    const float result = channel.CurrentValue;
    channel.CurrentValue = channel.PreviousValue;
    info("DIMMER DIGITAL ON NEW VALUE %.2f NEW PREVIOUS VALUE %.2f", channel.CurrentValue, channel.PreviousValue);
    // The poll's answer brings the restored level to the core.
    post_poll(device, channel, "0", "TECHNOLIFEdomGatewayutil->technolifedom_manage_dimmeronoff");
    return result;
}

float TechnolifedomExchange::manage_rgbonoff(int d, int c, std::string_view value) {
    t_technolifedomdevice& device = devices_[static_cast<size_t>(d)];
    t_technolifedomchannel& channel = device.Channels[static_cast<size_t>(c)];
    const NumberRead n = whole_number(std::string(value), NumberRule::LeadingLong);
    if (n.value != 0) {
        post_poll(device, channel, "1", "TECHNOLIFEdomGatewayutil->technolifedom_manage_rgbonoff");
        return 0;
    }
    channel.PreviousValue = channel.CurrentValue;
    channel.CurrentValue = 0;
    const std::string failure =
        "TECHNOLIFEdomGatewayutil->technolifedom_manage_rgbonoff error resetting RGB value after OFF. Device Number '" +
        std::to_string(device.DeviceAddress) + "' - Channel Number '" + std::to_string(channel.ChannelIndex) + "'";
    report(Kind::Channel, channel.ChannelId, 0.0f, "0", failure);
    return 0;
}

int TechnolifedomExchange::manage_rgbsetvalue(int d, int c, uint32_t value) {
    t_technolifedomdevice& device = devices_[static_cast<size_t>(d)];
    const size_t count = channel_count(device);
    const size_t i = static_cast<size_t>(c);
    const t_technolifedomchannel& channel = device.Channels[i];
    const std::string failure =
        "TECHNOLIFEdomGatewayutil->technolifedom_manage_rgbsetvalue error notifying incoming datagram to fsmcore";
    int rc = 0;
    if (is_rgb(channel)) {
        info("SET VALUE TO RGB DEVICE -> Searching brothers ( payload %X)", static_cast<unsigned>(value));
        for (size_t k = 1; k <= 2; ++k) {
            if (i + k >= count || !is_dimmer(device.Channels[i + k])) continue;
            const t_technolifedomchannel& component = device.Channels[i + k];
            const uint32_t part = (value >> (8 * (2 - k))) & 0xFFu;
            info("tmp_color %02X ( float value = %.2f ) for channel %d", static_cast<unsigned>(part),
                 static_cast<double>(part), component.ChannelIndex);
            info("Current value for channel %d = %f", component.ChannelIndex, component.CurrentValue);
            const float v = static_cast<float>(part);
            if (component.CurrentValue != v)
                info("TECHNOLIFEdomGatewayutil->technolifedom_manage_rgbsetvalue Notify the new status to FSM core");
            // The component's own CurrentValue follows its own status reports.
            rc = report(Kind::Channel, component.ChannelId, v, formatted("%.2f", v), failure);
        }
        return rc;
    }
    if (!is_dimmer(channel)) return 0;
    for (size_t k = 1; k <= 2 && k <= i; ++k) {
        t_technolifedomchannel& rgb = device.Channels[i - k];
        if (!is_rgb(rgb)) continue;
        const unsigned shift = static_cast<unsigned>(8 * (2 - k));
        uint32_t colour = static_cast<uint32_t>(std::max(rgb.CurrentValue, 0.0f)) & 0xFFFFFFu;
        colour = (colour & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
        rc = report(Kind::Channel, rgb.ChannelId, static_cast<float>(colour), colour_text(colour), failure);
        rgb.CurrentValue = static_cast<float>(colour);
        break;
    }
    return rc;
}

void TechnolifedomExchange::update_status() {
    for (size_t d = 0; d < device_count(); ++d) {
        const t_technolifedomdevice& device = devices_[d];
        const auto section = ports_.section_with_id(device.CommunicationSection_Id);
        if (!section) {
            warning("No communication section with id '%d' found", device.CommunicationSection_Id);
            continue;
        }
        std::vector<std::string> lines;
        if (device.AnalogicInNumber > 0 || device.AnalogicOutNumber > 0) {
            for (size_t c = 0; c < channel_count(device); ++c)
                lines.push_back("GETVALUE|ANALOGIC|" + std::to_string(device.DeviceAddress) +
                                "|TECHNOLIFEdom_POLLING|" + std::to_string(device.Channels[c].ChannelIndex) +
                                "|UNKNOWN|0\n");
        } else {
            lines.push_back("GETVALUE|DIGITAL|" + std::to_string(device.DeviceAddress) +
                            "|TECHNOLIFEdom_POLLING|1|UNKNOWN|0\n");
        }
        for (const std::string& l : lines)
            if (ports_.post(*section, l) == 0)
                debug("%s zone datagram successfully posted onto speaker of the selected communication section",
                      kGatewayHead);
    }
}
