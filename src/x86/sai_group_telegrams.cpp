#include "sai_group_telegrams.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "SAIutil.h"
#include "Solvoutil.h"
#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"

namespace {
// Named apart: the folder is built as one unity source.
namespace saitelegram {

constexpr const char* kTelegramHead = "SAIGatewayutil->perform_SAIGateway";
constexpr int kStatusResponse = 1266;
constexpr int kEnable = 1267;
constexpr int kEnabledDisabled = 1268;
constexpr int kFaultAlarm = 1272;
constexpr int kPinCheckAnswer = 4;
constexpr int kAlarmReset = 2;
// A code character the panel sends back for a PIN it refused.
constexpr std::string_view kRefusedCodeChar = "15";
constexpr std::string_view kZone = "zone_";
constexpr std::string_view kCodeChar = "code_char_";
constexpr size_t kGrantPositions = 9;

std::optional<int32_t> decimal(std::string_view text) {
    const NumberRead r = whole_number(text, NumberRule::Strtol32NotEmpty);
    if (!r) return std::nullopt;
    return static_cast<int32_t>(r.value);
}

int errno_of(std::string_view text) { return whole_number(text, NumberRule::Strtol32NotEmpty).errno_value(); }

// The number after a name's prefix (any case); none for another name.
std::optional<int32_t> numbered(std::string_view name, std::string_view prefix) {
    if (!lineproto::starts_with_nocase(name, prefix)) return std::nullopt;
    return decimal(name.substr(prefix.size()));
}

// The texts one telegram shows in its log lines.
struct Shown {
    std::string source, address, datalen, payload, dpt;
};

class Telegram {
public:
    Telegram(const SaiTelegramContext& c, const t_saigroupaddress& group, std::vector<std::string> values, Shown shown)
        : c_(c), group_(group), values_(std::move(values)), shown_(std::move(shown)) {}

    void status_response() {
        for (size_t j = 0; j < fields(); ++j) {
            const std::optional<int32_t> n = numbered(name(j), kZone);
            if (!n) continue;
            for (t_saipartialization& p : c_.plant.partializations) {
                if (p.Partialization_Number != *n) continue;
                const std::optional<int32_t> value = decimal(values_[j]);
                if (!value) {
                    error("%s strtol failed with error '%s' for   '%s%d' field of '%s' datagram, skip current datagram",
                          kTelegramHead, std::strerror(errno_of(values_[j])), kZone.data(), *n, shown_.dpt.c_str());
                    break;
                }
                if (*value != 0 && *value != 1) {
                    error("%s error: incoming group datagram (address %s, datalen %s, payload %s, dpt %s) decode "
                          "problem: field '%s%d' value %d is unknown",
                          kTelegramHead, shown_.address.c_str(), shown_.datalen.c_str(), shown_.payload.c_str(),
                          shown_.dpt.c_str(), kZone.data(), *n, *value);
                    continue;
                }
                const int32_t state = *value == 0 ? kSaiPartializationInactive : kSaiPartializationActive;
                // The panel's report does not end an alarm; only "inactive"
                // does, and not while an alignment holds the reports off.
                if (p.Partialization_Status_Value == kSaiPartializationAlarm &&
                    (state != kSaiPartializationInactive || !c_.update_open))
                    continue;
                sai_apply_partialization_state(p, state, c_.effects.report_state);
            }
        }
    }

