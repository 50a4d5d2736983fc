// hvra_test_modbus_master: a ModBus master on libmodbus's client API, for
// what mbpoll cannot ask and for the benchmark.
//
//   hvra_test_modbus_master tcp HOST PORT UNIT COMMAND [ARGS...]
//   hvra_test_modbus_master rtu DEVICE BAUD UNIT COMMAND [ARGS...]
//
// Commands (addresses as the PDU gives them, from 0):
//   read-bits ADDR N          FC01; prints the bits, e.g. "bits 1 0 1"
//   read-registers ADDR N     FC03; prints "registers 1 2 3"
//   write-bit ADDR 0|1        FC05
//   write-bits ADDR B...      FC15; prints "ok"
//   write-registers ADDR V... FC16; prints "ok"
//   churn N ADDR              N times: connect, read one register, close;
//                             prints "served K" (tcp only)
//   poll ADDR N MS...         a master at its own pace, with libmodbus's own
//                             response time-out (half a second): after each
//                             pause of MS milliseconds, FC03 of register
//                             ADDR + i mod N on one connection; prints
//                             "register A V" for each poll, then "slowest U us"
//   poll-connecting ADDR N MS...  the same with a connection for each poll
//                             (connect, FC03, close; the time from the
//                             connect to the answer; tcp only)
// A refusal prints "error: " and libmodbus's text; the exit status is 0
// when the master got what it asked for, 1 otherwise.
#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Free {
    void operator()(modbus_t* context) const {
        modbus_close(context);
        modbus_free(context);
    }
};
using Context = std::unique_ptr<modbus_t, Free>;

int number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 0)); }

int refused() {
    std::printf("error: %s\n", modbus_strerror(errno));
    return 1;
}

// `patient`: a time-out of 5 s, for the masters that only check answers;
// otherwise libmodbus's own, as a site's master keeps it.
Context open_master(char** argv, bool patient = true) {
    const std::string kind = argv[1];
    modbus_t* made = kind == "tcp" ? modbus_new_tcp(argv[2], number(argv[3]))
                                   : modbus_new_rtu(argv[2], number(argv[3]), 'N', 8, 1);
    if (made == nullptr) return nullptr;
    Context context(made);
    modbus_set_slave(made, number(argv[4]));
    if (patient) modbus_set_response_timeout(made, 5, 0);
    if (modbus_connect(made) != 0) return nullptr;
    return context;
}

// The polls of "poll" and "poll-connecting": each pause, then one FC03.
int poll_at_pace(char** argv, bool connecting, const std::vector<int>& args) {
    using Clock = std::chrono::steady_clock;
    Context kept;
    if (!connecting && !(kept = open_master(argv, false))) return refused();
    bool all = true;
    long long slowest_us = 0;
    for (size_t i = 2; i < args.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(args[i]));
        const int address = args[0] + static_cast<int>((i - 2) % static_cast<size_t>(std::max(args[1], 1)));
        const auto started = Clock::now();
        Context each;
        modbus_t* master = kept.get();
        if (connecting) {
            each = open_master(argv, false);
            master = each.get();
        }
        uint16_t value = 0;
        if (master == nullptr || modbus_read_registers(master, address, 1, &value) != 1) {
            std::printf("register %d error: %s\n", address, modbus_strerror(errno));
            all = false;
            continue;
        }
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
        slowest_us = std::max<long long>(slowest_us, took);
        std::printf("register %d %d\n", address, value);
    }
    std::printf("slowest %lld us\n", slowest_us);
    return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s tcp|rtu HOST|DEVICE PORT|BAUD UNIT COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::string command = argv[5];
    std::vector<int> args;
    for (int i = 6; i < argc; ++i) args.push_back(number(argv[i]));

    if (command == "churn" && args.size() == 2) {
        int served = 0;
        for (int i = 0; i < args[0]; ++i) {
            Context master = open_master(argv);
            uint16_t value = 0;
            if (master && modbus_read_registers(master.get(), args[1], 1, &value) == 1) ++served;
        }
        std::printf("served %d\n", served);
        return served == args[0] ? 0 : 1;
    }

    if ((command == "poll" || command == "poll-connecting") && args.size() >= 3)
        return poll_at_pace(argv, command == "poll-connecting", args);

    Context master = open_master(argv);
    if (!master) {
        std::printf("error: %s\n", modbus_strerror(errno));
        return 1;
    }
    if ((command == "read-bits" || command == "read-registers") && args.size() == 2) {
        const bool bits = command == "read-bits";
        std::vector<uint8_t> bit_values(static_cast<size_t>(args[1]) + 1);
        std::vector<uint16_t> registers(static_cast<size_t>(args[1]) + 1);
        const int read = bits ? modbus_read_bits(master.get(), args[0], args[1], bit_values.data())
                              : modbus_read_registers(master.get(), args[0], args[1], registers.data());
        if (read != args[1]) return refused();
        std::printf(bits ? "bits" : "registers");
        for (int i = 0; i < read; ++i) std::printf(" %d", bits ? bit_values[i] : registers[i]);
        std::printf("\n");
        return 0;
    }
    if (command == "write-bit" && args.size() == 2) {
        if (modbus_write_bit(master.get(), args[0], args[1]) != 1) return refused();
        std::printf("ok\n");
        return 0;
    }
    if ((command == "write-bits" || command == "write-registers") && args.size() >= 2) {
        const int count = static_cast<int>(args.size()) - 1;
        std::vector<uint8_t> bit_values;
        std::vector<uint16_t> registers;
        for (size_t i = 1; i < args.size(); ++i) {
            bit_values.push_back(static_cast<uint8_t>(args[i]));
            registers.push_back(static_cast<uint16_t>(args[i]));
        }
        const int written = command == "write-bits"
                                ? modbus_write_bits(master.get(), args[0], count, bit_values.data())
                                : modbus_write_registers(master.get(), args[0], count, registers.data());
        if (written != count) return refused();
        std::printf("ok\n");
        return 0;
    }
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
}
