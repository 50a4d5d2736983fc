// What both Solvo gateway loops (the bus gateway's of src/x86 and the audio
// gateway's) hold of their plant, and the pieces of their command tables
// that serve the same words the same way: the group and device images
// (compact, by 16-bit address) that turn telegrams into object values, the
// objects the core writes by array index, the field option labels; the tag
// rows of the group read and write, object value and alignment words; the
// object an Index names; the line a child takes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "command_request.h"
#include "solvo_plant.h"

struct SolvoLoopImage {
    SolvoGroupImage gincoming;
    SolvoDeviceImage pincoming;
    int32_t outgoing_num = 0;
    std::vector<system2knx> outgoing;
    int32_t fol_num = 0;
    std::vector<folelement> fol;
};

namespace solvoloop {

using gwrequest::TagRow;

inline constexpr TagRow kSection{"SectionName: ", "Section"};
inline constexpr TagRow kDestination{"Destination: ", "Destination"};
inline constexpr TagRow kDpt{"DPT: ", "DPT"};
inline constexpr TagRow kPayload{"Payload: ", "Payload"};
inline constexpr TagRow kIndex{"Index: ", "Index"};
inline constexpr TagRow kObjectId{"ObjectId: ", "ObjectId"};

inline constexpr TagRow kReadTags[] = {kSection, kDestination};
inline constexpr TagRow kWriteTags[] = {kSection, kDestination, kDpt, kPayload};
inline constexpr TagRow kObjectTags[] = {kSection, kIndex, kObjectId, kPayload};
inline constexpr TagRow kAlignTags[] = {kSection, kObjectId, kPayload};

// Where an object value request's Index lands in the objects space. The
// index is read as the box's strtol reads it (a whole decimal number within
// 32 bits) and must be below the space's size; its slot must hold an
// object. Each refusal is logged under `head`.
struct ObjectSlot {
    enum class Fault { None, BadIndex, NoObject } fault = Fault::None;
    int32_t index = 0;
    int32_t size = 0;  // the slots the space holds: outgoing_num, within the array
};
ObjectSlot object_slot(const SolvoLoopImage& image, const std::string& index_text, const std::string& head);

// A child's line: the word, each field after a "|", a line feed.
std::string child_line(std::string_view word, std::initializer_list<std::string_view> fields);

}  // namespace solvoloop
