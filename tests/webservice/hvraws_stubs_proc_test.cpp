// The client stubs generated from the same interface (those of hvracmd's SOAP
// calls) against hvraws under lighttpd: what one side writes, the other reads.
#include <gtest/gtest.h>

#include "hvraws.nsmap"
#include "lighttpd_server.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "soapH.h"
#include "testsupport.h"

using namespace hvratest;

namespace {

constexpr const char* kEndpoint = "http://127.0.0.1/cgi-bin/hvraws";

TEST(HvrawsStubs, AnOperationThroughTheGeneratedClient) {
    make_dirs("/tmp/hvra_variables/sockets");
    RecordingProxy core = RecordingProxy::start_scripted("/tmp/hvra_variables/sockets/hvra_fsmcore.socket",
                                                         "/tmp/core.requests", "/tmp/core.answers");
    RecordingProxy::script("/tmp/core.answers", {fsmcodec::plain_reply(0, {"Values: 7=21.5 °C"})});
    LighttpdServer web;
    ASSERT_NO_FATAL_FAILURE(web.start(built("webservice/hvraws"), "hvraws"));

    struct soap* soap = soap_new1(SOAP_C_UTFSTRING);
    ns__service_elementhaschangedResponse response;
    ASSERT_EQ(soap_call_ns__service_elementhaschanged(soap, kEndpoint, nullptr, "7", "99", "21.5 °C", "5", response),
              SOAP_OK);
    EXPECT_EQ(response.result, "HVCM-0000");
    EXPECT_EQ(response.currentvalue, "Values: 7=21.5 °C");
    ASSERT_EQ(core.requests().size(), 1u);
    EXPECT_EQ(core.requests()[0].params, (std::vector<std::string>{"7", "99", "21.5 °C"}));

    // An operation the service does not serve is the engine's fault.
    ns__sendeibsetdatagramResponse eib;
    EXPECT_EQ(soap_call_ns__sendeibsetdatagram(soap, kEndpoint, nullptr, "S", "1/2/3", "1", "1", eib), SOAP_CLI_FAULT);
    EXPECT_STREQ(soap_fault_string(soap),
                 "Method 'ns:sendeibsetdatagram' not implemented: method name or namespace not recognized");
    EXPECT_EQ(core.requests().size(), 1u);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

}  // namespace
