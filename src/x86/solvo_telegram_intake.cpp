// The Solvo gateway's intake of listener lines (see solvo_telegram_intake.h).
#include "solvo_telegram_intake.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "Solvoutil.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "logging.h"
#include "solvo_gateway_commands.h"
#include "textconv.h"

namespace {

const std::string kIntakeHead(kSolvoLoopHead);
constexpr const char* kIntakeCoreHead = "SolvoGateway->perform_SolvoGateway";

using lineproto::equals_nocase;

// A whole number as the box's 32-bit strtol reads it: 0, or the errno value.
int read_long(const std::string& text, int base, int64_t& out) {
    int rc = strtol_whole(text.c_str(), base, out);
    if (rc == 0 && (out < INT32_MIN || out > INT32_MAX)) rc = ERANGE;
    return rc;
}

bool same_telegram(const std::string& a, const std::string& b) { return equals_nocase(a, b); }

int type_of(const std::string& dpt) { return convert_hexstringtosolvodatapointtype(dpt.c_str()); }

// A group object that this telegram must not feed: a climate set-up sent by
// the device that owns it, or a climate report the gateway itself sent.
bool passed_over(const knx2systemgroupobjectelement& element, const std::string& source, int32_t source_address,
                 uint16_t own) {
    if ((equals_nocase(element.Dpt, "DPTSetupClima") || equals_nocase(element.Dpt, "DPTFancoilSetupClima")) &&
        equals_nocase(element.PhysicalAddress, source))
        return true;
    return (equals_nocase(element.Dpt, "DPTInfoClimaReport") || equals_nocase(element.Dpt, "DPTFancoilInfoClimaReport")) &&
           source_address == own;
}

// A load manager's forced on/off telegram whose "funzionamento" field means
// "as before": the property read that follows brings the real value.
bool previous_value(const std::string& dpt, const knx2systemelementsolvoobject& object, const std::string& value) {
    if (!equals_nocase(object.DptFieldName, "funzionamento")) return false;
    return (equals_nocase(dpt, "DPTLoadManagerForcedOn") && value == "0") ||
           (equals_nocase(dpt, "DPTLoadManagerForcedOff") && value == "1");
}

bool same_property(const knx2systempropertyelement& e, const SolvoPropertyRead& read) {
    return equals_nocase(e.ObjectIndex, read.object_index) && equals_nocase(e.PropertyId, read.property_id) &&
           equals_nocase(e.StartAddress, read.start_index) && equals_nocase(e.NumberOfElement, read.element_count);
}

// A physical address field of a listener line, -1 after the line that skips
// the telegram; `role` is "from source" or "for destination".
int32_t physical_field(const std::string& text, const char* role) {
    const int32_t address = convert_hexstringtosolvophysicaladdress(text.c_str());
    if (address < 0)
        error("%s convert_hexstringtosolvophysicaladdress with error %s physical address %s, skip current datagram",
              kIntakeHead.c_str(), role, text.c_str());
    return address;
}

// Whether a response names the gateway's own address `own` as its
// destination; false after the line that skips it. The sender's address
// is read only for the line.
template <class SenderAddress>
bool sent_to_gateway(uint16_t own, const std::string& destination, const char* what, const std::string& payload,
                     SenderAddress sender) {
    const int32_t to = physical_field(destination, "for destination");
    if (to < 0) return false;
    if (to == own) return true;
    warning("%s received %s with payload '%s' from address '%X' that is different from webserver address stored '%X' "
            "-> skip",
            kIntakeHead.c_str(), what, payload.c_str(), static_cast<unsigned>(sender()), static_cast<unsigned>(own));
    return false;
}

std::string two(int value) {
    char text[16];
    snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

std::vector<std::string> solvo_track_values(const std::string& dpt, const std::string& field, const std::string& value,
                                            time_t when) {
    tm local{};
    localtime_r(&when, &local);
    char year[16];
    snprintf(year, sizeof year, "%04d", local.tm_year + 1900);
    char week[8];
    const std::string week_text = strftime(week, sizeof week, "%V", &local) > 0 ? std::string(week) : "-1";
    return {dpt,
            field,
            value,
            two(local.tm_hour),
            two(local.tm_min),
            two(local.tm_sec),
            year,
            two(local.tm_mon + 1),
            two(local.tm_mday),
            std::to_string(local.tm_wday),
            week_text,
            std::to_string(static_cast<long long>(when))};
}

int SolvoTelegramIntake::to_core(std::string_view request, std::initializer_list<std::string_view> values) {
    std::vector<hvrad_fsmparam> params(values.size());
    size_t i = 0;
    for (const std::string_view v : values) params[i++].assign(v);
    return sinks_.core(request, params);
}

void SolvoTelegramIntake::owed_reports(std::chrono::steady_clock::time_point now) {
    owed_.pass([this](int64_t id, const std::string& v) { return send_value(id, v); }, now);
}

void SolvoTelegramIntake::take(std::span<const std::string_view> fields) {
    const std::string_view type = fields[3];
    if (equals_nocase(type, "MULTICASTGROUP")) {
        group({std::string(fields[1]), std::string(fields[2]), std::string(fields[4]), std::string(fields[5])});
        // The on/off line a dimmer telegram injected comes before the
        // listener's next line, as a telegram of its own.
        while (injected_) {
            const GroupTelegram line = std::move(*injected_);
            injected_.reset();
            group(line);
        }
    } else if (equals_nocase(type, "UNICASTPROPERTY")) {
        property_response(fields);
    } else if (equals_nocase(type, "UNICASTFUNCTION")) {
        function_property_response(fields);
    } else {
        error("%s unknown FrameType '%.*s' from solvolisteners, ignoring notify", kIntakeHead.c_str(),
              static_cast<int>(type.size()), type.data());
    }
}

void SolvoTelegramIntake::group(const GroupTelegram& t) {
    // The listener reports a telegram once per repetition on the bus.
    if (last_ && same_telegram(last_->source, t.source) && same_telegram(last_->destination, t.destination) &&
        same_telegram(last_->length, t.length) && same_telegram(last_->payload, t.payload))
        return;
    last_ = t;

    const int32_t address = convert_hexstringtosolvogroupaddress(t.destination.c_str());
    if (address < 0) {
        error("%s convert_hexstringtosolvogroupaddress with error for destination group address %s, skip current "
              "datagram",
              kIntakeHead.c_str(), t.destination.c_str());
        return;
    }
    mcastgroupknx2system* group = image_.gincoming.find(address);
    if (group == nullptr) {
        warning("%s error: no information loaded for destination group address %s, skip current datagram",
                kIntakeHead.c_str(), t.destination.c_str());
        return;
    }
    const int32_t source = physical_field(t.source, "from source");
    if (source < 0) return;
    int64_t length = 0;
    if (const int rc = read_long(t.length, 10, length); rc != 0) {
        error("%s strtol failed with error '%s' for datalen '%s', skip current datagram", kIntakeHead.c_str(), strerror(rc),
              t.length.c_str());
        return;
    }
    const auto received = static_cast<uint8_t>(length & 0xFF);

    knx2systemgroupobjectelement* taken = nullptr;
    const size_t count = std::min(static_cast<size_t>(std::max(group->GrpoElementCount, 0)), group->GrpoElement.size());
    for (size_t i = 0; i < count && taken == nullptr; ++i) {
        knx2systemgroupobjectelement& element = group->GrpoElement[i];
        if (passed_over(element, t.source, source, image_.webserver_address)) continue;
        const auto configured = static_cast<uint8_t>(get_datalengthfromdatapointtype(type_of(element.Dpt)) & 0xFF);
        const bool compatible = solvo_compare_compatible_datalengths(configured, received);
        verbose_info("%s error: comparing length '%d' with '%d' [DPT '%s'] -> '%d'", kIntakeHead.c_str(), configured,
                     received, element.Dpt.c_str(), compatible ? 1 : 0);
        if (compatible) taken = &element;
    }
    if (taken == nullptr) {
        warning("%s error: the incoming group datagram (address %s, datalen %s, payload %s) has been recognized, but "
                "no compatible data length found, check with web loader!",
                kIntakeHead.c_str(), t.destination.c_str(), t.length.c_str(), t.payload.c_str());
        return;
    }

    const auto values = solvo_decode_payload(type_of(taken->Dpt), taken->Objects, t.payload.c_str());
    if (!values) return;
    verbose_info("%s error: successfully decoded DPT '%s' from payload '%s'  [object count = %d]", kIntakeHead.c_str(),
                 taken->Dpt.c_str(), t.payload.c_str(), static_cast<int>(taken->ObjectCount));
    group->IsValid = 1;
    const std::string taken_dpt = taken->Dpt;
    for (size_t i = 0; i < taken->Objects.size() && i < values->size(); ++i) {
        const auto& value = (*values)[i];
        if (!value) continue;
        knx2systemelementsolvoobject& object = taken->Objects[i];
        if (previous_value(taken_dpt, object, *value)) {
            warning("%s decoding a '%s' datagram, field '%s' with value '%s', skip because it means 'previous value' "
                    "and we wait the property read to update the solvoobject",
                    kIntakeHead.c_str(), taken_dpt.c_str(), object.DptFieldName.c_str(), value->c_str());
            continue;
        }
        const auto label =
            convert_payloadtolabel(image_.fol, object.Dpt.c_str(), object.DptFieldName.c_str(), value->c_str());
        object.CurrentValue = label.value_or(*value);
        owed_.report(object.ObjectID, object.CurrentValue,
                     std::string(kIntakeCoreHead) + " error notifying incoming datagram to fsmcore (group address " +
                         t.destination + ", DPT " + taken_dpt + ", Object " +
                         std::to_string(static_cast<long>(object.ObjectID)) + "," + object.CurrentValue + ")",
                     [this](int64_t id, const std::string& v) { return send_value(id, v); });
        if (object.Dpt.size() >= 15 && lineproto::starts_with_nocase(object.Dpt, "DPTDimmingValue"))
            dimmer_on_off(t, object.Dpt);
    }

    // The other groups of the blocks a scene or dimming command changed.
    const bool dimming_step = equals_nocase(taken_dpt, "DPTControlDimming") && !equals_nocase(t.payload, "08") &&
                              !equals_nocase(t.payload, "00");
    const std::vector<knx2systemdisruptedelement> disrupted = group->DisrElement;
    for (const knx2systemdisruptedelement& d : disrupted) {
        if (mcastgroupknx2system* stale = image_.gincoming.find(d.GroupAddress)) stale->IsValid = 0;
        if (!dimming_step) read_disrupted(d.GroupAddress);
    }
}

void SolvoTelegramIntake::read_disrupted(int32_t group_address) {
    const mcastgroupknx2system* group = image_.gincoming.find(group_address);
    if (group == nullptr) return;
    for (const knx2systempropertyelement& e : group->PropElement) {
        std::string line = "PROPREAD|" + image_.webserver_address_str + "|" + e.PhysicalAddress + "|" + e.ObjectIndex +
                           "|" + e.PropertyId + "|" + e.StartAddress + "|" + e.NumberOfElement + "\n";
        sinks_.property_reader(line);
    }
}

void SolvoTelegramIntake::dimmer_on_off(const GroupTelegram& t, const std::string& dpt) {
    verbose_info("%s Increasing appeal of WEB-GUI: insert a fake status change onto on-off solvoobject in case of "
                 "incoming '%s' > 0%%",
                 kIntakeHead.c_str(), dpt.c_str());
    int64_t level = 0;
    if (const int rc = read_long(t.payload, 16, level); rc != 0 || t.payload.empty()) {
        error("%s strtol failed with error '%s' for payload '%s' (evaluating dimmer payload as numeric for fake insert "
              "on/off), skip current datagram",
              kIntakeHead.c_str(), strerror(rc != 0 ? rc : EINVAL), t.payload.c_str());
        return;
    }
    if (level <= 0) return;
    injected_ = GroupTelegram{t.source, t.destination, "6", "1"};
    verbose_info("%s Increasing appeal of WEB-GUI: insert a fake status change 'RECDGRAM|%s|%s|MULTICASTGROUP|6|1'",
                 kIntakeHead.c_str(), t.source.c_str(), t.destination.c_str());
}

void SolvoTelegramIntake::property_response(std::span<const std::string_view> fields) {
    const std::string source(fields[1]), destination(fields[2]), length(fields[4]), payload(fields[5]);
    const int32_t from = physical_field(source, "from source");
    if (from < 0) return;
    if (!sent_to_gateway(image_.webserver_address, destination, "property", payload, [from] { return from; })) return;
    ucastpropertyknx2system* device = image_.pincoming.find(from);
    if (device == nullptr) {
        warning("%s error: no information loaded from source physical address %s, skip current datagram",
                kIntakeHead.c_str(), source.c_str());
        return;
    }
    const auto unmatched = [&](const char* tail) {
        warning("%s error: the incoming property datagram (srcaddress %s, dstaddress %s, datalen %s, payload %s) has "
                "been recognized, but %s, check with web loader!",
                kIntakeHead.c_str(), source.c_str(), destination.c_str(), length.c_str(), payload.c_str(), tail);
    };
    const auto read = convert_hexstringtosolvopropertyreadparameters(payload.c_str());
    if (!read) {
        error("%s convert_hexstringtosolvopropertyreadparameters failed for property datagram '%s', skip current "
              "datagram",
              kIntakeHead.c_str(), payload.c_str());
        return unmatched("no data requeires this property response");
    }
    knx2systempropertyelement* element = nullptr;
    const size_t count = std::min(static_cast<size_t>(std::max(device->PropElementCount, 0)), device->PropElement.size());
    for (size_t i = 0; i < count && element == nullptr; ++i)
        if (same_property(device->PropElement[i], *read)) element = &device->PropElement[i];
    if (element == nullptr) return unmatched("no data requeires this property response");
    verbose_info("%s property entry found %s-%s-%s-%s", kIntakeHead.c_str(), read->object_index.c_str(),
                 read->property_id.c_str(), read->start_index.c_str(), read->element_count.c_str());

    // The reference object gives the type the payload is read by: an object
    // of this device alone, or one whose external group reads the same
    // property (that group's group object at the same step is its pair).
    bool found = false;
    const knx2systemelementsolvoobject* reference = nullptr;
    const knx2systemgroupobjectelement* paired = nullptr;
    for (const knx2systemelementsolvoobject& object : element->Objects) {
        if (object.ExternalRef == -1) {
            reference = &object;
            paired = nullptr;
            found = true;
            continue;
        }
        const mcastgroupknx2system* external = image_.gincoming.find(object.ExternalRef);
        if (external == nullptr) {
            error("%s error: the incoming property object %ld points to an external not valid groupaddress %d",
                  kIntakeHead.c_str(), static_cast<long>(object.ObjectID), static_cast<int>(object.ExternalRef));
            continue;
        }
        found = false;
        const size_t steps =
            std::min(static_cast<size_t>(std::max(external->PropElementCount, 0)), external->PropElement.size());
        for (size_t k = 0; k < steps; ++k) {
            if (!same_property(external->PropElement[k], *read)) continue;
            reference = &object;
            paired = k < external->GrpoElement.size() ? &external->GrpoElement[k] : nullptr;
            found = true;
            break;
        }
    }
    if (!found || reference == nullptr) return unmatched("no external data correspond to this property response");
    if (reference->ExternalRef != -1 && paired == nullptr)
        return unmatched("no external dpt cannot be detected");

    const std::string dpt = reference->Dpt;
    const auto values = solvo_decode_payload(type_of(dpt), element->Objects, read->data.c_str());
    if (!values) return;
    for (size_t i = 0; i < element->Objects.size() && i < values->size(); ++i) {
        const auto& value = (*values)[i];
        if (!value) continue;
        knx2systemelementsolvoobject& object = element->Objects[i];
        object.CurrentValue = *value;
        owed_.report(object.ObjectID, object.CurrentValue,
                     std::string(kIntakeCoreHead) + " error notifying incoming datagram to fsmcore (DPT " + dpt +
                         ", Object " + std::to_string(static_cast<long>(object.ObjectID)) + "," + object.CurrentValue +
                         ")",
                     [this](int64_t id, const std::string& v) { return send_value(id, v); });
        if (image_.lct.IsPresent == 0 || object.ObjectID != image_.lct.ObjectID) continue;
        const std::vector<std::string> track =
            solvo_track_values(object.Dpt, object.DptFieldName, object.CurrentValue, time(nullptr));
        std::vector<hvrad_fsmparam> params(track.size());
        for (size_t p = 0; p < track.size(); ++p) params[p].assign(track[p]);
        const int rc = sinks_.core(fsmreq::INSERTTRACKQEGMESSAGE, params);
        if (rc != 0)
            error("%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket. The return "
                  "value is %d",
                  kIntakeCoreHead, static_cast<long>(object.ObjectID), std::string(fsmreq::INSERTTRACKQEGMESSAGE).c_str(),
                  rc);
    }
}

void SolvoTelegramIntake::function_property_response(std::span<const std::string_view> fields) {
    const std::string source(fields[1]), destination(fields[2]), length(fields[4]), payload(fields[5]);
    if (!sent_to_gateway(image_.webserver_address, destination, "function property property", payload,
                         [&source] { return convert_hexstringtosolvophysicaladdress(source.c_str()); }))
        return;
    if (to_core(fsmreq::RECEIVESOLVODATAGRAMFP, {source, destination, length, payload}) != 0)
        error("%s error notifying incoming FUNCTIONPROPERTYRESPONSE datagram to fsmcore (%s, %s, %s, %s)", kIntakeCoreHead,
              source.c_str(), destination.c_str(), length.c_str(), payload.c_str());
}