    void pin_answer() {
        std::optional<int32_t> where;
        for (size_t j = 0; j < fields() && !where; ++j) {
            if (!lineproto::equals_nocase(name(j), "where")) continue;
            where = decimal(values_[j]);
            if (!where)
                error("%s strtol failed with error '%s' for '%s' field of '%s' datagram, skip current datagram", kTelegramHead,
                      std::strerror(errno_of(values_[j])), "where", shown_.dpt.c_str());
            break;
        }
        if (!where || *where < 0) {
            error("%s error: incoming group datagram (address %s, datalen %s, payload %s, dpt %s) decode problem: "
                  "field '%s' not found or not numeric",
                  kTelegramHead, shown_.address.c_str(), shown_.datalen.c_str(), shown_.payload.c_str(), shown_.dpt.c_str(),
                  "where");
            return;
        }
        if (*where != kPinCheckAnswer) {
            warning("%s warning: incoming group datagram (address %s, datalen %s, payload %s, dpt %s) decode problem: "
                    "field '%s' has unknown value %d",
                    kTelegramHead, shown_.address.c_str(), shown_.datalen.c_str(), shown_.payload.c_str(),
                    shown_.dpt.c_str(), "where", *where);
            return;
        }
        std::string grants(kGrantPositions, '0');
        int accepted = 1;
        for (size_t j = 0; j < fields(); ++j) {
            if (const std::optional<int32_t> n = numbered(name(j), kZone)) {
                if (values_[j] != "1" || *n < 1 || *n > static_cast<int32_t>(kGrantPositions)) continue;
                for (const t_saipartialization& p : c_.plant.partializations)
                    if (p.Partialization_Number == *n) grants[static_cast<size_t>(*n - 1)] = '1';
            } else if (lineproto::starts_with_nocase(name(j), kCodeChar) && values_[j] == kRefusedCodeChar) {
                grants.assign(kGrantPositions, '0');
                accepted = 0;
                break;
            }
        }
        c_.effects.report_grants(grants, accepted);
    }

    void event(int dpt) {
        int64_t time = -1;
        std::string address;
        int32_t type = -1;
        int32_t zone_number = -1;
        if (sai_decode_event_payload(group_.Fields, values_, time, address, type, zone_number) != 0 ||
            zone_number < 0 || time < 0 || type < 0 || address.empty()) {
            error("%s retrieve info from event datagram failed  '%s' datagram, skip current datagram", kTelegramHead,
                  shown_.dpt.c_str());
            return;
        }
        int zone_index = -1;
        for (size_t i = 0; i < c_.plant.zones.size(); ++i)
            if (c_.plant.zones[i].Zone_Number == zone_number) {
                zone_index = static_cast<int>(i);
                break;
            }
        const int32_t zone_partialization =
            zone_index >= 0 ? c_.plant.zones[static_cast<size_t>(zone_index)].Partialization_Number : -1;
        if (dpt == kEnabledDisabled) {
            if (zone_index >= 0 && type != 0 && type != 1)
                error("%s error: incoming group datagram (address %s, datalen %s, payload %s, dpt %s) decode "
                      "problem: field 'event_type' value %d is unknown",
                      kTelegramHead, shown_.address.c_str(), shown_.datalen.c_str(), shown_.payload.c_str(),
                      shown_.dpt.c_str(), type);
            if (type == kAlarmReset && c_.update_open)
                for (t_saipartialization& p : c_.plant.partializations)
                    if (p.IsValid && p.Partialization_Status_Value == kSaiPartializationAlarm)
                        sai_apply_partialization_state(p, kSaiPartializationActive, c_.effects.report_state);
        } else if (zone_index >= 0 && c_.update_open) {
            for (t_saipartialization& p : c_.plant.partializations)
                if (p.Partialization_Number == zone_partialization &&
                    p.Partialization_Status_Value != kSaiPartializationAlarm) {
                    sai_apply_partialization_state(p, kSaiPartializationAlarm, c_.effects.report_state);
                    break;
                }
        }
        c_.effects.report_event(time, type, zone_index, address.c_str());
    }

private:
    size_t fields() const { return std::min(group_.Fields.size(), values_.size()); }
    const std::string& name(size_t j) const { return group_.Fields[j].DptFieldName; }

    const SaiTelegramContext& c_;
    const t_saigroupaddress& group_;
    std::vector<std::string> values_;
    Shown shown_;
};

bool same_telegram(const SaiLastTelegram& last, const SaiFrame& f) {
    return lineproto::equals_nocase(last.source, f.source) && lineproto::equals_nocase(last.destination, f.destination) &&
           lineproto::equals_nocase(last.data_length, f.data_length) &&
           lineproto::equals_nocase(last.payload, f.payload);
}

}  // namespace saitelegram
}  // namespace

