// The Solvo gateway's command socket: the eight request words of the core's
// Solvo senders as one table (tag lines after SectionName, the checks of
// their values in order with the code each failure answers, the line written
// on success and the child that takes it). Called by the gateway loop
// (SolvoGatewayutil.cpp) for every well-formed request; the section choice
// and the pipe write are the skeleton's.
//
// Codes: 0 done, 2001 SENDSOLVOPROPERTYWRITEDATAGRAM (never served), 2011 to
// 2021 a refused value (logged with the value's error line); 2009 (a failed
// write) and 2010 (no such section) come from the skeleton.
#pragma once

#include <string>
#include <string_view>

#include "command_request.h"
#include "solvo_gateway_image.h"

inline constexpr std::string_view kSolvoLoopHead = "SolvoGatewayutil->perform_SolvoGateway";

// The child that takes a request's line.
enum class SolvoChild { None, Speaker, PropertyRead, FunctionProperty };

struct SolvoCommand {
    int code = 0;
    SolvoChild child = SolvoChild::None;
    std::string line;  // its fields joined by "|", ended by a line feed
};

// The request grammar: tag rows by word, SENDSOLVOPROPERTYWRITEDATAGRAM read
// up to its SectionName line only, the closing empty line optional.
const gwrequest::Grammar& solvo_command_grammar();

// The tag rows of a word (SectionName first); none for a word not served.
std::optional<std::span<const gwrequest::TagRow>> solvo_command_tags(std::string_view word);

// Checks a well-formed request and makes its line; ALIGNSOLVOOBJECTVALUE
// changes the objects in `image` instead. Each refusal is logged.
SolvoCommand solvo_serve_command(SolvoGatewayImage& image, const gwrequest::Request& request);
