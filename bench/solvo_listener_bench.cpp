// What the Solvo listener costs: frames per second from the bus-monitor
// stream to RECDGRAM lines on its pipe, every frame of a batch counted (a
// batch with a frame lost stops the run with an error), beside a bare client
// of the same stream that only splits it into frames (NotifyStreamReader),
// in the same run.
//
// The stream is a TCP server of the benchmark's own on an ephemeral loopback
// port; the listener is the real child body, forked with logging off.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SolvoModules.h"
#include "bench_support.h"
#include "deadline_io.h"
#include "eibd_notify_stream.h"
#include "logging.h"
#include "sockets.h"
#include "unique_fd.h"

namespace {

using namespace benchsupport;

constexpr size_t kBatch = 1000;

// kBatch group writes from 1.1.1 to 1/0/1, each with its check octet, as the stream's text.
std::string batch() {
    std::string text;
    char two[3];
    for (size_t i = 0; i < kBatch; ++i) {
        const uint8_t bytes[] = {0xBC, 0x11, 0x01, 0x08, 0x01, 0xE1, 0x00, static_cast<uint8_t>(0x80 | (i & 0x3F))};
        uint8_t x = 0;
        for (const uint8_t b : bytes) {
            std::snprintf(two, sizeof two, "%02X", b);
            text += two;
            x ^= b;
        }
        std::snprintf(two, sizeof two, "%02X", static_cast<uint8_t>(~x));
        text += two;
    }
    return text;
}

// A listening loopback socket on a port the kernel chose.
UniqueFd server(int& port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd.get(), 4) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return UniqueFd();
    port = ntohs(addr.sin_port);
    return fd;
}

IoDeadline no_later() { return Clock::now() + std::chrono::seconds(10); }

void BM_SolvoListenerLines(benchmark::State& state) {
    int port = 0;
    const UniqueFd listening = server(port);
    int ends[2];
    if (!listening || pipe2(ends, O_CLOEXEC) != 0) return state.SkipWithError("no stream endpoint");
    t_solvogateway section;
    section.Name = "SOLVOEIBD";
    section.Properties[0] = {"HVRA_SOLVO_EIBD_LOCATIONIP", "127.0.0.1"};
    section.Properties[1] = {"HVRA_SOLVO_EIBD_LOCATIONPORT", std::to_string(port)};
    section.PropertiesNum = 2;
    Child listener;
    listener.pid = fork();
    if (listener.pid == 0) {
        close(ends[0]);
        gverbose = 0;
        ghvra_log_level = 0;
        perform_module_solvolistener_eibd(ends[1], section);
    }
    close(ends[1]);
    const UniqueFd lines(ends[0]);
    const UniqueFd stream(accept(listening.get(), nullptr, nullptr));
    const std::string frames = batch();
    char buffer[65536];
    for (auto _ : state) {
        if (!send_whole(stream.get(), frames)) return state.SkipWithError("stream refused");
        size_t seen = 0;
        while (seen < kBatch) {
            const ssize_t n = read_before(lines.get(), buffer, sizeof buffer, no_later());
            if (n <= 0) return state.SkipWithError("a frame was lost");
            for (ssize_t i = 0; i < n; ++i) seen += buffer[i] == '\n';
        }
        if (seen != kBatch) return state.SkipWithError("more lines than frames");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

void BM_BareNotifyStreamClient(benchmark::State& state) {
    int port = 0;
    const UniqueFd listening = server(port);
    if (!listening) return state.SkipWithError("no stream endpoint");
    const UniqueFd client(make_internettcpclient_socket("127.0.0.1", port));
    const UniqueFd stream(accept(listening.get(), nullptr, nullptr));
    const std::string frames = batch();
    NotifyStreamReader reader("bench");
    char buffer[1024];
    for (auto _ : state) {
        if (!send_whole(stream.get(), frames)) return state.SkipWithError("stream refused");
        size_t seen = 0;
        while (seen < kBatch) {
            const ssize_t n = recv_before(client.get(), buffer, sizeof buffer, no_later());
            if (n <= 0) return state.SkipWithError("a frame was lost");
            seen += reader.take(std::string_view(buffer, static_cast<size_t>(n))).size();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

BENCHMARK(BM_SolvoListenerLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareNotifyStreamClient)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    return run_benchmarks(argc, argv) ? 0 : 1;
}
