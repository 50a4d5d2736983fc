// lightlinkd's two directions between the element objects and the FreeNET
// devices, both on the main thread: HandleCoreCall turns a call of the core
// for an element into a WRITE or internal-USB request to its device;
// HandleFreeNetEvent turns a device change the poller announced into
// SETVALUE reports to the core (the display text straight into its object).
// The element's Value, the last value known on either side, keeps the two
// directions from echoing each other.
//
// A command takes the call's value into the element only when the link
// performed it, so that the same call sent again goes out again. A value
// report counts as delivered only once the core answered 0: until then it is
// kept and sent again at the next pass, the newest value of an object
// winning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ClassEventWaiter.h"
#include "VivaldiFreeNET.h"
#include "freenet_frame_codec.h"
#include "lightlinkd_devices.h"

// SETVALUE reports that the core has not taken yet.
class ValueReports {
public:
    // Sends the report now and keeps it until the core answered 0; a kept
    // report of the same object is replaced.
    void report(const std::string& caller, int32_t objectId, const std::string& value);
    // Sends every kept report again, once.
    void retry();
    size_t pending() const { return kept.size(); }

private:
    struct Report {
        std::string caller;
        int32_t objectId = 0;
        std::string value;
        bool refused = false;  // the last answer, so a refusal is logged once
    };
    std::vector<Report> kept;
    // True when the core took it.
    static bool send(Report& report);
};

// A status object of the runner (GATEWAYOK, GATEWAYSTATUS) and the last
// value the daemon gave it; not found: an empty id.
struct StatusObject {
    std::string Id;
    std::string Last;
};

// What the handlers and the loop share, on the main thread only.
struct LightlinkdState {
    int32_t RunnerId = 0;
    uint32_t MasterAddress = 1;
    DeviceList Devices;
    ElementList Elements;
    StatusObject LinkOk;
    StatusObject LinkStatus;
    ValueReports Reports;
};

// The request a core call asks of an element's device, before it is built.
struct PlannedRequest {
    bool internal_usb = false;  // else WRITE
    int32_t address = 0;
    freenet_codec::DataValues data{};  // WRITE: one entry
    std::optional<uint8_t> cd, track, play;
    bool takes_value = false;  // the element's Value becomes the call's once sent
};

// What a call with `value` asks of `element` (one of `elements`); none when
// it asks for nothing (an unchanged value, a play/pause without the
// internal USB source, a text or unknown element).
std::optional<PlannedRequest> plan_command(const DeviceElement& element, const ElementList& elements,
                                           const std::string& value);

// Every character but A-Z, a-z, 0-9, ".", ",", "-" and "_" becomes ".".
std::string SanitizeText(const std::string& text);

void HandleCoreCall(const ClassEventWaiter& waiter, LightlinkdState& state, VivaldiFreeNET::FreeNET& link);
void HandleFreeNetEvent(uint16_t event, uint16_t address, uint16_t flags, LightlinkdState& state,
                        VivaldiFreeNET::FreeNET& link);

// The two status objects' values for the link up or down, each sent when it
// changed (caller "0").
void PublishLinkState(LightlinkdState& state, bool up);
