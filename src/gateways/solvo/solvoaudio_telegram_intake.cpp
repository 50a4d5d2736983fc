// The Solvo audio gateway's intake of listener lines (see solvoaudio_telegram_intake.h).
#include "solvoaudio_telegram_intake.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "SolvoAUDIOutil.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "logging.h"
#include "solvoaudio_gateway_commands.h"
#include "textconv.h"

namespace {

using lineproto::equals_nocase;

const std::string kIntakeHead(kSolvoAudioLoopHead);
// The lines about the core and the memories name the process, not its file.
constexpr const char* kCoreHead = "SolvoAUDIOGateway->perform_SolvoAUDIOGateway";

// The first and last radio FM memory of a tuner.
constexpr int kFirstMemory = 1;
constexpr int kLastMemory = 8;

// A whole number as the box's 32-bit strtol reads it: 0, or the errno value.
int read_int(const std::string& text, int& out) {
    // The text is read into 64 bits, so the 32-bit limit has to be tested by hand: "2147483648"
    // gives ERANGE. On any failure out keeps its former value.
    int64_t value = 0;
    int rc = strtol_whole(text.c_str(), 10, value);
    if (rc == 0 && (value < INT32_MIN || value > INT32_MAX)) rc = ERANGE;
    if (rc == 0) out = static_cast<int>(value);
    return rc;
}

// The types whose fields can move memory_ or action_ in memory_bookkeeping; only frames of these
// types lead to memory notifications.
bool is_memory_type(const std::string& dpt) {
    return equals_nocase(dpt, "DPTInfoFrequencyMemory") || equals_nocase(dpt, "DPTMemoryControl") ||
           equals_nocase(dpt, "DPTSkipMemoryFM");
}

// The address is cast without a sign test, so it must already lie within 0 to 65,535. The caller
// in take ensures this by finding the address in the image first.
std::string group_text(int32_t address) {
    return convert_solvoaudiogroupaddresstohexstring(static_cast<uint16_t>(address), "3-Level").value_or("");
}

}  // namespace

// Sends one object id and value to the core and returns the core's answer, where 0 means taken.
// The order of the two parameters is part of the request.
int SolvoAudioTelegramIntake::report(const std::string& object_id, const std::string& value) {
    std::array<hvrad_fsmparam, 2> params;
    params[0].assign(object_id);
    params[1].assign(value);
    return core_(fsmreq::RECEIVESOLVOAUDIODATAGRAMGA, params);
}

// Offers the reports still owed to the core again through the same send as the first attempt; the
// caller supplies the time.
void SolvoAudioTelegramIntake::owed_reports(std::chrono::steady_clock::time_point now) {
    owed_.pass([this](int64_t id, const std::string& value) { return send(id, value); }, now);
}

