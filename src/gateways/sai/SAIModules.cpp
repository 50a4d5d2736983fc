// The five children of a SAI section (see SAIModules.h): their words, keys
// and texts on the KNX line children's bodies, and the listener's frame step.
#include "SAIModules.h"

#include <optional>
#include <string>

#include "SAIutil.h"
#include "Solvoutil.h"
#include "logging.h"
#include "solvo_recdgram_line.h"

namespace {

using buschild::LineField;
using knxchild::Fields;
using knxchild::LineTaker;
using knxchild::LineWord;

// DPTSAIEnable: its payload carries the PIN digits.
constexpr int kSaiEnableDpt = 1267;

bool holds_pin(const std::string& dpt) { return convert_hexstringtosolvodatapointtype(dpt.c_str()) == kSaiEnableDpt; }

constexpr LineField kAddressResponse[] = {{"Request"}, {"DestinationGroupAddress"}};
constexpr LineField kDescriptorResponse[] = {
    {"Request"}, {"DeviceDescriptor"}, {"DestinationAddress"}, {"Payload", true}};
constexpr LineField kPropResponse[] = {{"Request"},           {"SourceAddress"},        {"DestinationAddress"},
                                       {"ObjectIndex"},       {"PropertyID", true},     {"StartAddress", true},
                                       {"ElementCount", true}, {"Payload", true}};

void log_set_value(const std::string& head, const char* bus, const Fields& f) {
    debug("%s Sending datagram to %s/KNX bus: GroupAddress->'%s', DPT->'%s', Payload->'%s'", head.c_str(), bus,
          f[1].c_str(), f[2].c_str(), holds_pin(f[2]) ? gwrequest::kNotPrinted.data() : f[3].c_str());
}

void log_get_value(const std::string& head, const char* bus, const Fields& f) {
    debug("%s Sending GroupValueRead datagram to %s/KNX bus: GroupAddress->'%s'", head.c_str(), bus, f[1].c_str());
}

void log_address_response(const std::string& head, const char* bus, const Fields& f) {
    debug("%s Sending datagram to %s/KNX bus: GroupAddress->'%s'", head.c_str(), bus, f[1].c_str());
}

void log_nothing(const std::string&, const char*, const Fields&) {}

void log_property_response(const std::string& head, const char* bus, const Fields& f) {
    constexpr const char* kLine =
        "%s Sending datagram to %s/KNX bus: Source->'%s', Destination->'%s', ObjectIndex->'%s', "
        "PropertyID->'%s', StartAddress->'%s', ElementCount->'%s', Payload->'%s'";
    debug(kLine, head.c_str(), bus, f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(),
          f[6].c_str(), f[7].c_str());
    info(kLine, head.c_str(), bus, f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(),
         f[6].c_str(), f[7].c_str());
}

int set_value(const std::string& url, const Fields& f) {
    return sai_tpuart_sendgroupwritedatagram(url, f[1].c_str(), f[2].c_str(), f[3].c_str());
}
int get_value(const std::string& url, const Fields& f) { return sai_tpuart_sendgroupreaddatagram(url, f[1].c_str()); }
int address_response(const std::string& url, const Fields& f) {
    return sai_tpuart_sendphysicaladdressresponsedatagram(url, f[1].c_str());
}
int descriptor_response(const std::string& url, const Fields& f) {
    return sai_tpuart_senddevicedescriptorresponsedatagram(url, f[1].c_str(), f[2].c_str(), f[3].c_str());
}
int property_read(const std::string& url, const Fields& f) {
    return sai_tpuart_sendpropertyreaddatagram(url, f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(),
                                               f[6].c_str());
}
int property_response(const std::string& url, const Fields& f) {
    return sai_tpuart_sendpropertyresponsedatagram(url, f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(),
                                                   f[6].c_str(), f[7].c_str());
}
int function_command(const std::string& url, const Fields& f) {
    return sai_tpuart_sendfunctionpropertycommanddatagram(url, f[2].c_str(), f[3].c_str(), f[4].c_str(),
                                                          f[5].c_str(), f[6].c_str());
}
int function_state_read(const std::string& url, const Fields& f) {
    return sai_tpuart_sendfunctionpropertystatereaddatagram(url, f[2].c_str(), f[3].c_str(), f[4].c_str(),
                                                            f[5].c_str(), f[6].c_str());
}

constexpr LineWord kSpeakerWords[] = {
    {"SETVALUE", knxchild::kSetValueFields, log_set_value, set_value, "said_tpuart_sendgroupwritedatagram failed"},
    {"GETVALUE", knxchild::kGetValueFields, log_get_value, get_value, "sai_tpuart_sendgroupreaddatagram failed"},
    {"PHYSICALADDRESSRESPONSE", kAddressResponse, log_address_response, address_response,
     "sai_tpuart_sendphysicaladdressresponsedatagram failed"},
    {"DEVICEDESCRIPTORRESPONSE", kDescriptorResponse, log_nothing, descriptor_response,
     "sai_tpuart_senddevicedescriptorresponsedatagram failed"},
};
constexpr LineWord kPropertyReadWords[] = {
    {"PROPREAD", knxchild::kPropertyReadFields, knxchild::log_property_read, property_read,
     "eibdd_tpuart_sendpropertyreaddatagram failed"},
};
constexpr LineWord kPropertyWriteWords[] = {
    {"PROPRESPONSE", kPropResponse, log_property_response, property_response,
     "eibdd_tpuart_sendpropertyresponsedatagram failed"},
};
constexpr LineWord kFunctionPropertyWords[] = {
    {"FUNCPROPCOMMAND", knxchild::kFunctionPropertyFields, knxchild::log_function_property, function_command,
     "sai_tpuart_sendfunctionpropertydatagram failed"},
    {"FUNCPROPSTATEREAD", knxchild::kFunctionPropertyFields, knxchild::log_function_property, function_state_read,
     "sai_tpuart_sendfunctionpropertydatagram failed"},
};

constexpr const char* kUrlMissing =
    "No sai_eibd_location_url property defined for this gateway: using default local:/tmp/eib";

constexpr knxchild::Pacing kPauseAfterEach{{}, {}, kSaiManagerPause};

constexpr LineTaker kSpeaker{"SAIModules->perform_module_saispeaker_eibd",
                             "SAISpeaker_eibd",
                             "SAI speaker",
                             kSpeakerWords,
                             {},
                             0,
                             "SAI",
                             kSaiLocationUrlKey,
                             kUrlMissing};
constexpr LineTaker kPropertyReadManager{"SAIModules->perform_module_saipropertyreadmanager_eibd",
                                         "SAIPropertyReadManager_eibd",
                                         "SAI PROPERTY READ speaker",
                                         kPropertyReadWords,
                                         kPauseAfterEach,
                                         0,
                                         "SAI",
                                         kSaiLocationUrlKey,
                                         kUrlMissing};
constexpr LineTaker kPropertyWriteManager{"SAIModules->perform_module_saipropertywritemanager_eibd",
                                          "SAIPropertyWriteManager_eibd",
                                          "SAI PROPERTY WRITE speaker",
                                          kPropertyWriteWords,
                                          {},
                                          0,
                                          "SAI",
                                          kSaiLocationUrlKey,
                                          kUrlMissing};
constexpr LineTaker kFunctionPropertyManager{"SAIModules->perform_module_saifunctionpropertymanager_eibd",
                                             "SAIFunctionPropertyManager_eibd",
                                             "SAI FUNCTION PROPERTY speaker",
                                             kFunctionPropertyWords,
                                             kPauseAfterEach,
                                             0,
                                             "SAI",
                                             kSaiLocationUrlKey,
                                             kUrlMissing};

constexpr knxchild::Listener kListener{"SAIModules->perform_module_sailistener_eibd",
                                       "SAIListener_eibd",
                                       "SAI listener",
                                       "sai",
                                       "SAI",
                                       kSaiLocationIpKey,
                                       kSaiLocationPortKey,
                                       sai_eibd_connect,
                                       kSaiMaxFrameBytes,
                                       sai_listener_frame_line,
                                       true};

// The names its refusals give, as the SAI line has them.
constexpr SolvoLineNames kSaiLineNames = {
    "convert_saiphysicaladdresstohexstring", "convert_saigroupaddresstohexstring",
    "convert_solvophysicaladdresstohexstring", "convert_saidatalengthtohexstring", "convert_solvopayloadtohexstring"};

}  // namespace

