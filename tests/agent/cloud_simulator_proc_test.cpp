// The cloud simulator itself: the agent a test ends may go at any moment of
// an exchange, and the simulator serves on inside the test program. A
// client that goes away after the handshake, in the middle of its request or
// before its answer must neither end the test program nor stop the service.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "agent_fixture.h"
#include "qhnnet_client.h"

namespace hvratest {
namespace {

TEST_F(AgentTest, TheCloudBearsAClientThatGoesAway) {
    cloud_.start();
    const std::string request =
        "PUT /apps/api/v1/heartbeat/ABC123 HTTP/1.1\r\nHost: cloud.test\r\nContent-Length: 2\r\n\r\n{}";
    struct Leaving {
        const char* when;
        std::string sent;  // after the handshake
        bool reset;        // or a plain close
    };
    for (const Leaving& client : {Leaving{"after the handshake", "", true},
                                  Leaving{"after the handshake", "", false},
                                  Leaving{"in the request's head", request.substr(0, 20), true},
                                  Leaving{"in the request's head", request.substr(0, 20), false},
                                  Leaving{"before the answer", request, true},
                                  Leaving{"before the answer", request, false}}) {
        SCOPED_TRACE(std::string(client.when) + (client.reset ? ", reset" : ", closed"));
        const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
        UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(443);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
        SSL_set_fd(ssl.get(), fd.get());
        ASSERT_EQ(SSL_connect(ssl.get()), 1);
        if (!client.sent.empty()) {
            ASSERT_EQ(SSL_write(ssl.get(), client.sent.data(), static_cast<int>(client.sent.size())),
                      static_cast<int>(client.sent.size()));
        }
        if (client.reset) {
            const linger at_once{1, 0};
            setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
        }
        fd.reset();
        HttpsClient next;
        const HttpsClient::Answer answer = next.send("POST", "https://cloud.test/api/firewalls", "{}", "", "");
        EXPECT_TRUE(answer.answered) << answer.error;
    }
}

}  // namespace
}  // namespace hvratest
