// The LINTRONIC gateway's section records, their property look-up and its
// frame checksum under the names the gateway set uses; the frames themselves
// are lintronic_codec.
#pragma once

#include <string>
#include <vector>

#include "gateway_skeleton.h"
#include "lintronic_codec.h"

using t_lintronicgateway = gwskel::Section;
using t_lintronicgatewaylow = gwskel::SectionLow;

// The most sections the gateway keeps.
inline constexpr size_t kLintronicSections = 4;
// The link keyword of the one kind of section, and its serial device property.
inline constexpr std::string_view kLintronicDefault = "LINTRONICDEFAULT";
inline constexpr const char* kLintronicSerialDevice = "HVRA_LINTRONIC_SERIALDEVICE";
inline constexpr const char* kLintronicDefaultDevice = "/dev/ttyS0";

// The sections of type "LINTRONIC" with their properties from `tablename`;
// the count, negative when there is none of the type.
void parse_lintronic_table(const std::string& tablename, std::vector<t_lintronicgateway>& lintronicgateways,
                           int& numlintronicgateways);
// The Value of the first property whose Name begins with `name` (any case); null when none.
const char* get_lintronicproperty_byname(const char* name, const t_lintronicgateway& gateway);
// Sum of the codes of the digits of `frame`, modulo 256.
int calculate_lintronicframe_checksum(const std::string& frame);
