// The Tecnoalarm gateway's codec functions, PROGNET2 cipher, panel tables and
// log store (see TECNOUTutil.h).
#include "TECNOUTutil.h"

#include <sys/socket.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>

#include "db_select.h"
#include "logging.h"
#include "panel_view_rows.h"
#include "sql_quote.h"
#include "whole_number.h"

using namespace tecnout;

namespace {

// The panel writes two-digit years: the year-2000 warning is about a format
// the panel imposes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
#endif
// Returns the number of characters written, or 0 when the text does not fit, which
// retrive_tecnout_log treats as a failed conversion. The format must stay equal to kLogTimeFormat,
// because log rows are read back with that one.
size_t log_time_text(char* out, size_t size, const struct tm& local) {
    return strftime(out, size, "%d/%m/%y %H:%M:%S", &local);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
// The format by which tecnoalarm_splitlogrow reads a row's date and time. It has to match
// log_time_text: a stored row rebuilt in another form would no longer equal the same row arriving
// from the panel.
const char* const kLogTimeFormat = "%d/%m/%y %H:%M:%S";

// Gives a terminated text for %s, since a string_view need not end in a zero byte. The pointer
// belongs to holder, so it is valid while holder lives and is not assigned again; two texts in one
// message need two holders.
const char* c(std::string_view text, std::string& holder) {
    holder.assign(text);
    return holder.c_str();
}

// ---- Failure lines -------------------------------------------------------------------------------

int payload_failed(const char* function, std::string_view payload, const PayloadRead& read) {
    // Logs one line for a payload fault and returns -1, or returns 0 without a line for None.
    // Callers can therefore return its result directly. The function name is passed in because
    // many converters and readers share these messages.
    std::string p;
    std::string f(read.field);
    switch (read.fault) {
        case PayloadFault::None:
            return 0;
        case PayloadFault::Number:
            error("TECNOUTutil->%s error: invalid numeric argument for payload parameter '%s' used as %s", function,
                  c(payload, p), f.c_str());
            break;
        case PayloadFault::Interval:
            // This message prints the two ends of the range and not the payload text: a start of 9
            // with an end of 4 is reported as 9 being greater than 4.
            error("TECNOUTutil->%s error: invalid interval argument for payload parameter because the start %s %d is "
                  "greater than end one %d",
                  function, f.c_str(), read.first, read.second);
            break;
        case PayloadFault::Format:
            error("TECNOUTutil->%s error: invalid format for payload parameter '%s' used as %s", function,
                  c(payload, p), f.c_str());
            break;
    }
    return -1;
}

// The converter function whose line a payload fault of the builder carries.
const char* converter_function(Converter converter) {
    // Maps a converter to the function name its log line carries, so a fault met while building a
    // whole datagram reads like one from the single converter. Both zone converters share a name.
    // There is no default label, which lets a compiler's switch warning point out a new value that
    // has no case.
    switch (converter) {
        case Converter::Zone:
        case Converter::ZoneExt: return "convert_tecnoutpayloadtohexzonearray";
        case Converter::Program: return "convert_tecnoutpayloadtohexprogramarray";
        case Converter::Expansion: return "convert_tecnoutpayloadtohexexpansionarray";
        case Converter::LogDownload: return "convert_tecnoutpayloadtohexpreviouslogarray";
        case Converter::DateTime: return "convert_tecnoutpayloadtohexdatetimearray";
        case Converter::ProgramManagement: return "convert_tecnoutpayloadtohexprogrammanagementarray";
        case Converter::ZoneManagement: return "convert_tecnoutpayloadtohexzonemanagementarray";
        // These two leave the switch and take the name returned below it.
        case Converter::None:
        case Converter::Central: break;
    }
    return "build_tecnoutpayloadashexcentralarray";
}

// The lines name the fault, never the code or one of its characters.
int code_failed(CodeFault fault, std::string_view code) {
    // Returns 0 for None, and otherwise logs the fault and returns -1. The code is passed in for
    // its length alone, and a new message must keep to that.
    switch (fault) {
        case CodeFault::None:
            return 0;
        case CodeFault::Empty:
            error("TECNOUTutil->convert_tecnoutusercodetohexBCDarray error: user code parameter is null or empty");
            break;
        case CodeFault::TooLong:
            // The length is clamped to INT_MAX before the cast, so that a huge size cannot turn
            // into a negative number in the message.
            error("TECNOUTutil->convert_tecnoutusercodetohexBCDarray error: user code parameter length %d is greater "
                  "than maximum allowed (%d)",
                  static_cast<int>(std::min<size_t>(code.size(), INT_MAX)), static_cast<int>(kUserCodeDigits));
            break;
        case CodeFault::NotNumber:
            error("TECNOUTutil->convert_tecnoutusercodetohexBCDarray error: user code parameter is not a whole "
                  "decimal number");
            break;
        case CodeFault::NotDigit:
            error("TECNOUTutil->convert_tecnoutusercodetohexBCDarray error: user code parameter holds a character "
                  "outside '0' to '9'");
            break;
    }
    return -1;
}

// Common body of the payload converters. The output size comes from the array type, so a
// converter's signature alone fixes how many bytes are asked for; N has to fit in a uint8_t. A
// fault is logged under the given function name, and out is then left unchanged.
template <size_t N>
int converted(const char* function, std::string_view payload, Converter converter, std::array<uint8_t, N>& out) {
    // A temporary row with an empty word and a zero code: the conversion needs just the size and
    // the converter, and no real command is looked up.
    const CommandRow row{"", 0, static_cast<uint8_t>(N), converter};
    const PayloadBytes body = payload_bytes(row, payload);
    if (body.read.fault != PayloadFault::None) return payload_failed(function, payload, body.read);
    // The copy is limited by both sizes. Bytes past N are dropped, and if fewer than N came back,
    // the rest of out keeps what the caller had in it.
    std::copy_n(body.bytes.begin(), std::min(body.bytes.size(), N), out.begin());
    return 0;
}

// Turns a decoder's result into a status byte and 0, or into one log line and -1. statusbyte is
// written on success alone, so a caller's earlier value survives a fault. The fields have and need
// change meaning with the fault, which is why each case words its own message.
int decoded(const Decoded& d, const char* function, int index, int first, int last, int& statusbyte) {
    switch (d.fault) {
        case StatusFault::None:
            statusbyte = d.status;
            return 0;
        case StatusFault::Empty:
            error("TECNOUTutil->%s error: payload parameter is null or empty", function);
            break;
        case StatusFault::Short:
            error("TECNOUTutil->%s error: payload length %d is shorter than needed %d", function, d.have, d.need);
            break;
        // Here have holds the refused index, not a length. The limits printed are the caller's
        // first and last, so this says that the index lies outside what was asked for.
        case StatusFault::PlantBound:
            error("TECNOUTutil->%s error: index %d is out of plant bound [%d;%d]", function, d.have, first, last);
            break;
        // Here have is again the index, while need is the highest index allowed.
        case StatusFault::PanelBound:
            error("TECNOUTutil->%s error: index %d is out of tecnout specifications bound [1;%d]", function, d.have,
                  d.need);
            break;
        // Here have is the data length and need the number of bytes required to reach the index,
        // so the index itself is taken from the parameter.
        case StatusFault::Beyond:
            error("TECNOUTutil->%s error: data length %d does not hold index %d (%d bytes needed)", function, d.have,
                  index, d.need);
            break;
        case StatusFault::NotHex:
            error("TECNOUTutil->%s error: payload byte of index %d is not hexadecimal", function, index);
            break;
        case StatusFault::Value:
            error("TECNOUTutil->%s error: status byte %d of index %d is not a supported value", function, d.value,
                  index);
            break;
        case StatusFault::Order:
            error("TECNOUTutil->%s error: expansion order %d is out of tecnout specifications bound [0;3] (you can ask "
                  "from 1 to 4 expansion simultaneously)",
                  function, d.value);
            break;
        case StatusFault::Mismatch: {
            // The order counts from 0, so 0 reads "single" and 3 "quadruple". The mask keeps the
            // lookup inside the four names whatever the value: 5 & 3 is 1, which reads "double",
            // while the unmasked value is printed after it.
            static constexpr const char* kOrders[] = {"single", "double", "triple", "quadruple"};
            error("TECNOUTutil->%s error: request for %s expansion performed but the response does not match. "
                  "Expansion index %d, First expansion %d, Order %d, PayloadLength %d",
                  function, kOrders[d.value & 3], index, first, d.value, d.have);
            break;
        }
        // A fault reported for the expansion itself, not for the text received. It still returns
        // -1, so the caller gets no status byte for this output.
        case StatusFault::Faulty:
            error("TECNOUTutil->%s error: expansion %d reports its output in fault", function, index);
            break;
    }
    return -1;
}

}  // namespace

// ---- Datagrams -----------------------------------------------------------------------------------

int convert_tecnoutusercodetohexBCDarray(std::string_view usercode, std::array<uint8_t, 3>& bcd) {
    // The codec fills bcd and reports a fault; code_failed then logs it and makes the return
    // value, 0 or -1.
    return code_failed(user_code_bcd(usercode, bcd), usercode);
}

// The span's type fixes its length at three bytes, so a caller cannot pass a shorter range without
// an explicit conversion.
std::string convert_BCDarraytotecnoutusercode(std::span<const uint8_t, 3> bcd) { return bcd_user_code(bcd); }

// Builds the datagram for one request. On success the length is set and 0 returned. On a fault the
// length is 0, the result -1 and the array unchanged, so a caller that ignores the result still
// sees no bytes to send. Array bytes past the length are not cleared and must not be read as part
// of the datagram.
int buildtecnoutdatagram(std::string_view usercode, std::string_view command, std::string_view payload,
                         int& buildeddatagramlen, std::array<uint8_t, kMaxDatagram>& buildeddatagram) {
    std::string w;
    std::string p;
    const Built built = build_datagram(usercode, command, payload);
    switch (built.fault) {
        case BuildFault::None:
            std::copy(built.datagram.begin(), built.datagram.end(), buildeddatagram.begin());
            buildeddatagramlen = static_cast<int>(built.datagram.size());
            return 0;
        case BuildFault::Unknown:
            error("TECNOUTutil->buildtecnoutdatagram unsupported command '%s', the datagram will not be builded",
                  c(command, w));
            break;
        // Two lines are logged: the first gives the exact fault of the code, the second says that
        // the datagram was given up because of it.
        case BuildFault::UserCode:
            code_failed(built.code_fault, usercode);
            error("TECNOUTutil->buildtecnoutdatagram cannot convert the user code into the BCD format");
            break;
        case BuildFault::Payload: {
            // The row is dereferenced here, so the codec must have set it whenever it reports a
            // payload fault. Its converter picks both the function name of the first line and the
            // word used in the second.
            payload_failed(converter_function(built.row->converter), payload, built.payload_fault);
            const std::string word(converter_word(built.row->converter));
            error("TECNOUTutil->buildtecnoutdatagram cannot convert payload '%s' into %s tecnout format",
                  c(payload, p), word.c_str());
            break;
        }
    }
    // Reached by each fault above. Clearing the length keeps a value from an earlier call from
    // being taken for this one's.
    buildeddatagramlen = 0;
    return -1;
}

// Splits a reply into the four texts a RECDGRAM line is made of. They are assigned together and on
// success alone, so after -1 they hold what they held before. A refused reply gets one log line
// here, and the caller need not add another.
int buildinfosfromtecnoutdatagram(int datagramlen, const uint8_t* datagram, std::string& usercode,
                                  std::string& command, std::string& datalength, std::string& payload) {
    // A null pointer or a length of 0 or less becomes an empty span, which is then refused as
    // empty. Without this, a negative length cast to size_t would describe a huge range.
    const std::span<const uint8_t> bytes = datagram == nullptr || datagramlen <= 0
                                               ? std::span<const uint8_t>()
                                               : std::span<const uint8_t>(datagram, static_cast<size_t>(datagramlen));
    Reply reply = read_reply(bytes);
    switch (reply.fault) {
        case ReplyFault::None:
            // The texts are moved out, so reply must not be read again after this block.
            usercode = std::move(reply.user_code);
            command = std::move(reply.word);
            datalength = std::move(reply.data_length);
            payload = std::move(reply.payload);
            return 0;
        case ReplyFault::Empty:
            error("TECNOUTutil->buildinfosfromtecnoutdatagram error: datagram parameter is null or empty");
            break;
        case ReplyFault::NotStx:
            error("TECNOUTutil->buildinfosfromtecnoutdatagram error: datagram byte %d different from STX (%d)",
                  reply.byte, kStx);
            break;
        // The field byte holds the datagram's length in this case, and need the length required.
        case ReplyFault::Short:
            error("TECNOUTutil->buildinfosfromtecnoutdatagram error: datagram length %d is shorter than needed %d",
                  reply.byte, reply.need);
            break;
        // Here byte is the reply code that was found; the three supported codes are printed beside
        // it.
        case ReplyFault::ReplyCode:
            error("TECNOUTutil->buildinfosfromtecnoutdatagram error: datagram byte %d different from supported reply "
                  "commands (ACK %d, NAK %d, BUSY %d)",
                  reply.byte, kAck, kNak, kBusy);
            break;
    }
    return -1;
}

// Gives the whole datagram as hex text, user code bytes included. A null pointer or a length of 0
// or less gives an empty text and no log line.
std::string convert_tecnoutdatagramtohexstring(int len, const uint8_t* datagram) {
    if (datagram == nullptr || len <= 0) return {};
    return to_hex(std::span<const uint8_t>(datagram, static_cast<size_t>(len)));
}

// ---- Payload converters --------------------------------------------------------------------------

int convert_tecnoutpayloadtohexzonearray(std::string_view payload, std::array<uint8_t, 4>& out) {
    // The name passed is the one shown in log lines, so it has to follow the function's own name.
    // The same holds for the converters below, which differ in name, converter and output size: 2
    // bytes for the log download, 3 for the management requests, 6 for date and time, 4 for the
    // rest.
    return converted("convert_tecnoutpayloadtohexzonearray", payload, Converter::Zone, out);
}
int convert_tecnoutpayloadtohexprogramarray(std::string_view payload, std::array<uint8_t, 4>& out) {
    return converted("convert_tecnoutpayloadtohexprogramarray", payload, Converter::Program, out);
}
int convert_tecnoutpayloadtohexexpansionarray(std::string_view payload, std::array<uint8_t, 4>& out) {
    return converted("convert_tecnoutpayloadtohexexpansionarray", payload, Converter::Expansion, out);
}
int convert_tecnoutpayloadtohexpreviouslogarray(std::string_view payload, std::array<uint8_t, 2>& out) {
    return converted("convert_tecnoutpayloadtohexpreviouslogarray", payload, Converter::LogDownload, out);
}
int convert_tecnoutpayloadtohexdatetimearray(std::string_view payload, std::array<uint8_t, 6>& out) {
    return converted("convert_tecnoutpayloadtohexdatetimearray", payload, Converter::DateTime, out);
}
int convert_tecnoutpayloadtohexprogrammanagementarray(std::string_view payload, std::array<uint8_t, 3>& out) {
    return converted("convert_tecnoutpayloadtohexprogrammanagementarray", payload, Converter::ProgramManagement, out);
}
int convert_tecnoutpayloadtohexzonemanagementarray(std::string_view payload, std::array<uint8_t, 3>& out) {
    return converted("convert_tecnoutpayloadtohexzonemanagementarray", payload, Converter::ZoneManagement, out);
}
// Goes through the same path as the other converters, although its name begins with build. It uses
// Converter::Central, for which converter_function returns this same name.
int build_tecnoutpayloadashexcentralarray(std::string_view payload, std::array<uint8_t, 4>& out) {
    return converted("build_tecnoutpayloadashexcentralarray", payload, Converter::Central, out);
}

// ---- Status decoders -----------------------------------------------------------------------------

int tecnoutzoneext_decode_payload(int datalength, std::string_view payload, int zone, int firstzone, int lastzone,
                                  int& statusbyte) {
    // firstzone and lastzone are the range of the request that this payload answers. They serve
    // both the decoding and the bound message, so they must come from that request and not from
    // the range of the whole plant.
    return decoded(zone_status(datalength, payload, zone, firstzone, lastzone), "tecnoutzoneext_decode_payload", zone,
                   firstzone, lastzone, statusbyte);
}
// Works as the zone decoder does, with program numbers. On -1, statusbyte keeps its earlier value.
int tecnoutprogram_decode_payload(int datalength, std::string_view payload, int program, int firstprogram,
                                  int lastprogram, int& statusbyte) {
    return decoded(program_status(datalength, payload, program, firstprogram, lastprogram),
                   "tecnoutprogram_decode_payload", program, firstprogram, lastprogram, statusbyte);
}
// Takes an output number besides the expansion, since one expansion has several outputs. The range
// is one of expansions, and log lines name the expansion and not the output.
int tecnoutoutput_decode_payload(int datalength, std::string_view payload, int expansion, int firstexpansion,
                                 int lastexpansion, int output, int& statusbyte) {
    Decoded d = output_status(datalength, payload, expansion, firstexpansion, lastexpansion, output);
    // The mismatch message ends with the payload length, so the caller's length is put in have
    // before decoded prints it. Other faults keep the value the codec gave.
    if (d.fault == StatusFault::Mismatch) d.have = datalength;
    return decoded(d, "tecnoutoutput_decode_payload", expansion, firstexpansion, lastexpansion, statusbyte);
}

// ---- Request payloads ----------------------------------------------------------------------------

int convert_zonestatusrequestpayloadtozonesboundary(std::string_view payload, int& firstzone, int& lastzone) {
    // Reads the range out of a request's payload, so that the reply can later be matched with the
    // numbers asked for. Both outputs are written after the fault test, so a bad payload leaves
    // them alone.
    const PayloadRead read = read_range(payload, Item::Zone);
    if (read.fault != PayloadFault::None)
        return payload_failed("convert_zonestatusrequestpayloadtozonesboundary", payload, read);
    firstzone = read.first;
    lastzone = read.second;
    return 0;
}

// The program counterpart of the zone function above, with the same rule: on -1 neither bound has
// changed.
int convert_programstatusrequestpayloadtoprogramsboundary(std::string_view payload, int& firstprogram,
                                                          int& lastprogram) {
    const PayloadRead read = read_range(payload, Item::Program);
    if (read.fault != PayloadFault::None)
        return payload_failed("convert_programstatusrequestpayloadtoprogramsboundary", payload, read);
    firstprogram = read.first;
    lastprogram = read.second;
    return 0;
}

// Gives the zone and the requested status of a management payload. The status is passed on as
// read, whereas the program function below translates it.
int convert_zonemanagementrequestpayloadtozonestatus(std::string_view payload, int& zone, int& statusbyte) {
    const PayloadRead read = read_management(payload, Item::Zone);
    if (read.fault != PayloadFault::None)
        return payload_failed("convert_zonemanagementrequestpayloadtozonestatus", payload, read);
    zone = read.first;
    statusbyte = read.second;
    return 0;
}

// Gives the program number and the status byte that belongs to the requested operation. Both are
// set after the last test, so a refused operation changes neither.
int convert_programmanagementrequestpayloadtoprogramstatus(std::string_view payload, int& program, int& statusbyte) {
    const PayloadRead read = read_management(payload, Item::Program);
    if (read.fault != PayloadFault::None)
        return payload_failed("convert_programmanagementrequestpayloadtoprogramstatus", payload, read);
    // Operations 0 and 2 are accepted here. A 1 may read as a valid number and is still refused,
    // with a log line and -1.
    if (read.second != 0 && read.second != 2) {
        error("TECNOUTutil->convert_programmanagementrequestpayloadtoprogramstatus error: unsupported program "
              "operation");
        return -1;
    }
    program = read.first;
    // The operation is not the status byte: 2 becomes 3, and 0 stays 0. The test above has ruled
    // out other values, so the second branch means exactly 0.
    statusbyte = read.second == 2 ? 3 : 0;
    return 0;
}

// Returns the zone number of a management payload, or -1 after logging a fault. The number and the
// failure share the return value, so callers must test for -1 before using it as an index.
int extract_tecnoutzonefrompayload(std::string_view payload) {
    const PayloadRead read = read_management_number(payload, Item::Zone);
    if (read.fault != PayloadFault::None) return payload_failed("extract_tecnoutzonefrompayload", payload, read);
    return read.first;
}

// As for zones: the program number, or -1 with a line in the log.
int extract_tecnoutprogramfrompayload(std::string_view payload) {
    const PayloadRead read = read_management_number(payload, Item::Program);
    if (read.fault != PayloadFault::None) return payload_failed("extract_tecnoutprogramfrompayload", payload, read);
    return read.first;
}

// ---- Polling payloads ----------------------------------------------------------------------------

std::string convert_pollingzonestotecnoutpayload(int firstzone, int lastzone) {
    // The zone, program and expansion polls share one payload form, so the three functions differ
    // in name alone. A change to polling_payload reaches all of them.
    return polling_payload(firstzone, lastzone);
}
std::string convert_pollingprogramstotecnoutpayload(int firstprogram, int lastprogram) {
    return polling_payload(firstprogram, lastprogram);
}
std::string convert_pollingexpansionstotecnoutpayload(int firstexpansion, int lastexpansion) {
    return polling_payload(firstexpansion, lastexpansion);
}

// ---- The PROGNET2 cipher -------------------------------------------------------------------------

int tecnoalarm_cryptographysystem_init(std::string_view key, UniqueCipherCtx& speaker, UniqueCipherCtx& listener,
                                       TecnoutIv& iv) {
    // Both contexts are emptied before anything can fail. After -1 they are therefore still empty,
    // and a caller cannot go on with those of an earlier connection.
    speaker.reset();
    listener.reset();
    constexpr size_t kKeyBytes = 16;
    // Shared end of each failing path: one log line and -1. The message does not say which step
    // failed.
    const auto failed = [] {
        error("TECNOUTutil->tecnoalarm_cryptographysystem_init error: aes_init could not initialize AES cipher");
        return -1;
    };
    // A shorter key text would have the first 16 bytes run past its end.
    if (key.size() < kKeyBytes) return failed();
    // The first 16 bytes of the text are the key, taken as they are; a longer text's remainder is
    // ignored. They go into a local array so that the copy can be wiped below.
    std::array<unsigned char, kKeyBytes> key_bytes{};
    std::memcpy(key_bytes.data(), key.data(), kKeyBytes);
    // aes_init fills a pair of contexts, so two are made, but one is kept. The cipher runs the
    // block encryption in both directions, which makes the second of no use here, and it is freed
    // on return.
    UniqueCipherCtx keyed(crypto().EVP_CIPHER_CTX_new());
    const UniqueCipherCtx unused(crypto().EVP_CIPHER_CTX_new());
    std::array<unsigned char, 16> fresh{};
    // When either context could not be made, aes_init is not called, since both are dereferenced
    // for it; the result is then -1, as for a failed set-up.
    const int rc = keyed && unused ? aes_init(key_bytes, 1, nullptr, *keyed, *unused, fresh) : -1;
    // The wipe comes before the result is tested, so the key copy is cleared on success and on
    // failure alike. Moving it below the test would leave the key on the stack after a failed
    // set-up.
    crypto().OPENSSL_cleanse(key_bytes.data(), key_bytes.size());
    if (rc != 0) return failed();
    // One keyed context, copied: the two children each own theirs.
    UniqueCipherCtx copy(crypto().EVP_CIPHER_CTX_new());
    // The outputs are assigned further down, so a failed copy returns with both contexts empty and
    // iv unchanged. There is no state in which just one child has a context.
    if (!copy || crypto().EVP_CIPHER_CTX_copy(copy.get(), keyed.get()) != 1) return failed();
    speaker = std::move(keyed);
    listener = std::move(copy);
    // iv is written on full success alone. It needs room for the 16 bytes of fresh.
    std::copy(fresh.begin(), fresh.end(), iv.begin());
    return 0;
}

// Sends the vector to the panel as it is, without enciphering it. The result is the number of
// bytes sent, or -1 with a log line on an error. A short send is not an error here: the count
// comes back smaller than iv.size(), and the caller has to compare.
int tecnoalarm_cryptographysystem_authenticate(int socket, const TecnoutIv& iv) {
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL turns a closed connection into an error return in place of SIGPIPE. The
        // loop repeats the call just for an interruption by a signal.
        sent = send(socket, iv.data(), iv.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        error("TECNOUTutil->tecnoalarm_cryptographysystem_authenticate send writing request failed with error '%s'",
              strerror(errno));
        return -1;
    }
    return static_cast<int>(sent);
}

namespace {

// The direction does not change how the key stream is made. It decides which byte is the cipher
// byte that enters the register: the output when enciphering, the input when deciphering.
enum class Cfb : uint8_t { Encipher, Decipher };

// CFB-128 byte by byte: a fresh key-stream block is the encryption of the
// register whenever the last one is used up, and each cipher byte, whichever
// way it goes, replaces the key-stream byte it was made with. That keeps the
// two ends in step across datagrams of any length.
std::vector<uint8_t> cfb(EVP_CIPHER_CTX& ctx, std::span<const uint8_t> in, int position, int& newposition,
                         TecnoutFeedback& feedback, Cfb way) {
    // The output has one byte for each input byte, with no padding, so datagrams keep their
    // length. An empty input gives an empty output and leaves the register and a valid position as
    // they were.
    std::vector<uint8_t> out(in.size());
    // A position outside the block could only come from a caller's fault; a
    // fresh block keeps every index inside the register.
    int left = position >= 0 && position <= 16 ? position : 0;
    // From position 0, 20 bytes use a whole block for n = 0 to 15 and make a second one at n = 16.
    // Four bytes of that are used, so left ends at 12. A next call given 12 begins at slot 16 - 12
    // = 4, just where this one stopped.
    for (size_t n = 0; n < in.size(); ++n) {
        if (left == 0) {
            // At this point the register holds the last 16 cipher bytes, or the starting vector
            // before any, and its encryption becomes the next key stream. The copy is bounded by
            // both sizes, so a longer result cannot write past the register.
            const std::vector<unsigned char> block = aes_encrypt(ctx, feedback);
            std::copy_n(block.begin(), std::min(block.size(), feedback.size()), feedback.begin());
            left = 16;
        }
        // left counts the key-stream bytes still unused, so 16 selects slot 0 and 1 selects slot
        // 15. It is above 0 here because the branch above refills it.
        uint8_t& slot = feedback[static_cast<size_t>(16 - left)];
        out[n] = static_cast<uint8_t>(in[n] ^ slot);
        // This must follow the XOR, which still needs the key-stream byte in the slot. Storing the
        // plain byte in its place would spoil the next block and put the two ends out of step.
        slot = way == Cfb::Encipher ? out[n] : in[n];
        --left;
    }
    // The caller must keep this together with feedback for the next call; one without the other
    // points at the wrong key-stream byte.
    newposition = left;
    return out;
}

}  // namespace

// position is taken by value, so the caller may pass the same variable for position and
// newposition, as the network speaker does. Calls sharing a feedback must follow the order in
// which the bytes are sent.
std::vector<uint8_t> tecnoalarm_cryptographysystem_encrypt(EVP_CIPHER_CTX& ctx, std::span<const uint8_t> plain,
                                                           int position, int& newposition, TecnoutFeedback& feedback) {
    return cfb(ctx, plain, position, newposition, feedback, Cfb::Encipher);
}

// ctx must be keyed for encryption here too, since the key stream is made by encrypting in both
// directions. The bytes must come in the order received, but may be cut into chunks at any point.
std::vector<uint8_t> tecnoalarm_cryptographysystem_decrypt(EVP_CIPHER_CTX& ctx, std::span<const uint8_t> cipher,
                                                           int position, int& newposition, TecnoutFeedback& feedback) {
    return cfb(ctx, cipher, position, newposition, feedback, Cfb::Decipher);
}

// Frees both contexts and leaves the pointers empty. The result is 0 in each case, so it tells a
// caller nothing about what was freed.
int tecnoalarm_cryptographysystem_cleanup(UniqueCipherCtx& speaker, UniqueCipherCtx& listener) {
    speaker.reset();
    listener.reset();
    return 0;
}

// ---- Loaders -------------------------------------------------------------------------------------

namespace {

// A whole decimal number of a cell inside [low; high]; an empty or null cell is none.
std::optional<int64_t> cell_number(const queryrows& rows, int row, int column, int64_t low, int64_t high) {
    // A reference to the stored cell, which may be null. The null test has to come first, because
    // the empty test dereferences it.
    const auto& cell = rows.at(row, column);
    if (!cell || cell->empty()) return std::nullopt;
    const NumberRead read = whole_number(*cell, NumberRule::StrtolLong);
    // Both limits are allowed values. Text that is no number and a number out of range give the
    // same empty result, so the callers' messages print the cell's text to show which it was.
    if (!read || read.value < low || read.value > high) return std::nullopt;
    return read.value;
}

// Zones and programs: one row of data each.
template <class Entry>
struct TableKind {
    const char* function;  // "retrive_tecnout_zones"
    const char* word;      // "zone"
    const char* plural;    // "zones"
    const char* alias;     // "Z"
    // Name of the view's column that holds the number, passed to the query builder.
    const char* number_column;
    int entries;  // numbers 1 to entries; the record of n is n - 1
    // Pointers to members let one loader and one lookup work on both record types, although their
    // fields have different names and they share no base.
    long Entry::*id;
    int Entry::*number;
    int Entry::*section;
};

// Column positions in the rows of the view query, so the order must match its select list.
// kViewColumns comes last and thus equals the number of columns, which is what select_rows_logged
// is told to expect.
enum ViewColumn : int { kViewId, kViewCurrentValue, kViewNumber, kViewSection, kViewColumns };

// Fills a table indexed by number from a view. The table is preset before the query, but count,
// lowest and highest are written just when rows came back. After a failed query or an empty view
// they keep the caller's values, so the caller must set them beforehand.
template <class Entry>
void load_table(const TableKind<Entry>& kind, const std::string& viewname, std::vector<Entry>& table, int& count,
                int& lowest, int& highest) {
    // Gives the table its full size with default records. A number that is missing from the view,
    // or whose row is refused, keeps such a record, and lookup can tell that it was not filled.
    table.assign(static_cast<size_t>(kind.entries), Entry{});
    queryrows rows;
    // The three lines are for a failed query, a view without objects and a result that could not
    // be split, in that order. The middle one is a warning, the others are errors.
    const SelectOutcome outcome = select_rows_logged(
        panelrows::view_query(kind.alias, kind.number_column, viewname), kViewColumns, rows,
        {error_line("TECNOUTutil->%s error: make_DBManager_local_query failed for tecnout %s", kind.function,
                    kind.plural),
         warning_line("No Halvora - Object found in tecno alarm %s view", kind.plural),
         error_line("TECNOUTutil->%s error: dbmanager_parse_query_rows failed", kind.function)},
        DataRow::Needed);
    if (outcome != SelectOutcome::Rows) return;
    int taken = 0;
    // The limits start crossed, low at the top and high at 0, so that the first accepted row sets
    // both. If no row is accepted they stay crossed with a count of 0, which a polling caller must
    // read as an empty range.
    int low = kind.entries;
    int high = 0;
    // Row 0 holds the column names, so data begins at 1. A bad row is logged and skipped, and the
    // rows after it are still loaded.
    for (int r = 1; r < rows.nrows; ++r) {
        const std::string id_text = rows.value(r, kViewId);
        const auto number = cell_number(rows, r, kViewNumber, 1, kind.entries);
        if (!number) {
            error("TECNOUTutil->%s error: invalid numeric argument for %s number parameter '%s' for tecno alarm %s id "
                  "%s",
                  kind.function, kind.word, rows.value(r, kViewNumber).c_str(), kind.word, id_text.c_str());
            continue;
        }
        // The limits are those of long, the type the id is stored in, so the cast below cannot
        // change the value.
        const auto id = cell_number(rows, r, kViewId, LONG_MIN, LONG_MAX);
        if (!id) {
            error("TECNOUTutil->%s error: invalid numeric argument for %s id parameter '%s'", kind.function,
                  kind.word, id_text.c_str());
            continue;
        }
        const auto section = cell_number(rows, r, kViewSection, INT_MIN, INT_MAX);
        if (!section) {
            error("TECNOUTutil->%s error: invalid numeric argument for communication section id parameter '%s' for "
                  "tecno alarm %s id %s",
                  kind.function, rows.value(r, kViewSection).c_str(), kind.word, id_text.c_str());
            continue;
        }
        const int n = static_cast<int>(*number);
        // Number n lives at index n - 1, so 1 is the first record; the range test on the number
        // keeps this inside the table. When two rows carry the same number, the later one replaces
        // the record, and taken still counts both.
        Entry& entry = table[static_cast<size_t>(n - 1)];
        entry.*kind.id = static_cast<long>(*id);
        entry.*kind.number = n;
        entry.*kind.section = static_cast<int>(*section);
        ++taken;
        low = std::min(low, n);
        high = std::max(high, n);
    }
    // Set together after the loop, so the caller's values change once, when the table is complete.
    count = taken;
    lowest = low;
    highest = high;
}

// The values follow the member order of TableKind by position, so a new member there needs a value
// here and in kPrograms. The column name must exist in the zones view.
const TableKind<t_tecnoutzone> kZones{"retrive_tecnout_zones",   "zone",
                                      "zones",                   "Z",
                                      "ZONENUM",                 kTecnoutZoneEntries,
                                      &t_tecnoutzone::Zone_Id,   &t_tecnoutzone::Zone_Number,
                                      &t_tecnoutzone::CommunicationSection_Id};
const TableKind<t_tecnoutprogram> kPrograms{"retrive_tecnout_programs",      "program",
                                            "programs",                      "P",
                                            "PROGRAMNUM",                    kTecnoutProgramEntries,
                                            &t_tecnoutprogram::Program_Id,   &t_tecnoutprogram::Program_Number,
                                            &t_tecnoutprogram::CommunicationSection_Id};

// Finds an id by number without searching, because load_table put number n at index n - 1. The
// result is -1 for an unloaded table, a number out of range or a number that no row supplied.
template <class Entry>
long lookup(const TableKind<Entry>& kind, int number, const std::vector<Entry>& table, int count) {
    // The range test comes before the size test, since a negative number cast to size_t would be
    // huge. The size test covers a table that was not yet given its entries.
    if (count <= 0 || number < 1 || number > kind.entries || table.size() < static_cast<size_t>(number)) return -1;
    const Entry& entry = table[static_cast<size_t>(number - 1)];
    // A record that no row filled does not hold the number asked for, so comparing the two tells a
    // loaded record from a preset one.
    return entry.*kind.number == number ? entry.*kind.id : -1;
}

}  // namespace

// Reads the supervisor code as a number and as text. The number also is the return value, with
// negative results for failures: -1 for a failed query or split, -2 for a code that is not
// numeric, -3 for a view without rows. The text is set on success alone.
int retrive_tecnout_supervisorcode(const std::string& viewname, int& supervisorcode,
                                   std::string& supervisorcodeaschar) {
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        "SELECT CODE FROM " + sql_identifier(viewname) + ";", 1, rows,
        {error_line("TECNOUTutil->retrive_tecnout_supervisorcode error: make_DBManager_local_query failed for "
                    "supervisor code"),
         warning_line("No Halvora - Tecno alarm Supervisor Code found"),
         error_line("TECNOUTutil->retrive_tecnout_supervisorcode error: dbmanager_parse_query_rows failed")},
        DataRow::Needed);
    if (outcome != SelectOutcome::Rows) {
        // An empty view gets its own value, so a caller can tell a code that is not set from a
        // database that did not answer.
        supervisorcode = outcome == SelectOutcome::NoRows ? -3 : -1;
        return supervisorcode;
    }
    // The code comes from the first data row, row 1 after the column names. Further rows are
    // ignored.
    std::string stored = rows.value(1, 0);
    // Cuts the text at its first blank, tab or quote: "1234 old" becomes "1234". With none of them
    // present, find_first_of gives npos and the whole text stays.
    stored = stored.substr(0, stored.find_first_of(" \t'\""));
    const NumberRead read = whole_number(stored, NumberRule::Strtol32NotEmpty);
    if (!read) {
        error("TECNOUTutil->retrive_tecnout_supervisorcode error: supervisor code is not numeric");
        supervisorcode = -2;
        return supervisorcode;
    }
    supervisorcode = static_cast<int>(read.value);
    // The panel takes the code digit by digit: "0123" is not "123".
    std::string text = std::to_string(supervisorcode);
    // Puts back the zeros the number lost. A stored "0123" becomes 123, whose text is 3 characters
    // against 4 stored, so one '0' is put in front. A code without leading zeros has equal lengths
    // and is left as it is.
    if (text.size() < stored.size()) text.insert(0, stored.size() - text.size(), '0');
    supervisorcodeaschar = std::move(text);
    return supervisorcode;
}

