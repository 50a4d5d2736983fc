// Browser clients (CLIENTBROWSER), users (USER), PBX elements (PBXELEMENT) and
// fixed system commands (SYSCMD): a browser is sent to a new page, a user's
// browsers likewise, a VoIP call is set up through the core's call service,
// a PBX element's state is taken in, a SYSCMD object runs its shell command.
// The handlers are rows of runonelement_actions.def; declared here are the
// pure steps, for the tests.
//
// A SYSCMD command is shell text by its job and comes from the object row
// alone: nothing of the request enters it.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// The redirect record a browser client is to follow:
//   {"url":"<url>"[COMMA] "timestamp":<now>}
// The url is written as a JSON string (quotes, backslashes and control
// characters escaped), so that no Payload can break the record; the member
// separator is "[COMMA]", which the browser's reader turns back into a comma.
std::string redirect_record(std::string_view url, time_t now);

// The object id a VOIPCALL Payload "$<id>.ID" names: the decimal number after
// the dollar sign, whatever follows it. None when no number follows.
std::optional<long> voip_destination_id(std::string_view payload);
