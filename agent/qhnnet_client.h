// The agent's one HTTPS client and its one sender. The client verifies the
// server against the system's trusted authorities, never uses a proxy and
// gives each request 5 seconds as a whole.
//
// postRequest never gives up: a request without an answer is tried again
// after 2 seconds, for as long as it takes, with the liveness stamped before
// every try, so the stamp keeps moving while the service is away.
#pragma once

#include <string>

#include "http_client.h"

class HttpsClient {
public:
    HttpsClient();

    struct Answer {
        bool answered = false;  // false: no answer (connection, TLS, time limit)
        std::string body;       // whatever the status, when answered
        std::string error;      // why not, when not answered
    };
    // One try: `method` on `url` with `body` (none for GET), the header
    // Content-Type: application/json and, when `header_name` is not empty,
    // that header.
    Answer send(const std::string& method, const std::string& url, const std::string& body,
                const std::string& header_name, const std::string& header_value);

private:
    HttpClient http_{"http,https"};
};

// Where postRequest stamps before each try (processlive's arguments).
struct LivenessMode {
    std::string mode;
    std::string db_password;
};

// Sends until an answer comes that is not exactly "PANIC" and gives its
// body. No answer: "Failure : <reason>" and a 2-second pause. "PANIC": the
// same pause without a line: the service asks for the request again, and
// asking at once would spin against it.
std::string postRequest(const std::string& method, const std::string& url, const std::string& body,
                        const std::string& header_name, const std::string& header_value, HttpsClient& client,
                        const LivenessMode& liveness);
