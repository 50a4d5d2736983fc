// The KNX daemon's client connection (see knx_link.h).
#include "knx_link.h"

#include <eibclient.h>

#include <utility>

KnxdConnection::KnxdConnection(const std::string& url) : handle_(EIBSocketURL(url.c_str())) {}

KnxdConnection::KnxdConnection(KnxdConnection&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

KnxdConnection& KnxdConnection::operator=(KnxdConnection&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void KnxdConnection::close() {
    if (handle_ != nullptr) EIBClose(std::exchange(handle_, nullptr));
}
