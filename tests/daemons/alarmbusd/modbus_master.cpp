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
// A refusal prints "error: " and libmodbus's text; the exit status is 0
// when the master got what it asked for, 1 otherwise.
#include <modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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

Context open_master(int argc, char** argv) {
    const std::string kind = argv[1];
    modbus_t* made = kind == "tcp" ? modbus_new_tcp(argv[2], number(argv[3]))
                                   : modbus_new_rtu(argv[2], number(argv[3]), 'N', 8, 1);
    if (made == nullptr) return nullptr;
    Context context(made);
    (void)argc;
    modbus_set_slave(made, number(argv[4]));
    // The slave answers a TCP request after 250 ms of quiet and may sit
    // idle for up to two seconds before its first one.
    modbus_set_response_timeout(made, 5, 0);
    if (modbus_connect(made) != 0) return nullptr;
    return context;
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
            Context master = open_master(argc, argv);
            uint16_t value = 0;
            if (master && modbus_read_registers(master.get(), args[1], 1, &value) == 1) ++served;
        }
        std::printf("served %d\n", served);
        return served == args[0] ? 0 : 1;
    }

    Context master = open_master(argc, argv);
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
