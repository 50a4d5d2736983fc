// The agent's start-up and main loop: enrolment, signed heartbeats, the
// tunnel set-up after each heartbeat while "tun0" has no address, and the
// liveness stamp at the top of every pass. One flow of control runs
// everything, one request at a time; the loop never returns.
//
// Fatal (status 1): a configuration file that cannot be read, an identity
// file or a VPN configuration file that cannot be created or written.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "qhnnet_client.h"
#include "qhnnet_codec.h"
#include "qhnnet_settings.h"

// What start-up fixed: it does not change afterwards.
struct AgentContext {
    Settings settings;
    AgentSecrets secrets;
    Environment environment;
    std::string serial, model, mac;
};

class Agent {
public:
    Agent(AgentContext context, std::string local_ip);
    [[noreturn]] void run();

private:
    void pass();
    void enrol(long long ts);
    TrafficCounters read_counters() const;
    void heartbeat(long long ts, const TrafficCounters& counters);
    void set_up_tunnel(const std::string& authtoken);
    void restart_openvpn(const std::string& config_path, const std::string& status_path);
    // Ends the openvpn that the pid file names when it still runs `command`.
    void stop_left_openvpn(const std::vector<std::string>& command) const;
    void request_forwards(const std::string& address, const std::string& server);
    std::string post(const std::string& method, const std::string& url, const std::string& body,
                     const std::string& header_name = {}, const std::string& header_value = {});
    std::string service_url(const std::string& path) const;
    std::string status_path() const { return ctx_.settings.tmp + "ovpnstatus.log"; }
    // The pid of the openvpn (through sudo) the last set-up started, for the
    // next agent process when this one ends without stopping it.
    std::string openvpn_pid_path() const { return ctx_.settings.tmp + "qhnnet-openvpn.pid"; }

    AgentContext ctx_;
    LivenessMode liveness_;
    HttpsClient client_;
    DeviceKeys keys_;
    std::string local_ip_;
    std::string enrollToken_, enrollOpkey_;
    std::string enroll_marker_;  // the last enrolment answer, or "PANIC"
    bool heartbeats_on_ = false;
    std::chrono::system_clock::time_point next_heartbeat_;
    std::string tunnel_ip_;
    std::string last_tunnel_ip_;
    // The openvpn (through sudo) that the last set-up started: the next
    // set-up ends this one and no other.
    ChildProcess openvpn_;
};

// The counter of `label` in OpenVPN's status file at `path` ("000" when no
// line holds it or the file cannot be read, with "EROOR NETSTAT..." lines).
std::string getNetStat(const std::string& path, const std::string& label);

// The whole program: start-up as its command line and files say, then the
// loop. Returns only the status of a refused command line (2).
int qhnnet_main(const std::vector<std::string>& args);
