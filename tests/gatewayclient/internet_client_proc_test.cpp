// The TCP forms of the EIB and ECHOBUS gateways' clients against a peer on
// the loopback: the same request text, the answer read, and their own
// failures named with the internet form's function.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "deadline_io.h"
#include "gateway_clients.h"
#include "gateway_request_client.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

namespace {

using namespace std::chrono_literals;

// The peer and all clients here use this one fixed port, so a peer must be gone before the next
// one can listen, and the closed-port checks need it free.
constexpr int kPort = 45391;

// Answers `answer` to one request after another; records the last one.
hvratest::Process tcp_peer(const std::string& answer) {
    // The peer runs as a Process and hands the request back through a file, which the tests read.
    // Its answer is fixed at the start, so another answer needs another peer.
    auto peer = hvratest::Process::start_body("tcp gateway", [answer]() -> int {
        const UniqueFd listener(make_internet_socket(kPort, 8, "127.0.0.1"));
        // Without the port the body ends before it prints "listening", and the ready check below
        // reports it.
        if (!listener) return 1;
        std::printf("listening\n");
        // Output to a pipe or file is buffered, so without the flush the line could stay in the
        // buffer while accept waits, and the peer would never seem ready.
        std::fflush(stdout);
        for (;;) {
            const UniqueFd connection(accept(listener.get(), nullptr, nullptr));
            char buffer[1024];
            // The two seconds are counted anew for each connection, so a client that connects and
            // sends nothing cannot hold up the loop for good.
            const ssize_t n = recv_before(connection.get(), buffer, sizeof buffer,
                                          std::chrono::steady_clock::now() + 2s);
            // Written before the answer goes out, so a client that has its answer can rely on the
            // file being there. A connection without data leaves the earlier file as it was.
            if (n > 0) hvratest::write_file("/tmp/tcp-request", std::string(buffer, static_cast<size_t>(n)));
            send_whole(connection.get(), answer);
        }
    });
    // EXPECT and not ASSERT, because the fatal macros return without a value and this function has
    // to return the peer.
    EXPECT_TRUE(peer.ready(hvratest::prints("listening")));
    return peer;
}

TEST(EibInternetClient, RequestsOverTcp) {
    // The log level is global and no test here puts it back, so each test that looks for log lines
    // sets it itself.
    ghvra_log_level = 3;
    {
        auto peer = tcp_peer("Response Status: EIBG-110\n\n");
        EXPECT_EQ(eibgateway_internet_request("127.0.0.1", kPort, "SENDEIBUSSETDATAGRAM", "ABBIGS", "1/1/1", "1", "1"),
                  110);
        EXPECT_EQ(hvratest::read_file("/tmp/tcp-request"),
                  "Request: SENDEIBUSSETDATAGRAM\nSectionName: ABBIGS\nDestination: 1/1/1\nEISType: 1\nPayload: 1\n\n");
        const std::string refused = hvratest::capture_stdout([] {
            EXPECT_EQ(eibgateway_internet_request("127.0.0.1", kPort, "SENDLJMARTINDATAGRAM", "A", "1/1/1", "1", "1"),
                      101);
        });
        EXPECT_NE(refused.find("EIBGatewayutil->eibgateway_internet_request error function 'SENDLJMARTINDATAGRAM' "
                               "not supported"),
                  std::string::npos)
            << refused;
    }
    {
        // Two digits and a single line end are enough: EIBG-00 is read as 0.
        auto peer = tcp_peer("Response Status: EIBG-00\n");
        EXPECT_EQ(eibgateway_internet_request("127.0.0.1", kPort, "SENDEIBUSGETDATAGRAM", "A", "1/1/1", "1", "0"), 0);
    }
    {
        // A single space after the digits already makes the answer unreadable, which gives 100 +
        // 7.
        auto peer = tcp_peer("Response Status: EIBG-000 \n\n");
        EXPECT_EQ(eibgateway_internet_request("127.0.0.1", kPort, "SENDEIBUSGETDATAGRAM", "A", "1/1/1", "1", "0"), 107);
    }
    // Every peer above lives in its own block and is gone by now, so the connect is refused and
    // the result is 100 + 5.
    const std::string closed = hvratest::capture_stdout([] {
        EXPECT_EQ(eibgateway_internet_request("127.0.0.1", kPort, "SENDEIBUSSETDATAGRAM", "A", "1/1/1", "1", "1"), 105);
    });
    EXPECT_NE(closed.find("EIBGatewayutil->eibgateway_internet_request error opening socket EIBGateway clientside "
                          "for function 'SENDEIBUSSETDATAGRAM'"),
              std::string::npos)
        << closed;
}

// The TECHNOLIFEdom TCP form names the device by type, address and port,
// where the local form names it by ids.
TEST(TechnolifedomInternetClient, SendsItsOwnLines) {
    ghvra_log_level = 3;
    auto peer = tcp_peer("Response Status: TLDG-0000\n\n");
    // The values after the section name go out in argument order: type DIGITAL, address 6, command
    // SETVALUE, port 2, value 1.
    EXPECT_EQ(technolifedomgateway_internet_request("127.0.0.1", kPort, "SENDTECHNOLIFEdomDATAGRAM", "TLDSERIAL1",
                                                    "DIGITAL", "6", "SETVALUE", "2", "1"),
              0);
    EXPECT_EQ(hvratest::read_file("/tmp/tcp-request"),
              "Request: SENDTECHNOLIFEdomDATAGRAM\nSectionName: TLDSERIAL1\nDeviceType: DIGITAL\nDeviceAddress: 6\n"
              "CommandType: SETVALUE\nPortNumber: 2\nValue: 1\n\n");
    // The peer shares its scope with the check below, so it must be stopped by hand to free the
    // port; otherwise the next call would get an answer and not 2105.
    peer.stop();
    const std::string closed = hvratest::capture_stdout([] {
        EXPECT_EQ(technolifedomgateway_internet_request("127.0.0.1", kPort, "SENDTECHNOLIFEdomDATAGRAM", "A", "B", "1",
                                                        "C", "1", "1"),
                  2105);
    });
    EXPECT_NE(closed.find("TECHNOLIFEdomGatewayutil->technolifedomgateway_internet_request error opening socket "
                          "TECHNOLIFEdomGateway clientside for function SENDTECHNOLIFEdomDATAGRAM"),
              std::string::npos)
        << closed;
}

// The ECHOBUS row's codes (201, 205, 207) and its six tag lines; unlike the
// local form's lines, the internet form's quote the function.
TEST(EchobusInternetClient, RequestsOverTcp) {
    ghvra_log_level = 3;
    {
        auto peer = tcp_peer("Response Status: ECHG-000\n\n");
        // The name is passed in lower case and must be served and sent in that spelling.
        EXPECT_EQ(echobusgateway_internet_request("127.0.0.1", kPort, "sendechobusdatagram", "ECHOBUSSERIAL", "DIGITAL",
                                                  "3", "ECHOBUS_NCMD", "4", "1"),
                  0);
        EXPECT_EQ(hvratest::read_file("/tmp/tcp-request"),
                  "Request: sendechobusdatagram\nSectionName: ECHOBUSSERIAL\nDeviceType: DIGITAL\nCardNumber: 3\n"
                  "CommandType: ECHOBUS_NCMD\nPortNumber: 4\nValue: 1\n\n");
        // SENDEIBUSSETDATAGRAM is a name the EIB client serves, so the refusal shows that each
        // client goes by its own names.
        const std::string refused = hvratest::capture_stdout([] {
            EXPECT_EQ(echobusgateway_internet_request("127.0.0.1", kPort, "SENDEIBUSSETDATAGRAM", "A", "DIGITAL", "3",
                                                      "ECHOBUS_NCMD", "4", "1"),
                      201);
        });
        EXPECT_NE(refused.find("ECHOBUSGatewayutil->echobusgateway_internet_request error function "
                               "'SENDEIBUSSETDATAGRAM' not supported"),
                  std::string::npos)
            << refused;
    }
    {
        // The answer is well formed and its number is 0, but the prefix is the EIB gateway's; the
        // prefix alone causes the 207.
        auto peer = tcp_peer("Response Status: EIBG-000\n\n");
        EXPECT_EQ(echobusgateway_internet_request("127.0.0.1", kPort, "SENDECHOBUSDATAGRAM", "A", "DIGITAL", "3",
                                                  "ECHOBUS_NCMD", "4", "1"),
                  207);
    }
    // Outside the blocks no peer is left, so this is the connect failure, 200 + 5.
    const std::string closed = hvratest::capture_stdout([] {
        EXPECT_EQ(echobusgateway_internet_request("127.0.0.1", kPort, "SENDECHOBUSDATAGRAM", "A", "DIGITAL", "3",
                                                  "ECHOBUS_NCMD", "4", "1"),
                  205);
    });
    EXPECT_NE(closed.find("ECHOBUSGatewayutil->echobusgateway_internet_request error opening socket ECHOBUSGateway "
                          "clientside for function 'SENDECHOBUSDATAGRAM'"),
              std::string::npos)
        << closed;
}

}  // namespace
