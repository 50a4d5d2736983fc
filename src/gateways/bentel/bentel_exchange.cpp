// The Bentel gateway's idle step, polling cycle, panel answers and socket
// commands (see bentel_exchange.h).
#include "bentel_exchange.h"

#include <cerrno>
#include <cstring>

#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"

namespace bentelgw {

namespace {

constexpr const char* kHead = "BENTELGatewayutil->perform_BENTELGateway";
constexpr std::string_view kWritePin = "WRITE_PIN_REQUEST";
constexpr std::string_view kPollSource = "BENTELGW";
constexpr std::string_view kSocketSource = "BENTELGWSOCKET";

bool is(std::string_view a, std::string_view b) { return lineproto::equals_nocase(a, b); }
bool empty(const t_bentelcommand& c) { return c.Gatewaytobentel_Inx < 0; }

}  // namespace

void PanelTables::warnings_known() {
    for (size_t i = 0; i < warnings.size(); ++i) {
        warning_delivered[i] = gwskel::ReportOnChange<int>();
        if (warnings[i].Warning_Id != 0) warning_delivered[i].known(warnings[i].Status_Byte);
    }
}

// ---- Sending ------------------------------------------------------------------------------------

void BentelFsm::send(const t_bentelcommand& command, const char* failure_format) {
    const std::string line = command.UserCode + "|" + command.Command + "|" + command.Payload + "\n";
    if (!ports_.to_speaker(static_cast<size_t>(command.Gatewaytobentel_Inx), line))
        error(failure_format, strerror(errno));
}

int BentelFsm::tell_core(std::string_view request, const std::vector<std::string>& params, const char* failure) {
    const int code = ports_.to_core(request, params);
    // A core that keeps refusing leaves one line per change of its answer, not one per retry.
    if (last_answer_[std::string(request)].changed(code) && code != 0) error("%s", failure);
    return code;
}

bool BentelFsm::report(std::string_view request, int number, long object_id, int value, int reported,
                       unsigned char& view, gwskel::ReportOnChange<int>& delivered, const char* failure) {
    if (object_id == 0 || (value == view && delivered.delivered() == value)) return false;
    view = static_cast<unsigned char>(value);
    delivered.observe(value);
    delivered.answered(
        tell_core(request, {std::to_string(number), std::to_string(object_id), std::to_string(reported)}, failure));
    ports_.pause(kReportPause);
    return true;
}

// ---- The idle step ------------------------------------------------------------------------------

void BentelFsm::idle_step() {
    if (s_.BentelFSM_Status == 2) {
        if (++s_.waitingcycles > kWaitingCycles) {
            drop_granted();
            s_.BentelFSM_Status = 1;
            s_.waitingcycles = 0;
            s_.is_theregrant = 0;
        }
        return;
    }
    if (s_.BentelFSM_Status != 1) {
        error("%s error: Bentel FSM is in unknown status %d", kHead, s_.BentelFSM_Status);
        return;
    }
    t_bentelcommand next;
    if (bentelqueue_dequeueelement(queue_, &next) != 0) {
        polling_step();
        return;
    }
    if (!is(next.Command, kWritePin)) {
        send(next, "BENTELGatewayutil->perform_BENTELGateway error: write failed with error %s");
        s_.BentelFSM_Status = 2;
        s_.currentbentelrequest = next;
        s_.skiponeforunsupport = 0;
        return;
    }
    const int taken = bentelqueue_dequeueelement(queue_, &s_.currentbentelgrantedrequest);
    if (taken != 0) {
        error("%s error: command after WritePIN does not exists, ignore this case...(ret = %d)", kHead, taken);
        return;
    }
    send(next, "BENTELGatewayutil->perform_BENTELGateway error: write failed with error %s for WritePIN pre-command");
    s_.BentelFSM_Status = 2;
    s_.currentbentelrequest = next;
}

void BentelFsm::queue_poll(const char* command, const char* failure) {
    const std::optional<size_t> section = ports_.first_running();
    if (!section) return;
    t_bentelcommand poll;
    bentelcommandstaticinit(poll, static_cast<int>(*section), "NO-VALUE", command, "NO-VALUE", kPollSource);
    if (bentelqueue_enqueueelement(queue_, poll) != 0) error("%s", failure);
}

void BentelFsm::polling_step() {
    switch (s_.BentelPollingFSM_Status) {
        case 1:
            if (++s_.num_slot_central < 11) return;
            queue_poll("CENTRAL_WARNINGREAD_REQUEST",
                       "BENTELGatewayutil->perform_BENTELGateway error enqueueing a Warning Read Polling request, "
                       "waiting for the next one to update central status");
            s_.num_slot_central = 0;
            s_.BentelPollingFSM_Status = 3;
            return;
        case 3:
            if (++s_.num_slot_zone2 < 5) return;
            if (tables_.bentelzone_num > 0)
                queue_poll("ZONE_STATUS2_REQUEST",
                           "BENTELGatewayutil->perform_BENTELGateway error enqueueing a Read Status Polling request, "
                           "waiting for the next one to update zone 2 status");
            s_.num_slot_zone2 = 0;
            s_.BentelPollingFSM_Status = 2;
            return;
        case 2:
            if (++s_.num_slot_zone1 < 3) return;
            if (tables_.bentelzone_num > 0)
                queue_poll("ZONE_STATUS1_REQUEST",
                           "BENTELGatewayutil->perform_BENTELGateway error enqueueing a Read Status Polling request, "
                           "waiting for the next one to update zone 1 status");
            s_.num_slot_zone1 = 0;
            s_.BentelPollingFSM_Status = 4;
            return;
        case 4:
            if (++s_.num_slot_partition < 7) return;
            if (tables_.bentelpartition_num > 0)
                queue_poll("PARTITION_STATUS_REQUEST",
                           "BENTELGatewayutil->perform_BENTELGateway error enqueueing a Read Status Polling request, "
                           "waiting for the next one to update partition status");
            s_.num_slot_partition = 0;
            s_.BentelPollingFSM_Status = 5;
            return;
        case 5:
            if (++s_.num_slot_log < 40) return;
            s_.num_slot_log = 0;
            s_.BentelPollingFSM_Status = 1;
            return;
        default:
            error("%s error: Bentel Polling FSM is in unknown status %d", kHead, s_.BentelPollingFSM_Status);
    }
}

// ---- The end of a wait --------------------------------------------------------------------------

void BentelFsm::drop_granted() {
    if (empty(s_.currentbentelgrantedrequest) || !is(s_.currentbentelrequest.Command, kWritePin)) return;
    error("%s error: no WRITE_PIN_RESPONSE came, granted command '%s' dropped", kHead,
          s_.currentbentelgrantedrequest.Command.c_str());
    bentelcommandstaticfree(&s_.currentbentelgrantedrequest);
}

void BentelFsm::end_of_wait() {
    if (s_.is_theregrant == 1 || s_.skiponeforunsupport == 1) return;
    drop_granted();
    s_.BentelFSM_Status = 1;
    bentelcommandstaticfree(&s_.currentbentelrequest);
}

// ---- Panel answers ------------------------------------------------------------------------------

void BentelFsm::on_response(size_t section, std::string_view word, std::string_view datalength,
                            std::string_view payload) {
    const NumberRead length = whole_number(datalength, NumberRule::Strtol32NotEmpty);
    if (!length) {
        error("%s error: invalid numeric argument for datalength parameter '%s' coming from listener '%s'", kHead,
              std::string(datalength).c_str(), ports_.section_name(section).c_str());
        end_of_wait();
        return;
    }
    const int bytes = static_cast<int>(length.value);
    const t_bentelcommand& asked = s_.currentbentelrequest;
    const std::string w(word);
    if (is(asked.Source, kPollSource)) {
        if (static_cast<int>(section) != asked.Gatewaytobentel_Inx)
            error("%s error: request/response doesn't match, discard them and proceed with FSM evaluation (polling)",
                  kHead);
        else if (is(word, "ZONE_STATUS1_RESPONSE"))
            zone_status1(bytes, payload);
        else if (is(word, "ZONE_STATUS2_RESPONSE"))
            zone_status2(bytes, payload);
        else if (is(word, "PARTITION_STATUS_RESPONSE"))
            partition_status(bytes, payload);
        else if (is(word, "CENTRAL_WARNINGREAD_RESPONSE"))
            central_warnings(bytes, payload);
        else {
            error("%s error: BENTEL command '%s' unsupported, discard them and proceed with FSM evaluation 1", kHead,
                  w.c_str());
            s_.skiponeforunsupport = 1;
        }
    } else if (is(asked.Source, kSocketSource)) {
        if (is(word, "WRITE_PIN_RESPONSE")) {
            verbose_info("BENG: Write PIN response received, check grant premissions");
            verbose_info("BENG: Grant premissions let grant request processing...");
            // The panel needs this long after a PIN before it takes the command the PIN opens.
            ports_.pause(kGrantPause);
            verbose_info("BENG: Write PIN response received, process granted request");
            t_bentelcommand granted = s_.currentbentelgrantedrequest;
            if (!empty(granted)) {
                // The panel gets the granted command without the user code.
                granted.UserCode = "NO-VALUE";
                send(granted, "BENTELGatewayutil->perform_BENTELGateway error: write failed with error %s");
                s_.BentelFSM_Status = 2;
                s_.is_theregrant = 1;
                s_.currentbentelrequest = s_.currentbentelgrantedrequest;
                bentelcommandstaticfree(&s_.currentbentelgrantedrequest);
                verbose_info("BENG: Granted request processed successfully");
            }
        } else if (is(word, "PARTITION_MANAGEMENT_RESPONSE")) {
            verbose_info("BENG: Partition management response received, notifying new status byte to FSMCore if "
                         "needed");
            s_.is_theregrant = 0;
            partition_management(payload);
        } else if (is(word, "ZONE_MANAGEMENT_RESPONSE")) {
            verbose_info("BENG: Zone management response received, notifying new status byte to FSMCore if needed");
            s_.is_theregrant = 0;
        } else if (is(word, "OUTPUT_MANAGEMENT_RESPONSE")) {
            verbose_info("BENG: Output management response received, notifying new status byte to FSMCore if needed");
            s_.is_theregrant = 0;
            output_management(payload);
        } else {
            error("%s error: BENTEL command '%s' unsupported, discard them and proceed with FSM evaluation 2", kHead,
                  w.c_str());
        }
    }
    end_of_wait();
}

void BentelFsm::zone_status1(int length, std::string_view payload) {
    verbose_info("BENG: Zone status read 1 response received (polling), update status id onto database");
    tell_core(fsmreq::RESETBENTELZONEIDSTATUS, {},
              "BENTELGatewayutil->perform_BENTELGateway error resetting zone status_id to fsmcore");
    verbose_info("BENG: Zone status read 1 status ids updated successfully");
    verbose_info("BENG: Zone status read 1 response received (polling), calculate new status bytes");
    PanelTables& t = tables_;
    for (int z = t.bentelzone_min; z <= t.bentelzone_max; ++z) {
        unsigned char byte = 0;
        if (bentelzonestatus1_decode_payload(length, payload, z, t.bentelzone_min, t.bentelzone_max, byte) != 0)
            return;
        t_bentelzone& zone = t.zones[static_cast<size_t>(z)];
        if (s_.firstrun == 0 && zone.Status_Byte == 2) {
            debug("%s zone %d status 1 %d unchanged (%d) forced because zone is currently bypassed", kHead, z, byte,
                  zone.Status_Byte);
            continue;
        }
        if (!report(fsmreq::RECEIVEBENTELZONECHANGE, z, zone.Zone_Id, byte, byte, zone.Status_Byte,
                    t.zone_delivered[static_cast<size_t>(z)],
                    "BENTELGatewayutil->perform_BENTELGateway error notifying incoming zone status 1 change to "
                    "fsmcore"))
            debug("%s zone %d status 1 %d unchanged (%d), skip notification to fsmcore", kHead, z, byte,
                  zone.Status_Byte);
        verbose_info("BENG: Zone status read 1 new status byte calculated successfully for zone %d - value %d", z,
                     byte);
    }
    s_.firstrun = 0;
}

void BentelFsm::zone_status2(int length, std::string_view payload) {
    verbose_info("BENG: Zone status read 2 response received (polling), calculate new status bytes");
    PanelTables& t = tables_;
    for (int z = t.bentelzone_min; z <= t.bentelzone_max; ++z) {
        t_bentelzone& zone = t.zones[static_cast<size_t>(z)];
        unsigned char byte = zone.Status_Byte;
        if (bentelzonestatus2_decode_payload(length, payload, z, t.bentelzone_min, t.bentelzone_max, byte) != 0)
            return;
        if (byte == 10) {
            debug("%s zone %d status 2 %d unchanged (%d), skip notification to fsmcore", kHead, z, byte,
                  zone.Status_Byte);
            continue;
        }
        if (byte == 11) {
            // Leaving the bypass: the next status 1 poll tells what the zone now is.
            debug("%s zone %d status 2 %d must change next datagram (%d), skip notification to fsmcore", kHead, z,
                  byte, zone.Status_Byte);
            zone.Status_Byte = 11;
            continue;
        }
        if (!report(fsmreq::RECEIVEBENTELZONECHANGE, z, zone.Zone_Id, byte, byte, zone.Status_Byte,
                    t.zone_delivered[static_cast<size_t>(z)],
                    "BENTELGatewayutil->perform_BENTELGateway error notifying incoming zone status 2 change to "
                    "fsmcore"))
            debug("%s zone %d status 2 %d unchanged (%d), skip notification to fsmcore", kHead, z, byte,
                  zone.Status_Byte);
        verbose_info("BENG: Zone status read 2 new status byte calculated successfully for zone %d - value %d", z,
                     byte);
    }
}

void BentelFsm::partition_status(int length, std::string_view payload) {
    verbose_info("BENG: Partition status response received (polling), update status id onto database");
    tell_core(fsmreq::RESETBENTELPARTITIONIDSTATUS, {},
              "BENTELGatewayutil->perform_BENTELGateway error resetting partition status_id to fsmcore");
    verbose_info("BENG: Partition new status updated successfully");
    verbose_info("BENG: Partition status response received (polling), calculate new status byte");
    PanelTables& t = tables_;
    for (int p = t.bentelpartition_min; p <= t.bentelpartition_max; ++p) {
        unsigned char byte = 0;
        if (bentelpartition_decode_payload(length, payload, p, t.bentelpartition_min, t.bentelpartition_max, byte) !=
            0)
            return;
        const size_t entry = static_cast<size_t>(p - 1);
        t_bentelpartition& area = t.partitions[entry];
        if (!report(fsmreq::RECEIVEBENTELPARTITIONCHANGE, p, area.Partition_Id, byte, byte, area.Status_Byte,
                    t.partition_delivered[entry],
                    "BENTELGatewayutil->perform_BENTELGateway error notifying incoming partition status change to "
                    "fsmcore"))
            debug("%s partition %d status %d unchanged (%d), skip notification to fsmcore", kHead, p, byte,
                  area.Status_Byte);
        verbose_info("BENG: Partition new status calculated successfully for partition %d - value %d", p, byte);
    }
}

void BentelFsm::central_warnings(int length, std::string_view payload) {
    verbose_info("BENG: Central Warning response received (polling), calculate new status byte");
    PanelTables& t = tables_;
    for (int w = t.bentelcentralwarning_min; w <= t.bentelcentralwarning_max; ++w) {
        unsigned char byte = 0;
        if (bentelcentralwarning_decode_payload(length, payload, w, t.bentelcentralwarning_min,
                                                t.bentelcentralwarning_max, byte) != 0)
            return;
        const size_t entry = static_cast<size_t>(w - 1);
        t_bentelcentralwarning& warn = t.warnings[entry];
        if (!report(fsmreq::RECEIVEBENTELCENTRALWARNINGCHANGE, w, warn.Warning_Id, byte, byte, warn.Status_Byte,
                    t.warning_delivered[entry],
                    "BENTELGatewayutil->perform_BENTELGateway error notifying incoming central warning status change "
                    "to fsmcore"))
            debug("%s central warning %d status %d unchanged (%d), skip notification to fsmcore", kHead, w, byte,
                  warn.Status_Byte);
        verbose_info("BENG: Central Warning new status calculated successfully for warning %d - value %d", w, byte);
    }
}

void BentelFsm::partition_management(std::string_view payload) {
    int number = 0, status = 0;
    const int result = convert_bentelpartitionmanagementrequestpayloadtopartitionstatus(
        s_.currentbentelrequest.Payload, payload, number, status);
    if (result == 0 && number >= 1 && number <= static_cast<int>(kBentelPartitionEntries)) {
        const size_t entry = static_cast<size_t>(number - 1);
        t_bentelpartition& area = tables_.partitions[entry];
        // The core knows an area as armed or not: every arming kind reaches it as 1.
        const int reported = status >= 2 && status <= 4 ? 1 : status;
        if (report(fsmreq::RECEIVEBENTELPARTITIONCHANGE, number, area.Partition_Id, status, reported,
                   area.Status_Byte, tables_.partition_delivered[entry],
                   "BENTELGatewayutil->perform_BENTELGateway error notifying incoming partition status change to "
                   "fsmcore")) {
            verbose_info("BENG: Partition new status notified successfully");
            return;
        }
    }
    debug("%s partition %d status mgm %d unchanged (%d), skip notification to fsmcore", kHead, number, status,
          number >= 1 && number <= static_cast<int>(kBentelPartitionEntries)
              ? tables_.partitions[static_cast<size_t>(number - 1)].Status_Byte
              : 255);
}

void BentelFsm::output_management(std::string_view payload) {
    int number = 0, status = 0;
    const int result =
        convert_benteloutputmanagementrequestpayloadtooutputstatus(s_.currentbentelrequest.Payload, payload, number,
                                                                   status);
    if (result != 0 && result != 85) return;
    if (number < 0 || number >= static_cast<int>(kBentelOutputEntries)) return;
    const size_t entry = static_cast<size_t>(number);
    t_benteloutput& output = tables_.outputs[entry];
    if (result == 0) {
        if (report(fsmreq::RECEIVEBENTELOUTPUTCHANGE, number, output.Output_Id, status, status, output.Status_Byte,
                   tables_.output_delivered[entry],
                   "BENTELGatewayutil->perform_BENTELGateway error notifying incoming output status change to fsmcore"))
            verbose_info("BENG: Output new status notified successfully");
        else
            debug("%s output %d status mgm %d unchanged (%d), skip notification to fsmcore", kHead, number, status,
                  output.Status_Byte);
    }
    verbose_info("BENG: Output management response received, update status id onto database");
    tell_core(fsmreq::RESETBENTELOUTPUTIDSTATUS, {std::to_string(output.Output_Id)},
              "BENTELGatewayutil->perform_BENTELGateway error resetting output status_id to fsmcore");
    verbose_info("BENG: Output new status id updated successfully");
}

// ---- Socket commands ----------------------------------------------------------------------------

int BentelFsm::serve(size_t section, const std::string& usercode, const std::string& command,
                     const std::string& payload) {
    const int s = static_cast<int>(section);
    long object_id = -1;
    if (is(command, "ZONE_MANAGEMENT_REQUEST")) {
        const int zone = extract_bentelzonefrompayload(payload);
        object_id = zone < 0 ? -1 : retrieve_bentelzoneidfromzonenumber(zone, tables_.zones, tables_.bentelzone_num);
    } else if (is(command, "PARTITION_MANAGEMENT_REQUEST")) {
        const int area = extract_bentelpartitionfrompayload(payload);
        object_id = area < 0 ? -1
                             : retrieve_bentelpartitionidfrompartitionnumber(area, tables_.partitions,
                                                                             tables_.bentelpartition_num);
    } else if (is(command, "OUTPUT_MANAGEMENT_REQUEST")) {
        const int output = extract_benteloutputfrompayload(payload);
        object_id =
            output < 0 ? -1 : retrieve_benteloutputidfromoutputnumber(output, tables_.outputs, tables_.benteloutput_num);
        // A refusal is logged and the command goes on all the same.
        if (object_id >= 0)
            tell_core(fsmreq::UPDATEBENTELOUTPUTIDSTATUS, {std::to_string(object_id), "2"},
                      "BENTELGatewayutil->perform_BENTELGateway error notifying output status_id change to fsmcore");
    } else {
        t_bentelcommand plain;
        bentelcommandstaticinit(plain, s, usercode, command, payload, kSocketSource);
        return bentelqueue_enqueueelement(queue_, plain) == 0 ? beng::kQueued : beng::kQueueFull;
    }
    if (object_id < 0) return beng::kBadNumber;
    t_bentelcommand pin;
    bentelcommandstaticinit(pin, s, usercode, kWritePin, "NO-PAYLOAD", kSocketSource);
    if (bentelqueue_enqueueelement(queue_, pin) != 0) return beng::kQueueFull;
    t_bentelcommand granted;
    bentelcommandstaticinit(granted, s, usercode, command, payload, kSocketSource);
    return bentelqueue_enqueueelement(queue_, granted) == 0 ? beng::kQueued : beng::kQueueFull;
}

}  // namespace bentelgw

int out_map_bentel(const bentelgw::PanelTables& tables) {
    for (const t_bentelzone& z : tables.zones)
        if (z.Zone_Id >= 0) info("Zone %d, ZoneNum %ld", z.Zone_Number, z.Zone_Id);
    for (const t_bentelpartition& p : tables.partitions)
        if (p.Partition_Id >= 0) info("Area %d, AreaNum %ld", p.Partition_Number, p.Partition_Id);
    return 0;
}
