// What a ModBus master (or anything on the slave's line or port) sends to
// alarmbusd's slave: one chunk through ParseModBusRequest's framing chosen
// by the input's first byte (serial RTU, RTU frames on TCP, ModBus TCP),
// against a map with every kind of record. The answers go to a descriptor
// that takes nothing; the notify pipe is read empty after each input, and
// every record it holds must be whole.
#include <fcntl.h>
#include <unistd.h>

#include <span>

#include "Class_ModBus_Server.h"
#include "fuzz_support.h"

namespace {

struct Slave {
    ModBus::Class_ModBus_Server server;
    ModBus::Cell cells[4] = {ModBus::Cell{0}, ModBus::Cell{1}, ModBus::Cell{2}, ModBus::Cell{0x12345}};
    int notify = -1;

    Slave() {
        server.SetPolicy(1, ModBus::kReadBits | ModBus::kReadRegisters);
        server.SetPolicy(2, ModBus::kSingleWrite | ModBus::kMultipleWrite);
        for (uint32_t a = 0; a < 64; ++a) {
            server.Assign_Register(a % 3, a, &cells[a % 4]);
            server.Assign_Coil(a % 3, a, &cells[(a + 1) % 4]);
            server.Assign_Input(1, a, &cells[(a + 2) % 4]);
        }
        notify = server.ActivateNotify();
        fcntl(notify, F_SETFL, O_NONBLOCK);
    }

    void drain_notify() {
        uint8_t bytes[4096];
        ssize_t n = 0;
        while ((n = read(notify, bytes, sizeof bytes)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const size_t length = bytes[at];
                const auto record = static_cast<ssize_t>(1 + length + modbus::kNotifyTail);
                FUZZ_CHECK(at + record <= n);
                at += record;
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Slave slave;
    static const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (size < 1) return 0;
    const modbus::Framing framings[] = {modbus::Framing::SerialRtu, modbus::Framing::RtuOverTcp, modbus::Framing::Tcp};
    const modbus::Framing framing = framings[data[0] % 3];
    const int result = slave.server.ParseRequestIn(framing, sink, std::span<const uint8_t>(data + 1, size - 1));
    FUZZ_CHECK(result == 0 || result == 1);
    slave.drain_notify();
    return 0;
}
