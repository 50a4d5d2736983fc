#include "VivaldiFreeNET.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "Tarsel02.h"
#include "freenet_values.h"

namespace VivaldiFreeNET {

namespace {

constexpr devlink::ErrorTextRow kRows[] = {{0, "No ERROR On last Function Call."}};
const devlink::ErrorTexts kFreeNETTexts{kRows, "Unknowned Error Code <", ">.", 1024};

constexpr int kReadMilliseconds = 100;
constexpr time_t kAnswerSeconds = 2;

std::string render(const uint8_t* bytes, size_t count) {
    std::string out;
    char piece[16];
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if ((b >= 0x20 && b <= 0x7E) || (b >= 0x80 && b <= 0xAF))
            std::snprintf(piece, sizeof piece, "(%c)0x%02X", static_cast<char>(b), b);
        else
            std::snprintf(piece, sizeof piece, "0x%02X", b);
        if (i != 0) out += ", ";
        out += piece;
    }
    return out;
}

void calling(const char* name) { syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::%s()", name); }

}  // namespace

FreeNET::FreeNET(int protocol) : error_(kFreeNETTexts) {
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::FreeNET(%06X)", static_cast<unsigned>(protocol));
    generation_ = protocol == 3 ? freenet_codec::Generation::MK3 : freenet_codec::Generation::MK2;
}

FreeNET::~FreeNET() {
    calling("~FreeNET");
    poller_.destroy();
}

bool FreeNET::SetPELLIXAddress(int address) {
    calling("SetPELLIXAddress");
    gateway_address_ = address;
    return true;
}

bool FreeNET::SetCommunicationParameters(const char* port, int speed, bool rs485, int rtsMode, int rtsDelayBefore,
                                         int rtsDelayAfter) {
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::SetCommunicationParameters(%s,%d,%d)", port ? port : "(null)",
           speed, rs485 ? 1 : 0);
    if (GetCommunicationStatus() != kStatusOff) return SetErrorString("Communcation Status not is OFF"), false;
    if (!tty_.SetPort(port)) return SetErrorString("TTY->SetPort(Port)"), false;
    // The devices' speed is fixed: the argument is only logged.
    if (!tty_.SetSpeed(57600)) return SetErrorString("TTY->SetSpeed(57600)"), false;
    if (!tty_.SetRS485Mode(rs485, rtsMode, rtsDelayBefore, rtsDelayAfter))
        return SetErrorString("Error while calling TTY->SetRS485Mode()"), false;
    return true;
}

int FreeNET::GetCommunicationStatus() {
    calling("GetCommunicationStatus");
    return status_.get();
}

bool FreeNET::SetCommunicationStatus(int status) {
    calling("SetCommunicationStatus");
    status_.set(status);
    return true;
}

bool FreeNET::ConnectionOpen() {
    calling("ConnectionOpen");
    if (status_.get() != kStatusOff) return false;
    status_.set(kStatusOpening);
    if (!tty_.Open()) return false;
    status_.set(kStatusConfiguring);
    if (!tty_.Configure(false)) return false;
    status_.set(kStatusOn);
    return true;
}

bool FreeNET::ConnectionClose() {
    calling("ConnectionClose");
    if (status_.get() == kStatusOff) return false;
    status_.set(kStatusOff);
    tty_.Close();
    return true;
}

int FreeNET::EnableNotify() {
    calling("EnableNotify");
    return notify_.enable();
}

bool FreeNET::DisableNotify() {
    calling("DisableNotify");
    return notify_.disable();
}

bool FreeNET::SendEvent(uint16_t event, uint16_t address, uint16_t flags) {
    calling("SendEvent");
    const uint8_t record[6] = {static_cast<uint8_t>(event >> 8),   static_cast<uint8_t>(event & 0xFF),
                               static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
                               static_cast<uint8_t>(flags >> 8),   static_cast<uint8_t>(flags & 0xFF)};
    // What the write took is not looked at: a full pipe holds the poller
    // until the main thread reads.
    return notify_.send(record).enabled;
}

