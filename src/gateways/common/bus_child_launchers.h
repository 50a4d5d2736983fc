// The launcher rows of every gateway's bus children (a listener and a speaker
// per communication section, and the few helpers some buses add). A gateway
// launches a child with
//
//   launch_bus_child(bus_child_launcher("start_EIBListenerABB"), [&] { ... });
//
// and a misspelt launcher name fails to compile.
#pragma once

#include <chrono>
#include <string_view>

#include "process_launcher.h"

// Every bus-child launcher, by gateway; the gateways launch with these rows.
namespace launcher_rows {
using std::chrono::microseconds;
constexpr LauncherRow bus(std::string_view name, microseconds wait = microseconds(500)) {
    return {.name = name, .shape = LauncherShape::BusChild, .wait = wait};
}
// The KNX children wait longer: their bus access needs the gateway's link up first.
constexpr LauncherRow knx(std::string_view name, bool unquoted = false) {
    return {.name = name, .shape = LauncherShape::BusChild, .wait = microseconds(5000), .unquoted_fork_error = unquoted};
}
constexpr LauncherRow without_serial(std::string_view name) {
    return {.name = name,
            .shape = LauncherShape::BusChild,
            .wait = microseconds(500),
            .short_name = name.substr(0, name.size() - std::string_view("SERIAL").size())};
}
}  // namespace launcher_rows

