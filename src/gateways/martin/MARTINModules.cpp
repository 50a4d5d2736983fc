// The lighting desk's children (see MARTINModules.h).
#include "MARTINModules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "bus_children.h"
#include "logging.h"
#include "martin_codec.h"
#include "process_kit.h"
#include "serial.h"
#include "unsupported_body.h"

namespace {

constexpr const char* kListenerHead = "MARTINModules->perform_module_martinlistener_default";
constexpr const char* kSpeakerHead = "MARTINModules->perform_module_martinspeaker_default";

}  // namespace

void perform_module_martinlistener_default(int, gwskel::Section) {
    buschild::install_signals(kListenerHead, "MARTINListener_DEFAULT", "problem");
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(gwskel::kUnsupportedSleepSeconds));
}

void perform_module_martinspeaker_default(int notify_endpoint, gwskel::Section gateway) {
    buschild::install_signals_ending_with_child(kSpeakerHead, "MARTINSpeaker_DEFAULT");
    const int fd = buschild::open_serial_line(
        kSpeakerHead, buschild::device_or_default(gwskel::property_byname(gateway, kMartinSerialDevice),
                                                  kMartinDefaultDevice),
        SerialLineRecord{.speed = B9600}, O_WRONLY);
    char text[martin::kPipeReadBytes];
    for (;;) {
        const ssize_t n = read(notify_endpoint, text, sizeof text);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The end of the pipe means the gateway has gone: as a failed read.
            error("%s read failed with error '%s'", kSpeakerHead, strerror(n == 0 ? EPIPE : errno));
            prockit::end_process(1);
        }
        const martin::Split split = martin::split_command(std::string_view(text, static_cast<size_t>(n)));
        if (!split.command) {
            error("%s strtok failed parsing '%.*s' tag", kSpeakerHead, static_cast<int>(split.missing.size()),
                  split.missing.data());
            prockit::end_process(1);
        }
        const martin::Command& c = *split.command;
        info("[hvrad] Sending datagram to MARTIN LightJockey: Command->'%s', Type->'%s', Payload->'%s'",
                c.command.c_str(), c.type.c_str(), c.payload.c_str());
        const std::string datagram = martin::datagram(c);
        verbose_debug("builded martin datagram: '%.*s'", static_cast<int>(datagram.size() - 1), datagram.c_str());
        if (write(fd, datagram.data(), datagram.size()) != static_cast<ssize_t>(datagram.size())) {
            error("%s error: write failed while sending on device '%d'", kSpeakerHead, fd);
            prockit::end_process(1);
        }
    }
}
