// The Vantage gateway's body outside the x86 build: it says so, sleeps and
// leaves port 45205 closed (the x86 build's loop has its tests in tests/x86).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VANTAGEGatewayutil.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

#ifndef HVRA_X86
TEST(VantageGatewayBody, SaysUnsupportedAndLeavesTheEndpointClosed) {
    hvratest::Process body = hvratest::Process::start_body("Vantage gateway", []() -> int {
        perform_VANTAGEGateway(getppid());
    });
    ASSERT_TRUE(body.ready(hvratest::prints("entering VANTAGEGateway->perform_VANTAGEGateway: unsupported in this "
                                            "version")));
    EXPECT_TRUE(hvratest::wait_until([&] {
        for (const auto& p : hvratest::process_table())
            if (p.pid == body.pid()) return p.state == 'S';
        return false;
    }));
    const UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kVantageTcpPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << "nothing listens on 45205";
    EXPECT_TRUE(body.running());
}
#endif

}  // namespace