bool FreeNET::Send(FreeNETRequest* request) {
    calling("Send");
    if (request == nullptr || request->RequestLength <= 0 ||
        static_cast<size_t>(request->RequestLength) > request->Request.size() || !request->Answer.empty() ||
        status_.get() != kStatusOn)
        return false;
    const time_t started = time(nullptr);
    std::array<uint8_t, FreeNETRequest::kBufferBytes> received{};
    size_t have = 0;
    const int wrote = tty_.Write(request->RequestLength, request->Request.data());
    if (wrote <= 0) {
        syslog(LOG_DEBUG, "tty->WRITE() fails,return code %d", wrote);
        return false;
    }
    syslog(LOG_INFO, "Sended: \"%s\"",
           render(request->Request.data(), static_cast<size_t>(request->RequestLength)).c_str());
    bool ok = false;
    for (;;) {
        // A full buffer without a frame ends the exchange: nothing the line
        // sends after 1024 bytes can make the first frame complete.
        if (have == received.size()) {
            syslog(LOG_DEBUG, "timeout");
            break;
        }
        const int got = tty_.Read(static_cast<int>(received.size() - have), received.data() + have, kReadMilliseconds);
        syslog(LOG_DEBUG, "tty->Read() return: %d", got);
        if (got > 0) {
            have += static_cast<size_t>(got);
            const int complete = SearchResponse(received.data(), have, request);
            syslog(LOG_DEBUG, "SearchResponse: %d", complete);
            if (complete == 1) {
                ok = true;
                break;
            }
            syslog(LOG_DEBUG, "NotFound");
        }
        if (time(nullptr) - started > kAnswerSeconds) {
            syslog(LOG_DEBUG, "timeout");
            break;
        }
    }
    syslog(LOG_INFO, "Received: \"%s\"", render(request->Answer.data(), request->Answer.size()).c_str());
    return ok;
}

int FreeNET::AsyncRequest(FreeNETRequest* request) {
    calling("AsyncRequest");
    // A refused request answers 1 like a failed one: the caller must be able
    // to tell a lost command from a sent one.
    if (request == nullptr || request->RequestLength <= 0 || !request->Answer.empty() ||
        status_.get() != kStatusOn)
        return 1;
    bus_.acquire();
    if (Send(request)) {
        bus_.release();
        return 0;
    }
    syslog(LOG_DEBUG, "AsyncRequest(): child process  Error on sem_timedwait()");
    bus_.release();
    syslog(LOG_DEBUG, "AsyncRequest(): killing 1 child process");
    return 1;
}

void FreeNET::SetError(int code) { error_.set(code); }
void FreeNET::SetErrorString(const std::string& text) { error_.set_text(text); }
int FreeNET::GetError() { return error_.code(); }
std::string FreeNET::GetErrorString() { return error_.text(); }

// ---- frames and check bytes ----

uint8_t FreeNET::CalcCRC(size_t count, const uint8_t* bytes) const {
    calling("CalcCRC");
    return generation_ == freenet_codec::Generation::MK3 ? _CalcCRC8(count, bytes, freenet_codec::kMK3Start)
                                                         : _CalcCRC(count, bytes, freenet_codec::kMK2Start);
}

uint8_t FreeNET::_CalcCRC(size_t count, const uint8_t* bytes, uint8_t start) {
    if (bytes == nullptr || count == 0) return start;
    return freenet_codec::xor_check({bytes, count}, start);
}

uint8_t FreeNET::_CalcCRC8(size_t count, const uint8_t* bytes, uint8_t start) {
    if (bytes == nullptr || count == 0) return start;
    return freenet_codec::crc8_check({bytes, count}, start);
}

namespace {
std::span<uint8_t> buffer_span(uint8_t* buffer, size_t size) {
    return buffer == nullptr ? std::span<uint8_t>() : std::span<uint8_t>(buffer, size);
}
unsigned address_of(int address) { return address < 0 ? 256u : static_cast<unsigned>(address); }
}  // namespace

bool FreeNET::CreateQUERYREQUEST(uint8_t* buffer, size_t size, int master, int device, time_t when) {
    calling("CreateQUERYREQUEST");
    return freenet_codec::build_query(generation_, buffer_span(buffer, size), address_of(master), address_of(device),
                                      when);
}

bool FreeNET::CreateWRITEREQUEST(uint8_t* buffer, size_t size, int master, int device,
                                 const freenet_codec::DataValues& data, time_t when, uint8_t extra) {
    return freenet_codec::build_write(generation_, buffer_span(buffer, size), address_of(master), address_of(device),
                                      data, when, extra);
}

