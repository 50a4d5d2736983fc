// A small TECHNOLIFEdom plant for the gateway's fuzz targets: a digital card
// (an output, an input), an analogic card (an RGB channel with its two
// components and a property at address 300, a dimmer, a probe, a load meter,
// a plain output with another property at 300) and two zones; and ports that
// check every speaker line the gateway writes and answer the core's requests
// from the input.
#pragma once

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "technolifedom_exchange.h"

namespace fuzzplant {

inline t_technolifedomchannel channel(int32_t id, int32_t index, int32_t type, int32_t use) {
    t_technolifedomchannel c;
    c.ChannelId = id;
    c.ChannelIndex = index;
    c.ChannelType = type;
    c.UseType = use;
    c.IsDigital = type <= 1 ? 1 : 0;
    c.CurrentValue = c.PreviousValue = 0;
    c.MinValue = c.MinState = 0;
    c.MaxValue = c.MaxState = 255;
    c.EncodeType = 0;
    c.PropertiesNumber = 0;
    return c;
}

inline t_technolifedomproperty property(int32_t id, int32_t encode) {
    t_technolifedomproperty p;
    p.PropertyId = id;
    p.MemoryAddress = 300;
    p.CurrentValue = 0;
    p.PropertyType = 4;
    p.MinValue = p.MinState = 0;
    p.MaxValue = p.MaxState = 100;
    p.EncodeType = encode;
    return p;
}

struct Plant {
    std::vector<t_technolifedomdevice> devices;
    int devices_count = 2;
    std::vector<t_technolifedomzone> zones;
    int zones_count = 2;

    Plant() {
        t_technolifedomdevice digital;
        digital.DeviceId = 100;
        digital.DeviceAddress = 3;
        digital.CommunicationSection_Id = 7;
        digital.Channels = {channel(201, 1, 1, 4), channel(202, 2, 0, 3)};
        digital.ChannelsNumber = 2;
        t_technolifedomdevice analogic;
        analogic.DeviceId = 110;
        analogic.DeviceAddress = 4;
        analogic.CommunicationSection_Id = 7;
        analogic.AnalogicOutNumber = 4;
        analogic.Channels = {channel(211, 1, 3, 4), channel(212, 2, 3, 2), channel(213, 3, 3, 3),
                             channel(214, 4, 3, 2), channel(215, 5, 2, 2), channel(216, 6, 2, 7),
                             channel(217, 7, 3, 1)};
        analogic.Channels[0].Properties = {property(300, 0)};
        analogic.Channels[0].PropertiesNumber = 1;
        analogic.Channels[6].Properties = {property(301, 1)};
        analogic.Channels[6].PropertiesNumber = 1;
        analogic.ChannelsNumber = 7;
        devices = {digital, analogic};
        zones.resize(2);
        zones[0].ZoneId = 400;
        zones[0].ZoneNumber = 12;
        zones[0].ZoneType = 2;
        zones[1].ZoneId = 401;
        zones[1].ZoneNumber = 13;
        zones[1].ZoneType = 4;
    }
};

// Every line the gateway hands a speaker is one line of seven fields.
inline void check_speaker_line(std::string_view line) {
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    FUZZ_CHECK(line.find('\n') == line.size() - 1);
    size_t bars = 0;
    for (const char c : line) bars += c == '|';
    FUZZ_CHECK(bars == 6);
}

// Section "TECHNOLIFEdomSERIAL1" (id 7) is the only one; the core answers
// with the bytes of `answers`, one per request, 0 once they run out.
inline TechnolifedomExchange::Ports ports(const std::string& answers, size_t& next) {
    TechnolifedomExchange::Ports p;
    p.section_named = [](std::string_view name) -> std::optional<size_t> {
        if (name == "TECHNOLIFEdomSERIAL1") return 0;
        return std::nullopt;
    };
    p.section_with_id = [](int id) -> std::optional<size_t> {
        if (id == 7) return 0;
        return std::nullopt;
    };
    p.post = [](size_t section, std::string_view line) {
        FUZZ_CHECK(section == 0);
        check_speaker_line(line);
        return 0;
    };
    p.core = [&answers, &next](std::string_view, std::span<const std::string> params) {
        FUZZ_CHECK(params.size() == 3);
        return next < answers.size() ? static_cast<unsigned char>(answers[next++]) % 3 : 0;
    };
    return p;
}

}  // namespace fuzzplant
