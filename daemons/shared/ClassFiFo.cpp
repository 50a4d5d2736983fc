#include "ClassFiFo.h"

#include <cstring>
#include <new>

namespace LIB_FIFO {

namespace {

constexpr size_t kErrorTextMax = 1024;

constexpr devlink::ErrorTextRow kErrorTexts[] = {
    {0, "NO ERROR on Last Function Call"},
    {-101, "ERROR: Can't Make a Buffer of Zero or Minus Elements.\n"},
    {-102, "ERROR: Can't Make a Buffer Elements greater than MAXMAXBufferElements.\n"},
    {-103, "ERROR: Can't Make a Buffer of Zero or Minus Size.\n"},
    {-104, "ERROR: Can't Make a Buffer Size greater than MAXMAXBuffersize.\n"},
    {-105, "ERROR: Memory problem!\n"},
    {-201, "ERROR: BufferSize is greater than MAXBuffersize.\n"},
    {-202, "ERROR: Can't add: Fifo is FULL.\n"},
    {203, "WARN: Fifo is empty.\n"},
    {-1, "Requested Function is for other type of FIFO Buffer"},
};

const devlink::ErrorTexts kFifoTexts{kErrorTexts, "Unknowned Error Code <", ">.\n", kErrorTextMax};

}  // namespace

ClassFiFo::ClassFiFo(uint32_t slots, uint32_t slotSize, int type) : Error(kFifoTexts) {
    // The first failing check leaves a FIFO of no slots: every push then
    // fails as full and every peek or pop as empty.
    if (slots == 0) {
        SetError(-101);
        return;
    }
    if (slots > kMaxSlots) {
        SetError(-102);
        return;
    }
    if (slotSize == 0) {
        SetError(-103);
        return;
    }
    if (slotSize > kMaxSlotSize) {
        SetError(-104);
        return;
    }
    Type = type == -1 ? -1 : 0;
    try {
        SlotData.assign(slots, std::vector<uint8_t>(slotSize, 0));
        SlotLength.assign(slots, 0);
    } catch (const std::bad_alloc&) {
        SlotData.clear();
        SlotLength.clear();
        SetError(-105);
        return;
    }
    Slots = slots;
    SlotSize = slotSize;
    Clear();
}

bool ClassFiFo::wrong_type(int type) {
    if (type == Type) return false;
    SetError(-1);
    SetErrorString(Error.standard_text(-1));
    return true;
}

bool ClassFiFo::push(int type, uint32_t length, const void* data, bool toFront) {
    if (wrong_type(type)) return false;
    if (length > SlotSize) {
        SetError(-201);
        return false;
    }
    std::unique_lock lock(DataLock);
    if (Count == Slots) {
        lock.unlock();
        SetError(-202);
        return false;
    }
    uint32_t slot;
    if (toFront) {
        slot = (Head + Slots - 1) % Slots;
        Head = slot;
    } else {
        slot = (Head + Count) % Slots;
    }
    if (length > 0) std::memcpy(SlotData[slot].data(), data, length);
    SlotLength[slot] = length;
    ++Count;
    return true;
}

int ClassFiFo::take(int type, uint32_t& length, void* destination, bool fromBack, bool remove) {
    if (wrong_type(type)) return 0;
    std::unique_lock lock(DataLock);
    if (Count == 0) {
        lock.unlock();
        SetError(203);
        return 0;
    }
    const uint32_t slot = fromBack ? (Head + Count - 1) % Slots : Head;
    length = SlotLength[slot];
    if (length > 0) std::memcpy(destination, SlotData[slot].data(), length);
    if (remove) {
        if (!fromBack) Head = (Head + 1) % Slots;
        --Count;
    }
    return 1;
}

bool ClassFiFo::Push(uint32_t length, const void* data, bool toFront) { return push(-1, length, data, toFront); }
bool ClassFiFo::PushType0(uint32_t length, const void* data, bool toFront) { return push(0, length, data, toFront); }
int ClassFiFo::Peek(uint32_t& length, void* destination, bool fromBack) {
    return take(-1, length, destination, fromBack, false);
}
int ClassFiFo::PeekType0(uint32_t& length, void* destination, bool fromBack) {
    return take(0, length, destination, fromBack, false);
}
int ClassFiFo::Pop(uint32_t& length, void* destination, bool fromBack) {
    return take(-1, length, destination, fromBack, true);
}
int ClassFiFo::PopType0(uint32_t& length, void* destination, bool fromBack) {
    return take(0, length, destination, fromBack, true);
}

int ClassFiFo::GetHeadLength(uint32_t& length, bool fromBack) {
    std::unique_lock lock(DataLock);
    if (Count == 0) {
        lock.unlock();
        SetError(203);
        return 0;
    }
    length = SlotLength[fromBack ? (Head + Count - 1) % Slots : Head];
    return 1;
}

uint32_t ClassFiFo::GetCount() {
    const std::lock_guard lock(DataLock);
    return Count;
}

void ClassFiFo::Clear() {
    {
        const std::lock_guard lock(DataLock);
        Head = 0;
        Count = 0;
    }
    SetError(0);
}

int ClassFiFo::GetError() { return Error.code(); }

std::string ClassFiFo::GetErrorString() { return Error.text(); }

void ClassFiFo::SetError(int code) { Error.set(code); }

void ClassFiFo::SetErrorString(const std::string& text) { Error.set_text(text); }

}  // namespace LIB_FIFO
