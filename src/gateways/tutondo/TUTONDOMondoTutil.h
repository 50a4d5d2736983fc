// The MondoT gateway's tables beside the Tutondo ones it shares
// (TUTONDOutil): the zone rings' put and take in the link's frame length, the
// converters of the statuses the listeners report, and the section loader.
// The frames themselves are mondot_codec.
#pragma once

#include <string>
#include <vector>

#include "TUTONDOutil.h"
#include "mondot_codec.h"

inline constexpr size_t kTutondoMondotSections = 2;
inline constexpr size_t kTutondoMondotZones = mondot::kMaxZones;
inline constexpr size_t kTutondoMondotSupersources = mondot::kMaxSupersources;

// 0, or -1 when the ring holds 59 frames already; `length` is 13 or 3.
int tutondomondotqueue_enqueueelement(t_tutondozonequeue& queue, const uint8_t* frame, size_t length);
// The head frame's first 13 (`link_kind` 0) or 3 (1) bytes into `out`: 0, or
// -1 with `out` untouched when the ring is empty.
int tutondomondotqueue_dequeueelement(t_tutondozonequeue& queue, uint8_t* out, int link_kind);

// 0 with the fields present stored (standby, mute, sleep and loud from the
// status byte), or -1 after the first bad field's line (the fields before it stored).
int converttutondomondotpayloadasgeneralstatus(const std::string& payload, int& standby, int& mute, int& sleep,
                                               int& loud, int& volume, int& program, int& balance, int& high,
                                               int& low);
// 0 with the value stored, or -1 after its error line.
int converttutondomondotpayloadasvolume(const std::string& payload, int& volume);
int converttutondomondotpayloadashigh(const std::string& payload, int& high);
int converttutondomondotpayloadaslow(const std::string& payload, int& low);
int converttutondomondotpayloadasprogram(const std::string& payload, int& program);
int converttutondomondotpayloadasbalance(const std::string& payload, int& balance);
int converttutondomondotpayloadassupersourcestatus(const std::string& payload, std::string& status);

// The sections of Type "TUTONDOMT" with properties from `tablename`, at most two.
void parse_tutondo_mondot_table(const std::string& tablename, std::vector<t_tutondogateway>& gateways, int& count);
