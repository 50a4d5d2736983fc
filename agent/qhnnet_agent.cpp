#include "qhnnet_agent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "host_identity.h"
#include "proc_stat.h"
#include "qhnnet_interfaces.h"
#include "qhnnet_liveness.h"
#include "qhnnet_log.h"
#include "unique_fd.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kTunnelInterface = "tun0";
constexpr const char* kOpenvpn = "/usr/sbin/openvpn";
// The ports forwarded through the VPN server, "0" for an empty slot.
constexpr const char* localPort[10] = {"0", "443", "22", "0", "0", "0", "0", "0", "0", "0"};
constexpr int kTunnelReads = 21;
// sudo passes our SIGTERM on to openvpn; one that has not ended by then is killed.
constexpr auto kOpenvpnStopLimit = 5s;

struct CounterRow {
    const char* label;
    std::string TrafficCounters::*field;
};
constexpr CounterRow kCounterRows[] = {
    {"TCP/UDP read", &TrafficCounters::rx_eth},
    {"TCP/UDP write", &TrafficCounters::tx_eth},
    {"TUN/TAP read", &TrafficCounters::rx_vpn},
    {"TUN/TAP write", &TrafficCounters::tx_vpn},
};

std::string read_text(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "open " + path + ": " + std::strerror(errno);
        return {};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// Reads OpenVPN's status file for the counter of `label`.
std::string getNetStat(const std::string& path, const std::string& label) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        agent_log(std::string("EROOR NETSTAT O: ") + std::strerror(errno));
        return kNoCounter;
    }
    NetStatScan scan(label);
    char buffer[4096];
    while (scan.state() == NetStatScan::State::Searching) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            agent_log(std::string("EROOR NETSTAT: ") + std::strerror(errno));
            return kNoCounter;
        }
        if (got == 0) {
            scan.finish();
            break;
        }
        scan.feed(std::string_view(buffer, static_cast<size_t>(got)));
    }
    if (scan.state() == NetStatScan::State::Failed) {
        agent_log("EROOR NETSTAT: " + scan.error());
        return kNoCounter;
    }
    if (scan.state() != NetStatScan::State::Found) return kNoCounter;
    agent_log(label + " : " + scan.value());
    return scan.value();
}

Agent::Agent(AgentContext context, std::string local_ip)
    : ctx_(std::move(context)),
      liveness_{ctx_.settings.wtd, ctx_.secrets.db_password},
      local_ip_(std::move(local_ip)),
      next_heartbeat_(std::chrono::system_clock::now()),
      last_tunnel_ip_(kNoAddress) {}

void Agent::run() {
    for (;;) pass();
}

std::string Agent::service_url(const std::string& path) const { return ctx_.environment.base_url() + path; }

std::string Agent::post(const std::string& method, const std::string& url, const std::string& body,
                        const std::string& header_name, const std::string& header_value) {
    return postRequest(method, url, body, header_name, header_value, client_, liveness_);
}

void Agent::pass() {
    // An openvpn that ended on its own is collected here, not left a zombie.
    openvpn_.reap_if_ended();
    const long long ts = static_cast<long long>(std::time(nullptr));
    tunnel_ip_ = getIp(kTunnelInterface);
    agent_log("ipt:" + tunnel_ip_);
    agent_log("iptCache:" + last_tunnel_ip_);
    processlive(liveness_.mode, liveness_.db_password);
    keys_ = deriveKeys(ctx_.serial, ctx_.secrets.base_key,
                       {ctx_.secrets.key_const, ctx_.secrets.salt1_const, ctx_.secrets.salt2_const});
    if (enrollToken_.empty() || enroll_marker_ == "PANIC") enrol(ts);
    const TrafficCounters counters = read_counters();
    if (heartbeats_on_ && std::chrono::system_clock::now() >= next_heartbeat_) heartbeat(ts, counters);
    agent_log(".");
    std::this_thread::sleep_for(1s);
}

void Agent::enrol(long long ts) {
    const std::string body = enrolmentBody(ctx_.mac, ctx_.serial, ctx_.model, ts).compact_text();
    const std::string signature = computeHmac256(enrolmentMessage(ctx_.serial, keys_, ctx_.model, ts), keys_.deviceKEY);
    enroll_marker_ = post("POST", service_url("/apps/api/v1/enroll/" + ctx_.serial), body, "x-enroll-key", signature);
    // An answer that is no object keeps the enrolment as it was; a member that
    // is not a text likewise, so a token-less answer means a new enrolment in
    // the next pass.
    const EnrolmentAnswer answer = readEnrolmentAnswer(enroll_marker_);
    if (answer.parsed) {
        if (answer.token) enrollToken_ = *answer.token;
        if (answer.opkey) enrollOpkey_ = *answer.opkey;
        agent_log("ENROLL RESPONSE: token " + std::string(answer.token ? "received" : "missing") + ", opkey " +
                  (answer.opkey ? "received" : "missing"));
    } else {
        agent_log("ENROLL RESPONSE: not understood: " + answer.error);
    }
    tunnel_ip_ = kNoAddress;
    last_tunnel_ip_ = kNoAddress;
    heartbeats_on_ = true;
}

