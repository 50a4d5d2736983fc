// The IBS CAN modules' codec: the data, device and record types, the payload
// encoder and decoder (as tables of rows), the 13-byte CAN message inside its
// DLE/STX serial frame, the listener's frame scan and the text conversions.
// Pure: bytes and texts in, records out. Where the gateway logs a line, the
// function hands it back as a Note; the callers in IBSutil and IBSModules log
// them, so fuzzers and golden tests reach every path without a logger.
//
// Where this differs from the codec as first described:
// - Data type 5 (keymap) in a command is refused: nothing can be written to a
//   module for it, and an empty line would only be refused later by the
//   speaker after the client had been told it succeeded.
// - Record type 26 reads the PIR state from bit 0 of the first data byte, as
//   the PIR event (11) does; the bit first named lies beyond a byte.
// - The listener's buffer hands over every complete frame it holds, not one
//   per read (a second frame would wait for more bytes, for ever on a quiet
//   bus); consumed bytes are dropped before new ones are appended, so a bus
//   that never pauses between frames does not fill the buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ibs {

// ---- Lines for the caller's log ---------------------------------------------------------------
enum class Level : uint8_t { Error, Warning, Debug };
struct Note {
    Level level;
    std::string text;
};
using Notes = std::vector<Note>;

// ---- Types ------------------------------------------------------------------------------------
enum DataType : int32_t { Boolean = 0, Numeric100 = 1, Numeric255 = 2, NumericRaw10 = 3, NumericRaw200 = 4, Keymap = 5 };
enum DeviceType : int32_t { PC = 0, PDS1 = 1, PDS2 = 2, PDS4 = 4, PDS6 = 6 };

struct DataTypeRow {
    int32_t number;
    std::string_view text;  // the long text accepted beside the number
    std::string_view name;  // as the encoder's refusals name it ("BOOLEAN", "NUMERIC 0-100" ...)
    int32_t min, max;
    double encode_factor;  // value to device
    double decode_factor;  // device to value
};
inline constexpr DataTypeRow kDataTypes[] = {
    {0, "0 - Boolean", "BOOLEAN", 0, 1, 0, 0},
    {1, "1 - Numeric [0..100]", "NUMERIC 0-100", 0, 100, 2, 0.5},
    {2, "2 - Numeric [0..255]", "NUMERIC 0-255", 0, 255, 0.7843, 1.275},
    {3, "3 - Numeric Raw [0..10V]", "NUMERIC 0-10", 0, 10, 20, 0.05},
    {4, "4 - Numeric Raw [0..200] (step 50 mV)", "NUMERIC 0-200", 0, 200, 1, 1},
    {5, "5 - Keymap of remote controller", "KEYMAP", 4, 7, 0, 0},
};
// The row of a data type 0-5; nullptr for any other number.
const DataTypeRow* data_type_row(int32_t number);

// The payload record types the protocol knows.
inline constexpr int32_t kRecordTypes[] = {0,  11, 12, 13, 14, 15, 18, 19,  20,  21,  22,  23,  24,  25,  26,  32, 33,
                                           34, 35, 36, 37, 38, 39, 40, 41, 42, 100, 101, 102, 103, 110, 111, 200, 201};
bool known_record_type(int32_t record_type);

// ---- Conversions (each refusal leaves its line in `notes`) ------------------------------------
struct Address {
    int32_t branch = 0;  // 0-15
    int32_t node = 0;    // 0-255
};
std::optional<Address> convert_hexstringtoibsaddress(std::string_view text, Notes* notes = nullptr);
// "branch.node"; none (with its line) past 15 or 255.
std::optional<std::string> convert_ibsaddresstohexstring(int32_t branch, int32_t node, Notes* notes = nullptr);
int32_t convert_hexstringtoibsdatalength(std::string_view text, Notes* notes = nullptr);
int32_t convert_hexstringtoibschannelnumber(std::string_view text, Notes* notes = nullptr);
int32_t convert_hexstringtoibsdatarecordtype(std::string_view text, Notes* notes = nullptr);
int32_t convert_hexstringtoibsdatatype(std::string_view text, Notes* notes = nullptr);
int32_t convert_hexstringtoibsdevicetype(std::string_view text, Notes* notes = nullptr);

