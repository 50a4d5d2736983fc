// The one HTTP exchange (see http_client.h).
#include "http_client.h"

#include <curl/curl.h>

#include <algorithm>

namespace {

// An answer is a small JSON object (a bridge's few kilobytes with many
// lights, the VPN configuration halves); a peer that sends more ends the
// exchange as a failure.
constexpr size_t kMaxAnswer = 1024 * 1024;

size_t append_body(char* data, size_t size, size_t count, void* target) {
    auto& body = *static_cast<std::string*>(target);
    const size_t bytes = size * count;
    if (body.size() + bytes > kMaxAnswer) return 0;
    body.append(data, bytes);
    return bytes;
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

void HttpClient::EasyCleanup::operator()(void* curl) const { curl_easy_cleanup(curl); }

bool HttpClient::library_ready() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

HttpClient::HttpClient(const char* protocols) : protocols_(protocols) {
    library_ready();
    curl_.reset(curl_easy_init());
}

HttpClient::Answer HttpClient::send(const std::string& method, const std::string& url, const std::string& body,
                                    const std::string& header_name, const std::string& header_value,
                                    std::chrono::milliseconds limit) {
    Answer answer;
    CURL* curl = curl_.get();
    if (curl == nullptr) {
        answer.error = "no HTTP client";
        return answer;
    }
    curl_easy_reset(curl);
    std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    if (!header_name.empty())
        headers.reset(curl_slist_append(headers.release(), (header_name + ": " + header_value).c_str()));
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    const auto whole = std::clamp(limit, std::chrono::milliseconds(1), kWholeLimit);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(whole.count()));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols_);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (result != CURLE_OK) {
        answer.error = error[0] != '\0' ? error : curl_easy_strerror(result);
        answer.body.clear();
        return answer;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.answered = true;
    return answer;
}