TrafficCounters Agent::read_counters() const {
    TrafficCounters counters;
    const std::string path = status_path();
    if (access(path.c_str(), F_OK) != 0) {
        agent_log(path + " is NULL");
        return counters;
    }
    for (const auto& row : kCounterRows) counters.*row.field = getNetStat(path, row.label);
    return counters;
}

void Agent::heartbeat(long long ts, const TrafficCounters& counters) {
    const JsonValue body = heartbeatBody({ctx_.serial, ctx_.model, local_ip_, tunnel_ip_, ts, counters});
    const std::string signature = computeHmac256(heartbeatMessage(enrollOpkey_, enrollToken_, body), keys_.deviceKEY);
    const std::string answer = post("PUT", service_url("/apps/api/v1/heartbeat/" + ctx_.serial), body.compact_text(),
                                    "x-authtoken", signature);
    if (const std::string error = heartbeatAnswerError(answer); !error.empty()) {
        agent_log("HEARBEAT_RESPONSE:" + answer);
        agent_log("ERRORN: " + error);
    }
    agent_log(long_local_time() + " \xe2\x99\xa5");
    const auto interval = parseDuration(ctx_.settings.hrb).value_or(std::chrono::nanoseconds(0));
    next_heartbeat_ =
        std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(interval);
    if (ctx_.settings.net == "0" && tunnel_ip_ == kNoAddress) set_up_tunnel(signature);
}

