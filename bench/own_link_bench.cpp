// owngwd's OpenWebNet link sending commands to a gateway simulator that
// answers each at once: frames per second and the median time from
// OWN_Send until the gateway holds the frame, beside a plain TCP loop of
// one frame and its ACK on a command session of the same simulator in the
// same run. The gap is what the link's own pacing costs: the write thread's
// wake-up read in two halves 50 ms apart, and the command session's reader
// resting 500 ms between reads, which the next frame waits out.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "OpenWebNetClass.h"
#include "bench_support.h"
#include "deadline_io.h"
#include "own_gateway_sim.h"
#include "sockets.h"

using namespace benchsupport;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCommand = "*1*1*21##";

std::unique_ptr<hvratest::OwnGatewaySim> sim;

// Everything up to and including the next ACK on `fd`.
bool read_ack(int fd) {
    std::string got;
    char buf[256];
    while (got.find("*#*1##") == std::string::npos) {
        const ssize_t n = recv_before(fd, buf, sizeof buf, Clock::now() + 5s);
        if (n <= 0) return false;
        got.append(buf, static_cast<size_t>(n));
    }
    return true;
}

void BM_OwnSend(benchmark::State& state) {
    OpenWebNetClass link;
    link.ActivateNotify();
    link.SetCommunicationType(OpenWebNetClass::kIP);
    link.SetIPAddress("127.0.0.1");
    link.SetIPPort(sim->port());
    link.SetOWNPassword("12345");
    link.ActivateWriteNotify();
    link.EnableWrite(true);
    link.EnableRedirectWriteBufferToRead(true);
    link.StartReadThread();
    link.StartWriteThread();
    link.StartKeepConnectThread();
    if (link.Open() != 1) {
        state.SkipWithError("the link did not open");
        return;
    }
    size_t sent = sim->frames().size();
    round_trips(state, "OWN_Send to the gateway", [&] {
        link.OWN_Send(kCommand);
        ++sent;
        return sim->wait_frames([&](const auto& frames) { return frames.size() >= sent; }, 10s);
    });
}

void BM_PlainTcp(benchmark::State& state) {
    UniqueFd session(make_internettcpclient_socket("127.0.0.1", sim->port()));
    if (!session || !read_ack(session.get()) || !send_whole(session.get(), "*99*0##") || !read_ack(session.get())) {
        state.SkipWithError("no command session");
        return;
    }
    round_trips(state, "plain TCP frame and ACK",
                [&] { return send_whole(session.get(), kCommand) && read_ack(session.get()); });
}

BENCHMARK(BM_OwnSend)->Iterations(40)->UseRealTime();
BENCHMARK(BM_PlainTcp)->Iterations(20000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    sim = std::make_unique<hvratest::OwnGatewaySim>(hvratest::OwnGatewaySim::Script{});
    if (!run_benchmarks(argc, argv)) return 1;
    print_figures();
    print_ratio("OWN_Send vs plain TCP", "OWN_Send to the gateway", "plain TCP frame and ACK");
    sim.reset();
    return 0;
}