// Takes one listener line from text to reports: find the group, pick the datapoint by its length,
// decode the fields, store and report each, then handle memories and disrupted addresses. Entries
// 2 to 5 are read without a size test, so the span must hold at least six. Every return before the
// decoding succeeds leaves the image unchanged.
void SolvoAudioTelegramIntake::take(std::span<const std::string_view> fields) {
    const std::string type(fields[3]);
    if (!equals_nocase(type, "MULTICASTGROUP")) {
        // Property and function frames have no use on the audio line.
        warning("%s unknown FrameType '%s' from solvoaudiolisteners, ignoring notify", kIntakeHead.c_str(), type.c_str());
        return;
    }
    const std::string destination(fields[2]), length(fields[4]), payload(fields[5]);
    const int32_t address = convert_hexstringtosolvoaudiogroupaddress(destination.c_str());
    if (address < 0) {
        error("%s convert_hexstringtosolvoaudiogroupaddress with error for destination group address %s, skip current "
              "datagram",
              kIntakeHead.c_str(), destination.c_str());
        return;
    }
    mcastgroupknx2system* group = image_.gincoming.find(address);
    if (group == nullptr || !group->IsPresent) {
        warning("%s error: no information loaded for destination group address %s, skip current datagram",
                kIntakeHead.c_str(), destination.c_str());
        return;
    }
    int data_length = 0;
    // read_int returns an errno value, which is what lets strerror name the reason in the log.
    if (const int rc = read_int(length, data_length); rc != 0) {
        error("%s strtol failed with error '%s' for datalen '%s', skip current datagram", kIntakeHead.c_str(), strerror(rc),
              length.c_str());
        return;
    }
    // Both lengths are reduced to one byte, so the configured and the received one are compared in
    // the same form.
    const auto received = static_cast<uint8_t>(data_length & 0xFF);

    // One address can carry several datapoints, and the frame does not name its type. The first
    // element with a compatible length is taken, so the order of the elements decides when two
    // would fit.
    knx2systemgroupobjectelement* taken = nullptr;
    // The stored count is clamped to between 0 and the vector's real size, so a count that
    // disagrees with the vector cannot lead past its end.
    const size_t count = std::min(static_cast<size_t>(std::max(group->GrpoElementCount, 0)), group->GrpoElement.size());
    for (size_t i = 0; i < count && taken == nullptr; ++i) {
        knx2systemgroupobjectelement& element = group->GrpoElement[i];
        const int code = convert_hexstringtosolvoaudiodatapointtype(element.Dpt.c_str());
        const auto configured = static_cast<uint8_t>(solvoaudio_get_datalengthfromdatapointtype(code) & 0xFF);
        if (solvoaudio_compare_compatible_datalengths(configured, received)) taken = &element;
    }
    if (taken == nullptr) {
        warning("%s error: the incoming group datagram (address %s, datalen %s, payload %s) has been recognized, but "
                "no compatible data length found, check with web loader!",
                kIntakeHead.c_str(), destination.c_str(), length.c_str(), payload.c_str());
        return;
    }
    const auto values = solvoaudio_decode_payload(convert_hexstringtosolvoaudiodatapointtype(taken->Dpt.c_str()),
                                                  taken->Objects, payload.c_str());
    // A payload that does not decode ends here, before the group is marked valid, and no disrupted
    // address is touched.
    if (!values) return;
    group->IsValid = 1;

    // Values and objects are paired by position, which relies on the objects being in field order.
    // The shorter of the two lists ends the loop.
    for (size_t i = 0; i < taken->Objects.size() && i < values->size(); ++i) {
        // A field without a decoded value keeps its former CurrentValue and is not reported.
        if (!(*values)[i]) continue;
        knx2systemelementsolvoobject& object = taken->Objects[i];
        info(" - DPT %s - DPTfield %s - value %s", object.Dpt.c_str(), object.DptFieldName.c_str(),
             (*values)[i]->c_str());
        // A field value that has no label goes on as the decoded text itself.
        const std::string value =
            convert_payloadtolabel(image_.fol, object.Dpt.c_str(), object.DptFieldName.c_str(), (*values)[i]->c_str())
                .value_or(*(*values)[i]);
        // Bookkeeping runs before the filter because it may change the memory the filter compares
        // with. If a memory field sets memory_ to 3, a later object named memory_3_frequency
        // passes and memory_4_frequency is dropped, neither stored nor reported.
        if (!memory_bookkeeping(object, value)) continue;
        if (!passes_memory_filter(object)) continue;
        object.CurrentValue = value;
        // Every frame is reported, also one that repeats a value the core holds.
        owed_.report(object.ObjectID, value,
                     std::string(kCoreHead) + " error notifying incoming datagram to fsmcore (group address " +
                         destination + ", DPT " + taken->Dpt + ", Object " +
                         std::to_string(static_cast<long>(object.ObjectID)) + "," + value + ")",
                     [this](int64_t id, const std::string& v) { return send(id, v); });
    }
    // Done after the field loop, since DPTMemoryControl brings memory and action as two separate
    // fields and both must be in before the lists are walked. A negative memory_ or action_ holds
    // the notifications back.
    if (is_memory_type(taken->Dpt) && memory_ >= 0 && action_ >= 0) memory_notifications(*taken, destination);

    // A disrupted address's value is stale from now on. Its devices are not
    // read back: the audio gateway runs no property-read manager.
    for (const knx2systemdisruptedelement& d : group->DisrElement) {
        mcastgroupknx2system* stale = image_.gincoming.find(d.GroupAddress);
        if (stale == nullptr) continue;
        // This runs after the received group was marked valid, so an address listed as disrupting
        // itself would end up not valid.
        stale->IsValid = 0;
        debug("%s group address %s disrupted by %s: its value is no longer valid, no property read is sent",
              kIntakeHead.c_str(), group_text(d.GroupAddress).c_str(), destination.c_str());
    }
}

