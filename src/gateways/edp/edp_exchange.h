// The EDP gateway's exchange with the panel: the link state, the prioritised
// request list of both sides, the reply, idle and message steps, the status
// polls, the 10-second time-out, and the reports of zone, area and panel flag
// changes to the core. No I/O of its own: pipe lines leave through
// `Ports::to_speaker`, core requests through `Ports::core`, and the time
// comes from `Ports::now`, so that tests drive it step by step.
//
// Called by EDPGatewayutil in its loop: the message step for each RECDGRAM
// line that passed the intake checks, the idle step after a quiet second,
// and commands queued by the command socket.
//
// Where this differs from the exchange as first described:
// - The reply step runs right after the message step that made the reply,
//   so that two panel requests read at once each get their reply, and the
//   state never stays 3 with nothing to send.
// - Only a gateway request not yet sent is chosen in the idle step: a panel
//   request whose reply is gone, or an answered request, never stands in the
//   way of the next one.
// - A request that the 10-second time-out drops is logged with its
//   function, command and number.
// - A request whose line the speaker did not take stays unsent, for the
//   next idle step.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "EDPutil.h"
#include "report_on_change.h"

enum class EdpSource { Panel = 1, Gateway = 2 };

struct t_edprequestlistelem {
    int Is_Valid = 0;
    uint32_t SequenceNumber = 0;
    EdpSource Source = EdpSource::Gateway;
    t_edpcommand Request;
    std::optional<t_edpcommand> Response;
    int RequestSent = 0;
    int ResponseSent = 0;
    int ResponseArrived = 0;
    int64_t RequestSentTimeStamp = 0;  // seconds
    int64_t ResponseCreatedTimeStamp = 0;
    int64_t ResponseArrivedTimeStamp = 0;
};

int edprequestlistelemstaticinit(t_edprequestlistelem& element, uint32_t sequence, EdpSource source,
                                 const t_edpcommand& request, const std::optional<t_edpcommand>& response);
int edprequestlistelemstaticfree(t_edprequestlistelem& element);

// Object kinds of the reports.
enum EdpKind : int { kEdpZone = 1, kEdpArea = 2, kEdpPanelFlag = 5, kEdpPanel = 6 };

// The panel tables, as loaded at start.
struct EdpTables {
    std::vector<t_edpzone> zones;
    int zone_min = 0, zone_max = 0;
    std::vector<t_edparea> areas;
    int area_min = 0, area_max = 0;
    std::vector<t_edpoutput> outputs;
    int output_min = 0, output_max = 0;
    std::vector<t_edpdoor> doors;
    int door_min = 0, door_max = 0;
    std::vector<t_edppanelflag> flags;
};

// What the exchange knows of a section: its Id and its panel and gateway ids
// (-1 when the property is missing).
struct EdpSectionIds {
    bool running = false;
    int section_id = -1;
    long panel_id = -1;
    long gateway_id = -1;
};

class EdpExchange {
public:
    struct Ports {
        // One pipe line to the speaker of section `index`; false when not written.
        std::function<bool(size_t index, const std::string& line)> to_speaker;
        // A core request with two decimal parameters; the core's code.
        std::function<int(std::string_view request, long first, long second)> core;
        // Microseconds of a steady clock.
        std::function<int64_t()> now;
    };
    static constexpr int64_t kTimeoutUs = 10'000'000;
    static constexpr int64_t kPollPauseUs = 300'000;

    EdpExchange(Ports ports, EdpTables tables) : ports_(std::move(ports)), tables_(std::move(tables)) {}

    // ---- The loop's entries ---------------------------------------------------------------
    void set_sections(std::vector<EdpSectionIds> sections) { sections_ = std::move(sections); }
    void set_section(size_t index, const EdpSectionIds& ids);
    int state() const { return state_; }
    // Link state 0: the panel has to open the link again.
    void reset_link() { state_ = 0; }
    void message_step(size_t index, int section_id, const t_edpcommand& line);
    void reply_step();
    void idle_step();
    // A command for the panel (priority 3), sent once the link is open.
    void queue_command(size_t index, int command, int number);

    // ---- The named functions ------------------------------------------------------------------
    int enqueue_status(size_t index, int command, int first, int last);
    int decode_datagram(const t_edpcommand& response, int command);
    // The report's own answer (0: the core took it), whatever the status-id step after it gave.
    int sendFSMnotification_statuschange(int kind, int object_id, int value);
    int updateStatusID(int object_id, int status_id, int kind);

    // ---- For tests and the gateway --------------------------------------------------------------
    const std::list<t_edprequestlistelem>& list() const { return list_; }
    const EdpTables& tables() const { return tables_; }
    uint32_t sequence_counter() const { return counter_; }
    const EdpSectionIds* section(size_t index) const {
        return index < sections_.size() ? &sections_[index] : nullptr;
    }

private:
    Ports ports_;
    EdpTables tables_;
    std::vector<EdpSectionIds> sections_;
    std::list<t_edprequestlistelem> list_;  // newest at the front
    int state_ = 0;
    uint32_t counter_ = 0;
    std::optional<t_edpcommand> pending_;
    int64_t pending_sent_ = 0;
    // Each object's reports: the stored Status_Byte is what the core took, so
    // a refused change is sent again with the next answer of its kind; the
    // helper keeps the core's last answer, for one line per change of it.
    std::map<std::pair<int, int>, gwskel::ReportOnChange<int>> reports_;
    bool failure_news_ = true;  // the last failure differs from the one before it
    // Areas a zone alarm puts into 4 whose report the core refused: sent
    // again with the next zone answer, until taken or the area reported anew.
    std::set<int> alarmed_areas_due_;
    void alarm_area(int area_id);
    std::optional<int64_t> last_poll_;

    std::optional<t_edpcommand> gateway_request(size_t index, uint8_t major, const std::vector<uint8_t>& payload,
                                                int priority) const;
    void add_follow_up(int command, int first, int last);
    void drop_sent(uint8_t major);
};

// The named functions on the running exchange.
int edpgateway_enqueue_zonestatusrequest(EdpExchange& list, int index, int zones, int first, int last);
int edpgateway_enqueue_areastatusrequest(EdpExchange& list, int index, int areas, int first, int last);
int edpgateway_enqueue_panelstatusrequest(EdpExchange& list, int index, int flags);
