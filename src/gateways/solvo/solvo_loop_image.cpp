// The pieces both Solvo gateway loops share (see solvo_loop_image.h).
#include "solvo_loop_image.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "logging.h"
#include "textconv.h"

namespace solvoloop {

ObjectSlot object_slot(const SolvoLoopImage& image, const std::string& index_text, const std::string& head) {
    int64_t index = 0;
    int rc = strtol_whole(index_text.c_str(), 10, index);
    if (rc == 0 && (index < INT32_MIN || index > INT32_MAX)) rc = ERANGE;
    if (rc != 0) {
        error("%s error: strtol failed with error converting array index %s to number", head.c_str(),
              index_text.c_str());
        return {ObjectSlot::Fault::BadIndex};
    }
    const int32_t size = std::min<int32_t>(image.outgoing_num, static_cast<int32_t>(image.outgoing.size()));
    if (index < 0 || index >= size) {
        error("%s error: array index %d out of bound %d", head.c_str(), static_cast<int>(index),
              static_cast<int>(image.outgoing_num));
        return {ObjectSlot::Fault::BadIndex};
    }
    if (!image.outgoing[static_cast<size_t>(index)].IsPresent) {
        error("%s error: system element at array index %d not found, check!", head.c_str(), static_cast<int>(index));
        return {ObjectSlot::Fault::NoObject};
    }
    return {ObjectSlot::Fault::None, static_cast<int32_t>(index), size};
}

std::string child_line(std::string_view word, std::initializer_list<std::string_view> fields) {
    std::string line(word);
    for (const std::string_view f : fields) line.append("|").append(f);
    line.push_back('\n');
    return line;
}

}  // namespace solvoloop
