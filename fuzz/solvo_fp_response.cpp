// The hex text of a function-property answer that the Solvo gateway hands the
// core, and the service data it carries read into fields.
#include "SOLVOClimateEventutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    const auto fp = solvoclimateevent_get_fp_info_fromdatagram(text.c_str());
    if (!fp) return 0;
    // Four head bytes at least, each one byte wide; the index text is the
    // index's, and the service data is what follows the fifth byte.
    FUZZ_CHECK(text.size() >= 8);
    FUZZ_CHECK(fp->OI >= 0 && fp->OI <= 255 && fp->PId >= 0 && fp->PId <= 255);
    FUZZ_CHECK(fp->ClimaEvent_Inx >= 0 && fp->ClimaEvent_Inx <= 255);
    FUZZ_CHECK(std::stoi(fp->c_ClimaEvent_Inx) == fp->ClimaEvent_Inx);
    FUZZ_CHECK(fp->PayloadLength == 0 ? fp->Payload.empty() : fp->Payload == text.substr(10));
    std::string type;
    solvoclimateevent_get_fp_requesttype(fp->OI, fp->PId, type);
    std::vector<std::string> fields;
    if (solvoclimateevent_decode(fp.get(), fields) != 0) FUZZ_CHECK(fields.empty());
    return 0;
}
