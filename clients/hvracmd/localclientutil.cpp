// hvracmd's local requests (see localclientutil.h). Every gateway builder is
// the same three steps over a row of the table below: the function name
// (else 503, silently), the item count (else the row's message and 505), the
// call of the gateway's client with the items in the row's order.
#include "gateway_requests.h"
#include "localclientutil.h"

#include <span>
#include <vector>

#include "fsmcore_client.h"
#include "gateway_request_client.h"
#include "gateway_clients.h"
#include "hvracmd_utility.h"
#include "line_protocol.h"
#include "soapcallsclientutil.h"
#include "logging.h"

namespace hvracmd {

namespace {

using Items = std::vector<std::string>;
using LocalCall = int (*)(const std::string& socket, std::string_view function, const Items& items);

struct FunctionRow {
    std::string_view function;
    size_t items;
    const char* needed;  // the tail of the count message: "SectionName, ... are needed"
    LocalCall call;
};

struct BuilderRow {
    const char* builder;  // heads the count message
    std::span<const FunctionRow> functions;
    // A check of the items beyond their count; its number when it refuses.
    std::optional<int> (*check)(const Items& items) = nullptr;
};

int eib(const std::string& socket, std::string_view function, const Items& p) {
    return eibgateway_local_request(socket, function, p[0], p[1], p[2], p[3]);
}
int sms_send(const std::string& socket, std::string_view function, const Items& p) {
    return smstoolgateway_local_request(socket, function, p[0], p[1], p[2]);
}
// The receive form names no section.
int sms_receive(const std::string& socket, std::string_view function, const Items& p) {
    return smstoolgateway_local_request(socket, function, {}, p[0], p[1]);
}
int lintronic(const std::string& socket, std::string_view function, const Items& p) {
    return lintronicgateway_local_request(socket, function, p[0], p[1], p[2], p[3]);
}
int tecnout(const std::string& socket, std::string_view function, const Items& p) {
    return tecnoutgateway_local_request(socket, function, p[0], p[1], p[2], p[3]);
}
int vivaldi(const std::string& socket, std::string_view function, const Items& p) {
    return vivaldigateway_local_request(socket, function, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9],
                                        p[10]);
}
int bentel(const std::string& socket, std::string_view function, const Items& p) {
    return bentelgateway_local_request(socket, function, p[0], p[1], p[2], p[3]);
}
// The get form takes a payload too; its client does not send it.
int tutondo(const std::string& socket, std::string_view function, const Items& p) {
    return tutondogateway_local_request(socket, function, p[0], p[1], p[2], p[3]);
}

// The infrared gateway takes its device and command as zero-filled digits.
std::optional<int> lintronic_items(const Items& p) {
    if (p[1].size() != 2) {
        error("localclientutil->make_lintroniclocal_request error Device is not in 2-digit-zero-filled format");
        return HVCM_BAD_VALUE;
    }
    if (p[2].size() != 3) {
        error("localclientutil->make_lintroniclocal_request error Command is not in 3-digit-zero-filled format");
        return HVCM_BAD_VALUE;
    }
    return std::nullopt;
}

constexpr FunctionRow kEib[] = {
    {gwreq::SENDEIBUSSETDATAGRAM, 4, "SectionName, Destination, EISType, Payload", eib},
    {gwreq::SENDEIBUSGETDATAGRAM, 4, "SectionName, Destination, EISType, Payload", eib},
};
constexpr FunctionRow kSmstool[] = {
    {gwreq::SENDSMSTOOLDATAGRAM, 3, "SectionName, PhoneNumber, Msg", sms_send},
    {"RECVSMSTOOLDATAGRAM", 2, "PhoneNumber, Msg", sms_receive},
};
constexpr FunctionRow kLintronic[] = {
    {gwreq::SENDLINTRONICDATAGRAM, 4, "SectionName, Device, Command,  Payload", lintronic},
};
constexpr FunctionRow kTecnout[] = {
    {gwreq::SENDTECNOUTCOMMANDDATAGRAM, 4, "SectionName, UserCode, Command, Payload", tecnout},
};
constexpr FunctionRow kVivaldi[] = {
    {gwreq::SENDVIVALDISETDATAGRAM, 11,
     "SectionName, CentralNumber, RC20Number, RC20OnOff, RC20Volume, RC20High, RC20Low, RC20Channel, RC20Cd, "
     "RC20Track, RC20Tuner",
     vivaldi},
};
constexpr FunctionRow kBentel[] = {
    {gwreq::SENDBENTELCOMMANDDATAGRAM, 4, "SectionName, UserCode, Command, Payload", bentel},
};
constexpr FunctionRow kTutondo[] = {
    {gwreq::SENDTUTONDOSETDATAGRAM, 4, "SectionName,  ZoneNumber, Command, Payload", tutondo},
    {gwreq::SENDTUTONDOGETDATAGRAM, 4, "SectionName, ZoneNumber, Command, Payload", tutondo},
};

constexpr BuilderRow kEibBuilder{"make_eibuslocal_request", kEib};
constexpr BuilderRow kSmstoolBuilder{"make_smstoollocal_request", kSmstool};
constexpr BuilderRow kLintronicBuilder{"make_lintroniclocal_request", kLintronic, lintronic_items};
constexpr BuilderRow kTecnoutBuilder{"make_tecnoutlocal_request", kTecnout};
constexpr BuilderRow kVivaldiBuilder{"make_vivaldilocal_request", kVivaldi};
constexpr BuilderRow kBentelBuilder{"make_bentellocal_request", kBentel};
constexpr BuilderRow kTutondoBuilder{"make_tutondolocal_request", kTutondo};

int build(const BuilderRow& row, const std::string& socket, std::string_view function,
          const std::optional<std::string>& parameters) {
    const FunctionRow* served = nullptr;
    for (const auto& f : row.functions)
        if (lineproto::equals_nocase(f.function, function)) served = &f;
    if (served == nullptr) return HVCM_NOT_SUPPORTED;
    const auto items = parse_parameters(parameters);
    if (!items) return HVCM_MALFORMED;
    if (items->size() != served->items) {
        error("localclientutil->%s error too few or too much parameters, %s are needed", row.builder, served->needed);
        return HVCM_MALFORMED;
    }
    if (row.check != nullptr)
        if (const auto refused = row.check(*items)) return *refused;
    return served->call(socket, function, *items);
}

}  // namespace

