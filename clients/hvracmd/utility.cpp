// hvracmd's command line, parameter list and result texts (see hvracmd_utility.h).
#include "gateway_requests.h"
#include "hvracmd_utility.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "box_places.h"
#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"

namespace hvracmd {

std::optional<std::string> gurl;
std::optional<std::string> gfunction;
std::optional<std::string> grequest_parameters;
int gwaittime = 0;
std::optional<std::string> gsocket_file;
std::optional<std::string> gaddress;
int gport = 0;

namespace {

using lineproto::equals_nocase;

enum class Needs { Soap, Local, Internet, Unsupported };

// One row per value of -t: the code the parser gives, the options the kind
// needs, and its verbose line (or, for a kind the client does not serve, the
// line that says so).
struct KindRow {
    const char* name;
    int code;
    Needs needs;
    const char* line;
};

constexpr KindRow kKinds[] = {
    {"SOAP", KIND_SOAP, Needs::Soap, "[hvracmd] Soap request selected"},
    {"FSMCORE", KIND_FSMCORE, Needs::Local, "[hvracmd] FSMCore local request selected"},
    {"EIBLOCAL", KIND_EIBLOCAL, Needs::Local, "[hvracmd] EIB Local request selected"},
    {"EIBINTERNET", KIND_EIBINTERNET, Needs::Internet, "[hvracmd] EIB Internet request selected"},
    {"SMSTOOLLOCAL", KIND_SMSTOOLLOCAL, Needs::Local, "[hvracmd] SMSTOOL Local request selected"},
    {"SMSTOOLINTERNET", KIND_SMSTOOLINTERNET, Needs::Internet, "[hvracmd] SMSTOOL Internet request selected"},
    {"LINTRONICLOCAL", KIND_LINTRONICLOCAL, Needs::Local, "[hvracmd] LINTRONIC Local request selected"},
    {"LINTRONICINTERNET", KIND_LINTRONICINTERNET, Needs::Internet, "[hvracmd] LINTRONIC Internet request selected"},
    {"TECNOUTLOCAL", KIND_TECNOUTLOCAL, Needs::Local, "[hvracmd] TECNOUT Local request selected"},
    {"TECNOUTINTERNET", KIND_TECNOUTINTERNET, Needs::Internet, "[hvracmd] TECNOUT Internet request selected"},
    {"VIVALDILOCAL", KIND_VIVALDILOCAL, Needs::Local, "[hvracmd] VIVALDI Local request selected"},
    {"VIVALDIINTERNET", KIND_VIVALDIINTERNET, Needs::Internet, "[hvracmd] VIVALDI Internet request selected"},
    {"BENTELLOCAL", KIND_BENTELLOCAL, Needs::Local, "[hvracmd] BENTEL Local request selected"},
    {"BENTELINTERNET", KIND_BENTELINTERNET, Needs::Internet, "[hvracmd] BENTEL Internet request selected"},
    {"TUTONDOLOCAL", KIND_TUTONDOLOCAL, Needs::Local, "[hvracmd] TUTONDO Local request selected"},
    {"TUTONDOINTERNET", KIND_TUTONDOINTERNET, Needs::Internet, "[hvracmd] TUTONDO Internet request selected"},
    {"ECHOBUSLOCAL", KIND_NONE, Needs::Unsupported, "ECHOBUS requests unsupported!"},
    {"ECHOBUSINTERNET", KIND_NONE, Needs::Unsupported, "ECHOBUS requests unsupported!"},
    {"MARTINLOCAL", KIND_NONE, Needs::Unsupported, "MARTIN requests unsupported!"},
    {"MARTININTERNET", KIND_NONE, Needs::Unsupported, "MARTIN requests unsupported!"},
    {"IBSLOCAL", KIND_NONE, Needs::Unsupported, "IBS requests unsupported!"},
    {"IBSINTERNET", KIND_NONE, Needs::Unsupported, "IBS requests unsupported!"},
    {"SOLVOLOCAL", KIND_NONE, Needs::Unsupported, "SOLVO requests unsupported!"},
    {"SOLVOINTERNET", KIND_NONE, Needs::Unsupported, "SOLVO requests unsupported!"},
};

const KindRow* find_kind(std::string_view name) {
    for (const auto& row : kKinds)
        if (equals_nocase(row.name, name)) return &row;
    return nullptr;
}

const KindRow* row_of(int code) {
    for (const auto& row : kKinds)
        if (row.code == code && row.needs != Needs::Unsupported) return &row;
    return nullptr;
}

// The items of a kind's function that carry a secret, by position in the
// list; `count` is how many items the list holds.
struct SecretItems {
    int kind;
    const char* function;
    int position;  // -1: the last item (a run-on-element's hash code follows 4 or 5 items)
};

constexpr SecretItems kSecrets[] = {
    {KIND_SOAP, "SERVICE_LOGIN", 1},
    {KIND_SOAP, "SERVICE_RUNONELEMENT", -1},
    {KIND_SOAP, "SERVICE_QUESSASAIGETUSERGRANTS", 1},
    {KIND_SOAP, "SERVICE_QUESSASAISTOPALARM", 1},
    {KIND_TECNOUTLOCAL, gwreq::SENDTECNOUTCOMMANDDATAGRAM.data(), 1},
    {KIND_BENTELLOCAL, gwreq::SENDBENTELCOMMANDDATAGRAM.data(), 1},
};

[[noreturn]] void end_process(int status) {
    purge_environment();
    exit(status);
}

// -d and -w: a whole decimal number and nothing else.
std::optional<int> decimal(const char* text) {
    const NumberRead n = whole_number(text, NumberRule::Digits32);
    if (!n) return std::nullopt;
    return static_cast<int>(n.value);
}

void required_missing(const KindRow& kind) {
    switch (kind.needs) {
        case Needs::Soap:
            if (gurl && gfunction) return;
            error("utility->parse_cmd_line malformed request: url and function paremeters required for %s", kind.name);
            break;
        case Needs::Local:
            if (gsocket_file && gfunction && grequest_parameters) return;
            error("utility->parse_cmd_line malformed request: socket, function and request paremeters required for %s",
                  kind.name);
            break;
        case Needs::Internet:
            if (gaddress && gport != 0 && gfunction && grequest_parameters) return;
            error("utility->parse_cmd_line malformed request: address, port, function and request paremeters "
                  "required for %s",
                  kind.name);
            break;
        case Needs::Unsupported: return;
    }
    end_process(HVCM_MALFORMED);
}

}  // namespace

int parse_cmd_line(int argc, char** argv) {
    int kind = KIND_NONE;
    // Any option outside the string (the -h the usage lists among them) and
    // a value option without its value are help asked for: the usage alone
    // says so, with no line of getopt's own before it.
    opterr = 0;
    for (int c; (c = getopt(argc, argv, "v:t:u:s:a:d:f:p:w:?")) != -1;) {
        switch (c) {
            case 'u':
                gurl = optarg;
                verbose_info("[hvracmd] Url selected: %s", optarg);
                break;
            case 'f':
                gfunction = optarg;
                verbose_info("[hvracmd] Function selected: %s", optarg);
                break;
            case 'p':
                // Shown once the kind and the function are known: only then is
                // it clear which items are secrets.
                grequest_parameters = optarg;
                break;
            case 's':
                gsocket_file = optarg;
                verbose_info("[hvracmd] Socket selected: %s", optarg);
                break;
            case 'a':
                gaddress = optarg;
                verbose_info("[hvracmd] Internet service address selected: %s", optarg);
                break;
            case 'd': {
                const auto port = decimal(optarg);
                if (!port || *port <= 1024) {
                    error("utility->parse_cmd_line bad parameter: service port must be a number and upper than 1024");
                    end_process(HVCM_BAD_VALUE);
                }
                gport = *port;
                verbose_info("[hvracmd] Port selected: %d", gport);
                break;
            }
            case 'w': {
                const auto wait = decimal(optarg);
                if (!wait) {
                    error("utility->parse_cmd_line bad parameter: waittime must be a number");
                    end_process(HVCM_BAD_VALUE);
                }
                gwaittime = *wait;
                verbose_info("[hvracmd] Waittime selected: %d", gwaittime);
                break;
            }
            case 'v':
                if (equals_nocase(optarg, "ON")) gverbose = 1;
                else if (equals_nocase(optarg, "OFF")) gverbose = 0;
                else return KIND_MALFORMED;
                break;
            case 't': {
                const KindRow* row = find_kind(optarg);
                if (row == nullptr) return KIND_MALFORMED;
                if (row->needs == Needs::Unsupported) error("%s", row->line);
                else verbose_info("%s", row->line);
                kind = row->code;
                break;
            }
            default:
                usage(argv[0]);
                end_process(HVCM_HELP);
        }
    }
    if (grequest_parameters)
        verbose_info("[hvracmd] Parameters selected: %s",
                     printable_parameters(kind, gfunction.value_or(""), *grequest_parameters).c_str());
    if (optind < argc) {
        error("utility->parse_cmd_line malformed request");
        end_process(HVCM_MALFORMED);
    }
    const KindRow* row = row_of(kind);
    if (row == nullptr) {
        usage(argv[0]);
        end_process(HVCM_HELP);
    }
    required_missing(*row);
    return kind;
}

void purge_environment() {
    gurl.reset();
    gfunction.reset();
    grequest_parameters.reset();
    gsocket_file.reset();
    gaddress.reset();
}

std::optional<std::vector<std::string>> parse_parameters(const std::optional<std::string>& list) {
    std::vector<std::string> items;
    if (!list) return items;
    std::string_view rest = *list;
    while (!rest.empty()) {
        const size_t bar = rest.find('|');
        const std::string_view item = rest.substr(0, bar);
        if (item.empty()) break;
        if (items.size() == kMaxItems) {
            error("utility->parse_parameters error too many parameters, at most %zu are allowed", kMaxItems);
            return std::nullopt;
        }
        if (item.size() > kMaxItemLength) {
            error("utility->parse_parameters error parameter %zu longer than %zu characters", items.size() + 1,
                  kMaxItemLength);
            return std::nullopt;
        }
        items.emplace_back(item);
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    return items;
}

std::string printable_parameters(int kind, std::string_view function, const std::string& list) {
    const SecretItems* secret = nullptr;
    for (const auto& s : kSecrets)
        if (s.kind == kind && equals_nocase(s.function, function)) secret = &s;
    if (secret == nullptr) return list;

    std::vector<std::string_view> items;
    for (std::string_view rest = list;;) {
        const size_t bar = rest.find('|');
        items.push_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    // The items the request takes end at the first empty one; what follows is
    // never sent, but may still hold the secret a mistyped bar moved there.
    size_t taken = 0;
    while (taken < items.size() && !items[taken].empty()) ++taken;
    const size_t position = secret->position >= 0 ? static_cast<size_t>(secret->position) : taken - 1;
    std::string shown;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) shown += '|';
        const bool hidden = !items[i].empty() && (i == position || i > taken);
        shown += hidden ? std::string_view("Not-Printed") : items[i];
    }
    return shown;
}

int decode_result_string(const char* res_str) {
    if (res_str == nullptr || *res_str == '\0') return HVCM_BAD_VALUE;
    const std::string_view text(res_str);
    // The longest text a result code makes: a prefix of six letters, its
    // hyphen, and a 32-bit number with its sign.
    constexpr size_t kLongestText = 7 + 11;
    if (text.size() > kLongestText) {
        error("1 - Invalid argument for utility->extract_error_code %s ", res_str);
        return HVCM_BAD_VALUE;
    }
    const ResultCodeParts parts = split_result_code(text, NumberRule::Digits32);
    if (!parts.ok()) {
        error("2 - Invalid argument for utility->extract_error_code %s ", res_str);
        return HVCM_BAD_VALUE;
    }
    return static_cast<int>(parts.number.value);
}

int exit_status(int result) {
    if (result != 0 && (result & 0xFF) == 0) return 1;
    return result;
}

void banner() {
    fprintf(stderr, "\n[hvracmd]. Halvora FSM Daemon Server - Command line Tool.\n");
    fprintf(stderr, "Version 2.6.16_pellix [rev.8536]. Built by the Halvora developers; all rights reserved.\n");
    fprintf(stderr, "See the Halvora documentation shipped with this box for more information.\n\n");
    fflush(stderr);
}

void usage(const char* program_name) {
    banner();
    fprintf(stderr, "Usage: %s [-v] -t [options t-based]\n", program_name);
    fputs("Options:\n"
          "   -v: verbose, ON or OFF (default OFF)\n"
          "   -t: request type: SOAP, FSMCORE, EIBLOCAL, SMSTOOLLOCAL, LINTRONICLOCAL, TECNOUTLOCAL, VIVALDILOCAL,\n"
          "       BENTELLOCAL, TUTONDOLOCAL\n"
          "   SOAP:\n"
          "      -u: web service endpoint, e.g. http://127.0.0.1/cgi-bin/hvraws\n"
          "      -f: function name, e.g. SERVICE_GETELEMENTSTATUS\n"
          "      -p: parameters separated by '|', e.g. NO-SESSIONID|1200|0\n"
          "      -w: waittime, e.g. 5\n"
          "   FSMCORE:\n"
          "      -s: socket file, e.g. " HVRA_FSMCORE_SOCKET "\n"
          "      -f: request name, e.g. SERVICE_TEST\n"
          "      -p: up to 48 parameters separated by '|', e.g. 1200|SETVALUE|1\n"
          "   EIBLOCAL:\n"
          "      -s: socket file, e.g. " HVRA_EIBGATEWAY_SOCKET "\n"
          "      -f: SENDEIBUSSETDATAGRAM or SENDEIBUSGETDATAGRAM\n"
          "      -p: SectionName|Destination|EISType|Payload\n"
          "   SMSTOOLLOCAL:\n"
          "      -s: socket file, e.g. " HVRA_SMSTOOLGATEWAY_SOCKET "\n"
          "      -f: SENDSMSTOOLDATAGRAM or RECVSMSTOOLDATAGRAM\n"
          "      -p: SectionName|PhoneNumber|Msg (send) or PhoneNumber|Msg (receive)\n"
          "   LINTRONICLOCAL:\n"
          "      -s: socket file, e.g. " HVRA_LINTRONICGATEWAY_SOCKET "\n"
          "      -f: SENDLINTRONICDATAGRAM\n"
          "      -p: SectionName|Device|Command|Payload (Device 2 digits, Command 3 digits, zero-filled)\n"
          "   TECNOUTLOCAL:\n"
          "      -s: socket file, e.g. " HVRA_TECNOUTGATEWAY_SOCKET "\n"
          "      -f: SENDTECNOUTCOMMANDDATAGRAM\n"
          "      -p: SectionName|UserCode|Command|Payload\n"
          "   VIVALDILOCAL:\n"
          "      -s: socket file, e.g. " HVRA_VIVALDIGATEWAY_SOCKET "\n"
          "      -f: SENDVIVALDISETDATAGRAM\n"
          "      -p: SectionName|CentralNumber|RC20Number|RC20OnOff|RC20Volume|RC20High|RC20Low|RC20Channel|RC20Cd|\n"
          "          RC20Track|RC20Tuner\n"
          "   BENTELLOCAL:\n"
          "      -s: socket file, e.g. " HVRA_BENTELGATEWAY_SOCKET "\n"
          "      -f: SENDBENTELCOMMANDDATAGRAM\n"
          "      -p: SectionName|UserCode|Command|Payload\n"
          "   TUTONDOLOCAL:\n"
          "      -s: socket file, e.g. " HVRA_TUTONDOGATEWAY_SOCKET "\n"
          "      -f: SENDTUTONDOSETDATAGRAM or SENDTUTONDOGETDATAGRAM\n"
          "      -p: SectionName|ZoneNumber|Command|Payload\n"
          "   -h: displays help\n\n",
          stderr);
    fflush(stderr);
}

}  // namespace hvracmd
