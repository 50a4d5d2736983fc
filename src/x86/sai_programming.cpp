#include "sai_programming.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "SAIGatewayutil.h"
#include "SAIutil.h"
#include "Solvoutil.h"
#include "line_protocol.h"
#include "logging.h"
#include "sai_plant.h"

namespace {
// Named apart: the folder is built as one unity source with the other loops.
namespace saiprog {

constexpr const char* kHead = "SAIGatewayutil->perform_SAIGateway";
constexpr int kProgrammingObjectIndex = 1;
constexpr int kProgrammingPropertyId = 206;
constexpr std::string_view kStartAnswer = "A400070001";

enum class Step { StartOfProgramming = 2001, Authenticating1 = 2003, Authenticating2 = 2005, EndOfProgramming = 2007 };

// The flag is read anew for every frame: the configurator's tool sets it
// outside the gateway while the gateway runs.
bool programming_enabled(std::string_view frame_type, const SaiProgrammingEffects& fx) {
    const int flag = fx.read_flag();
    if (flag == 1) return true;
    if (flag == 0)
        warning("%s received a '%s' datagram, but SAI gateway isn't in programming mode -> skip", kHead,
                std::string(frame_type).c_str());
    else if (flag == -1)
        error("%s sai_read_enableprogrammingflag error retrieving SAI enable programming flag", kHead);
    else
        error("%s sai_read_enableprogrammingflag error retrieving SAI enable programming flag: unknown return value %d",
              kHead, flag);
    return false;
}

int32_t physical(std::string_view dotted) { return convert_hexstringtosolvophysicaladdress(std::string(dotted).c_str()); }

bool addressed_to_gateway(const SaiDeviceAddresses& a, std::string_view destination) {
    return a.webserver >= 0 && physical(destination) == a.webserver;
}

// Right-aligned decimal: leading blanks, then digits and nothing else.
std::optional<long> decimal_only(std::string_view text) {
    const std::string held(text);
    if (held.find_first_of("0123456789") == std::string::npos) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long value = strtol(held.c_str(), &end, 10);
    if (errno != 0 || end == held.c_str() || *end != '\0') return std::nullopt;
    return value;
}

void address_write(const SaiDeviceAddresses& a, const SaiFrame& f, const SaiProgrammingEffects& fx) {
    fx.save_state(kSaiStateAddressing);
    const int32_t asked = convert_hexnumstringtosolvophysicaladdress(std::string(f.payload).c_str());
    if (asked >= 0 && asked == a.webserver) {
        info("%s physical address write received with same physical address. Sending response.", kHead);
        fx.address_response();
        return;
    }
    info("%s physical address write received with a different physical address. Assigning new address and "
         "restarting",
         kHead);
    // A payload that reads as no address asks for nothing the daemon could take.
    if (asked >= 0) fx.assign_address(static_cast<uint16_t>(asked));
}

void restart(const SaiDeviceAddresses& a, const SaiFrame& f, const SaiProgrammingEffects& fx) {
    const int state = fx.state();
    if (state != kSaiStateAddressing) {
        warning("%s '%s' datagram received while FSM state is not 'configuring' - actual FSM state '%d'", kHead,
                "RESTART", state);
        return;
    }
    if (!addressed_to_gateway(a, f.destination)) return;
    fx.save_state(kSaiStateConfigured);
    fx.write_flag(0);
}

void descriptor_read(const SaiDeviceAddresses& a, const SaiFrame& f, const SaiProgrammingEffects& fx) {
    if (!addressed_to_gateway(a, f.destination)) return;
    std::string type;
    if (sai_decode_devicedescriptor_payload(type, std::string(f.payload).c_str()) < 0) {
        error("%s sai_decode_devicedescriptor_payload error for payload '%s'", kHead,
              std::string(f.payload).c_str());
        return;
    }
    fx.descriptor_response(type, f.source);
}

void property(const SaiDeviceAddresses& a, const SaiFrame& f, const SaiProgrammingEffects& fx) {
    const std::string payload(f.payload);
    const int32_t source = physical(f.source);
    if (!decimal_only(f.data_length)) {
        error("%s strtol failed with error '%s' for datalen '%s', skip current datagram", kHead, "Invalid argument",
              std::string(f.data_length).c_str());
        return;
    }
    const bool foreign = a.configurator >= 0 && source != a.configurator;
    if (!addressed_to_gateway(a, f.destination) || foreign) {
        warning("%s received function property with payload '%s' request from address '%X' that is different from "
                "configurator_address stored '%X' -> skip",
                kHead, payload.c_str(), static_cast<unsigned>(source), static_cast<unsigned>(a.configurator));
        return;
    }
    const std::optional<SolvoPropertyRead> split = convert_hexstringtosolvopropertyreadparameters(payload.c_str());
    if (!split) {
        error("%s convert_hexstringtosolvopropertyreadparameters failed for property datagram '%s', skip current "
              "datagram",
              kHead, payload.c_str());
        return;
    }
    const int object_index = convert_hexstringtosolvoobjectindex(split->object_index.c_str());
    const int property_id = convert_hexstringtosolvopropertyid(split->property_id.c_str());
    const int start_index = convert_hexstringtosolvostartaddress(split->start_index.c_str());
    const int element_count = convert_hexstringtosolvoelementcount(split->element_count.c_str());
    if (object_index != kProgrammingObjectIndex || property_id != kProgrammingPropertyId) {
        warning("%s received property read '%s' with unknown OI and PID", kHead, payload.c_str());
        return;
    }
    if (check_startprogram_datagram(object_index, property_id, start_index, element_count, split->length,
                                    split->data.c_str()))
        fx.save_state(kSaiStateProgramming);
    int decoded = 0;
    std::vector<std::string> values;
    const int result = sai_decode_property_payload(object_index, property_id, start_index, element_count,
                                                   split->length, split->data.c_str(), &decoded, values);
    if (result < 0) error("%s error decoding programming property datagram '%s'", kHead, payload.c_str());
    const auto answer = [&](std::string_view data) {
        fx.property_response(a.webserver_text, f.source, split->object_index, split->property_id, split->start_index,
                             split->element_count, data);
    };
    const auto echo_when = [&](const char* step, int wanted) {
        if (decoded == wanted) {
            answer(split->data);
            return;
        }
        error("%s '%s' decode fail: out fields decoded number (%d) is not valid - it should be %d", kHead, step,
              decoded, wanted);
    };
    switch (static_cast<Step>(result)) {
        case Step::StartOfProgramming: answer(kStartAnswer); return;
        case Step::Authenticating1: echo_when("SAI_AUTHENTICATING1_REQUEST", 4); return;
        case Step::Authenticating2: echo_when("SAI_AUTHENTICATING2_REQUEST", 5); return;
        case Step::EndOfProgramming:
            fx.save_state(kSaiStateConfigured);
            answer(split->data);
            return;
    }
    warning("%s datagram (property read) '%s' is not supported (type '%d') -> skip", kHead, payload.c_str(), result);
}

}  // namespace saiprog
}  // namespace

