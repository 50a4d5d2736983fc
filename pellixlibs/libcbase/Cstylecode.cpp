// The framework's base functions (see the header).
#include "Cstylecode.h"

#include <openssl/evp.h>

#include <cstdio>
#include <utility>

#include "framework_editions.h"
#include "hex_text.h"
#include "host_identity.h"
#include "sockets.h"

namespace {
// The framework reads the first Ethernet interface by its fixed name, not the
// daemon's configured interface: a gateway daemon has no configuration file.
constexpr const char* kRawMacInterface = "eth0";
constexpr const char* kCommandAddress = "127.0.0.1";
}  // namespace

int make_internet_socket_randomport(int* port, int backlog) {
    int chosen = 0;
    const int fd = make_internet_socket_randomport(chosen, backlog, kCommandAddress);
    if (port != nullptr && chosen > 0) *port = chosen;
    return fd;
}

int make_internet_socket(int port, int backlog) { return make_internet_socket(port, backlog, kCommandAddress); }

void format_last_error(std::optional<std::string>& last_error, size_t limit, const char* format, va_list ap) {
    if (format == nullptr || limit == 0) return;
    std::string text(limit, '\0');
    vsnprintf(text.data(), limit, format, ap);
    // Up to the first NUL, as a C text of the same buffer reads.
    text.resize(text.find('\0'));
    last_error = std::move(text);
}

std::string libcbase_get_version() { return std::string(pellix::edition().base_version); }

int base64_encode(std::string_view text, std::string& encoded) {
    // Four characters per started group of three bytes, and the library's
    // terminating zero, which the string does not keep.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<size_t>(written));
    encoded = std::move(out);
    return 0;
}

std::optional<std::string> convert_bytearraytohexstring(uint8_t len, const unsigned char* payload) {
    if (payload == nullptr) return std::nullopt;
    const size_t count = len == 0 ? 1 : len;
    return hextext::text({payload, count});
}

int getlocalrawmac(std::optional<std::array<unsigned char, 6>>& localrawmac) {
    localrawmac.reset();
    std::array<unsigned char, 6> bytes{};
    std::string fault;
    if (getinterfacemac(kRawMacInterface, bytes, fault) != 0) {
        error("Cstylecode->getlocalmac error: %s", fault.c_str());
        return -1;
    }
    localrawmac = bytes;
    return 0;
}
