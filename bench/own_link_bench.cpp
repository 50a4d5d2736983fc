// owngwd's OpenWebNet link sending commands to a gateway simulator that
// answers each at once: the median time from OWN_Send until the gateway
// holds the frame, on an idle link (the answer to the frame before has been
// taken) and back to back (frames per second), beside a plain TCP loop of
// one frame and its ACK on a command session of the same simulator in the
// same run. A frame on an idle link costs a wake-up of the write thread and
// the write; one that follows an answered frame waits as well for the rest
// the link takes between the halves of that answer's notification (5 ms),
// which lets the rest of a gateway's answer be announced first.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "OpenWebNetClass.h"
#include "bench_support.h"
#include "deadline_io.h"
#include "own_gateway_sim.h"
#include "process_kit.h"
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

// Longer than the rest after an answer: each command finds the link idle.
constexpr useconds_t kIdlePauseUs = 10000;
constexpr double kAnswerRestUs = 5000;

// The link of a gateway daemon, opened on the simulator; false when it did
// not open.
bool open_link(OpenWebNetClass& link) {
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
    return link.Open() == 1;
}

// A command session of the simulator, past its handshake (invalid when it
// failed).
UniqueFd open_command_session() {
    UniqueFd session(make_internettcpclient_socket("127.0.0.1", sim->port()));
    if (!session || !read_ack(session.get()) || !send_whole(session.get(), "*99*0##") || !read_ack(session.get()))
        return UniqueFd();
    return session;
}

// One command through the link, until the simulator holds it. The frames
// of the plain side count there too: each of them is held before its ACK,
// so the count before the send is the count to pass.
bool own_send(OpenWebNetClass& link) {
    const size_t held = sim->frames().size();
    link.OWN_Send(kCommand);
    return sim->wait_frames([&](const auto& frames) { return frames.size() > held; }, 10s);
}

bool plain_exchange(int session) { return send_whole(session, kCommand) && read_ack(session); }

// On an idle link, in turns with the plain exchange after the same pause:
// both start from sleeping threads, and both meet the same load.
void BM_IdleLinkInTurns(benchmark::State& state) {
    OpenWebNetClass link;
    UniqueFd session = open_command_session();
    if (!open_link(link) || !session) {
        state.SkipWithError("the link or the command session did not open");
        return;
    }
    taking_turns(state,
                 {{"OWN_Send on an idle link", [&] { return own_send(link); }},
                  {"plain TCP frame and ACK, idle", [&] { return plain_exchange(session.get()); }}},
                 20, kIdlePauseUs);
}

void BM_OwnSendBackToBack(benchmark::State& state) {
    OpenWebNetClass link;
    if (!open_link(link)) {
        state.SkipWithError("the link did not open");
        return;
    }
    round_trips(state, "OWN_Send back to back", [&] { return own_send(link); });
}

void BM_PlainTcpBackToBack(benchmark::State& state) {
    UniqueFd session = open_command_session();
    if (!session) {
        state.SkipWithError("no command session");
        return;
    }
    round_trips(state, "plain TCP frame and ACK", [&] { return plain_exchange(session.get()); });
}

BENCHMARK(BM_IdleLinkInTurns)->Iterations(15)->UseRealTime();
BENCHMARK(BM_OwnSendBackToBack)->Iterations(300)->UseRealTime();
BENCHMARK(BM_PlainTcpBackToBack)->Iterations(20000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The daemon's own log mask when no level is asked for: the link's
    // debug and info lines are not written.
    setlogmask(LOG_UPTO(LOG_NOTICE));
    // And the timer slack the daemon inherits from hvrad.
    prockit::exact_pauses();
    // The link's threads, the simulator's and this one on one processor, for
    // both sides of the comparison: on an idle virtual machine the scheduler
    // otherwise decides by chance which wake-ups cross processors (30 to
    // 60 us each), and the ratio moved between 1.3 and 2.6 from run to run.
    const OneProcessor one_processor;
    sim = std::make_unique<hvratest::OwnGatewaySim>(hvratest::OwnGatewaySim::Script{});
    if (!run_benchmarks(argc, argv)) return 1;
    print_figures();
    print_ratio("OWN_Send idle link vs plain TCP idle", "OWN_Send on an idle link", "plain TCP frame and ACK, idle");
    print_ratio("OWN_Send back to back vs plain TCP", "OWN_Send back to back", "plain TCP frame and ACK");
    // On an idle link no gap is fixed before a command (the handshake's
    // 50 ms pauses come once, at the opening): its floor is two plain
    // exchanges. Back to back, the 5 ms rest after the answer to the frame
    // before comes on top.
    if (figures.count("plain TCP frame and ACK") && figures.count("plain TCP frame and ACK, idle")) {
        const double idle = figures["plain TCP frame and ACK, idle"].median_us;
        const double plain = figures["plain TCP frame and ACK"].median_us;
        printf("floor on an idle link: 2 x plain TCP after the same pause %.1f us = %.1f us; back to back: "
               "2 x plain TCP %.1f us + the %.0f us rest after an answer = %.1f us\n",
               idle, 2 * idle, plain, kAnswerRestUs, 2 * plain + kAnswerRestUs);
    }
    print_summary("owngwd: a command on an idle link until the gateway holds it / plain TCP frame and ACK (median of turns)",
                  turns_ratio("OWN_Send on an idle link", "plain TCP frame and ACK, idle"));
    sim.reset();
    return 0;
}