void Agent::set_up_tunnel(const std::string& authtoken) {
    const std::string url = service_url("/apps/api/v1/heartbeat/" + ctx_.serial + "/vpnconfig");
    const VpnConfigAnswer first = readVpnConfigAnswer(post("GET", url, "", "x-authtoken", authtoken));
    if (!first.server || first.server->empty()) {
        agent_log("ERROR !! - VPN SERVER IS NIL !");
        enroll_marker_ = "PANIC";
        return;
    }
    const std::string vpnServer = *first.server;
    agent_log("VPN SERVER " + vpnServer);
    const std::string message = first.message.value_or("");
    const std::string plain1 = decrypt(saltKey(keys_.deviceSALT1), message, saltIv(keys_.deviceSALT1));
    const std::string vpnkey = computeHmac256(authtoken + "~" + message, keys_.deviceKEY);
    const VpnConfigAnswer second = readVpnConfigAnswer(post("GET", url, "", "x-vpnkey", vpnkey));
    const std::string plain2 =
        decrypt(saltKey(keys_.deviceSALT2), second.message.value_or(""), saltIv(keys_.deviceSALT2));

    // The configuration holds the tunnel's keys: the agent's user alone may
    // read it, also when a file of that name was there before.
    const std::string config_path = ctx_.settings.ovpn + "qhnnet.ovpn";
    {
        const UniqueFd fd(open(config_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) agent_fatal("open " + config_path + ": " + std::strerror(errno));
        const std::string text = plain1 + "~" + plain2;
        if (fchmod(fd.get(), 0600) != 0 ||
            write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            agent_fatal("write " + config_path + ": " + std::strerror(errno));
    }

    local_ip_ = getIp(ctx_.settings.ldev);
    std::string awaited = getIp(ctx_.settings.odev);
    restart_openvpn(config_path, status_path());

    for (int reads = 1; awaited == kNoAddress; ++reads) {
        last_tunnel_ip_ = getIp(kTunnelInterface);
        agent_log("-");
        std::this_thread::sleep_for(1s);
        if (reads >= kTunnelReads) {
            agent_log("ERROR CONNECTING QHNNET");
            awaited = last_tunnel_ip_;
            enrollToken_.clear();
            break;
        }
        awaited = last_tunnel_ip_;
    }

    request_forwards(awaited, vpnServer);
    if (unlink(config_path.c_str()) != 0) agent_log(std::strerror(errno));
    next_heartbeat_ = std::chrono::system_clock::now();
}

void Agent::restart_openvpn(const std::string& config_path, const std::string& status_path) {
    // Only the openvpn this agent started is ended, by its pid: a killall
    // would take down every other VPN on the box too.
    agent_log("STOP ALL QHNNET CHILD !");
    if (openvpn_.started() && !openvpn_.reap_if_ended()) {
        kill(openvpn_.pid(), SIGTERM);
        bool timed_out = false;
        openvpn_.wait_for(kOpenvpnStopLimit, timed_out);
    }
    const std::vector<std::string> command = {kOpenvpn, "--config", config_path, "--status", status_path, "2"};
    stop_left_openvpn(command);
    std::this_thread::sleep_for(1s);
    agent_log("Connecting to QHN");
    ChildProcess::Options options;
    options.search_path = true;
    options.on_exec_failure = [](int exec_errno) { agent_log(std::strerror(exec_errno)); };
    std::vector<std::string> argv = {"sudo"};
    argv.insert(argv.end(), command.begin(), command.end());
    openvpn_ = ChildProcess::spawn("sudo", argv, options);
    if (!openvpn_.started()) {
        agent_log(std::strerror(errno));
        return;
    }
    write_pid_file(openvpn_pid_path(), openvpn_.pid());
}

void Agent::stop_left_openvpn(const std::vector<std::string>& command) const {
    // The agent's own process ends without its openvpn (a restart, a crash):
    // the pid file names the one it left, which the next agent ends. Only
    // while that pid still runs this command: it may since belong to any
    // other process, another VPN of the box among them.
    pid_t left = 0;
    {
        std::ifstream file(openvpn_pid_path());
        if (!(file >> left) || left <= 0 || left == openvpn_.pid()) return;
    }
    const auto still_ours = [&] {
        const std::vector<std::string> args = prockit::proc_arguments(left);
        return args.size() >= command.size() && std::equal(command.rbegin(), command.rend(), args.rbegin());
    };
    if (!still_ours()) return;
    agent_log("STOP QHNNET CHILD " + std::to_string(left) + " OF AN EARLIER RUN");
    kill(left, SIGTERM);
    const auto limit = std::chrono::steady_clock::now() + kOpenvpnStopLimit;
    while (still_ours() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(50ms);
    if (still_ours()) kill(left, SIGKILL);
}

void Agent::request_forwards(const std::string& address, const std::string& server) {
    for (const char* port : localPort) {
        if (std::strcmp(port, "0") == 0) continue;
        agent_log(std::string("CREATE PORT: ") + port);
        post("POST", "https://" + server + "/api/firewalls",
             forwardingRuleBody(address, std::atoi(port), ctx_.serial, server).compact_text());
        if (std::strcmp(port, "443") == 0) agent_log("ENJOY QHN AT: https://" + ctx_.serial + "." + server);
        std::this_thread::sleep_for(1s);
    }
}

int qhnnet_main(const std::vector<std::string>& args) {
    OptionsRead read = parseOptions(args);
    if (read.exit_status) return *read.exit_status;
    Settings settings = std::move(read.settings);
    std::string error;
    const auto config = readConfig(settings.qhc + "qhnnet.cfg", error);
    if (!config) agent_fatal(error);
    applyConfig(settings, *config);
    agent_log_enable(settings.dbg == "0");

    AgentContext context;
    context.secrets = secretsFrom(*config);
    const std::string local_ip = getIp(settings.ldev);
    context.mac = getHardwareAddr(settings.ldev);

    std::string sysinfo_error;
    const std::string sysinfo = read_text(settings.cfg + "sysinfo.txt", sysinfo_error);
    if (!sysinfo_error.empty()) std::printf("\n%s\n", sysinfo_error.c_str());
    std::fflush(stdout);
    // Without a text member the serial or model stays empty.
    context.serial = settings.dsn == "self" || settings.dsn.empty() ? jsonTextMember(sysinfo, "sn").value_or("")
                                                                    : settings.dsn;
    context.environment = chooseEnvironment(settings.wrke, context.secrets);
    context.serial = context.environment.serial_prefix + context.serial;
    context.model = settings.dmd == "self" || settings.dmd.empty() ? jsonTextMember(sysinfo, "model").value_or("")
                                                                   : settings.dmd;

    for (const auto& [head, value] : std::vector<std::pair<const char*, std::string>>{
             {"QHN V.", kAgentVersion},
             {"DEVICE SERIAL:", context.serial},
             {"DEVICE MODEL:", context.model},
             {"QHNNET:", settings.net},
             {"HB:", settings.hrb},
             {"DEBUG:", settings.dbg},
             {"USE CONFIG:", settings.cfg},
             {"WEB DIR:", settings.dwr},
             {"OVPN DIR:", settings.ovpn},
             {"ADDR:", context.mac},
             {"WTD:", settings.wtd},
             {"LINT:", settings.ldev},
             {"OINT:", settings.odev},
             {"WRKE:", settings.wrke},
             {"TMP:", settings.tmp}})
        agent_log(head + value);

    if (!writeIdentityFile(settings.dwr + "qhnnet.json", context.serial, error))
        agent_fatal("Cannot create file " + error);
    agent_log("-");
    context.settings = std::move(settings);
    Agent agent(std::move(context), local_ip);
    agent.run();
}
