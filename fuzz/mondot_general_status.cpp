// The general-status payload of a listener line: any text either fails on a
// field or leaves switches of 0 or 1 and a program of its low four bits.
#include "TUTONDOMondoTutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    int standby = -1, mute = -1, sleep = -1, loud = -1, volume = -1, program = -1, balance = -1, high = -1, low = -1;
    const int rc = converttutondomondotpayloadasgeneralstatus(text, standby, mute, sleep, loud, volume, program,
                                                              balance, high, low);
    FUZZ_CHECK(rc == 0 || rc == -1);
    for (const int s : {standby, mute, sleep, loud}) FUZZ_CHECK(s >= -1 && s <= 1);
    FUZZ_CHECK(program >= -1 && program <= 15);
    for (auto convert : {converttutondomondotpayloadasvolume, converttutondomondotpayloadashigh,
                         converttutondomondotpayloadaslow, converttutondomondotpayloadasprogram,
                         converttutondomondotpayloadasbalance}) {
        int value = -1;
        if (convert(text, value) == 0) FUZZ_CHECK(value >= 0 && value <= 80);
        else FUZZ_CHECK(value == -1);
    }
    return 0;
}
