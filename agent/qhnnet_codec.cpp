#include "qhnnet_codec.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>
#include <memory>
#include <vector>

#include "hex_text.h"
#include "qhnnet_settings.h"

std::string computeHmac256(std::string_view message, std::string_view key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), digest, &length);
    return hextext::text({digest, length}, hextext::Case::Lower);
}

DeviceKeys deriveKeys(const std::string& serial, const std::string& base_key, const ServiceConstants& constants) {
    const std::string length = std::to_string(serial.size());
    return DeviceKeys{
        computeHmac256(serial + ":" + length + ":" + constants.key_const, base_key),
        computeHmac256(serial + "#" + length + "#" + constants.salt1_const + "#" + base_key + "#1", base_key),
        computeHmac256(serial + "$" + length + "$" + constants.salt2_const + "$" + base_key + "$2", base_key),
    };
}

namespace {

// exp_aux1 .. exp_aux8, then inp_aux1 .. inp_aux8; inp_aux1 is `inp_aux1`.
void set_aux_members(JsonValue& body, int inp_aux1) {
    for (int i = 1; i <= 8; ++i) body.set("exp_aux" + std::to_string(i), 0);
    for (int i = 1; i <= 8; ++i) body.set("inp_aux" + std::to_string(i), i == 1 ? inp_aux1 : 0);
}

// A member of a body as the signature carries it: a text as it is, a number
// in decimal.
std::string member_text(const JsonValue& body, const std::string& name) {
    const auto member = body.member(name);
    if (!member) return {};
    if (const auto text = member->string()) return *text;
    return member->compact_text();
}

}  // namespace

JsonValue enrolmentBody(const std::string& mac, const std::string& serial, const std::string& model, long long ts) {
    JsonValue body = JsonValue::object();
    body.set("mac", mac).set("s", serial).set("exp", 0).set("exp_https", 0).set("inp", 0).set("inp_https", 443);
    body.set("ip", "0.0.0.0").set("m", model).set("ts", ts).set("vpn", "0.0.0.0").set("fwv", kAgentVersion);
    set_aux_members(body, 0);
    return body;
}

std::string enrolmentMessage(const std::string& serial, const DeviceKeys& keys, const std::string& model,
                             long long ts) {
    return serial + "|" + keys.deviceSALT1 + "|" + model + "|" + keys.deviceSALT2 + "|" + std::to_string(ts);
}

long long counterValue(std::string_view text) {
    long long value = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

JsonValue heartbeatBody(const HeartbeatValues& values) {
    JsonValue body = JsonValue::object();
    body.set("s", values.serial).set("exp", 0).set("exp_https", 0).set("inp", 0).set("inp_https", 443);
    body.set("ip", values.local_ip).set("m", values.model).set("ts", values.ts).set("vpn", values.tunnel_ip);
    body.set("fwv", kAgentVersion);
    set_aux_members(body, 22);
    body.set("rx_eth", counterValue(values.counters.rx_eth)).set("tx_eth", counterValue(values.counters.tx_eth));
    body.set("rx_vpn", counterValue(values.counters.rx_vpn)).set("tx_vpn", counterValue(values.counters.tx_vpn));
    return body;
}

std::string heartbeatMessage(const std::string& opkey, const std::string& token, const JsonValue& body) {
    std::string message = opkey + "~" + member_text(body, "s");
    for (const char* name : {"exp", "exp_https", "inp", "inp_https", "ip", "m", "ts", "vpn", "fwv"})
        message += "~" + member_text(body, name);
    message += "~" + token;
    for (const char* side : {"exp_aux", "inp_aux"}) {
        for (int i = 1; i <= 8; ++i) message += "~" + member_text(body, side + std::to_string(i));
    }
    return message;
}

JsonValue forwardingRuleBody(const std::string& address, int port, const std::string& serial,
                             const std::string& server) {
    JsonValue body = JsonValue::object();
    body.set("DEVICE_ADDRESS", address).set("DEVICE_PORT", port).set("GATEWAY_PORT", kGatewayPort);
    body.set("RULE_NAME", serial).set("SERVER_NAME", server);
    return body;
}

namespace {

std::optional<std::string> text_member(const JsonValue& object, const char* name) {
    const auto member = object.member(name);
    return member ? member->string() : std::nullopt;
}

}  // namespace

EnrolmentAnswer readEnrolmentAnswer(std::string_view text) {
    EnrolmentAnswer answer;
    const auto json = JsonValue::parse(text, &answer.error);
    if (!json) return answer;
    if (!json->is_object()) {
        answer.error = "not a JSON object";
        return answer;
    }
    answer.parsed = true;
    answer.token = text_member(*json, "token");
    answer.opkey = text_member(*json, "opkey");
    return answer;
}

VpnConfigAnswer readVpnConfigAnswer(std::string_view text) {
    VpnConfigAnswer answer;
    const auto json = JsonValue::parse(text);
    if (!json || !json->is_object()) return answer;
    answer.parsed = true;
    answer.message = text_member(*json, "message");
    answer.server = text_member(*json, "server");
    return answer;
}

std::string heartbeatAnswerError(std::string_view text) {
    std::string error;
    if (JsonValue::parse(text, &error)) return {};
    return error;
}

std::string decrypt(std::string_view key, std::string_view base64, std::string_view iv) {
    if (key.size() != 16 || iv.size() != 16) return {};
    struct EncodeFree {
        void operator()(EVP_ENCODE_CTX* ctx) const { EVP_ENCODE_CTX_free(ctx); }
    };
    struct CipherFree {
        void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
    };
    const std::unique_ptr<EVP_ENCODE_CTX, EncodeFree> decoder(EVP_ENCODE_CTX_new());
    if (!decoder) return {};
    std::vector<unsigned char> bytes(base64.size() / 4 * 3 + 3 + 80);
    int length = 0;
    int tail = 0;
    EVP_DecodeInit(decoder.get());
    if (EVP_DecodeUpdate(decoder.get(), bytes.data(), &length, reinterpret_cast<const unsigned char*>(base64.data()),
                         static_cast<int>(base64.size())) < 0 ||
        EVP_DecodeFinal(decoder.get(), bytes.data() + length, &tail) < 0)
        return {};
    length += tail;

    const std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher(EVP_CIPHER_CTX_new());
    std::string plain(static_cast<size_t>(length), '\0');
    int written = 0;
    if (!cipher ||
        EVP_DecryptInit_ex(cipher.get(), EVP_aes_128_cfb128(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
        EVP_DecryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, bytes.data(),
                          length) != 1)
        return {};
    plain.resize(static_cast<size_t>(written));
    return plain;
}

std::string saltKey(const std::string& salt) { return salt.substr(0, 16); }
std::string saltIv(const std::string& salt) { return salt.size() < 16 ? std::string() : salt.substr(salt.size() - 16); }

NetStatScan::State NetStatScan::feed(std::string_view bytes) {
    while (state_ == State::Searching && !bytes.empty()) {
        const size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (line_.size() + piece.size() > kMaxLine) {
            error_ = "token too long";
            state_ = State::Failed;
            break;
        }
        line_.append(piece);
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
        line_done();
    }
    return state_;
}

NetStatScan::State NetStatScan::finish() {
    if (state_ == State::Searching && !line_.empty()) line_done();
    return state_;
}

void NetStatScan::line_done() {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.find(label_) != std::string::npos) {
        const size_t comma = line_.find(',');
        if (comma != std::string::npos) {
            const size_t next = line_.find(',', comma + 1);
            value_ = line_.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
            state_ = State::Found;
        }
    }
    line_.clear();
}