void retrive_tecnout_zones(const std::string& viewname, std::vector<t_tecnoutzone>& zones, int& zonesnumber,
                           int& lowestzone, int& highestzone) {
    // The zone numbers and limits come from load_table, with its rule that the last three outputs
    // change just when the view gave rows.
    load_table(kZones, viewname, zones, zonesnumber, lowestzone, highestzone);
}

void retrive_tecnout_programs(const std::string& viewname, std::vector<t_tecnoutprogram>& programs,
                              int& programsnumber, int& lowestprogram, int& highestprogram) {
    // The programs go through the same loader; kPrograms supplies their column, their limits and
    // the wording of the log lines.
    load_table(kPrograms, viewname, programs, programsnumber, lowestprogram, highestprogram);
}

void retrive_tecnout_outputs(const std::string& viewname, std::vector<t_tecnoutoutput>& outputs, int& outputsnumber,
                             int& lowestoutput, int& highestoutput, int& lowestexpansion, int& highestexpansion) {
    // The order must match the select list of the query below, and kColumns, being last, is the
    // number of columns expected.
    enum Column : int { kId, kCurrentValue, kOutput, kSectionColumn, kExpansion, kColumns };
    // Records no row fills keep what they held: this loader has no preset.
    if (outputs.size() != static_cast<size_t>(kTecnoutOutputEntries))
        outputs.resize(static_cast<size_t>(kTecnoutOutputEntries));
    const std::string query =
        "SELECT O.ID, O.CURRENT_VALUE, O.OUTPUTNUM, O.COMMUNICATIONSECTION_ID, O.EXPOUTNUM FROM " +
        sql_identifier(viewname) + " O;";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, kColumns, rows,
        {error_line(
             "TECNOUTutil->retrive_tecnout_outputs error: make_DBManager_local_query failed for tecnout outputs"),
         warning_line("No Halvora - Object found in tecno alarm outputs view"),
         error_line("TECNOUTutil->retrive_tecnout_outputs error: dbmanager_parse_query_rows failed")},
        DataRow::Needed);
    // A failed query or split sets the count to -1, whereas load_table leaves its count alone. An
    // empty view returns below with the count and limits unchanged, so -1 here means a failure and
    // not a lack of outputs.
    if (outcome == SelectOutcome::QueryFailed || outcome == SelectOutcome::SplitFailed) {
        outputsnumber = -1;
        return;
    }
    if (outcome != SelectOutcome::Rows) return;
    int taken = 0;
    // Crossed starting values, as in load_table, but two pairs: outputs are counted within an
    // expansion, and expansions on their own.
    int low_output = kOutputsPerExpansion, high_output = 0;
    int low_expansion = kExpansionCount, high_expansion = 0;
    // Each row needs a valid output, expansion, id and section before it is stored. The first bad
    // cell is logged and the row skipped, so one row gives at most one line.
    for (int r = 1; r < rows.nrows; ++r) {
        const std::string id_text = rows.value(r, kId);
        const auto output = cell_number(rows, r, kOutput, 1, kOutputsPerExpansion);
        if (!output) {
            error("TECNOUTutil->retrive_tecnout_outputs error: invalid numeric argument for output number parameter "
                  "'%s' for tecno alarm output id %s",
                  rows.value(r, kOutput).c_str(), id_text.c_str());
            continue;
        }
        const auto expansion = cell_number(rows, r, kExpansion, 1, kExpansionCount);
        if (!expansion) {
            error("TECNOUTutil->retrive_tecnout_outputs error: invalid numeric argument for expansion output number "
                  "parameter '%s' for tecno alarm output id %s",
                  rows.value(r, kExpansion).c_str(), id_text.c_str());
            continue;
        }
        const auto id = cell_number(rows, r, kId, LONG_MIN, LONG_MAX);
        if (!id) {
            error("TECNOUTutil->retrive_tecnout_outputs error: invalid numeric argument for output id parameter '%s'",
                  id_text.c_str());
            continue;
        }
        const auto section = cell_number(rows, r, kSectionColumn, INT_MIN, INT_MAX);
        if (!section) {
            error("TECNOUTutil->retrive_tecnout_outputs error: invalid numeric argument for communication section id "
                  "parameter '%s' for tecno alarm output id %s",
                  rows.value(r, kSectionColumn).c_str(), id_text.c_str());
            continue;
        }
        const int o = static_cast<int>(*output);
        const int e = static_cast<int>(*expansion);
        // Outputs are stored expansion after expansion. Expansion 1, output 1 is index 0, and
        // expansion 2, output 1 is index kOutputsPerExpansion. Both numbers were range-checked
        // above, and the table must have an entry for each pair. Code reading this table has to
        // use the same formula.
        t_tecnoutoutput& record = outputs[static_cast<size_t>((e - 1) * kOutputsPerExpansion + o - 1)];
        // The whole record is replaced, so its last field starts again at -1 on each load. Two
        // rows for the same pair leave the later one, and both are counted.
        record = {static_cast<long>(*id), o, e, static_cast<int>(*section), -1};
        ++taken;
        low_output = std::min(low_output, o);
        high_output = std::max(high_output, o);
        low_expansion = std::min(low_expansion, e);
        high_expansion = std::max(high_expansion, e);
    }
    // The output limits are taken over all expansions together, so they do not say which outputs a
    // given expansion has.
    outputsnumber = taken;
    lowestoutput = low_output;
    highestoutput = high_output;
    lowestexpansion = low_expansion;
    highestexpansion = high_expansion;
}

