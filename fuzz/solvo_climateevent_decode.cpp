// solvoclimateevent_decode over any record: the first byte chooses the
// property id (the table's and one it lacks), the second the service id, the
// third the announced length; the rest is the service data's hex text.
#include "SOLVOClimateEventutil.h"
#include "fuzz_support.h"

static const int kPids[] = {51, 52, 53, 150, 151, 152, 153, 0};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    solvo_fp fp;
    fp.PId = kPids[data[0] % std::size(kPids)];
    fp.Service_Id = static_cast<int8_t>(data[1]);
    fp.PayloadLength = static_cast<int8_t>(data[2]);
    fp.Payload = fuzz::c_text(data + 3, size - 3);
    std::vector<std::string> fields;
    const int rc = solvoclimateevent_decode(&fp, fields);
    FUZZ_CHECK(rc == 0 || rc == -1);
    if (rc != 0) FUZZ_CHECK(fields.empty());
    // No record gives more than the two-interval timing's six fields.
    FUZZ_CHECK(fields.size() <= 6);
    return 0;
}