const SaiProgrammingEffects& sai_programming_effects() {
    static const SaiProgrammingEffects effects{
        sai_read_enableprogrammingflag,
        sai_write_enableprogrammingflag,
        sai_fsmstate,
        save_fsmstate,
        send_physicaladdressresponse_datagram,
        send_devicedescriptorresponse_datagram,
        send_propertyresponse_datagram,
        assign_physicaladdress,
    };
    return effects;
}

bool sai_programming_frame(const SaiDeviceAddresses& addresses, const SaiFrame& frame,
                           const SaiProgrammingEffects& effects) {
    using lineproto::equals_nocase;
    const std::string_view type = frame.frame_type;
    if (equals_nocase(type, "PHYSICALADDRESSREAD")) {
        if (!saiprog::programming_enabled(type, effects)) return true;
        effects.save_state(kSaiStateAddressing);
        effects.address_response();
    } else if (equals_nocase(type, "PHYSICALADDRESSWRITE")) {
        if (saiprog::programming_enabled(type, effects)) saiprog::address_write(addresses, frame, effects);
    } else if (equals_nocase(type, "RESTART")) {
        if (saiprog::programming_enabled(type, effects)) saiprog::restart(addresses, frame, effects);
    } else if (equals_nocase(type, "DEVICEDESCRIPTORREAD")) {
        saiprog::descriptor_read(addresses, frame, effects);
    } else if (equals_nocase(type, "UNICASTPROPERTY")) {
        saiprog::property(addresses, frame, effects);
    } else {
        return false;
    }
    return true;
}

void sai_resume_programming(const SaiDeviceAddresses& addresses, const SaiProgrammingEffects& effects) {
    const int state = effects.state();
    if (state == kSaiStateAddressing)
        effects.address_response();
    else if (state == kSaiStateProgramming)
        effects.property_response(addresses.webserver_text, addresses.configurator_text, "1", "1", "1", "5",
                                  saiprog::kStartAnswer);
}