inline constexpr size_t kPayloadBytes = 8;
inline constexpr size_t kDataBytes = 6;
using Payload = std::array<uint8_t, kPayloadBytes>;
// Two hexadecimal digits a byte, at most 8 bytes, the rest zero.
std::optional<Payload> convert_hexstringtoibspayload(std::string_view text, Notes* notes = nullptr);
// Two upper-case hexadecimal digits a byte.
std::string convert_ibsdatagramtohexstring(std::span<const uint8_t> bytes);
// The same for a payload: its length taken modulo 256, at least one byte.
std::string convert_ibspayloadtohexstring(std::span<const uint8_t> bytes);
// Decimal texts.
std::string convert_ibsdatalengthtohexstring(int32_t length);
std::string convert_ibsdatarecordtypetohexstring(int32_t record_type);
// "0", "1" or "2" for data types 0-2; none for the others.
std::optional<std::string> convert_ibsdatatypetohexstring(int32_t datatype);

// Whether a channel of this data type text holds a boolean value (the core asks).
bool check_datatypeasbooleanibs(std::string_view datatype, Notes* notes = nullptr);

// ---- Payloads ---------------------------------------------------------------------------------
struct Encoded {
    std::string data_length;  // "8"
    std::string record_type;  // "35" or "37"
    std::string payload;      // 16 upper-case hexadecimal digits
};
// A command value for a channel of a PDS2 or PDS6 module; none when refused.
std::optional<Encoded> ibs_encode_payload(std::string_view dstchannel, std::string_view dsttype,
                                          std::string_view datatype, std::string_view value, Notes* notes = nullptr);

struct Decoded {
    int32_t result = 0;                // 0, or -1 when the data contradict the channel
    std::optional<std::string> value;  // the decimal value; none with result 0: nothing for this channel
};
Decoded ibs_decode_payload(int32_t channel, int32_t datatype, int32_t record_type,
                           std::span<const uint8_t, kDataBytes> data, Notes* notes = nullptr);

// ---- The CAN message and its serial frame -----------------------------------------------------
inline constexpr uint8_t kDle = 0x10, kStx = 0x02, kEtx = 0x03;
inline constexpr size_t kMessageBytes = 13;
inline constexpr size_t kMaxFrameBytes = 36;  // 31 with every byte stuffed, and room to spare

struct ibscan {  // field names as the adapter's documentation gives them
    int32_t RecordType = 0;
    int32_t DestNode = 0;
    int32_t DestBranch = 0;
    int32_t SrcNode = 0;
    int32_t SrcBranch = 0;
    int32_t ObjectType = 0;
    int32_t ProductType = 0;
    int32_t PayloadLength = 8;
    ibs::Payload Payload{};
};
struct ibscandata {
    int32_t MultiMessage = 0;
    int32_t RecordType = 0;
    int32_t DataLength = 6;
    std::array<uint8_t, kDataBytes> Data{};
};

// 255 minus the 8-bit sum of the bytes; -1 for no bytes.
int32_t ibscanserial_outgoing_checksum(std::span<const uint8_t> bytes);
// The message of a received frame, unstuffed: from 2 bytes after its start,
// up to 13 bytes, the byte after each 0x10 taken skipped.
std::vector<uint8_t> extract_ibscamdatagramfromibsserialcamdatagram(std::span<const uint8_t> frame);
// The checksum of a received frame's unstuffed message; -1 when it has none.
int32_t ibscanserial_incoming_checksum(std::span<const uint8_t> frame);
std::optional<ibscan> buildibscanfromCANmessage(std::span<const uint8_t> message, Notes* notes = nullptr);
std::optional<ibscandata> buildibscandatafromCANmessage(std::span<const uint8_t> payload);

// The frame of a SETVALUE line's fields (source PC 15.255); none when refused.
std::optional<std::vector<uint8_t>> buildibscandatagram(std::string_view destination, std::string_view record_type,
                                                        std::string_view data_length, std::string_view payload,
                                                        Notes* notes = nullptr);

// ---- The listener -----------------------------------------------------------------------------
// The adapter's bytes as the listener gathers them, and the frames found in them.
class ListenerBuffer {
public:
    static constexpr size_t kBytes = 4096;

    // False when the bytes would not fit: the buffer is emptied and they are dropped.
    bool append(std::span<const uint8_t> bytes);
    // The next complete frame (start marker to checksum byte), consumed; none
    // while no complete frame is held.
    std::optional<std::vector<uint8_t>> next();
    // The bytes not consumed yet.
    std::span<const uint8_t> held() const { return {buffer_.data() + scan_, fill_ - scan_}; }

private:
    std::array<uint8_t, kBytes> buffer_{};
    size_t fill_ = 0;
    size_t scan_ = 0;
    std::optional<size_t> start_;
};

// The RECDGRAM line (with its line feed) of a complete frame; none, with the
// lines that say why, when the frame is dropped.
std::optional<std::string> recdgram_line(std::span<const uint8_t> frame, std::span<const uint8_t> held,
                                         Notes* notes = nullptr);

}  // namespace ibs
