// The merge of an audio source object (log texts "FSMCoreFunctions->..."):
// a source's value tells which input kind it plays and whether it is on,
// from the on/off and channel objects it hangs on and the audio index object
// of that channel. Run in a servant for each RECEIVESOLVOAUDIOMERGE that
// the audio datagram receiver (intake_rows.def) sends to the core's own
// socket; the handler checks its own count.
#pragma once

#include <optional>
#include <string_view>

#include "request_codec.h"

// The source value of an input kind (an audio index object's VALUES_TYPE,
// case ignored) when off (`on` false) or on; none for a kind not listed.
std::optional<int> solvoaudio_source_value(std::string_view values_type, bool on);

// RECEIVESOLVOAUDIOMERGE (child id, father id, value): answers 0, 11 for
// another count, 12 a child id that is no number, the child's load code, 13
// the parents could not be read, 16 a bad parent id, no on/off or channel
// value, no single index object for the channel, an unknown input kind or a
// refused write-back of the new value. Only a child named "source" changes.
int fsm_receivesolvoaudiomerge(int connection, int count, const fsmcodec::Slots& params);
