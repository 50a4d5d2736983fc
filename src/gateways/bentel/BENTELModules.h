// The Bentel gateway's serial children. Until their panel link is built they
// hold their pipe: the listener reports nothing, the speaker drains its pipe,
// dropping each command line, and ends with status 1 at the end of its pipe
// (its gateway has gone), so that a gateway's suite check starts a new one.
#pragma once

#include "gateway_skeleton.h"

[[noreturn]] void perform_module_bentellistener_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_bentelspeaker_serial(int notify_endpoint, gwskel::Section gateway);
