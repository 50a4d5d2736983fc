// The test's side of the fake kernel under boardwdog.c: load and unload the
// module, run its thread to its end on a fake clock, set the UART's
// registers, ask for the stop at a moment of the clock, make the mapping or
// the thread creation fail, and read back every register access and log
// line with its time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bwdharness {

struct Access {
    long at_ms;     // fake clock
    bool write;
    unsigned offset;  // in the register window
    uint8_t value;
};

struct LogLine {
    long at_ms;
    std::string text;  // as printk got it, level prefix included
};

struct Mapping {
    unsigned long phys = 0;
    size_t size = 0;
    unsigned type = 0;
    bool mapped = false;  // mapped now
    int unmaps = 0;       // unmap calls with the mapped base
};

// A fresh kernel: clock 0, registers 0, no stop asked, nothing failing.
void reset();
void set_register(unsigned offset, uint8_t value);
// The unload's stop request as the thread sees it: from `at_ms` on.
void stop_at(long at_ms);
void fail_mapping();
void fail_thread_creation();

int load();    // the module's init
void unload();  // the module's exit
// Runs the thread that load() created and woke, to its end; its result.
int run_thread();
bool thread_created();

long now_ms();
const std::vector<Access>& accesses();
const std::vector<LogLine>& log();
const Mapping& mapping();
// The thread slept with no end and no stop to wake it.
bool slept_for_ever();

}  // namespace bwdharness
