// The Solvo gateway's request words (see solvo_gateway_commands.h).
#include "gateway_requests.h"
#include "solvo_gateway_commands.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "Solvoutil.h"
#include "line_protocol.h"
#include "logging.h"
#include "object_loading.h"
#include "textconv.h"

namespace {

using gwrequest::TagRow;
// The tags and words the audio gateway's table shares.
using namespace solvoloop;

constexpr TagRow kSource{"Source: ", "Source"};
constexpr TagRow kObjectIndex{"ObjectIndex: ", "ObjectIndex"};
constexpr TagRow kPropertyId{"PropertyID: ", "PropertyID"};
constexpr TagRow kStartAddress{"StartAddress: ", "StartAddress"};
constexpr TagRow kElementCount{"ElementCount: ", "ElementCount"};
constexpr TagRow kDataLength{"DataLength: ", "DataLength"};

constexpr TagRow kPropReadTags[] = {kSection,     kSource,        kDestination, kObjectIndex,
                                    kPropertyId, kStartAddress, kElementCount};
constexpr TagRow kSectionOnly[] = {kSection};
constexpr TagRow kFuncPropTags[] = {kSection, kSource, kDestination, kObjectIndex, kPropertyId, kDataLength, kPayload};

// What a value must be. The *Text kinds also rewrite the value: a text
// without "/" is read as a hexadecimal number and written back as an
// address text, which the line then carries.
enum class Check {
    Group,
    GroupText,
    Physical,
    PhysicalText,
    ObjectIndex,
    PropertyId,
    StartAddress,
    ElementCount,
    DataLength,
    FpPayload,  // needs the DataLength value before it
    Dpt,
    DptPayload,  // needs the DPT value before it
};

struct CheckRow {
    size_t value;  // index among the request's values (SectionName is 0)
    Check check;
    int code;
    const char* refusal;  // after the head
};

constexpr const char* kSourceRefused = "error: 'Source' tag is not a valid Solvo physical address";
constexpr const char* kPhysicalRefused = "error: 'Destination' tag is not a valid Solvo physical address";
constexpr const char* kGroupRefused = "error: 'Destination' tag is not a valid Solvo Group Address";
constexpr const char* kDptRefused = "error: 'DPT' tag is not a valid Solvo value";
constexpr const char* kLengthRefused = "error: 'Payload' tag is not valid for given Solvo datalength";

constexpr CheckRow kReadChecks[] = {{1, Check::GroupText, 2011, kGroupRefused}};
constexpr CheckRow kWriteChecks[] = {
    {1, Check::Group, 2011, kGroupRefused},
    {2, Check::Dpt, 2012, kDptRefused},
    {3, Check::DptPayload, 2013, kLengthRefused},
};
constexpr CheckRow kPropReadChecks[] = {
    {1, Check::Physical, 2014, kSourceRefused},
    {2, Check::PhysicalText, 2011, kPhysicalRefused},
    {3, Check::ObjectIndex, 2015, "error: 'ObjectIndex' tag is not a valid Solvo integer value"},
    {4, Check::PropertyId, 2016, "error: 'PropertyID' tag is not a valid Solvo integer value"},
    {5, Check::StartAddress, 2017, "error: 'StartAddress' tag is not a valid Solvo integer value"},
    {6, Check::ElementCount, 2018, "error: 'ElementCount' tag is not a valid Solvo integer value"},
};
constexpr CheckRow kFuncPropChecks[] = {
    {1, Check::Physical, 2014, kSourceRefused},
    {2, Check::Physical, 2011, kPhysicalRefused},
    {3, Check::ObjectIndex, 2015, "error: 'ObjectIndex' tag is not a valid Solvo integer value"},
    {4, Check::PropertyId, 2016, "error: 'PropertyID' tag is not a valid Solvo integer value"},
    {5, Check::DataLength, 2019, "error: 'DataLength' tag is not a valid Solvo integer value"},
    {6, Check::FpPayload, 2020, "error: 'Payload' tag is not a valid Solvo HEX bytearray value"},
};

constexpr size_t kReadFields[] = {1};
constexpr size_t kWriteFields[] = {1, 2, 3};
constexpr size_t kSixFields[] = {1, 2, 3, 4, 5, 6};

SolvoCommand unsupported(SolvoGatewayImage&, const gwrequest::Request&);
SolvoCommand object_value(SolvoGatewayImage&, const gwrequest::Request&);
SolvoCommand align(SolvoGatewayImage&, const gwrequest::Request&);

struct WordRow {
    std::string_view word;
    std::span<const TagRow> tags;
    std::span<const CheckRow> checks;
    std::string_view line_word;
    std::span<const size_t> fields;  // the values the line carries after its word
    SolvoChild child;
    SolvoCommand (*own)(SolvoGatewayImage&, const gwrequest::Request&) = nullptr;  // a word served otherwise
};

constexpr WordRow kWords[] = {
    {gwreq::SENDSOLVOGROUPVALUEREADDATAGRAM, kReadTags, kReadChecks, "GETVALUE", kReadFields, SolvoChild::Speaker},
    {gwreq::SENDSOLVOGROUPVALUEWRITEDATAGRAM, kWriteTags, kWriteChecks, "SETVALUE", kWriteFields, SolvoChild::Speaker},
    {gwreq::SENDSOLVOPROPERTYREADDATAGRAM, kPropReadTags, kPropReadChecks, "PROPREAD", kSixFields,
     SolvoChild::PropertyRead},
    {gwreq::SENDSOLVOPROPERTYWRITEDATAGRAM, kSectionOnly, {}, {}, {}, SolvoChild::None, unsupported},
    {gwreq::SENDSOLVOFUNCTIONPROPERTYCOMMANDDATAGRAM, kFuncPropTags, kFuncPropChecks, "FUNCPROPCOMMAND", kSixFields,
     SolvoChild::FunctionProperty},
    {gwreq::SENDSOLVOFUNCTIONPROPERTYSTATEREADDATAGRAM, kFuncPropTags, kFuncPropChecks, "FUNCPROPSTATEREAD", kSixFields,
     SolvoChild::FunctionProperty},
    {gwreq::SENDSOLVOOBJECTVALUEDATAGRAM, kObjectTags, {}, {}, {}, SolvoChild::Speaker, object_value},
    {"ALIGNSOLVOOBJECTVALUE", kAlignTags, {}, {}, {}, SolvoChild::None, align},
};

const WordRow* row_of(std::string_view word) {
    for (const WordRow& row : kWords)
        if (lineproto::equals_nocase(row.word, word)) return &row;
    return nullptr;
}

const std::string kCommandHead(kSolvoLoopHead);

SolvoCommand refused(int code, const char* refusal) {
    error("%s %s", kCommandHead.c_str(), refusal);
    return {code, SolvoChild::None, {}};
}

// A value that is an address text, or a hexadecimal number turned into one.
std::optional<std::string> address_text(const std::string& value, bool group) {
    if (value.find('/') != std::string::npos) return value;
    if (group) {
        const int32_t address = convert_hexnumstringtosolvogroupaddress(value.c_str());
        if (address < 0) return std::nullopt;
        return convert_solvogroupaddresstohexstring(static_cast<uint16_t>(address), "3-Level");
    }
    const int32_t address = convert_hexnumstringtosolvophysicaladdress(value.c_str());
    if (address < 0) return std::nullopt;
    return convert_solvophysicaladdresstohexstring(static_cast<uint16_t>(address));
}

// One check; false when the value is refused. `values` may be rewritten.
bool passes(const CheckRow& row, std::vector<std::string>& values) {
    std::string& value = values[row.value];
    const char* text = value.c_str();
    switch (row.check) {
        case Check::Group: return convert_hexstringtosolvogroupaddress(text) >= 0;
        case Check::Physical: return convert_hexstringtosolvophysicaladdress(text) >= 0;
        case Check::GroupText:
        case Check::PhysicalText: {
            const bool group = row.check == Check::GroupText;
            const auto converted = address_text(value, group);
            if (!converted) return false;
            value = *converted;
            return group ? convert_hexstringtosolvogroupaddress(value.c_str()) >= 0
                         : convert_hexstringtosolvophysicaladdress(value.c_str()) >= 0;
        }
        case Check::ObjectIndex: return convert_hexstringtosolvoobjectindex(text) >= 0;
        case Check::PropertyId: return convert_hexstringtosolvopropertyid(text) >= 0;
        case Check::StartAddress: return convert_hexstringtosolvostartaddress(text) >= 0;
        case Check::ElementCount: return convert_hexstringtosolvoelementcount(text) >= 0;
        case Check::DataLength: return convert_hexstringtosolvofppayloadlength(text) >= 0;
        case Check::FpPayload: {
            SolvoFpPayload bytes{};
            const int length = convert_hexstringtosolvofppayloadlength(values[row.value - 1].c_str());
            return convert_hexstringtosolvofppayload(length, text, bytes) >= 0;
        }
        case Check::Dpt: return convert_hexstringtosolvodatapointtype(text) >= 0;
        case Check::DptPayload: {
            const int code = convert_hexstringtosolvodatapointtype(values[row.value - 1].c_str());
            return solvo_encode_payload(code, text).has_value();
        }
    }
    return false;
}

SolvoCommand unsupported(SolvoGatewayImage&, const gwrequest::Request& request) {
    error("%s error: unsupported function '%s'", kCommandHead.c_str(), request.name.c_str());
    return {2001, SolvoChild::None, {}};
}

bool is_clima_report(const std::string& dpt) {
    return lineproto::equals_nocase(dpt, "DPTInfoClimaReport") ||
           lineproto::equals_nocase(dpt, "DPTFancoilInfoClimaReport");
}

SolvoCommand object_value(SolvoGatewayImage& image, const gwrequest::Request& request) {
    const std::string& payload = request.values[3];
    const ObjectSlot slot = object_slot(image, request.values[1], kCommandHead);
    if (slot.fault == ObjectSlot::Fault::BadIndex) return {2015, SolvoChild::None, {}};
    if (slot.fault == ObjectSlot::Fault::NoObject) return {2021, SolvoChild::None, {}};
    const system2knxelement& element = image.outgoing[static_cast<size_t>(slot.index)].Element;
    const int32_t address = convert_hexnumstringtosolvogroupaddress(element.GroupAddress.c_str());
    if (address < 0) return refused(2011, kGroupRefused);
    const int code = convert_hexstringtosolvodatapointtype(element.Dpt.c_str());
    if (code < 0) return refused(2012, kDptRefused);
    if (is_clima_report(element.Dpt)) {
        error("%s error: 'DPT' tag is '%s' -> skip", kCommandHead.c_str(), element.Dpt.c_str());
        return {0, SolvoChild::None, {}};
    }
    const auto value = convert_labeltopayload(image.fol, element.Dpt.c_str(), element.DptFieldName.c_str(),
                                              payload.c_str());
    if (!value) {
        error("%s error: payload %s is not valid for the DPT %s", kCommandHead.c_str(), payload.c_str(), element.Dpt.c_str());
        return {2012, SolvoChild::None, {}};
    }
    const auto bus_payload = solvo_concat_encode_fields_payload(
        code, std::span<const system2knx>(image.outgoing).first(static_cast<size_t>(slot.size)), slot.index,
        value->c_str());
    if (!bus_payload) return refused(2013, kLengthRefused);
    const auto group = convert_solvogroupaddresstohexstring(static_cast<uint16_t>(address), "3-Level");
    if (!group) return refused(2011, kGroupRefused);
    return {0, SolvoChild::Speaker, child_line("SETVALUE", {*group, element.Dpt, *bus_payload})};
}

SolvoCommand align(SolvoGatewayImage& image, const gwrequest::Request& request) {
    const std::string& object_id = request.values[1];
    const int64_t id = validate_hvradobject_id(object_id);
    if (id < 0) {
        error("%s error: 'ObjectId' tag is not a valid Solvo integer value", kCommandHead.c_str());
        return {2015, SolvoChild::None, {}};
    }
    for (system2knx& slot : image.outgoing)
        if (slot.IsPresent && slot.Element.ObjectID == id) slot.Element.CurrentValue = request.values[2];
    debug("%s alignment of solvoobject ran successfully", kCommandHead.c_str());
    return {0, SolvoChild::None, {}};
}

std::optional<std::span<const TagRow>> tags_of(std::string_view word, const void*) {
    const WordRow* row = row_of(word);
    if (row == nullptr) return std::nullopt;
    return row->tags;
}

bool open_ended(std::string_view word, const void*) {
    const WordRow* row = row_of(word);
    return row != nullptr && row->own == unsupported;
}

const gwrequest::Grammar kGrammar{
    .tags = {}, .tags_of = tags_of, .context = nullptr, .closing_line_optional = true, .open_ended = open_ended};

}  // namespace

const gwrequest::Grammar& solvo_command_grammar() { return kGrammar; }

std::optional<std::span<const gwrequest::TagRow>> solvo_command_tags(std::string_view word) {
    return tags_of(word, nullptr);
}

SolvoCommand solvo_serve_command(SolvoGatewayImage& image, const gwrequest::Request& request) {
    const WordRow* row = row_of(request.name);
    if (row == nullptr || request.values.size() < row->tags.size()) return unsupported(image, request);
    if (row->own != nullptr) return row->own(image, request);
    std::vector<std::string> values = request.values;
    for (const CheckRow& check : row->checks)
        if (!passes(check, values)) return refused(check.code, check.refusal);
    std::string line(row->line_word);
    for (const size_t i : row->fields) line.append("|").append(values[i]);
    line.push_back('\n');
    return {0, row->child, std::move(line)};
}
