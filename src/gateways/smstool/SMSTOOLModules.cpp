// The SMS spool children (see SMSTOOLModules.h).
#include "SMSTOOLModules.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "bus_children.h"
#include "logging.h"
#include "process_kit.h"
#include "smstool_codec.h"
#include "unique_fd.h"

namespace {

constexpr const char* kSpeakerHead = "SMSTOOLModules->perform_module_smstoolspeaker_default";
constexpr unsigned kSleepSeconds = 30;

bool failed(const char* what) {
    error("%s %s failed with error '%s'", kSpeakerHead, what, strerror(errno));
    return false;
}

// The folder the file is written in before it goes into the outgoing one:
// the folder above it, on the same file system, which the spool daemon does not read.
std::string staging_folder() {
    const std::string outgoing = kSmsOutgoingFolder;
    return outgoing.substr(0, outgoing.rfind('/'));
}

}  // namespace

bool smstool_write_message(const smstool::Message& message) {
    verbose_info("[hvrad] Sending datagram to SMSTOOL Software: To->'%s', Message->'%s'", message.number.c_str(),
                 message.text.c_str());
    std::string staged = staging_folder() + "/hvra_sms_XXXXXX";
    const UniqueFd file(mkstemp(staged.data()));
    if (!file) return failed("open temporary sms file");
    if (fchmod(file.get(), 0660) != 0) {
        const int cause = errno;
        unlink(staged.c_str());
        errno = cause;
        return failed("chown temporary sms file");
    }
    const std::string text = smstool::message_file(message.number, message.text);
    if (write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        const int cause = errno;
        unlink(staged.c_str());
        errno = cause;
        return failed("write temporary sms file");
    }
    // A link, not a rename: it never replaces a file of the same name that
    // is waiting in the outgoing folder.
    const std::string name = staged.substr(staged.rfind('/'));
    const bool linked = link(staged.c_str(), (std::string(kSmsOutgoingFolder) + name).c_str()) == 0;
    const int link_error = errno;
    unlink(staged.c_str());
    errno = link_error;
    return linked || failed("move temporary sms file into the outgoing folder");
}

void perform_module_smstoollistener_default(int, gwskel::Section) {
    const std::string head = "SMSTOOLModules->perform_module_smstoollistener_default";
    prockit::set_identity({head, "SMSTOOLListener_DEFAULT"});
    const prockit::FatalSignal fatal[] = {
        {SIGSEGV, "SMSTOOLListener_DEFAULT has received a 'Segmentation Fault' signal: check code"}};
    if (!prockit::install_fatal_signals(fatal)) prockit::end_process(1);
    // The launcher leaves SIGTERM ignored in a bus child; the gateway's SIGTERM must end this one.
    signal(SIGTERM, SIG_DFL);
    for (;;) sleep(kSleepSeconds);
}

void perform_module_smstoolspeaker_default(int notify_endpoint, gwskel::Section) {
    buschild::install_signals_ending_with_child(kSpeakerHead, "SMSTOOLSpeaker_DEFAULT");
    buschild::serve_lines(notify_endpoint, kSpeakerHead, [](const std::string& line) {
        const smstool::Message message = smstool::read_line(line);
        if (message.fault != smstool::LineFault::None) {
            error("%s strtok failed parsing '%s' tag", kSpeakerHead,
                  message.fault == smstool::LineFault::To ? "To" : "Message");
            prockit::end_process(1);
        }
        if (!smstool_write_message(message)) prockit::end_process(1);
    });
}
