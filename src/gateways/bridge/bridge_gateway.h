// The bridge gateway process, written once over the family record: its
// traits on the gateway skeleton, the TCP client service and the relay of
// chunks between the clients and the sections' children.
//
// Where it differs from the bridges as first described (each noted where it
// is done):
// - One carry-over text per section (the skeleton's reassembly per pipe),
//   and every line of a pipe read is handled.
// - A client whose read fails is dropped (reading it again would fail again
//   at once); with no running section a client's bytes are read and dropped.
// - A client that cannot take a whole chunk at once is dropped, like one
//   whose send fails.
// - Client-to-bus chunks are logged by their length only: through the PESS
//   panels' bridge they carry the panel's PIN.
// - A listener whose device closed the TCP link ends; the link is opened
//   anew before its restart (the skeleton's shared link).
#pragma once

#include <string>
#include <string_view>

#include "bridge_family.h"
#include "gateway_skeleton.h"

namespace bridge {

// The traits of one family (its own static record).
const gwskel::Traits& gateway_traits(const Family& family);
[[noreturn]] void run_gateway(const Family& family, int custom_process_id);

// One speaker line for the hex text `payload` of `payloadlen` characters on
// the speaker pipe `endpoint`: the write's result, -1 when either is empty.
int send_to_speaker(const Family& family, int endpoint, std::string_view payload, std::string_view payloadlen);

}  // namespace bridge
