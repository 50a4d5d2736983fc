// The fake kernel behind boardwdog.c in the harness. Single-threaded: the
// module's thread runs in the test's own thread, inside run_thread(), and
// every sleep moves the fake clock instead of waiting.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "boardwdog_fake_kernel.h"
#include "boardwdog_harness.h"

// The module's init and exit as the fake header's module_init and module_exit define them in the
// module's own source; load() and unload() call through them.
extern "C" int (*const bwd_fake_module_init)(void);
extern "C" void (*const bwd_fake_module_exit)(void);

namespace {

constexpr size_t kWindow = 0x800;
// No moment of the clock, which starts at 0, so stop_at(0) stays a real request.
constexpr long kNever = -1;

struct FakeTask {
    int (*fn)(void*) = nullptr;
    void* data = nullptr;
    bool woken = false;
    // Set only after the thread function returned; kthread_stop picks its answer by it.
    bool ran = false;
    int result = 0;
};

struct Kernel {
    long now = 0;
    long stop_at = kNever;
    bool stop = false;
    bool fail_map = false;
    bool fail_thread = false;
    bool for_ever = false;
    uint8_t registers[kWindow] = {};
    std::vector<bwdharness::Access> accesses;
    std::vector<bwdharness::LogLine> log;
    bwdharness::Mapping mapping;
    FakeTask task;
    bool created = false;
};

// The one state behind both the kernel calls and the test's calls. reset() assigns a new value
// into the same object, so the task handle and the register base keep their addresses.
Kernel k;

// Any non-null handle: the module only passes it back.
task_struct* const kTaskHandle = reinterpret_cast<task_struct*>(&k.task);

// Each sleep moves the clock through here, so a stop set for 500 shows as soon as a sleep ends at
// 500 or later.
void advance_to(long at) {
    k.now = at;
    if (k.stop_at != kNever && k.now >= k.stop_at) k.stop = true;
}

// The address must come from the mapping handed out by omap_ioremap; the difference to its base is
// the offset the test sees.
unsigned offset_of(const volatile void* addr) {
    return static_cast<unsigned>(static_cast<const volatile uint8_t*>(addr) - k.registers);
}

}  // namespace

extern "C" {

task_struct* kthread_create(int (*threadfn)(void*), void* data, const char*) {
    // A small negative number cast to a pointer lands in the top 4095 addresses, which is what
    // IS_ERR tests for.
    if (k.fail_thread) return reinterpret_cast<task_struct*>(static_cast<intptr_t>(-ENOMEM));
    k.task = FakeTask{threadfn, data};
    k.created = true;
    return kTaskHandle;
}

// Only notes the wake-up; the function itself runs when the test calls run_thread().
int wake_up_process(task_struct*) {
    k.task.woken = true;
    return 1;
}

// Waits for nothing: the result is there only if run_thread() finished before the unload.
int kthread_stop(task_struct*) {
    k.stop = true;
    // The thread never ran: the kernel answers -EINTR.
    return k.task.ran ? k.task.result : -EINTR;
}

int kthread_should_stop(void) { return k.stop ? 1 : 0; }

void set_current_state(int) {}

// Sleeps to the time-out or to the stop, whichever comes first, and returns the time left. At 100
// with a stop at 130, a time-out of 50 ends at 130 and returns 20.
long schedule_timeout(long timeout) {
    const bool endless = timeout == MAX_SCHEDULE_TIMEOUT;
    // The endless case is tested first because adding LONG_MAX to the clock would overflow.
    if (k.stop_at != kNever && (endless || k.stop_at <= k.now + timeout)) {
        // A stop already in the past must not turn the clock back: the sleep then takes no time
        // and returns the whole time-out.
        const long woken = std::max(k.now, k.stop_at);
        const long left = endless ? timeout : k.now + timeout - woken;
        advance_to(woken);
        return left;
    }
    if (endless) {
        // Nothing would ever wake the thread; end the run rather than hang the test.
        k.for_ever = true;
        k.stop = true;
        return timeout;
    }
    advance_to(k.now + timeout);
    return 0;
}

unsigned long msecs_to_jiffies(unsigned int ms) { return ms; }

// Sleeps its full time even when the stop falls inside it, unlike schedule_timeout.
void msleep(unsigned int ms) { advance_to(k.now + static_cast<long>(ms)); }

void* omap_ioremap(unsigned long phys, size_t size, unsigned int type) {
    // Recorded before the failure check, so a test can read the request of a refused mapping too.
    k.mapping.phys = phys;
    k.mapping.size = size;
    k.mapping.type = type;
    if (k.fail_map || size > kWindow) return nullptr;
    k.mapping.mapped = true;
    return k.registers;
}

void omap_iounmap(void* addr) {
    if (addr == k.registers && k.mapping.mapped) {
        k.mapping.mapped = false;
        ++k.mapping.unmaps;
    }
}

unsigned char readb(const volatile void* addr) {
    const unsigned offset = offset_of(addr);
    const uint8_t value = k.registers[offset];
    k.accesses.push_back({k.now, false, offset, value});
    return value;
}

// The value is kept, so a later readb of the same offset returns it.
void writeb(unsigned char value, volatile void* addr) {
    const unsigned offset = offset_of(addr);
    k.registers[offset] = value;
    k.accesses.push_back({k.now, true, offset, value});
}

int printk(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    k.log.push_back({k.now, line});
    return n;
}

}  // extern "C"

namespace bwdharness {

void reset() { k = Kernel{}; }
void set_register(unsigned offset, uint8_t value) { k.registers[offset] = value; }
void stop_at(long at_ms) {
    k.stop_at = at_ms;
    // advance_to looks at the stop only when the clock moves, so a moment already reached has to
    // take effect here.
    if (k.now >= at_ms) k.stop = true;
}
void fail_mapping() { k.fail_map = true; }
void fail_thread_creation() { k.fail_thread = true; }

int load() { return bwd_fake_module_init(); }
void unload() { bwd_fake_module_exit(); }

int run_thread() {
    if (!k.created || !k.task.woken) return -1;
    k.task.result = k.task.fn(k.task.data);
    k.task.ran = true;
    return k.task.result;
}
bool thread_created() { return k.created; }

long now_ms() { return k.now; }
const std::vector<Access>& accesses() { return k.accesses; }
const std::vector<LogLine>& log() { return k.log; }
const Mapping& mapping() { return k.mapping; }
bool slept_for_ever() { return k.for_ever; }

}  // namespace bwdharness
