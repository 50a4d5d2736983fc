// ABB access control: the fields of a device's 14-byte tag datagram, the ABB
// settings (plant code, default tag group) and the room-status logic of the
// card holders. Used by the ABB actions of the run-on-element engine and by
// the ABB handlers of the bus intake.
//
// A tag datagram arrives as hexadecimal text, two digits per byte and one
// separator after each byte: byte k sits at characters 3k and 3k+1. The
// readers never look past the end of the text they get; a missing character
// reads as the end of the text would.
#pragma once

#include <string>
#include <string_view>

// Device types of the validation-bit reader.
inline constexpr int ABBMAC_READER = 0;
inline constexpr int ABBMAC_POCKET = 1;

// Badge tipologies.
inline constexpr int ABBMAC_BADGE = 0;
inline constexpr int ABBMAC_MASTER = 1;

// A "BADGE" whose tag id is this or more counts as a master.
inline constexpr int kAbbMasterTagIdFrom = 10000;

// Bit 7 of byte 5 (the high digit at character 15): 1 when clear, 0 when set.
// For a reader it is access granted (1) or denied (0), for a card holder
// badge taken off (1) or put on (0). A digit that is not hexadecimal, or no
// character there, reads as 0, giving 1.
int get_macvalidationbit(std::string_view datagram, int device_type);

// Bytes 6 and 7 (characters 18, 19, 21, 22) as one base-16 number, high byte
// first, read the way strtol reads base 16: the digits up to the first that
// is not one, 0 when there are none.
int get_mactagid(std::string_view datagram);

// A tag programmer's answer to a tag read: two datagrams, D8 then D9, in
// the text form above. Each field is read at its fixed place as hexadecimal:
// the digits up to the first character that is not one (no sign, blank or
// "0x"), 0 when there is none. The first byte of each (0xD8, 0xD9) is not
// read. Fields in reading order; `short_at` names the first one whose
// characters the text does not hold, and the fields after it stay unread.
enum class AbbTagField { None, TagNumber, Type, PlantCode, Year, Month, Day, Hour, Minute };
struct AbbTagData {
    AbbTagField short_at = AbbTagField::None;
    long tag_number = 0;     // D8 bytes 1-2
    std::string type;        // "BADGE" (byte 3 not 0), "MASTER" (byte 4 not 0) or "NO-VALUE"
    std::string options;     // that byte in decimal; "NO-VALUE" for a blank tag
    bool blank = false;
    long plant_code = 0;     // D8 bytes 5-7
    int year = 0;            // 2000 + D8 byte 8
    int month = 0, day = 0, hour = 0, minute = 0;  // D9 bytes 1-4

    // "YYYY-MM-DD hh:mm:00".
    std::string expiry() const;
};
AbbTagData abbmac_decode_tagdata(std::string_view d8, std::string_view d9);

// The plant code from the settings table `table`: 0 with both outputs set;
// 13 when the query failed, 16 when the setting is missing, 12 when it is not
// a whole decimal number from 1 to 16777215 (outputs untouched). The value
// itself never reaches the log.
int retrive_abbmac_plantcode(const std::string& table, int& plant_code, std::string& plant_code_text);

// The default tag group from `table`; 100 ("100") when the setting is
// missing, unreadable or not a whole decimal number. Always sets both.
void retrive_abbmac_defaulttaggroup(const std::string& table, int& tag_group, std::string& tag_group_text);

// The room status a value text names: 0 with `status` for "0" to "5"; -1
// (status untouched) for any other text.
int abbmac_evaluate_currentroomstatus(std::string_view value, int& status);

// The tipology of the one ABB_TAGDEVICE whose MSP is `tag_id`: 0 with
// `tipology` set, -1 (logged, tipology untouched) when the lookup fails, finds
// none or more than one, or its VALUES_TYPE is neither BADGE nor MASTER.
int abbmac_evaluate_badgetipology(int tag_id, int& tipology);

// The next room status for a badge event; always 0. `future` is left as the
// caller preset it where a badge cannot move the room (status 5 or unknown).
int abbmac_evaluate_futureroomstatus(int current, int tag_id, int tipology, int presence_bit, int& future);

// Entry points kept for the device operations; each does nothing and returns
// 0 (the ABB actions carry the operations out themselves).
int mac_checkfirmwareversion(std::string_view acc1);
int mac_programparameters(long mac_id);
int mac_programplantcode(long mac_id);
int mac_inserttagtomac(long mac_id, long tag_id);
int mac_deletetagtomac(long mac_id, long tag_id);
int mac_clearlist2mac(long mac_id);
int mac_programtagtomac(long mac_id, long tag_id, std::string_view group, std::string_view master_flag,
                        std::string_view master_type, std::string_view plant_code, std::string_view expiry);
int mac_tagreadfrommac(long object_id);
int mac_check(long mac_id);

// The ABB_TAGDEVICE whose MSP is `tag_number`: 0 with `object_id` (-1 when
// its id is not a number), 13 the query failed, 15 more than one, 16 none.
int retrieve_abbtagidfromtagnumber(int tag_number, long& object_id);