inline constexpr LauncherRow kBusChildLaunchers[] = {
    // EIB gateway
    launcher_rows::knx("start_EIBListenerABB", true),
    launcher_rows::knx("start_EIBSpeakerABB", true),
    // The TP-UART children's launchers carry the driver's maker in their
    // names and lines ("start_EIBListenerTOLMAR"), not the TPUART of their bodies.
    launcher_rows::knx("start_EIBListenerTOLMAR", true),
    launcher_rows::knx("start_EIBSpeakerTOLMAR", true),
    launcher_rows::knx("start_EIBListenerSIEMENS"),
    launcher_rows::knx("start_EIBSpeakerSIEMENS"),
    launcher_rows::knx("start_EIBListenerEIBDTPUART"),
    launcher_rows::knx("start_EIBSpeakerEIBDTPUART"),
    // EIBD gateway and EIBD bus monitor
    launcher_rows::knx("start_EIBBusMonitorEIBDTPUART"),
    launcher_rows::bus("start_EIBDBUSMONITORBusmonitorEIBD"),
    // ECHOBUS
    launcher_rows::without_serial("start_ECHOBUSListenerSERIAL"),
    launcher_rows::without_serial("start_ECHOBUSSpeakerSERIAL"),
    // MARTIN, SMSTOOL, VIVALDI, LINTRONIC, ELKRON
    launcher_rows::bus("start_MARTINListenerDEFAULT"),
    launcher_rows::bus("start_MARTINSpeakerDEFAULT"),
    launcher_rows::bus("start_SMSTOOLListenerDEFAULT"),
    launcher_rows::bus("start_SMSTOOLSpeakerDEFAULT"),
    launcher_rows::bus("start_VIVALDIListenerDEFAULT"),
    launcher_rows::bus("start_VIVALDISpeakerDEFAULT"),
    launcher_rows::bus("start_LINTRONICListenerDEFAULT"),
    launcher_rows::bus("start_LINTRONICSpeakerDEFAULT"),
    launcher_rows::bus("start_ELKRONListenerDEFAULT"),
    launcher_rows::bus("start_ELKRONSpeakerDEFAULT"),
    // TECNOUT: serial PROG32, network PROGNET and the encrypted PROGNET2
    launcher_rows::bus("start_TECNOUTListenerPROG32"),
    launcher_rows::bus("start_TECNOUTSpeakerPROG32"),
    launcher_rows::bus("start_TECNOUTListenerPROGNET"),
    launcher_rows::bus("start_TECNOUTSpeakerPROGNET"),
    launcher_rows::bus("start_TECNOUTListenerPROGNET2"),
    launcher_rows::bus("start_TECNOUTSpeakerPROGNET2"),
    // BENTEL, IBS, TUTONDO, TUTONDO MondoT, VANTAGE
    launcher_rows::bus("start_BENTELListenerSERIAL"),
    launcher_rows::bus("start_BENTELSpeakerSERIAL"),
    launcher_rows::bus("start_IBSListenerSERIAL"),
    launcher_rows::bus("start_IBSSpeakerSERIAL"),
    launcher_rows::bus("start_TUTONDOListenerMRSERIAL"),
    launcher_rows::bus("start_TUTONDOSpeakerMRSERIAL"),
    launcher_rows::bus("start_TUTONDOListenerMondoTSERIAL"),
    launcher_rows::bus("start_TUTONDOSpeakerMondoTSERIAL"),
    launcher_rows::bus("start_TUTONDOListenerMondoTNET"),
    launcher_rows::bus("start_TUTONDOSpeakerMondoTNET"),
    launcher_rows::bus("start_VANTAGEListenerNET"),
    launcher_rows::bus("start_VANTAGESpeakerNET"),
    // TECHNOLIFE security, HESA NX
    launcher_rows::bus("start_TECHNOLIFEsecListenerSERIAL"),
    launcher_rows::bus("start_TECHNOLIFEsecSpeakerSERIAL"),
    launcher_rows::bus("start_TECHNOLIFEsecListenerETHERNET"),
    launcher_rows::bus("start_TECHNOLIFEsecSpeakerETHERNET"),
    launcher_rows::bus("start_HESANXListenerSERIAL"),
    launcher_rows::bus("start_HESANXSpeakerSERIAL"),
    launcher_rows::bus("start_HESANXListenerETHERNET"),
    launcher_rows::bus("start_HESANXSpeakerETHERNET"),
    // Solvo bus
    launcher_rows::bus("start_SOLVOListenerEIBD"),
    launcher_rows::bus("start_SOLVOSpeakerEIBD"),
    launcher_rows::bus("start_SOLVOPropertyReadManagerEIBD"),
    launcher_rows::bus("start_SOLVOFunctionPropertyManagerEIBD"),
    // TECHNOLIFE domotics
    launcher_rows::without_serial("start_TECHNOLIFEdomListenerSERIAL"),
    launcher_rows::without_serial("start_TECHNOLIFEdomSpeakerSERIAL"),
    launcher_rows::bus("start_TECHNOLIFEdomListenerETHERNET"),
    launcher_rows::bus("start_TECHNOLIFEdomSpeakerETHERNET"),
    // HESA EVO
    launcher_rows::bus("start_HESAEVOListenerSERIAL"),
    launcher_rows::bus("start_HESAEVOSpeakerSERIAL"),
    // SAI and Solvo audio
    launcher_rows::bus("start_SAIListenerEIBD"),
    launcher_rows::bus("start_SAISpeakerEIBD"),
    launcher_rows::bus("start_SAIPropertyReadManagerEIBD"),
    launcher_rows::bus("start_SAIPropertyWriteManagerEIBD"),
    launcher_rows::bus("start_SAIFunctionPropertyManagerEIBD"),
    launcher_rows::bus("start_SOLVOAUDIOListenerEIBD"),
    launcher_rows::bus("start_SOLVOAUDIOSpeakerEIBD"),
    // BRIDGE, EDP, SECURFORCE
    launcher_rows::bus("start_BRIDGEListenerSERIAL"),
    launcher_rows::bus("start_BRIDGESpeakerSERIAL"),
    launcher_rows::bus("start_BRIDGEListenerETHERNET"),
    launcher_rows::bus("start_BRIDGESpeakerETHERNET"),
    launcher_rows::bus("start_EDPListenerETHERNET"),
    launcher_rows::bus("start_EDPSpeakerETHERNET"),
    launcher_rows::bus("start_SECURFORCEListenerSERIAL"),
    launcher_rows::bus("start_SECURFORCESpeakerSERIAL"),
    launcher_rows::bus("start_SECURFORCEListenerETHERNET"),
    launcher_rows::bus("start_SECURFORCESpeakerETHERNET"),
    // PESS (its BRIDGE children run the Ethernet bodies) and BRIDGEPESS
    launcher_rows::without_serial("start_PESSListenerSERIAL"),
    launcher_rows::without_serial("start_PESSSpeakerSERIAL"),
    launcher_rows::bus("start_PESSListenerETHERNET"),
    launcher_rows::bus("start_PESSSpeakerETHERNET"),
    launcher_rows::bus("start_PESSListenerBRIDGE"),
    launcher_rows::bus("start_PESSSpeakerBRIDGE"),
    launcher_rows::bus("start_BRIDGEPESSListenerSERIAL"),
    launcher_rows::bus("start_BRIDGEPESSSpeakerSERIAL"),
    launcher_rows::bus("start_BRIDGEPESSListenerETHERNET"),
    launcher_rows::bus("start_BRIDGEPESSSpeakerETHERNET"),
};

// The row of a bus-child launcher by its name; a misspelt name does not compile.
consteval const LauncherRow& bus_child_launcher(std::string_view name) {
    for (const LauncherRow& row : kBusChildLaunchers)
        if (row.name == name) return row;
    throw "no bus-child launcher of that name";
}
