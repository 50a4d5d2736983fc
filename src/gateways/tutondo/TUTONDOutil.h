// The Tutondo records and tables shared by the Tutondo and MondoT gateways:
// sections and their properties, the zone and supersource records with their
// loaders and command rings, the hexadecimal transport of frames and the
// converters that check the statuses the central reports. The frames
// themselves are tutondo_codec.
//
// Where this differs from the tables as first described: none beyond the
// codec's.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "command_ring.h"
#include "report_on_change.h"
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

// The section's serial device (HVRA_TUTONDO_SERIALDEVICE, else the default
// after its warning), opened and set up at `speed` 8N1, raw, no flow control;
// ends the child with status 1 after "<head> open_serial_port failed" or
// "<head> serial_port_setup failed".
int open_tutondo_serial_device(const t_tutondogateway& gateway, const char* head, int rw_flag, speed_t speed);
// The serial listener of both centrals (the multiroom and the MondoT one):
// the section's device opened for reading at `speed`, its bytes framed by
// `reader` (a datagram past its capacity dropped after its line), and each
// frame's line (none when empty) written to the gateway. Logs under `head`.
[[noreturn]] void tutondo_serial_listen(int notify_endpoint, const t_tutondogateway& gateway, const char* head,
                                        speed_t speed, tutondo::DelimitedReader& reader,
                                        const std::function<std::string(std::span<const uint8_t>)>& line_of);

void tutondozonestaticinit(t_tutondozone& zone);
void tutondosupersourcestaticinit(t_tutondosupersource& source);

// The zones of a section, at most `capacity`: the count of rows taken, -1
// when the view gave none or its rows did not split, and left as it was when
// the manager could not be asked.
void retrive_tutondo_zones(int section_id, std::vector<t_tutondozone>& table, size_t capacity, int& count);
// The sources of a section that report a status; Source_Number is SOURCEID - 1.
void retrive_tutondo_supersources(int section_id, std::vector<t_tutondosupersource>& table, size_t capacity,
                                  int& count);

// A value of a zone that reaches the core through its control object.
struct TutondoControl {
    const char* word;      // in the notify error line ("STANDBY")
    const char* tipology;  // the control object's type ("TUTONDO_STANDBY")
    const char* label;     // in the no-object and doubled-object lines ("StandBy")
    std::string_view request;
    int t_tutondozone::*field;
    double factor;  // 0: reported as it stands
};
using TutondoReport = gwskel::ReportOnChange<int>;

// Sends every report of `zone` that the core still owes an answer to:
// control by control, the zone's control object looked up (its lines under
// `head`), the value scaled by `scale` when the control has a factor. A
// control without an object counts as told.
void report_tutondo_zone(const char* head, const t_tutondozone& zone, std::span<const TutondoControl> controls,
                         std::span<TutondoReport> owed, int (*scale)(int value, double factor));

std::string convert_tutondodatagramtohexstring(std::span<const uint8_t> bytes);
// The bytes of a hexadecimal text into `out` (at most 3120): 0, or -1 after
// its error line, `out` untouched.
int buildtutondodatagram(std::string_view text, std::vector<uint8_t>& out);
// The frame bytes of a speaker's "SETRAWVALUE|<hex>" line, after its debug line
// under `head`; none after the line's error.
std::optional<std::vector<uint8_t>> tutondo_speaker_frame(const std::string& line, const char* head);

// The status converters: 0 with the value stored, or -1 after their error line.
int converttutondopayloadasgeneralstatus(const std::string& status, const std::string& encode, int& onoff,
                                         int& standby, int& sleep, int& mute);
int converttutondopayloadasvolume(const std::string& status, int& volume);
int converttutondopayloadasprogram(const std::string& status, int& program);
int converttutondopayloadashigh(const std::string& status, const std::string& encode, int& high);
int converttutondopayloadaslow(const std::string& status, const std::string& encode, int& low);
int converttutondopayloadasbalance(const std::string& status, const std::string& encode, int& balance);