// Loads the newest stored log records into the end of a cleared store. Their raw text is rebuilt
// in the panel's own row form, so that tecnoalarm_searchforlog can recognise a row the panel sends
// again.
void retrive_tecnout_log(const std::string& tablename, std::vector<t_tecnoutlogrecord>& logrecords, int& lognumber) {
    enum Column : int { kId, kType, kLevel, kMessage, kTimestamp, kPoster, kPosterType, kColumns };
    // The store is cleared and the count set to 0 before the query, so a failed or empty load
    // leaves an empty log and not the earlier one.
    logrecords.assign(static_cast<size_t>(kTecnoutLogEntries), t_tecnoutlogrecord{});
    lognumber = 0;
    // Newest records come first and the number is limited, so if the table holds more, the oldest
    // are the ones left out.
    const std::string query =
        "SELECT L.ID, L.TYPE, L.LEVEL, L.MESSAGE, L.POST_TIMESTAMP, L.POSTER, L.POSTER_TYPE FROM " +
        sql_identifier(tablename) + " L WHERE L.TYPE=" + sql_text_literal("TECNOALARM_LOG_RECORD") +
        " ORDER BY L.POST_TIMESTAMP DESC LIMIT 0," + std::to_string(kTecnoutLogLoaded) + ";";
    queryrows rows;
    // The text for the no-rows case is empty and DataRow::Needed is not given: a log without
    // records is a normal state, unlike a view without zones.
    const SelectOutcome outcome = select_rows_logged(
        query, kColumns, rows,
        {error_line("TECNOUTutil->retrive_tecnout_log error: make_DBManager_local_query failed for tecnout log"),
         {},
         error_line("TECNOUTutil->retrive_tecnout_log error: dbmanager_parse_query_rows failed")});
    if (outcome != SelectOutcome::Rows) return;
    // One row of the result holds the column names and is not counted. The second limit bounds the
    // slots written, and must not exceed the size of the store.
    const int read = std::min(rows.nrows - 1, kTecnoutLogLoaded);
    for (int i = 1; i <= read; ++i) {
        // The newest row, i = 1, goes to the last slot and older ones to the slots before it. With
        // three rows the last three slots are used, the oldest lowest, which leaves the free slots
        // at the front.
        t_tecnoutlogrecord& slot = logrecords[static_cast<size_t>(kTecnoutLogEntries - i)];
        // The limits are those of int, because the record keeps its time stamp as one.
        const auto stamp = cell_number(rows, i, kTimestamp, INT_MIN, INT_MAX);
        if (!stamp) {
            error("TECNOUTutil->retrive_tecnout_log error: invalid numeric argument for log timestamp number parameter "
                  "'%s' for tecnoalarm log record id %s",
                  rows.value(i, kTimestamp).c_str(), rows.value(i, kId).c_str());
            continue;
        }
        const time_t when = static_cast<time_t>(*stamp);
        struct tm local{};
        char date[32] = {};
        // The date is written in local time, and tecnoalarm_splitlogrow reads it back with mktime,
        // also in local time. Using UTC on one side would make the stamps differ.
        if (localtime_r(&when, &local) == nullptr || log_time_text(date, sizeof date, local) == 0) {
            error("TECNOUTutil->retrive_tecnout_log cannot convert timestamp <%d> in <DD/MM/YY HH:MM:SS> format",
                  static_cast<int>(*stamp));
            continue;
        }
        // Fields are written after all the tests, so a refused row leaves its slot preset. The
        // slot is not given to the next row, since the index follows the row number.
        slot.Empty = false;
        slot.TimeStamp = static_cast<int>(*stamp);
        slot.Msg = rows.value(i, kMessage);
        // Date, time and message with single blanks between them, the form that splitlogrow takes
        // apart. The search compares this text, so another separator would make known rows look
        // new.
        slot.RawMsg = std::string(date) + " " + slot.Msg;
    }
    // Counts the slots taken up, including those of refused rows, so it can exceed the number of
    // filled records.
    lognumber = read;
    // Goes over the slots used by this load, from the oldest to the newest, and passes over those
    // left empty by a refused row.
    for (int i = kTecnoutLogEntries - read; i < kTecnoutLogEntries; ++i) {
        const t_tecnoutlogrecord& slot = logrecords[static_cast<size_t>(i)];
        if (slot.Empty) continue;
        verbose_info("Loaded entry %d: Empty %d, Timestamp %d, Payload %s, Raw %s", i, 0, slot.TimeStamp,
                     slot.Msg.c_str(), slot.RawMsg.c_str());
    }
}