bool FreeNET::CreateGETSTRINGREQUEST(uint8_t* buffer, size_t size, int master, int device, int kind) {
    calling("CreateGETSTRINGREQUEST");
    return freenet_codec::build_get_string(generation_, buffer_span(buffer, size), address_of(master),
                                           address_of(device), kind);
}

bool FreeNET::CreateINTERNALUSBQUEST(uint8_t* buffer, size_t size, int master, int device, time_t,
                                     std::optional<uint8_t> cd, std::optional<uint8_t> track,
                                     std::optional<uint8_t> play) {
    calling("CreateINTERNALUSBQUEST");
    return freenet_codec::build_internal_usb(generation_, buffer_span(buffer, size), address_of(master),
                                             address_of(device), cd, track, play);
}

namespace {
bool fill_status(const std::optional<freenet_codec::StatusAnswer>& parsed, uint8_t* device, uint8_t* source,
                 std::array<uint8_t, freenet_codec::kDataCount>* data) {
    if (!parsed) return false;
    if (device) *device = parsed->device;
    if (source) *source = parsed->source;
    if (data) *data = parsed->data;
    return true;
}
std::span<const uint8_t> answer_span(const uint8_t* answer, size_t count) {
    return answer == nullptr ? std::span<const uint8_t>() : std::span<const uint8_t>(answer, count);
}
}  // namespace

bool FreeNET::ParseQUERYANSWER(const uint8_t* answer, size_t count, uint8_t* device, uint8_t* source,
                               std::array<uint8_t, freenet_codec::kDataCount>* data) {
    calling("ParseQUERYANSWER");
    return fill_status(freenet_codec::parse_status(generation_, answer_span(answer, count), 0x81), device, source,
                       data);
}

bool FreeNET::ParseWRITEANSWER(const uint8_t* answer, size_t count, uint8_t* device, uint8_t* source,
                               std::array<uint8_t, freenet_codec::kDataCount>* data) {
    calling("ParseWRITEANSWER");
    return fill_status(freenet_codec::parse_status(generation_, answer_span(answer, count), 0x82), device, source,
                       data);
}

bool FreeNET::ParseGETSTRINGANSWER(const uint8_t* answer, size_t count, uint8_t* device, uint8_t* source,
                                   std::string* text, int* status) {
    calling("ParseGETSTRINGANSWER");
    const auto parsed = freenet_codec::parse_text(generation_, answer_span(answer, count));
    if (!parsed) return false;
    if (device) *device = parsed->device;
    if (source) *source = parsed->source;
    if (text) *text = parsed->text;
    if (status) *status = 0;
    syslog(LOG_DEBUG, "Received String: \"%s\"", parsed->text.c_str());
    return true;
}

bool FreeNET::CreateINTERNALUSBANSWER(const uint8_t* answer, size_t count, uint8_t* cd, uint8_t* track,
                                      uint8_t* play) {
    calling("CreateINTERNALUSBANSWER");
    const auto parsed = freenet_codec::parse_internal_usb(generation_, answer_span(answer, count));
    if (!parsed) return false;
    if (cd) *cd = parsed->cd;
    if (track) *track = parsed->track;
    if (play) *play = parsed->play;
    return true;
}

int FreeNET::DetectAnswer(const uint8_t* answer, size_t count) {
    calling("DetectAnswer");
    using freenet_codec::Detect;
    const Detect d = freenet_codec::detect(generation_, answer, count);
    switch (d) {
        case Detect::Null: syslog(LOG_DEBUG, "DetectAnswer(): ANSWER is NULL"); break;
        case Detect::Short: syslog(LOG_DEBUG, "DetectAnswer(): LEN is < 6"); break;
        case Detect::BadCheck: syslog(LOG_DEBUG, "DetectAnswer(): CRC Check FAILs"); break;
        case Detect::BadLength: syslog(LOG_DEBUG, "DetectAnswer(): ANSWER not have correct LENGTH"); break;
        case Detect::Query: syslog(LOG_INFO, "Detected Answer to QUERY"); break;
        case Detect::Write: syslog(LOG_INFO, "Detected Answer to WRITE"); break;
        case Detect::GetString: syslog(LOG_INFO, "Detected Answer to GET_STRING"); break;
        case Detect::InternalUsb: syslog(LOG_INFO, "Detected Answer for INTERNAL USV"); break;
        case Detect::Unknown: syslog(LOG_INFO, "Cannot dedect answer type: ANSWER[4] is = %02X", answer[4]); break;
    }
    return freenet_codec::detect_code(d);
}

