#include "qhnnet_client.h"

#include <chrono>
#include <thread>

#include "qhnnet_liveness.h"
#include "qhnnet_log.h"

namespace {

constexpr auto kRetryPause = std::chrono::seconds(2);

}  // namespace

HttpsClient::HttpsClient() = default;

HttpsClient::Answer HttpsClient::send(const std::string& method, const std::string& url, const std::string& body,
                                      const std::string& header_name, const std::string& header_value) {
    HttpClient::Answer got = http_.send(method, url, body, header_name, header_value);
    Answer answer;
    answer.answered = got.answered;
    answer.body = std::move(got.body);
    answer.error = std::move(got.error);
    return answer;
}

std::string postRequest(const std::string& method, const std::string& url, const std::string& body,
                        const std::string& header_name, const std::string& header_value, HttpsClient& client,
                        const LivenessMode& liveness) {
    for (;;) {
        processlive(liveness.mode, liveness.db_password);
        HttpsClient::Answer answer = client.send(method, url, body, header_name, header_value);
        if (!answer.answered) {
            agent_log("Failure : " + answer.error);
        } else if (answer.body != "PANIC") {
            return std::move(answer.body);
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}
