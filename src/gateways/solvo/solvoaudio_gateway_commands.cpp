// The Solvo audio gateway's request words (see solvoaudio_gateway_commands.h).
#include "gateway_requests.h"
#include "solvoaudio_gateway_commands.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "SolvoAUDIOutil.h"
#include "line_protocol.h"
#include "logging.h"
#include "object_loading.h"
#include "textconv.h"

namespace {

using gwrequest::TagRow;
using solvoloop::child_line;
using solvoloop::kAlignTags;
using solvoloop::kObjectTags;
using solvoloop::kReadTags;
using solvoloop::kWriteTags;

constexpr int kBadGroup = 2311;
constexpr int kBadDpt = 2312;
constexpr int kBadLength = 2313;
constexpr int kBadIndex = 2315;
constexpr int kNoObject = 2321;
// A word the grammar does not serve never reaches here from the gateway.
constexpr int kNotServed = 2301;

// These texts follow the log head in audio_refused. The caller of the command gets only the
// number, so the log is where the refused tag is named.
constexpr const char* kGroupRefused = "error: 'Destination' tag is not a valid Solvo Group Address";
constexpr const char* kDptRefused = "error: 'DPT' tag is not a valid Solvo value";
constexpr const char* kLengthRefused = "error: 'Payload' tag is not valid for given Solvo datalength";

// Held as a std::string because the log calls print it with %s through c_str(), which needs a
// terminated text that a string_view does not promise.
const std::string kCommandHead(kSolvoAudioLoopHead);

// Logs the refusal and answers its code with an empty line, so nothing goes to the speaker.
SolvoAudioCommand audio_refused(int code, const char* refusal) {
    error("%s %s", kCommandHead.c_str(), refusal);
    return {code, {}};
}

// The sign test must come before the cast: a failed conversion of -1 would otherwise wrap to 65535
// and come out as the well-formed address 31/7/255.
std::optional<std::string> three_level(int32_t address) {
    if (address < 0) return std::nullopt;
    return convert_solvoaudiogroupaddresstohexstring(static_cast<uint16_t>(address), "3-Level");
}

// Answers a GETVALUE line for one group address given in either of two notations. Both end as
// three-level text.
SolvoAudioCommand group_read(SolvoAudioGatewayImage&, const gwrequest::Request& request) {
    // An address text as it stands; anything else is a hexadecimal number ("0A03" is 1/2/3).
    const std::string& destination = request.values[1];
    const std::optional<std::string> group =
        destination.find('/') != std::string::npos
            ? std::optional<std::string>(destination)
            : three_level(convert_hexnumstringtosolvoaudiogroupaddress(destination.c_str()));
    // The second conversion checks the text that came in with a slash; the hexadecimal branch has
    // already been through three_level.
    if (!group || convert_hexstringtosolvoaudiogroupaddress(group->c_str()) < 0)
        return audio_refused(kBadGroup, kGroupRefused);
    return {0, child_line("GETVALUE", {*group})};
}

// Checks address, type and payload in that order, so a request with several bad values answers the
// code of the first. Unlike group_read, it takes the destination in address notation only and
// passes it on unchanged.
SolvoAudioCommand group_write(SolvoAudioGatewayImage&, const gwrequest::Request& request) {
    const std::string& destination = request.values[1];
    const std::string& dpt = request.values[2];
    const std::string& payload = request.values[3];
    if (convert_hexstringtosolvoaudiogroupaddress(destination.c_str()) < 0) return audio_refused(kBadGroup, kGroupRefused);
    // The payload can only be judged against a known type, so the type code is settled first.
    const int code = convert_hexstringtosolvoaudiodatapointtype(dpt.c_str());
    if (code < 0) return audio_refused(kBadDpt, kDptRefused);
    // The encoding only validates: the speaker encodes the texts as received.
    if (!solvoaudio_encode_payload(code, payload.c_str())) return audio_refused(kBadLength, kLengthRefused);
    return {0, child_line("SETVALUE", {destination, dpt, payload})};
}

// Turns a new value for one object into a write of its whole group address: find the object's
// slot, resolve its address and type, turn the label into a payload, then encode all fields
// together.
SolvoAudioCommand object_value(SolvoAudioGatewayImage& image, const gwrequest::Request& request) {
    const std::string& payload = request.values[3];
    const solvoloop::ObjectSlot slot = solvoloop::object_slot(image, request.values[1], kCommandHead);
    // These two faults add no log line here; object_slot was handed the log head for its own
    // messages.
    if (slot.fault == solvoloop::ObjectSlot::Fault::BadIndex) return {kBadIndex, {}};
    if (slot.fault == solvoloop::ObjectSlot::Fault::NoObject) return {kNoObject, {}};
    const system2knxelement& element = image.outgoing[static_cast<size_t>(slot.index)].Element;
    // The image holds the address as a hexadecimal number, while the speaker's line takes the
    // three-level text made further down.
    const int32_t address = convert_hexnumstringtosolvoaudiogroupaddress(element.GroupAddress.c_str());
    if (address < 0) return audio_refused(kBadGroup, kGroupRefused);
    const int code = convert_hexstringtosolvoaudiodatapointtype(element.Dpt.c_str());
    if (code < 0) return audio_refused(kBadDpt, kDptRefused);
    // The request may carry a label instead of a raw value; the type and field name together
    // select which labels apply.
    const auto value =
        convert_labeltopayload(image.fol, element.Dpt.c_str(), element.DptFieldName.c_str(), payload.c_str());
    if (!value) {
        error("%s error: payload %s is not valid for the DPT %s", kCommandHead.c_str(), payload.c_str(), element.Dpt.c_str());
        return {kBadDpt, {}};
    }
    // Every field of the group goes out: this object's with its new value,
    // the others with the values the gateway holds for them.
    const auto bus_payload = solvoaudio_concat_encode_fields_payload(
        code, std::span<const system2knx>(image.outgoing).first(static_cast<size_t>(slot.size)), slot.index,
        value->c_str());
    if (!bus_payload) return audio_refused(kBadLength, kLengthRefused);
    const auto group = three_level(address);
    if (!group) return audio_refused(kBadGroup, kGroupRefused);
    return {0, child_line("SETVALUE", {*group, element.Dpt, *bus_payload})};
}

// Sets the held value of an object without sending anything: the returned line stays empty. An id
// that no slot holds still answers 0.
SolvoAudioCommand align(SolvoAudioGatewayImage& image, const gwrequest::Request& request) {
    const int64_t id = validate_hvradobject_id(request.values[1]);
    if (id < 0) return {kBadIndex, {}};
    // The loop does not stop at the first match, because one object may fill several slots.
    // object_value later hands these slots to the encoder, so a slot left out would go to the bus
    // with its old value.
    for (system2knx& slot : image.outgoing)
        if (slot.IsPresent && slot.Element.ObjectID == id) slot.Element.CurrentValue = request.values[2];
    debug("%s alignment of solvoaudioobject ran successfully", kCommandHead.c_str());
    return {0, {}};
}

// One served word: its tags for the parser and its handler. Keeping both in one row means the
// grammar and the dispatch cannot disagree about which words exist.
struct AudioWordRow {
    std::string_view word;
    std::span<const TagRow> tags;
    SolvoAudioCommand (*serve)(SolvoAudioGatewayImage&, const gwrequest::Request&);
};

constexpr AudioWordRow kAudioWords[] = {
    {gwreq::SENDSOLVOAUDIOGROUPVALUEREADDATAGRAM, kReadTags, group_read},
    {gwreq::SENDSOLVOAUDIOGROUPVALUEWRITEDATAGRAM, kWriteTags, group_write},
    {gwreq::SENDSOLVOAUDIOOBJECTVALUEDATAGRAM, kObjectTags, object_value},
    {"ALIGNSOLVOAUDIOOBJECTVALUE", kAlignTags, align},
};

// Compares without regard to case and returns a pointer into the static table, or null for an
// unknown word.
const AudioWordRow* audio_row_of(std::string_view word) {
    for (const AudioWordRow& row : kAudioWords)
        if (lineproto::equals_nocase(row.word, word)) return &row;
    return nullptr;
}

// The grammar's callback. It needs no context, since the table is static, which is why the grammar
// passes null for it.
std::optional<std::span<const TagRow>> audio_tags_of(std::string_view word, const void*) {
    const AudioWordRow* row = audio_row_of(word);
    if (row == nullptr) return std::nullopt;
    return row->tags;
}

const gwrequest::Grammar kAudioGrammar{.tags = {}, .tags_of = audio_tags_of, .context = nullptr, .closing_line_optional = true};

}  // namespace

const gwrequest::Grammar& solvoaudio_command_grammar() { return kAudioGrammar; }

SolvoAudioCommand solvoaudio_serve_command(SolvoAudioGatewayImage& image, const gwrequest::Request& request) {
    const AudioWordRow* row = audio_row_of(request.name);
    // The handlers index the values from 1 upwards without a check of their own, so a request with
    // fewer values than its row has tags must stop here.
    if (row == nullptr || request.values.size() < row->tags.size()) {
        error("%s error: unsupported function '%s'", kCommandHead.c_str(), request.name.c_str());
        return {kNotServed, {}};
    }
    return row->serve(image, request);
}
