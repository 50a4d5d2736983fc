// Debian's OpenVPN as the cloud's VPN server, inside the test's sandbox: in a
// network namespace of its own ("vpnsrv", reached from the sandbox's own
// namespace over the veth pair vpn0 10.99.0.1 / vpn1 10.99.0.2), UDP port
// 1194, TLS with a self-signed certificate on each side, each side pinning
// the other's by its fingerprint. It hands its one client 10.8.0.2 and up on
// its tun device. A test without openvpn fails: scripts/install-deps installs
// it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "process_under_test.h"
#include "testsupport.h"

namespace hvratest {

class OpenvpnServer {
public:
    static constexpr const char* kNamespace = "vpnsrv";
    static constexpr const char* kAddress = "10.99.0.2";

    void start() {
        ASSERT_EQ(std::system("test -x /usr/sbin/openvpn && command -v openssl >/dev/null"), 0)
            << "openvpn is missing: scripts/install-deps installs it";
        make_dirs(kDir);
        for (const char* side : {"server", "client"})
            ASSERT_EQ(sh(std::string("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                     "-subj /CN=") +
                         side + " -keyout " + kDir + side + ".key -out " + kDir + side + ".crt 2>/dev/null"),
                      0);
        ASSERT_EQ(sh(std::string("mkdir -p /var/run/netns && ip netns add ") + kNamespace +
                     " && ip link add vpn0 type veth peer name vpn1 && ip link set vpn1 netns " + kNamespace +
                     " && ip addr add 10.99.0.1/24 dev vpn0 && ip link set vpn0 up && ip netns exec " + kNamespace +
                     " sh -c 'ip addr add " + kAddress + "/24 dev vpn1 && ip link set vpn1 up && ip link set lo up'"),
                  0);
        ASSERT_EQ(sh("[ -e /dev/net/tun ] || { mkdir -p /dev/net && mknod /dev/net/tun c 10 200; }"), 0);
        write_file(std::string(kDir) + "server.conf",
                   std::string("dev tunsrv\ndev-type tun\nproto udp\nport 1194\nlocal ") + kAddress +
                       "\nmode server\ntls-server\ntopology subnet\nserver 10.8.0.0 255.255.255.0\ndh none\n"
                       "cert " + kDir + "server.crt\nkey " + kDir + "server.key\n"
                       "peer-fingerprint " + fingerprint("client") + "\nverb 3\n");
        process_ = Process::start_program("openvpn server",
                                          {"ip", "netns", "exec", kNamespace, "/usr/sbin/openvpn", "--config",
                                           std::string(kDir) + "server.conf"});
        ASSERT_TRUE(process_.ready(prints("Initialization Sequence Completed"), 30s));
    }

    // A client configuration for this server, on tun0, its certificate and
    // key inline.
    std::string client_config() const {
        return std::string("client\ndev tun0\ndev-type tun\nremote ") + kAddress +
               " 1194 udp\nnobind\nexplicit-exit-notify 1\npeer-fingerprint " + fingerprint("server") +
               "\n<cert>\n" + read_file(std::string(kDir) + "client.crt") + "</cert>\n<key>\n" +
               read_file(std::string(kDir) + "client.key") + "</key>\nverb 3\n";
    }

    const Process& process() const { return process_; }

private:
    static constexpr const char* kDir = "/tmp/vpnsrv/";

    static int sh(const std::string& command) { return std::system(command.c_str()); }

    static std::string fingerprint(const std::string& side) {
        const std::string out = std::string(kDir) + side + ".fingerprint";
        if (sh("openssl x509 -in " + std::string(kDir) + side + ".crt -noout -fingerprint -sha256 | cut -d= -f2 > " +
               out) != 0)
            ADD_FAILURE() << "no fingerprint of " << side;
        std::string text = read_file(out);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    Process process_;
};

}  // namespace hvratest
