// The four children of a Solvo section, and the audio line's listener and
// speaker as a second record of the same bodies (see SolvoModules.h).
//
// The speaker and both managers are one reading scheme with a table of the
// words each takes: the fields of a word, the texts of its sending and of
// its failure, and the call that sends it.
#include "SolvoModules.h"

#include <optional>
#include <span>
#include <string>

#include "logging.h"

namespace {

using knxchild::Fields;
using knxchild::LineTaker;
using knxchild::LineWord;

void log_set_value(const std::string& head, const char* bus, const Fields& f) {
    debug("%s Sending datagram to %s/KNX bus: GroupAddress->'%s', DPT->'%s', Payload->'%s'", head.c_str(), bus,
          f[1].c_str(), f[2].c_str(), f[3].c_str());
}

void log_get_value(const std::string& head, const char* bus, const Fields& f) {
    debug("%s Sending datagram to %s/KNX bus: GroupAddress->'%s'", head.c_str(), bus, f[1].c_str());
}

int set_value(const std::string& url, const Fields& f) {
    return solvo_tpuart_sendgroupwritedatagram(url, f[1].c_str(), f[2].c_str(), f[3].c_str());
}

int get_value(const std::string& url, const Fields& f) { return solvo_tpuart_sendgroupreaddatagram(url, f[1].c_str()); }

int property_read(const std::string& url, const Fields& f) {
    return solvo_tpuart_sendpropertyreaddatagram(url, f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(),
                                                 f[6].c_str());
}

int function_command(const std::string& url, const Fields& f) {
    return solvo_tpuart_sendfunctionpropertycommanddatagram(url, f[2].c_str(), f[3].c_str(), f[4].c_str(),
                                                            f[5].c_str(), f[6].c_str());
}

int function_state_read(const std::string& url, const Fields& f) {
    return solvo_tpuart_sendfunctionpropertystatereaddatagram(url, f[2].c_str(), f[3].c_str(), f[4].c_str(),
                                                              f[5].c_str(), f[6].c_str());
}

int audio_set_value(const std::string& url, const Fields& f) {
    return solvoaudio_tpuart_sendgroupwritedatagram(url, f[1].c_str(), f[2].c_str(), f[3].c_str());
}

int audio_get_value(const std::string& url, const Fields& f) {
    return solvoaudio_tpuart_sendgroupreaddatagram(url, f[1].c_str());
}

constexpr LineWord kAudioSpeakerWords[] = {
    {"SETVALUE", knxchild::kSetValueFields, log_set_value, audio_set_value,
     "solvoaudiod_tpuart_sendgroupwritedatagram failed"},
    {"GETVALUE", knxchild::kGetValueFields, log_get_value, audio_get_value,
     "eibdd_tpuart_sendsolvoaudiosyncread failed"},
};

constexpr LineWord kSpeakerWords[] = {
    {"SETVALUE", knxchild::kSetValueFields, log_set_value, set_value, "solvod_tpuart_sendgroupwritedatagram failed"},
    {"GETVALUE", knxchild::kGetValueFields, log_get_value, get_value, "eibdd_tpuart_sendsolvosyncread failed"},
};
constexpr LineWord kPropertyReadWords[] = {
    {"PROPREAD", knxchild::kPropertyReadFields, knxchild::log_property_read, property_read,
     "eibdd_tpuart_sendpropertyreaddatagram failed"},
};
constexpr LineWord kFunctionPropertyWords[] = {
    {"FUNCPROPCOMMAND", knxchild::kFunctionPropertyFields, knxchild::log_function_property, function_command,
     "solvo_tpuart_sendfunctionpropertydatagram failed"},
    {"FUNCPROPSTATEREAD", knxchild::kFunctionPropertyFields, knxchild::log_function_property, function_state_read,
     "solvo_tpuart_sendfunctionpropertydatagram failed"},
};

constexpr const char* kUrlMissing =
    "No solvo_eibd_location_url property defined for this gateway: using default local:/tmp/eib";

constexpr LineTaker kSpeaker{"SolvoModules->perform_module_solvospeaker_eibd",
                             "SolvoSpeaker_eibd",
                             "SOLVO speaker",
                             kSpeakerWords,
                             {},
                             0,
                             "Solvo",
                             kSolvoLocationUrlKey,
                             kUrlMissing};
constexpr LineTaker kPropertyReadManager{"SolvoModules->perform_module_solvopropertyreadmanager_eibd",
                                         "SolvoPropertyReadManager_eibd", "SOLVO PROPERTY READ speaker",
                                         kPropertyReadWords, kPropertyReadPacing, 2,
                                         "Solvo", kSolvoLocationUrlKey, kUrlMissing};
constexpr LineTaker kFunctionPropertyManager{"SolvoModules->perform_module_solvofunctionpropertymanager_eibd",
                                             "SolvoFunctionPropertyManager_eibd", "SOLVO FUNCTION PROPERTY speaker",
                                             kFunctionPropertyWords, kFunctionPropertyPacing, 2,
                                             "Solvo", kSolvoLocationUrlKey, kUrlMissing};

constexpr LineTaker kAudioSpeaker{"SolvoAUDIOModules->perform_module_solvoaudiospeaker_eibd",
                                  "SolvoAUDIOSpeaker_eibd",
                                  "AUDIO speaker",
                                  kAudioSpeakerWords,
                                  {},
                                  0,
                                  "SolvoAUDIO",
                                  kSolvoAudioLocationUrlKey,
                                  "No solvoaudio_eibd_location_url property defined for this gateway: using default "
                                  "local:/tmp/eib"};

// The frame-to-line steps of the two lines: parse, then the RECDGRAM line.
knxchild::FrameLine bus_frame_line(const std::string& head, std::span<const uint8_t> frame, std::string_view received) {
    t_solvodatagram datagram;
    if (buildsolvostructfromSolvodatagram(static_cast<int>(frame.size()), frame.data(), &datagram) != 0) return {};
    knxchild::FrameLine out{solvo_listener_line(head, datagram, received)};
    solvodatagramstaticfree(&datagram);
    return out;
}

knxchild::FrameLine audio_frame_line(const std::string& head, std::span<const uint8_t> frame,
                                     std::string_view received) {
    t_solvodatagram datagram;
    if (buildsolvoaudiostructfromSolvoAUDIOdatagram(static_cast<int>(frame.size()), frame.data(), &datagram) != 0)
        return {};
    knxchild::FrameLine out{solvoaudio_listener_line(head, datagram, received)};
    solvodatagramstaticfree(&datagram);
    return out;
}

constexpr knxchild::Listener kBusListener{"SolvoModules->perform_module_solvolistener_eibd",
                                          "SolvoListener_eibd",
                                          "SOLVO listener",
                                          "solvo",
                                          "Solvo",
                                          kSolvoLocationIpKey,
                                          kSolvoLocationPortKey,
                                          solvo_eibd_connect,
                                          kSolvoFrameMaxBytes,
                                          bus_frame_line};

constexpr knxchild::Listener kAudioListener{"SolvoAUDIOModules->perform_module_solvoaudiolistener_eibd",
                                            "SolvoAUDIOListener_eibd",
                                            "AUDIO listener",
                                            "solvoaudio",
                                            "SolvoAUDIO",
                                            kSolvoAudioLocationIpKey,
                                            kSolvoAudioLocationPortKey,
                                            solvoaudio_eibd_connect,
                                            kSolvoFrameMaxBytes,
                                            audio_frame_line};

}  // namespace