// ---- The log store -------------------------------------------------------------------------------

int tecnoalarm_splitlogrow(std::string_view row, int& timestamp, std::string& message) {
    std::string r;
    // The second blank divides the row: the date, one blank and the time lie before it, and the
    // message is all that follows, with its own blanks kept. If the first blank is missing, npos
    // is carried over, because npos + 1 would wrap to 0 and search from the start.
    const size_t first_blank = row.find(' ');
    const size_t second_blank = first_blank == std::string_view::npos ? first_blank : row.find(' ', first_blank + 1);
    if (second_blank == std::string_view::npos) {
        error("TECNOUTutil->tecnoalarm_splitlogrow row log <%s> not in <DATE TIME MSG> format", c(row, r));
        return -1;
    }
    // strptime needs a terminated text: the date and time are copied out, so
    // that it never reads past the row it was given.
    const std::string stamp(row.substr(0, second_blank));
    struct tm local{};
    const char* end = strptime(stamp.c_str(), kLogTimeFormat, &local);
    // Three cases are refused: text that does not match the format, text left over after it, and a
    // zero byte inside the stamp. In the last case strptime would stop early, and just the
    // difference in length shows it.
    if (end == nullptr || *end != '\0' || stamp.size() != strlen(stamp.c_str())) {
        error("TECNOUTutil->tecnoalarm_splitlogrow timestamp string <%s> not in <DD/MM/YY HH:MM:SS> format",
              stamp.c_str());
        return -1;
    }
    // Tells mktime to work out for itself whether daylight saving applies. The zero left by the
    // initialiser would mean standard time and shift summer stamps where the zone observes
    // daylight saving.
    local.tm_isdst = -1;
    const time_t when = mktime(&local);
    // mktime reports failure as -1, so the first test catches that together with times before
    // 1970. The second refuses what would not fit the int that the records use.
    if (when < 0 || static_cast<int64_t>(when) > INT_MAX) {
        error("TECNOUTutil->tecnoalarm_splitlogrow mktime cannot build a numerical timestamp rehepresentation");
        return -1;
    }
    // Both outputs are set here, after the last test, so a refused row changes neither.
    timestamp = static_cast<int>(when);
    message.assign(row.substr(second_blank + 1));
    return 0;
}