int make_eibuslocal_request(const std::string& socket, std::string_view function,
                            const std::optional<std::string>& parameters) {
    return build(kEibBuilder, socket, function, parameters);
}
int make_smstoollocal_request(const std::string& socket, std::string_view function,
                              const std::optional<std::string>& parameters) {
    return build(kSmstoolBuilder, socket, function, parameters);
}
int make_lintroniclocal_request(const std::string& socket, std::string_view function,
                                const std::optional<std::string>& parameters) {
    return build(kLintronicBuilder, socket, function, parameters);
}
int make_tecnoutlocal_request(const std::string& socket, std::string_view function,
                              const std::optional<std::string>& parameters) {
    return build(kTecnoutBuilder, socket, function, parameters);
}
int make_vivaldilocal_request(const std::string& socket, std::string_view function,
                              const std::optional<std::string>& parameters) {
    return build(kVivaldiBuilder, socket, function, parameters);
}
int make_bentellocal_request(const std::string& socket, std::string_view function,
                             const std::optional<std::string>& parameters) {
    return build(kBentelBuilder, socket, function, parameters);
}
int make_tutondolocal_request(const std::string& socket, std::string_view function,
                              const std::optional<std::string>& parameters) {
    return build(kTutondoBuilder, socket, function, parameters);
}

int make_fsmcorelocal_request(const std::string& socket, std::string_view function,
                              const std::optional<std::string>& parameters) {
    const auto items = parse_parameters(parameters);
    if (!items) return HVCM_MALFORMED;
    // parse_parameters keeps every item within a slot, so no assign refuses.
    std::vector<hvrad_fsmparam> slots(items->size());
    for (size_t i = 0; i < items->size(); ++i) slots[i].assign((*items)[i]);
    return fsmcore_requeststatic(socket, function, slots, nullptr, FSMCORE_WAITTIME);
}

int run_request(int kind) {
    const std::string socket = gsocket_file.value_or("");
    const std::string function = gfunction.value_or("");
    switch (kind) {
        case KIND_FSMCORE: return make_fsmcorelocal_request(socket, function, grequest_parameters);
        case KIND_EIBLOCAL: return make_eibuslocal_request(socket, function, grequest_parameters);
        case KIND_SMSTOOLLOCAL: return make_smstoollocal_request(socket, function, grequest_parameters);
        case KIND_LINTRONICLOCAL: return make_lintroniclocal_request(socket, function, grequest_parameters);
        case KIND_TECNOUTLOCAL: return make_tecnoutlocal_request(socket, function, grequest_parameters);
        case KIND_VIVALDILOCAL: return make_vivaldilocal_request(socket, function, grequest_parameters);
        case KIND_BENTELLOCAL: return make_bentellocal_request(socket, function, grequest_parameters);
        case KIND_TUTONDOLOCAL: return make_tutondolocal_request(socket, function, grequest_parameters);
        case KIND_SOAP: return make_webservice_request(gurl.value_or(""), function, grequest_parameters, gwaittime);
        case KIND_EIBINTERNET:
        case KIND_SMSTOOLINTERNET:
        case KIND_LINTRONICINTERNET:
        case KIND_TECNOUTINTERNET:
        case KIND_VIVALDIINTERNET:
        case KIND_BENTELINTERNET:
        case KIND_TUTONDOINTERNET:
            error("main->main error unimplemented feature");
            return HVCM_NOT_IMPLEMENTED;
        default:
            error("main->main error on parsing command line");
            return HVCM_MALFORMED;
    }
}

}  // namespace hvracmd
