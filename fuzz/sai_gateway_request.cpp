// The head of a request to the SAI gateway: its three tag lines read, and
// the text as it may be logged. No Pin value survives into the printable text.
// A head that reads is then served as a panel command over a small plant:
// at most one answer, at most one line to the speaker (a whole SETVALUE or
// GETVALUE line), and no PIN digit left in the DPTSAIEnable fields.
#include "fuzz_support.h"
#include "line_protocol.h"
#include "sai_fuzz_plant.h"
#include "sai_panel_commands.h"
#include "sai_request_header.h"

namespace {

void serve(const SaiRequestHeader& h) {
    SaiPlantImage plant = saifuzz::plant();
    SaiPartializationWindow window;
    int answers = 0;
    int lines = 0;
    const SaiCommandEffects fx{
        [&lines](std::string_view, const std::string& line) {
            ++lines;
            FUZZ_CHECK(line.find('\n') == line.size() - 1);
            FUZZ_CHECK(line.rfind("SETVALUE|", 0) == 0 || line.rfind("GETVALUE|", 0) == 0);
            return SaiSpeakerWrite::Written;
        },
        [&answers](std::string_view) { ++answers; },
        [](const t_saipartialization&, int32_t) { return 0; }};
    sai_panel_command({plant, window, 1000, 3, fx}, h);
    FUZZ_CHECK(answers <= 1 && lines <= 1);
    for (const t_saidptfield& f : plant.groupaddresses[1].Fields)
        if (lineproto::starts_with_nocase(f.DptFieldName, "code_char_")) FUZZ_CHECK(f.CurrentValue == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SaiRequestHeader h = sai_read_request_header(text);
    if (h.fault != SaiHeaderFault::None) FUZZ_CHECK(h.pin.empty());
    const std::string shown = sai_request_printable(text);
    std::string_view rest = shown;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (lineproto::starts_with_nocase(line, "Pin: ")) FUZZ_CHECK(line.substr(5) == "NOTPRINTED");
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    if (h.fault == SaiHeaderFault::None) serve(h);
    return 0;
}
