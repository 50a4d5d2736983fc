// The Vantage set's MondoT helpers: the general-status converter and the
// command queue of 60 slots (59 usable) of at most 13 bytes each.
#pragma once

#include <string>
#include <vector>

#include "command_ring.h"
#include "gateway_skeleton.h"

inline constexpr size_t kVantageQueueSlots = 60;
inline constexpr size_t kVantageCommandBytes = 13;

// t_vantagezonequeue
using t_vantagezonequeue = gwskel::CommandRing<std::string>;
inline t_vantagezonequeue make_vantagezonequeue() { return t_vantagezonequeue(kVantageQueueSlots); }

// 0, or -1 when the queue is full or the command holds more than 13 bytes.
int vantagemondotqueue_enqueueelement(t_vantagezonequeue& queue, const std::string& command);
// Takes nothing: no Vantage command is ever sent on.
void vantagemondotqueue_dequeueelement(t_vantagezonequeue& queue);

// 0 when every present field is a number, else -1 after the field's error
// line; the outputs of the fields read before stay set, the others untouched.
int convertvantagemondotpayloadasgeneralstatus(const std::string& text, int& standby, int& mute, int& sleep, int& loud,
                                               int& volume, int& program, int& balance, int& high, int& low);

// The same reading for every set that takes this general status (Vantage,
// TUTONDO MondoT): `head` is the "<file>-><function>" that the field's error
// line begins with.
int read_general_status_into(const char* head, const std::string& text, int& standby, int& mute, int& sleep,
                             int& loud, int& volume, int& program, int& balance, int& high, int& low);

// The set's sections and its network children. The endpoint serves its TCP
// port without sections, so no code calls these: the loader reads the
// sections of type "VANTAGE" like every family's, and the two children
// return at once.
using t_vantagegateway = gwskel::Section;
void parse_vantage_table(const std::string& tablename, std::vector<t_vantagegateway>& vantagegateways,
                         int& numvantagegateways);
void perform_module_vantagelistener_Net(int notify_endpoint, const t_vantagegateway& gateway);
void perform_module_vantagespeaker_Net(int notify_endpoint, const t_vantagegateway& gateway);