knxchild::FrameLine sai_listener_frame_line(const std::string& head, std::span<const uint8_t> frame,
                                            std::string_view received) {
    t_saidatagram datagram;
    if (buildsaistructfromSAIdatagram(static_cast<int>(frame.size()), frame.data(), &datagram) != 0) {
        warning("%s error: buildsaistructfromSAIdatagram failed, continuing on the next incoming datagram",
                head.c_str());
        return {};
    }
    knxchild::FrameLine out;
    out.secret = datagram.ToGroupAddress >= 0 &&
                 datagram.RawPayload.size() == static_cast<size_t>(sai_get_bytedatalengthfromdatapointtype(kSaiEnableDpt));
    out.line =
        solvo_recdgram_line(kSolvoBus, kSaiLineNames, sai_frame_word(datagram.DatagramType), head, datagram, received);
    saidatagramstaticfree(&datagram);
    return out;
}

void perform_module_sailistener_eibd(int notify_endpoint, t_saigateway gateway) {
    knxchild::listen(kListener, notify_endpoint, gateway);
}
void perform_module_saispeaker_eibd(int notify_endpoint, t_saigateway gateway) {
    knxchild::take_lines(kSpeaker, notify_endpoint, gateway);
}
void perform_module_saipropertyreadmanager_eibd(int notify_endpoint, t_saigateway gateway) {
    knxchild::take_lines(kPropertyReadManager, notify_endpoint, gateway);
}
void perform_module_saipropertywritemanager_eibd(int notify_endpoint, t_saigateway gateway) {
    knxchild::take_lines(kPropertyWriteManager, notify_endpoint, gateway);
}
void perform_module_saifunctionpropertymanager_eibd(int notify_endpoint, t_saigateway gateway) {
    knxchild::take_lines(kFunctionPropertyManager, notify_endpoint, gateway);
}