// Tells whether a row from the panel has to be stored: 16 for a new one, 0 for one already held or
// too old, -1 for one that cannot be split. It changes nothing; storing is left to
// tecnoalarm_inserttolog.
int tecnoalarm_searchforlog(std::string_view row, const std::vector<t_tecnoutlogrecord>& logrecords) {
    // 365 days of 86400 seconds.
    constexpr int64_t kYear = 31536000;
    int stamp = 0;
    std::string message;
    if (tecnoalarm_splitlogrow(row, stamp, message) != 0) return -1;
    // A row exactly this old already counts as too old. The sum is done in 64 bits, and the answer
    // is the same 0 as for a known row, so callers cannot tell the two apart.
    if (stamp <= static_cast<int64_t>(time(nullptr)) - kYear) return 0;
    // Lengths are compared first, which also keeps strncasecmp inside both texts, since row need
    // not be terminated. Letter case is ignored, so a row differing in case alone counts as known.
    const auto same = [&](const std::string& raw) {
        return raw.size() == row.size() && strncasecmp(raw.data(), row.data(), row.size()) == 0;
    };
    // The search starts at the end, where the loader puts its newest records. The stamp is
    // compared before the text, so most other records are passed over without a text comparison.
    for (auto slot = logrecords.rbegin(); slot != logrecords.rend(); ++slot)
        if (!slot->Empty && slot->TimeStamp == stamp && same(slot->RawMsg)) return 0;
    return 16;
}