std::chrono::microseconds solvo_wait_before(const SolvoPacing& pacing, std::string& previous,
                                            std::string_view destination) {
    return knxchild::wait_before(pacing, previous, destination);
}

void perform_module_solvolistener_eibd(int notify_endpoint, t_solvogateway gateway) {
    knxchild::listen(kBusListener, notify_endpoint, gateway);
}

void solvo_listener_body(SolvoLine line, int notify_endpoint, const t_solvogateway& gateway) {
    knxchild::listen(line == SolvoLine::Audio ? kAudioListener : kBusListener, notify_endpoint, gateway);
}

void solvo_speaker_body(SolvoLine line, int notify_endpoint, const t_solvogateway& gateway) {
    knxchild::take_lines(line == SolvoLine::Audio ? kAudioSpeaker : kSpeaker, notify_endpoint, gateway);
}

void perform_module_solvospeaker_eibd(int notify_endpoint, t_solvogateway gateway) {
    knxchild::take_lines(kSpeaker, notify_endpoint, gateway);
}

void perform_module_solvopropertyreadmanager_eibd(int notify_endpoint, t_solvogateway gateway) {
    knxchild::take_lines(kPropertyReadManager, notify_endpoint, gateway);
}

void perform_module_solvofunctionpropertymanager_eibd(int notify_endpoint, t_solvogateway gateway) {
    knxchild::take_lines(kFunctionPropertyManager, notify_endpoint, gateway);
}