void sai_apply_partialization_state(t_saipartialization& partialization, int32_t state, const SaiStateReport& report) {
    using namespace saitelegram;
    if (partialization.Partialization_Status_Value == state) return;
    partialization.Partialization_Status_Value = state;
    report(partialization, state);
}

bool sai_pin_group(const SaiPlantImage& plant, int32_t group) {
    using namespace saitelegram;
    if (group < 0) return false;
    for (const t_saigroupaddress& g : plant.groupaddresses)
        if (g.Address == group && lineproto::equals_nocase(g.Dpt, "DPTSAIEnable")) return true;
    return false;
}

void sai_group_telegram(const SaiTelegramContext& c, const SaiFrame& f) {
    using namespace saitelegram;
    // A panel repeats its telegrams: the copy is dropped whatever became of the first.
    if (same_telegram(c.last, f)) return;
    c.last = {std::string(f.source), std::string(f.destination), std::string(f.data_length), std::string(f.payload)};

    const std::string source(f.source);
    const std::string destination(f.destination);
    const int32_t from = convert_hexstringtosolvophysicaladdress(source.c_str());
    const int32_t to = convert_hexstringtosolvogroupaddress(destination.c_str());
    Shown shown{source, destination, std::string(f.data_length),
                sai_pin_group(c.plant, to) ? std::string("NOTPRINTED") : std::string(f.payload), ""};
    const std::optional<int32_t> datalen = decimal(f.data_length);
    if (!datalen) {
        error("%s strtol failed with error '%s' for datalen '%s', skip current datagram", kTelegramHead,
              std::strerror(errno_of(f.data_length)), shown.datalen.c_str());
        return;
    }
    // An unknown own address (-1) is no valid source: nothing is taken as the gateway's own.
    if (c.webserver >= 0 && from == c.webserver) {
        warning("%s error: the incoming group datagram (address %s, datalen %s, payload %s) is mine -> skip", kTelegramHead,
                shown.address.c_str(), shown.datalen.c_str(), shown.payload.c_str());
        return;
    }
    const t_saigroupaddress* group = nullptr;
    for (const t_saigroupaddress& g : c.plant.groupaddresses)
        if (to >= 0 && g.Address == to) {
            group = &g;
            break;
        }
    if (group == nullptr) {
        warning("%s error: the incoming group datagram (source %s, address %s, datalen %s, payload %s) has no "
                "matching with internal list of groupaddresses",
                kTelegramHead, shown.source.c_str(), shown.address.c_str(), shown.datalen.c_str(), shown.payload.c_str());
        return;
    }
    if (!sai_compare_compatible_datalengths(static_cast<uint8_t>(group->BitLen), static_cast<uint8_t>(*datalen))) {
        warning("%s error: the incoming group datagram (address %s, datalen %s, payload %s)  has been recognized, but "
                "no compatible data length found, check with web loader! ( expected %d )",
                kTelegramHead, shown.address.c_str(), shown.datalen.c_str(), shown.payload.c_str(), group->BitLen);
        return;
    }
    const int dpt = convert_hexstringtosolvodatapointtype(group->Dpt.c_str());
    shown.dpt = group->Dpt;
    const std::string payload(f.payload);
    int count = 0;
    std::vector<std::string> values;
    if (sai_decode_payload(dpt, group->Fields, group->FieldCount, *datalen, payload.c_str(), &count, values) != 0 ||
        (sai_decodable_type(dpt) && count == 0)) {
        error("%s error: incoming group datagram (address %s, datalen %s, payload %s) decode failed", kTelegramHead,
              shown.address.c_str(), shown.datalen.c_str(), shown.payload.c_str());
        return;
    }
    if (dpt < kStatusResponse || dpt > kFaultAlarm) {
        warning("%s error: the incoming group datagram (address %s, datalen %s, payload %s) has a not supported DPT %d",
                kTelegramHead, shown.address.c_str(), shown.datalen.c_str(), shown.payload.c_str(), dpt);
        return;
    }
    values.resize(static_cast<size_t>(count));
    Telegram telegram(c, *group, std::move(values), std::move(shown));
    if (dpt == kStatusResponse) telegram.status_response();
    else if (dpt == kEnable) telegram.pin_answer();
    else telegram.event(dpt);
}