// Follows the tuner's current memory and the last action from the fields that carry them. Both
// outlast the frame, so a later skip steps from the memory left by an earlier one. False tells
// take to drop the field altogether.
bool SolvoAudioTelegramIntake::memory_bookkeeping(const knx2systemelementsolvoobject& object, const std::string& value) {
    const bool control_memory = equals_nocase(object.Dpt, "DPTMemoryControl") && equals_nocase(object.DptFieldName, "memory");
    const bool control_action = equals_nocase(object.Dpt, "DPTMemoryControl") && equals_nocase(object.DptFieldName, "action");
    const bool skip = equals_nocase(object.Dpt, "DPTSkipMemoryFM") && equals_nocase(object.DptFieldName, "direction");
    const bool info_memory =
        equals_nocase(object.Dpt, "DPTInfoFrequencyMemory") && equals_nocase(object.DptFieldName, "memory");
    // Other fields pass before the number is read, because their values need not be numbers.
    if (!control_memory && !control_action && !skip && !info_memory) return true;
    int number = 0;
    // The value has already been through the label conversion, so a label configured for one of
    // these fields must itself read as a whole number.
    if (read_int(value, number) != 0) {
        error("%s error converting '%s' value to in (DPT '%s', DPT field '%s', Object '%ld') -> skipping this field",
              kCoreHead, value.c_str(), object.Dpt.c_str(), object.DptFieldName.c_str(),
              static_cast<long>(object.ObjectID));
        return false;
    }
    if (control_memory) {
        memory_ = number;
    } else if (control_action) {
        action_ = number;
    } else if (info_memory) {
        memory_ = number;
        // An info or skip frame has no action field of its own. Setting 0 makes
        // memory_notifications treat it as listening, whatever action an earlier control frame
        // left behind.
        action_ = 0;
    } else {
        // A skip is relative, 0 down and 1 up, and stops at the ends instead of wrapping: from
        // memory 8 a step up stays at 8, from 1 a step down stays at 1.
        if (number == 0)
            memory_ = std::max(memory_ - 1, kFirstMemory);
        else if (number == 1)
            memory_ = std::min(memory_ + 1, kLastMemory);
        else
            error("%s error unknown value '%s' for (DPT '%s', DPT field '%s', Object '%ld') -> skipping this field",
                  kCoreHead, value.c_str(), object.Dpt.c_str(), object.DptFieldName.c_str(),
                  static_cast<long>(object.ObjectID));
        action_ = 0;
    }
    return true;
}

// Lets a frequency object through only when the digit in its name is the current memory. Objects
// whose names do not fit the pattern are not tied to a memory and pass.
bool SolvoAudioTelegramIntake::passes_memory_filter(const knx2systemelementsolvoobject& object) const {
    info(" ----- scanning object %s for memory frequency", object.ObjectName.c_str());
    // The pattern as the devices' tools read it: one digit after "memory_".
    int memory = -1;
    if (sscanf(object.ObjectName.c_str(), "memory_%01d_frequency", &memory) != 1) return true;
    info(" ----- scanned memory %d", memory);
    return memory == memory_;
}

// Tells the core which memory is being listened to (action 0) or was stored anew (action 1), using
// the entries whose group address is that of the received element.
void SolvoAudioTelegramIntake::memory_notifications(const knx2systemgroupobjectelement& element,
                                                    const std::string& destination) {
    const std::string refusal = std::string(kCoreHead) +
                                " error notifying RadioFM memory listening/changed to fsmcore (group address " +
                                destination + ", DPT " + element.Dpt + ", Object ";
    // The listening state is owed until taken; a memory change is an event of this frame.
    const auto listening = [&](const solvoaudioradioFMmemoryproperty& entry, const char* value) {
        // Goes through owed_, so a report the core does not take can be offered again by
        // owed_reports.
        owed_.report(entry.Object_Id, value, refusal + std::to_string(entry.Object_Id) + ")",
                     [this](int64_t id, const std::string& v) { return send(id, v); });
    };
    const auto notify = [&](const solvoaudioradioFMmemoryproperty& entry, const char* value) {
        // Tried once; a failure is logged and the event is not kept for later.
        if (report(std::to_string(entry.Object_Id), value) != 0)
            error("%s", (refusal + std::to_string(entry.Object_Id) + ")").c_str());
    };
    // Gives a view of the filled part of a list, with the count clamped as in take. It does not
    // copy, so the list passed in must outlive the loop over it.
    const auto first = [](const std::vector<solvoaudioradioFMmemoryproperty>& list, int32_t count) {
        return std::span(list).first(std::min(static_cast<size_t>(std::max(count, 0)), list.size()));
    };
    if (action_ == 0) {
        // Memory listening: of the memories of this address, the current one is on, the others off.
        for (const solvoaudioradioFMmemoryproperty& entry : first(image_.radioFM_listenings, image_.radioFM_listenings_num)) {
            info("Checking memory control memory number %d == %d | groupaddress %d == %d",
                 static_cast<int>(entry.Memory_Number), memory_, static_cast<int>(entry.GroupAddress),
                 static_cast<int>(element.GroupAddress));
            // With memory_ at 3, the entry for memory 3 is reported "1" and the other entries of
            // this address "0", so the previously current memory is switched off by the same pass.
            if (entry.GroupAddress == element.GroupAddress) listening(entry, entry.Memory_Number == memory_ ? "1" : "0");
        }
    } else if (action_ == 1) {
        // Memory changed: the current memory of this address was stored anew.
        for (const solvoaudioradioFMmemoryproperty& entry : first(image_.radioFM_changed, image_.radioFM_changed_num)) {
            // Both address and memory number must match, and the first match ends the search, so
            // one frame causes at most one change event.
            if (entry.GroupAddress != element.GroupAddress || entry.Memory_Number != memory_) continue;
            notify(entry, "1");
            break;
        }
    } else {
        error("%s error field '%s' of DPT '%s' has unknown value '%d'", kCoreHead, "action", "DPTMemoryControl", action_);
    }
}
