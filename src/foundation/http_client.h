// One HTTP exchange through libcurl, the one code of the programs that speak
// HTTP to a peer: the cloud agent to its service (HTTPS) and huebridged to
// its bridge (plain HTTP). A request carries a JSON body under the header
// Content-Type: application/json; the whole exchange gets 5 seconds (less
// when its caller has less time left), never goes through a proxy, raises no signal, verifies a TLS peer against the
// system's trusted authorities, and takes an answer of at most 1 MiB (a
// longer one fails the exchange instead of growing).
//
// Not thread-safe: one exchange at a time on one client.
#pragma once

#include <chrono>
#include <memory>
#include <string>

class HttpClient {
public:
    // `protocols` as libcurl names them: "http", "http,https".
    explicit HttpClient(const char* protocols);

    // Whether the library could be set up, and whether this client's handle
    // could be made (both are needed for an exchange).
    static bool library_ready();
    bool ready() const { return curl_ != nullptr; }

    struct Answer {
        bool answered = false;  // false: no answer (connection, TLS, time limit, size, no handle)
        long status = 0;        // the HTTP status, when answered
        std::string body;       // whatever the status, when answered
        std::string error;      // why not, when not answered: libcurl's text
    };
    // The longest an exchange takes, from its connection to its answer's end.
    static constexpr std::chrono::milliseconds kWholeLimit{5000};

    // One exchange: `method` on `url` with `body` (none for GET), and the
    // header `header_name`: `header_value` when the name is not empty;
    // ended at `limit` (at most kWholeLimit; a caller that must answer its
    // own caller by a deadline gives what is left of it, at least 1 ms).
    Answer send(const std::string& method, const std::string& url, const std::string& body,
                const std::string& header_name = {}, const std::string& header_value = {},
                std::chrono::milliseconds limit = kWholeLimit);

private:
    struct EasyCleanup {
        void operator()(void* curl) const;
    };
    // libcurl's CURL is a void; the header stays free of libcurl's own.
    std::unique_ptr<void, EasyCleanup> curl_;
    const char* protocols_;
};