// Stores one row at the write position and gives back the next count and position; the caller must
// pass both into the next call. It does not look for duplicates, so tecnoalarm_searchforlog has to
// be asked first. On -1 the store and both outputs are unchanged.
int tecnoalarm_inserttolog(std::string_view row, std::vector<t_tecnoutlogrecord>& logrecords, int count,
                           int writeposition, int& newcount, int& newwriteposition) {
    int stamp = 0;
    std::string message;
    if (tecnoalarm_splitlogrow(row, stamp, message) != 0) return -1;
    // The sign is tested before the cast to size_t. An empty store has no valid position, so each
    // one is refused here, and the code below can rely on a size of at least 1.
    if (writeposition < 0 || static_cast<size_t>(writeposition) >= logrecords.size()) {
        error("TECNOUTutil->tecnoalarm_inserttolog error: write position %d is outside the log store [0;%d]",
              writeposition, static_cast<int>(logrecords.size()) - 1);
        return -1;
    }
    // Whatever the slot held is replaced, which is how the store keeps its size once the position
    // has gone round.
    t_tecnoutlogrecord& slot = logrecords[static_cast<size_t>(writeposition)];
    slot.Empty = false;
    slot.TimeStamp = stamp;
    slot.Msg = std::move(message);
    slot.RawMsg.assign(row);
    verbose_info("[hvrad] Insert log record into memory struct: position %d, empty %d, timestamp %d, Msg %s, RawMsg %s",
                 writeposition, 0, slot.TimeStamp, slot.Msg.c_str(), slot.RawMsg.c_str());
    // The count grows by one even when the slot already held a record, so it counts insertions and
    // not filled slots.
    newcount = count + 1;
    // The position moves towards the front and goes on from the end after slot 0. In a store of
    // 100 records, 57 is followed by 56, and 0 by 99. It goes downwards because the loader fills
    // the store from its end.
    newwriteposition = writeposition == 0 ? static_cast<int>(logrecords.size()) - 1 : writeposition - 1;
    return 0;
}

// ---- Lookups -------------------------------------------------------------------------------------

long retrieve_tecnoutzoneidfromzonenumber(int zone, const std::vector<t_tecnoutzone>& zones, int zonesnumber) {
    // zonesnumber must be the count that the loader gave with this table; 0 or less makes the
    // answer -1 for any zone.
    return lookup(kZones, zone, zones, zonesnumber);
}

long retrieve_tecnoutprogramidfromprogramnumber(int program, const std::vector<t_tecnoutprogram>& programs,
                                                int programsnumber) {
    // Same rule as for zones: the id of the program, or -1 when the loaded table has no record for
    // that number.
    return lookup(kPrograms, program, programs, programsnumber);
}
