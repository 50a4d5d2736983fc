// The KNX daemon's client connection (see knx_link.h).
#include "knx_link.h"

#include <eibclient.h>

#include <cerrno>
#include <utility>

KnxdConnection::KnxdConnection(const std::string& url) {
    // The client library gives back the errno of its socket() or connect()
    // (an unknown URL form sets EINVAL); read it before anything else can.
    errno = 0;
    handle_ = EIBSocketURL(url.c_str());
    if (handle_ == nullptr) error_ = errno != 0 ? errno : EINVAL;
}

KnxdConnection::KnxdConnection(KnxdConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::exchange(other.error_, 0)) {}

KnxdConnection& KnxdConnection::operator=(KnxdConnection&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::exchange(other.error_, 0);
    }
    return *this;
}

void KnxdConnection::close() {
    if (handle_ != nullptr) EIBClose(std::exchange(handle_, nullptr));
}
