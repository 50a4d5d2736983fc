// The Solvo audio gateway's two children, each a process of its own joined
// to the gateway by one pipe: the listener reads the bus-monitor stream and
// writes one RECDGRAM line per accepted frame (DataLength and group
// addresses without blanks), the speaker takes SETVALUE and GETVALUE lines
// and sends group telegrams with the audio type table's lengths. They are
// the Solvo listener and speaker (SolvoModules.h) run over the audio line's
// record; the audio gateway has no property-read or function-property manager.
//
// Fatal (status 1): as the Solvo children. SIGTERM ends a child with status 0.
#pragma once

#include "solvo_bus_link.h"

[[noreturn]] void perform_module_solvoaudiolistener_eibd(int notify_endpoint, t_solvoaudiogateway gateway);
[[noreturn]] void perform_module_solvoaudiospeaker_eibd(int notify_endpoint, t_solvoaudiogateway gateway);
