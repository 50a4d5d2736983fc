// A thread-safe ring of a fixed number of slots, each holding one element of
// at most a fixed number of bytes with its length: the frame queues of the
// OpenWebNet link and the byte stores of the serial daemons' links. One
// thread may add while another takes. Failures leave a code and a text
// (table in ClassFiFo.cpp, kept as the device links keep theirs) instead
// of throwing.
//
// A FIFO has a type fixed at construction, -1 or 0; each element operation
// exists once per type and refuses a FIFO of the other type. The type
// argument defaults to -1, the type every caller of the daemons uses.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device_link.h"

namespace LIB_FIFO {

class ClassFiFo {
public:
    static constexpr uint32_t kMaxSlots = 256;     // MAXMAXBufferElements
    static constexpr uint32_t kMaxSlotSize = 256;  // MAXMAXBuffersize

    ClassFiFo(uint32_t slots, uint32_t slotSize, int type = -1);
    ClassFiFo(const ClassFiFo&) = delete;
    ClassFiFo& operator=(const ClassFiFo&) = delete;
    ~ClassFiFo() = default;

    // Adds `length` bytes at the back, or at the front (taken first); true
    // when stored.
    bool Push(uint32_t length, const void* data, bool toFront);
    bool PushType0(uint32_t length, const void* data, bool toFront);
    // Copies the first (or, `fromBack`, the last) element into `destination`,
    // which must hold a whole slot; `length` becomes its length. 1 when an
    // element was copied, 0 when empty (203) or of the other type (-1).
    int Peek(uint32_t& length, void* destination, bool fromBack);
    int PeekType0(uint32_t& length, void* destination, bool fromBack);
    // As Peek, and the element is removed.
    int Pop(uint32_t& length, void* destination, bool fromBack);
    int PopType0(uint32_t& length, void* destination, bool fromBack);

    // Length of the first (or last) element, on either type; 0 when empty.
    int GetHeadLength(uint32_t& length, bool fromBack);
    uint32_t GetCount();
    void Clear();

    int GetError();
    std::string GetErrorString();
    // A changed code takes its text from the table; an unchanged code keeps
    // whatever text a caller set after it.
    void SetError(int code);
    // At most 1024 characters are kept.
    void SetErrorString(const std::string& text);
    static const char* Version() { return "1.1.0"; }

private:
    uint32_t Slots = 0;
    // Until a construction succeeds: a push of any length a slot could hold
    // fails as full.
    uint32_t SlotSize = kMaxSlotSize;
    uint32_t Head = 0;
    uint32_t Count = 0;
    std::vector<std::vector<uint8_t>> SlotData;
    std::vector<uint32_t> SlotLength;
    std::mutex DataLock;
    devlink::LastError Error;
    int Type = -1;

    bool push(int type, uint32_t length, const void* data, bool toFront);
    int take(int type, uint32_t& length, void* destination, bool fromBack, bool remove);
    bool wrong_type(int type);
};

}  // namespace LIB_FIFO
