// The five panel commands the core sends on the SAI gateway's command socket
// once its head has been read (sai_request_header.h): the PIN check, the
// partialization set, the alignment of the gateway's cache, the partialization
// read and the alarm stop. Four become one line to the section's speaker; the
// alignment only changes the cache. The panel answers with group telegrams
// (sai_group_telegrams.h). Called by the SAI gateway loop of this build; the
// speaker, the answer and the reports come in as a record.
//
// Where this differs from the commands as first described:
// - The alarm stop brings cached alarms back to "active" only when its line
//   reached the speaker; before, a failed write did so too, while the panel
//   still rang.
// - The PIN's digits leave the DPTSAIEnable field list once the command is
//   done: they are not kept in memory between commands ("enable" keeps its
//   value, as the panel expects). The telegrams are unchanged: every command
//   that sends the PIN sets its digits anew.
// - A state the core refuses is owed to it by the loop
//   (sai_apply_partialization_state).
// Kept: a set applies and reports the new state before the panel confirms it;
// the alarm stop checks no PIN.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "sai_group_telegrams.h"
#include "sai_partialization_window.h"
#include "sai_request_header.h"

enum class SaiSpeakerWrite { Written, Failed, NoSection };

struct SaiCommandEffects {
    // One line to the speaker of the section the request names.
    std::function<SaiSpeakerWrite(std::string_view section, const std::string& line)> send;
    // "Response Status: " with the code; the connection is closed after it.
    std::function<void(std::string_view code)> answer;
    SaiStateReport report_state;
};

struct SaiCommandContext {
    SaiPlantImage& plant;
    SaiPartializationWindow& window;
    time_t now;
    int descriptor;  // the connection, for the console line
    const SaiCommandEffects& effects;
};

// Serves the request; false (nothing done) when its word is none of the five.
bool sai_panel_command(const SaiCommandContext& context, const SaiRequestHeader& header);
