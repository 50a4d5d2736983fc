// Two services that clients call before or after they change the
// configuration (log texts "FSMCoreFunctions->..."), each run in a servant:
//   SERVICE_INSTALLCRONTAB          the crontab installer script run on a
//                                   new crontab file: 0, or 25 when it failed
//   SERVICE_OBJECTCYCLESAVOIDANCE   whether a new logic relation would close
//                                   a loop: 0 no, 26 yes, 12 a bad id, 13 the
//                                   relations could not be read
// Both answer 11 for a wrong parameter count and carry no reply parameters.
#pragma once

#include "request_codec.h"

int fsm_serviceinstallcrontab(int connection, int count, const fsmcodec::Slots& params);
int fsm_serviceobjectcyclesavoidance(int connection, int count, const fsmcodec::Slots& params);
