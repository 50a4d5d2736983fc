// The SMS spool gateway's children. The speaker turns each line of its pipe
// (a number and a message) into a message file in the spool daemon's
// outgoing folder; the listener has no device to read and only sleeps, its
// pipe telling the gateway when it has ended.
//
// Started by the gateway through start_SMSTOOLSpeakerDEFAULT and
// start_SMSTOOLListenerDEFAULT. Any failure of the spool folder ends the
// speaker with status 1, and the gateway starts it again.
//
// The gateway itself writes the file of a SENDSMSTOOLDATAGRAM with
// smstool_write_message before it answers, so that a message the folder did
// not take is answered as a failure rather than as sent; the speaker keeps
// serving lines written to its pipe.
//
// Where the speaker differs from the one first described:
// - The file is written under its name in the folder above the outgoing one
//   (the same file system) and only then linked into the outgoing folder
//   whole, so the spool daemon never takes a file half written. The name
//   pattern and the mode (0660: the daemon's group reads it) stay.
// - It takes every line of a read: two messages that met in one read are
//   both written.
#pragma once

#include "gateway_skeleton.h"
#include "smstool_codec.h"

// Where the spool daemon takes its messages from.
inline constexpr const char* kSmsOutgoingFolder = "/var/spool/sms/outgoing";

[[noreturn]] void perform_module_smstoollistener_default(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_smstoolspeaker_default(int notify_endpoint, gwskel::Section gateway);

// Writes one message file into the outgoing folder, whole; false, with the
// failure logged under the speaker's head, when the folder did not take it.
bool smstool_write_message(const smstool::Message& message);
