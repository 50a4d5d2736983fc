// What the agent says to the cloud service and reads back, with no I/O: the
// signing keys, the request bodies and their signature texts, the readers of
// the service's answers, the decryption of the VPN configuration halves and
// the reader of OpenVPN's status file. Golden tests and the fuzz targets
// reach these directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json_text.h"

// HMAC-SHA256 of `message` under `key`, as 64 lower-case hex digits.
std::string computeHmac256(std::string_view message, std::string_view key);

// The three constants of the cloud service that enter the key derivation.
struct ServiceConstants {
    std::string key_const, salt1_const, salt2_const;
};

struct DeviceKeys {
    std::string deviceKEY, deviceSALT1, deviceSALT2;
};
// Each key is computeHmac256 under the base key of a text composed from the
// serial (as sent, with its environment prefix), the serial's length in
// bytes and one constant, joined by a separator of its own; the two salts
// also carry the base key and a sequence digit:
//   deviceKEY   of  serial ":" length ":" key_const
//   deviceSALT1 of  serial "#" length "#" salt1_const "#" base_key "#1"
//   deviceSALT2 of  serial "$" length "$" salt2_const "$" base_key "$2"
// The cloud service derives the same texts (the test simulator does).
DeviceKeys deriveKeys(const std::string& serial, const std::string& base_key, const ServiceConstants& constants);

// The enrolment body, members in the service's order, and the text its
// x-enroll-key signs: serial|deviceSALT1|model|deviceSALT2|ts.
JsonValue enrolmentBody(const std::string& mac, const std::string& serial, const std::string& model, long long ts);
std::string enrolmentMessage(const std::string& serial, const DeviceKeys& keys, const std::string& model,
                             long long ts);

// The four tunnel counters as OpenVPN's status file gave them.
struct TrafficCounters {
    std::string rx_eth = "0", tx_eth = "0", rx_vpn = "0", tx_vpn = "0";
};
// A counter goes into the body as a bare number: a text of digits as that
// number, anything else as 0, so that no status file can add members or
// break the body.
long long counterValue(std::string_view text);

struct HeartbeatValues {
    std::string serial, model, local_ip, tunnel_ip;
    long long ts = 0;
    TrafficCounters counters;
};
JsonValue heartbeatBody(const HeartbeatValues& values);
// The text x-authtoken signs: opkey, serial, exp .. fwv as in `body`, the
// token, exp_aux1 .. inp_aux8 as in `body`, joined by "~" (the counters are
// not signed).
std::string heartbeatMessage(const std::string& opkey, const std::string& token, const JsonValue& body);

// One port-forwarding rule for the VPN server.
JsonValue forwardingRuleBody(const std::string& address, int port, const std::string& serial,
                             const std::string& server);
inline constexpr int kGatewayPort = 64999;

// An answer read as a JSON object: `parsed` false (with the reason) for any
// other text; each member present only when it is a text.
struct EnrolmentAnswer {
    bool parsed = false;
    std::string error;
    std::optional<std::string> token, opkey;
};
EnrolmentAnswer readEnrolmentAnswer(std::string_view text);

struct VpnConfigAnswer {
    bool parsed = false;
    std::optional<std::string> message, server;
};
VpnConfigAnswer readVpnConfigAnswer(std::string_view text);

// The heartbeat answer is only checked to be JSON: empty when it is, the
// parser's reason when not.
std::string heartbeatAnswerError(std::string_view text);

// Standard base64 (with "=" fill) of AES-128-CFB ciphertext, decrypted under
// `key` from `iv` (each 16 bytes). A text that is not base64 gives an empty
// plaintext.
std::string decrypt(std::string_view key, std::string_view base64, std::string_view iv);
// The key and IV a salt gives: its first and its last 16 characters.
std::string saltKey(const std::string& salt);
std::string saltIv(const std::string& salt);

// Looks through OpenVPN's status file, fed in pieces of any size, for the
// first line that holds `label`: its second comma field is the counter.
// A line longer than 64 KiB is a read error, as for the agent's reader.
class NetStatScan {
public:
    enum class State { Searching, Found, Failed };
    explicit NetStatScan(std::string label) : label_(std::move(label)) {}
    State feed(std::string_view bytes);
    // The last line, which needs no line feed.
    State finish();
    State state() const { return state_; }
    const std::string& value() const { return value_; }
    const std::string& error() const { return error_; }

private:
    static constexpr size_t kMaxLine = 64 * 1024;
    void line_done();
    std::string label_;
    std::string line_;
    std::string value_;
    std::string error_;
    State state_ = State::Searching;
};
// The counter when no line holds the label (or the line has no comma).
inline constexpr const char* kNoCounter = "000";
