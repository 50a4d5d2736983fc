// The Solvo audio gateway's command socket: the four request words of the
// core's audio senders as one table (tag lines after SectionName, the checks
// of their values in order with the code each failure answers, the line the
// speaker takes). Called by the gateway loop (SolvoAUDIOGatewayutil.cpp) for
// every well-formed request; the section choice and the pipe write are the
// skeleton's.
//
// Codes: 0 done, 2311 to 2321 a refused value (logged with the value's error
// line); 2309 (a failed write) and 2310 (no such section) come from the
// skeleton.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command_request.h"
#include "solvoaudio_gateway_image.h"

inline constexpr std::string_view kSolvoAudioLoopHead = "SolvoAUDIOGatewayutil->perform_SolvoAUDIOGateway";

struct SolvoAudioCommand {
    int code = 0;
    std::string line;  // for the speaker, its fields joined by "|" and ended by a line feed; empty: none
};

// The request grammar: tag rows by word, the closing empty line optional.
const gwrequest::Grammar& solvoaudio_command_grammar();

// Checks a well-formed request of a served word and makes the speaker's
// line; ALIGNSOLVOAUDIOOBJECTVALUE changes the objects in `image` instead.
// Each refusal is logged; a word not served is 2301.
SolvoAudioCommand solvoaudio_serve_command(SolvoAudioGatewayImage& image, const gwrequest::Request& request);
