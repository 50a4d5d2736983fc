// What the Bentel gateway does between its loop's waits: the idle step with
// its wait for a panel answer and its polling cycle, the pairing of a
// management command with the user-PIN write before it, the handling of each
// panel answer by the Source of the command that asked for it, the commands
// of the socket, and the reports to the core. Everything outside (speaker
// pipes, the core, pauses, which section runs) goes through `Ports`, so that
// tests drive it tick by tick. Logs under "BENTELGatewayutil->perform_BENTELGateway".
//
// Where this differs from the gateway as first described:
// - A value report counts as delivered only once the core answered 0: until
//   then the entry is reported again at the next answer of its kind, whether
//   or not the panel's value moved; the core's refusal of a request is logged
//   once per change of its answer.
// - The polling cycle moves on when a counter reaches its mark also without
//   zones or areas loaded (it queues nothing for them then): held in place it
//   would stop every later poll, central warnings included.
// - A granted command whose WRITE_PIN_RESPONSE never came (the wait ran out,
//   or another answer ended it) is logged as dropped with its command word;
//   its client already had BENG-0000.
// - A wait that runs out also ends the wait for a granted command's answer,
//   so that one lost management answer does not make every later answer
//   wait out the limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report_on_change.h"
#include "running_ports.h"

#include "BENTELGatewayutil.h"
#include "BENTELutil.h"

namespace bentelgw {

// The four panel tables, their counts and bounds, and for each entry the
// value the core last accepted (-1: none yet).
struct PanelTables {
    std::vector<t_bentelzone> zones = std::vector<t_bentelzone>(kBentelZoneEntries);
    int bentelzone_num = 0, bentelzone_min = 0, bentelzone_max = 0;
    std::vector<t_bentelpartition> partitions = std::vector<t_bentelpartition>(kBentelPartitionEntries);
    int bentelpartition_num = 0, bentelpartition_min = 0, bentelpartition_max = 0;
    std::vector<t_benteloutput> outputs = std::vector<t_benteloutput>(kBentelOutputEntries);
    int benteloutput_num = 0, benteloutput_min = 0, benteloutput_max = 0;
    std::vector<t_bentelcentralwarning> warnings = std::vector<t_bentelcentralwarning>(kBentelWarningEntries);
    int bentelcentralwarning_num = 0, bentelcentralwarning_min = 0, bentelcentralwarning_max = 0;

    // What the core took of each entry (the view stays the entry's Status_Byte).
    using Delivered = std::vector<gwskel::ReportOnChange<int>>;
    Delivered zone_delivered = Delivered(kBentelZoneEntries);
    Delivered partition_delivered = Delivered(kBentelPartitionEntries);
    Delivered output_delivered = Delivered(kBentelOutputEntries);
    Delivered warning_delivered = Delivered(kBentelWarningEntries);

    // The central warnings start with the value the core holds (their view's CURRENT_VALUE).
    void warnings_known();
};

// The gateway's world as the state machine sees it.
using Ports = gwskel::PanelPorts;

// The idle-step state.
struct IdleState {
    int BentelFSM_Status = 1;
    int BentelPollingFSM_Status = 1;
    int waitingcycles = 0;
    int num_slot_central = 0, num_slot_zone2 = 0, num_slot_zone1 = 0, num_slot_partition = 0, num_slot_log = 0;
    t_bentelcommand currentbentelrequest;
    t_bentelcommand currentbentelgrantedrequest;
    int is_theregrant = 0;
    int skiponeforunsupport = 0;
    int firstrun = 1;
};

// More than this many quiet passes end the wait for an answer.
inline constexpr int kWaitingCycles = 5;
inline constexpr std::chrono::milliseconds kGrantPause{250};
inline constexpr std::chrono::microseconds kReportPause{5};

class BentelFsm {
public:
    BentelFsm(Ports& ports, t_bentelcommandqueue& queue, PanelTables& tables)
        : ports_(ports), queue_(queue), tables_(tables) {}

    // One quiet pass of the loop (a tick).
    void idle_step();
    // A RECDGRAM line of `section`'s listener.
    void on_response(size_t section, std::string_view word, std::string_view datalength, std::string_view payload);
    // A listener line of no kind or too few fields: it ends the wait as an answer would.
    void on_unhandled_line() { end_of_wait(); }
    // A well-formed SENDBENTELCOMMANDDATAGRAM for running section `section`
    // whose command word is listed: the BENG code to answer.
    int serve(size_t section, const std::string& usercode, const std::string& command, const std::string& payload);

    const IdleState& state() const { return s_; }
    IdleState& state() { return s_; }

private:
    Ports& ports_;
    t_bentelcommandqueue& queue_;
    PanelTables& tables_;
    IdleState s_;
    std::map<std::string, gwskel::AnswerLog<>, std::less<>> last_answer_;

    void send(const t_bentelcommand& command, const char* failure_format);
    void polling_step();
    void queue_poll(const char* command, const char* failure);
    void end_of_wait();
    void drop_granted();
    int tell_core(std::string_view request, const std::vector<std::string>& params, const char* failure);
    // Stores `value` as the entry's view and reports it when it differs from
    // the view or the view never reached the core; false when nothing was sent.
    bool report(std::string_view request, int number, long object_id, int value, int reported, unsigned char& view,
                gwskel::ReportOnChange<int>& delivered, const char* failure);
    void zone_status1(int length, std::string_view payload);
    void zone_status2(int length, std::string_view payload);
    void partition_status(int length, std::string_view payload);
    void central_warnings(int length, std::string_view payload);
    void partition_management(std::string_view payload);
    void output_management(std::string_view payload);
};

}  // namespace bentelgw

// A diagnostic aid: an info line "Zone %d, ZoneNum %ld" (number, object id)
// for every zone entry whose object id is 0 or more, the entries no row
// filled among them, then "Area %d, AreaNum %ld" for the area entries
// likewise; 0.
int out_map_bentel(const bentelgw::PanelTables& tables);
