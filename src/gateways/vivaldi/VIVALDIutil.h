// The Vivaldi gateway's tables: sections and their properties, the zone
// record of one RC20 room controller with its ring of frames waiting for the
// serial line, the zone loader, and the speaker's reading of a frame's text.
// The frames themselves are vivaldi_codec.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_ring.h"
#include "gateway_skeleton.h"
#include "vivaldi_codec.h"

using t_vivaldigateway = gwskel::Section;
using t_vivaldigatewaylow = gwskel::SectionLow;
// A ring of 30 frames, 29 usable.
using t_vivaldizonequeue = gwskel::CommandRing<vivaldi::Frame>;

struct t_vivaldizone {
    int32_t Zone_Id = -1;
    int32_t Central_Id = -1;
    int Zone_Number = -1;
    // The last values the RC20 reported, device units; -1 (Tuner 0) until then.
    int OnOff = -1, Volume = -1, Channel = -1, High = -1, Low = -1;
    int Cd = -1, Track = -1;
    int Tuner = 0;
    t_vivaldizonequeue Zone_Queue{vivaldi::kRingSlots};
};

inline constexpr size_t kVivaldiSections = 2;
inline constexpr size_t kVivaldiZones = 40;
inline constexpr const char* kVivaldiSerialDevice = "HVRA_VIVALDI_SERIALDEVICE";
inline constexpr const char* kVivaldiDefaultDevice = "/dev/ttyS0";

// The sections of Type "VIVALDI" with properties from `tablename`, at most two.
void parse_vivaldi_table(const std::string& tablename, std::vector<t_vivaldigateway>& vivaldigateways,
                         int& numvivaldigateways);
const char* get_vivaldiproperty_byname(const char* name, const t_vivaldigateway& gateway);

void vivaldizonestaticinit(t_vivaldizone& zone);

// The zones of a section, at most kVivaldiZones: the count of rows taken, -1
// when the view gave none or its rows did not split, and left as it was when
// the manager could not be asked. A row with a bad cell is skipped.
void retrive_vivaldi_zones(int section_id, std::vector<t_vivaldizone>& table, int& count);

// A frame's text back to its bytes: 0 with the frame and its length, or -1
// after its error line.
int buildvivaldidatagram(std::string_view text, size_t& length, vivaldi::Frame& frame);
