#include "qhnnet_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "qhnnet_log.h"

namespace {

struct IfaddrsFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using IfaddrsList = std::unique_ptr<ifaddrs, IfaddrsFree>;

IfaddrsList interface_list() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return nullptr;
    return IfaddrsList(list);
}

constexpr const char* kNoMac = "00:00:00:00:00:00";

}  // namespace

std::string getIp(const std::string& name) {
    if (if_nametoindex(name.c_str()) == 0) {
        agent_log("IP ERROR: " + name + ": " + std::strerror(errno));
        return kNoAddress;
    }
    const IfaddrsList list = interface_list();
    if (!list) {
        agent_log(std::string("IP ERROR: ") + std::strerror(errno));
        return kNoAddress;
    }
    const ifaddrs* first_v6 = nullptr;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || name != entry->ifa_name) continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
            return text;
        }
        if (entry->ifa_addr->sa_family == AF_INET6 && first_v6 == nullptr) first_v6 = entry;
    }
    if (first_v6 != nullptr) {
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(first_v6->ifa_addr)->sin6_addr, text, sizeof text);
        return text;
    }
    agent_log("IP LEN 0");
    return kNoAddress;
}

std::string getHardwareAddr(const std::string& name) {
    const IfaddrsList list = interface_list();
    if (!list) return kNoMac;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || name != entry->ifa_name || entry->ifa_addr->sa_family != AF_PACKET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0) return kNoMac;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen != 6) return kNoMac;
        char text[18];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", link->sll_addr[0], link->sll_addr[1],
                      link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
        return text;
    }
    return kNoMac;
}