int FreeNET::SearchResponse(const uint8_t* received, size_t count, FreeNETRequest* request) {
    calling("SearchResponse");
    if (received == nullptr || request == nullptr || !request->Answer.empty()) return 1;
    auto found = freenet_codec::search_response(generation_, {received, count});
    if (found.frame) request->Answer = std::move(*found.frame);
    return found.complete ? 1 : 0;
}

// ---- value conversions ----

int FreeNET::BYTEVolToTodB(uint8_t b, bool keep) { return calling("BYTEVolToTodB"), freenet_values::vol_to_level(b, keep); }
int FreeNET::BYTEVolToToPercent(uint8_t b, bool keep, int full) {
    return calling("BYTEVolToToPercent"), freenet_values::vol_to_percent(b, keep, full);
}
uint8_t FreeNET::dBToBYTEVol(int level, uint8_t old) { return calling("dBToBYTEVol"), freenet_values::level_to_vol(level, old); }
uint8_t FreeNET::PercentToBYTEVol(int percent, uint8_t old, int full) {
    return calling("PercentToBYTEVol"), freenet_values::percent_to_vol(percent, old, full);
}
bool FreeNET::BYTEOnOffToBool(uint8_t b) { return calling("BYTEOnOffToBool"), freenet_values::onoff_to_bool(b); }
uint8_t FreeNET::BoolToBYTEOnOff(bool on) { return calling("BoolToBYTEOnOff"), freenet_values::bool_to_onoff(on); }
int FreeNET::BYTEToneTodB(uint8_t b, int low, int high) { return calling("BYTEToneTodB"), freenet_values::tone_to_db(b, low, high); }
int FreeNET::BYTEToneToPercent(uint8_t b, int low, int high) {
    return calling("BYTEToneToPercent"), freenet_values::tone_to_percent(b, low, high);
}
uint8_t FreeNET::dBToBYTETone(int db, int low, int high) { return calling("dBToBYTETone"), freenet_values::db_to_tone(db, low, high); }
uint8_t FreeNET::PercentToBYTETone(int percent, int low, int high) {
    return calling("PercentToBYTETone"), freenet_values::percent_to_tone(percent, low, high);
}
int FreeNET::BYTEChannelToChannel(uint8_t b) { return calling("BYTEChannelToChannel"), freenet_values::channel_from_byte(b); }
uint8_t FreeNET::ChannelToBYTEChannel(int c) { return calling("ChannelToBYTEChannel"), freenet_values::channel_to_byte(c); }
float FreeNET::BYTERadioToFrequency(uint8_t b) { return calling("BYTERadioToFrequency"), freenet_values::radio_to_frequency(b); }
uint8_t FreeNET::FrequencyToBYTERadio(float mhz) {
    const uint8_t b = freenet_values::frequency_to_radio(mhz);
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::FrequencyToBYTERadio(%f)=%02X", static_cast<double>(mhz), b);
    return b;
}
int FreeNET::BYTEIR2PlayToNumeric(uint8_t b) { return calling("BYTEIR2PlayToNumeric"), freenet_values::byte_to_numeric(b); }
int FreeNET::BYTEScena2PlayToNumeric(uint8_t b) { return calling("BYTEScena2PlayToNumeric"), freenet_values::byte_to_numeric(b); }
int FreeNET::BYTEMP3CDToNumeric(uint8_t b) { return calling("BYTEMP3CDToNumeric"), freenet_values::byte_to_numeric(b); }
int FreeNET::BYTEMP3TRKToNumeric(uint8_t b) { return calling("BYTEMP3TRKToNumeric"), freenet_values::byte_to_numeric(b); }
uint8_t FreeNET::NumericToBYTEIR2Play(int n) { return calling("NumericToBYTEIR2Play"), freenet_values::numeric_to_play(n); }
uint8_t FreeNET::NumericToBYTEScena2Play(int n) { return calling("NumericToBYTEScena2Play"), freenet_values::numeric_to_play(n); }
uint8_t FreeNET::NumericToBYTEMP3CD(int n) { return calling("NumericToBYTEMP3CD"), freenet_values::numeric_to_mp3(n); }
uint8_t FreeNET::NumericToBYTEMP3TRK(int n) { return calling("NumericToBYTEMP3TRK"), freenet_values::numeric_to_mp3(n); }

}  // namespace VivaldiFreeNET
