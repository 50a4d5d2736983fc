// The Tutondo records and tables shared by the Tutondo and MondoT gateways:
// sections and their properties, the zone and supersource records with their
// loaders and command rings, the hexadecimal transport of frames and the
// converters that check the statuses the central reports. The frames
// themselves are tutondo_codec.
//
// Where this differs from the tables as first described: none beyond the
// codec's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_ring.h"
#include "gateway_skeleton.h"
#include "tutondo_codec.h"

using t_tutondogateway = gwskel::Section;
using t_tutondogatewaylow = gwskel::SectionLow;
// A ring of 60 frames, 59 usable (t_tutondozonequeue, t_tutondosupersourcequeue).
using t_tutondozonequeue = gwskel::CommandRing<tutondo::Frame>;
using t_tutondosupersourcequeue = gwskel::CommandRing<tutondo::Frame>;

struct t_tutondozone {
    int32_t Zone_Id = -1;
    int32_t Central_Id = -1;
    int Zone_Number = -1;
    int OnOff = -1, Standby = -1, Mute = -1, Sleep = -1, Loud = -1;
    int Volume = -1, High = -1, Low = -1, Balance = -1;
    int Program = -1;
    t_tutondozonequeue Zone_Queue{tutondo::kRingSlots};
};

struct t_tutondosupersource {
    int32_t Source_Id = -1;
    int32_t Central_Id = -1;
    int Source_Number = -1;
    std::optional<std::string> Current_Value;
    t_tutondosupersourcequeue SuperSource_Queue{tutondo::kRingSlots};
};

inline constexpr size_t kTutondoSections = 2;
inline constexpr size_t kTutondoZones = 40;
inline constexpr const char* kTutondoSerialDevice = "HVRA_TUTONDO_SERIALDEVICE";
inline constexpr const char* kTutondoDefaultDevice = "/dev/ttyS0";

// The sections of Type "TUTONDO" with properties from `tablename`, at most two.
void parse_tutondo_table(const std::string& tablename, std::vector<t_tutondogateway>& tutondogateways,
                         int& numtutondogateways);
const char* get_tutondoproperty_byname(const char* name, const t_tutondogateway& gateway);

void tutondozonestaticinit(t_tutondozone& zone);
void tutondosupersourcestaticinit(t_tutondosupersource& source);

// The zones of a section, at most `capacity`: the count of rows taken, -1
// when the view gave none or its rows did not split, and left as it was when
// the manager could not be asked.
void retrive_tutondo_zones(int section_id, std::vector<t_tutondozone>& table, size_t capacity, int& count);
// The sources of a section that report a status; Source_Number is SOURCEID - 1.
void retrive_tutondo_supersources(int section_id, std::vector<t_tutondosupersource>& table, size_t capacity,
                                  int& count);

std::string convert_tutondodatagramtohexstring(std::span<const uint8_t> bytes);
// The bytes of a hexadecimal text into `out` (at most 3120): 0, or -1 after
// its error line, `out` untouched.
int buildtutondodatagram(std::string_view text, std::vector<uint8_t>& out);

// The status converters: 0 with the value stored, or -1 after their error line.
int converttutondopayloadasgeneralstatus(const std::string& status, const std::string& encode, int& onoff,
                                         int& standby, int& sleep, int& mute);
int converttutondopayloadasvolume(const std::string& status, int& volume);
int converttutondopayloadasprogram(const std::string& status, int& program);
int converttutondopayloadashigh(const std::string& status, const std::string& encode, int& high);
int converttutondopayloadaslow(const std::string& status, const std::string& encode, int& low);
int converttutondopayloadasbalance(const std::string& status, const std::string& encode, int& balance);
