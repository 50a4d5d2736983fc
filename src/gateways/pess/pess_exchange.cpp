// The PESS gateway's login, intake and commands (see pess_exchange.h).
#include "gateway_requests.h"
#include "pess_exchange.h"

#include <array>

#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "logging.h"

namespace {

constexpr const char* kHead = "PESSGatewayutil->perform_PESSGateway";
constexpr const char* kDecodeHead = "PESSGatewayutil->pessgateway_decode_datagram";

struct KindRow {
    int kind;
    std::string_view receive;
    std::string_view status_id;  // empty: none (panel flags)
    const char* word;            // in the notification failure line
};
constexpr KindRow kKinds[] = {
    {pess::kArea, fsmreq::RECEIVEPESSAREASTATUSCHANGE, fsmreq::UPDATEPESSAREASTATUSID, "area"},
    {pess::kH24Alarm, fsmreq::RECEIVEPESSH24ALARMSTATUSCHANGE, fsmreq::UPDATEPESSH24ALARMSTATUSID, "h24alarm"},
    {pess::kFunction, fsmreq::RECEIVEFUNCTIONSTATUSCHANGE, fsmreq::UPDATEPESSFUNCTIONSTATUSID, "function"},
    {pess::kOutput, fsmreq::RECEIVEPESSOUTPUTSTATUSCHANGE, fsmreq::UPDATEPESSOUTPUTSTATUSID, "output"},
    {pess::kInput, fsmreq::RECEIVEPESSINPUTSTATUSCHANGE, fsmreq::UPDATEPESSINPUTSTATUSID, "input"},
    {pess::kPanelFlag, fsmreq::RECEIVEPESSPANELFLAGSTATUSCHANGE, {}, "panel flag"},
};

const KindRow* kind_row(int kind) {
    for (const KindRow& row : kKinds)
        if (row.kind == kind) return &row;
    return nullptr;
}

enum class Condition { None, Surveillance, NoArmedArea };
struct WordRow {
    std::string_view word;
    int object_kind;
    int command_kind;
    uint8_t message;
    Condition condition;
};
constexpr WordRow kWords[] = {
    {gwreq::SENDPESSAREASTATUSCOMMANDDATAGRAM, pess::kArea, pess::kStatus, pess::kSetStatus, Condition::Surveillance},
    {gwreq::SENDPESSFUNCTIONSTATUSCOMMANDDATAGRAM, pess::kFunction, pess::kStatus, pess::kSetStatus, Condition::None},
    {gwreq::SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM, pess::kOutput, pess::kStatus, pess::kSetOutputs, Condition::None},
    {gwreq::SENDPESSAREALOCKCOMMANDDATAGRAM, pess::kArea, pess::kLock, pess::kLockAreas, Condition::None},
    {gwreq::SENDPESSFUNCTIONLOCKCOMMANDDATAGRAM, pess::kFunction, pess::kLock, pess::kLockAreas, Condition::None},
    {gwreq::SENDPESSH24ALARMENABLECOMMANDDATAGRAM, pess::kH24Alarm, pess::kEnable, pess::kEnableH24Alarms,
     Condition::None},
    {gwreq::SENDPESSINPUTENABLECOMMANDDATAGRAM, pess::kInput, pess::kEnable, pess::kEnableInputs, Condition::None},
    {gwreq::SENDPESSPANELFLAGCOMMANDDATAGRAM, pess::kPanelFlag, pess::kStatus, pess::kSetStatus, Condition::NoArmedArea},
};

std::optional<size_t> first_flag(const std::vector<t_pesspanelflag>& flags, int number) {
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i].FlagNumber == number) return i;
    return std::nullopt;
}

constexpr uint8_t kAreaStatusBit = 0x01;
constexpr uint8_t kH24AlarmEnableBit = 0x02;

}  // namespace

PessExchange::PessExchange(Ports ports, PessTables tables, pess::PollingPeriods polling)
    : ports_(std::move(ports)), tables_(std::move(tables)), polling_(polling) {
    flag0_ = first_flag(tables_.flags, 0);
    flag7_ = first_flag(tables_.flags, 7);
}

int PessExchange::core(std::string_view request, std::initializer_list<long> params) {
    std::vector<std::string> texts;
    for (const long p : params) texts.push_back(std::to_string(p));
    return ports_.core(request, texts);
}

std::vector<t_pessobject>* PessExchange::table_of(int kind) {
    switch (kind) {
        case pess::kArea: return &tables_.areas;
        case pess::kH24Alarm: return &tables_.h24alarms;
        case pess::kFunction: return &tables_.functions;
        case pess::kOutput: return &tables_.outputs;
        case pess::kInput: return &tables_.inputs;
        default: return nullptr;
    }
}

// ---- Timed steps ----------------------------------------------------------------------------------

void PessExchange::keepalive_step() {
    const int64_t now = ports_.now();
    if (last_keepalive_ && now - *last_keepalive_ <= kKeepaliveUs) return;
    info("%s sending connection keepalive message", kHead);
    pess::Command c;
    c.id = pess::kConnectionStart;
    c.polling = polling_;
    const auto payload = pess::build_payload(c, {tables_.areas, tables_.outputs, tables_.inputs, tables_.functions,
                                                 tables_.h24alarms, tables_.flags});
    for (size_t i = 0; i < links_.size(); ++i) {
        if (!links_[i].running || !payload) continue;
        t_pesscommand m;
        pesscommandstaticinit(m, static_cast<int>(i), pess::kConnectionStart, static_cast<uint16_t>(payload->size()),
                              pess::to_hex(*payload), links_[i].section_id);
        pess_ejectCommandToSpeaker(i, m);
    }
    last_keepalive_ = now;
}

void PessExchange::password_timeout_step() {
    const int64_t now = ports_.now();
    for (PessLink& link : links_) {
        if (!link.running || link.login_state != 2 || now - password_stamp_ <= kPasswordUs) continue;
        error("%s Password check request timeout!", kHead);
        set_fault_flag(1);
        link.login_state = 4;
    }
}

void PessExchange::set_fault_flag(uint8_t wanted) {
    if (!flag0_) return;
    t_pesspanelflag& flag = tables_.flags[*flag0_];
    if (flag.Value == wanted) return;
    if (pessgateway_sendFSMnotification_statuschange(pess::kPanelFlag, flag.Id, wanted) == 0) flag.Value = wanted;
}

// ---- The core -----------------------------------------------------------------------------------

int PessExchange::pessgateway_sendFSMnotification_statuschange(int kind, int objectid, int value) {
    const KindRow* row = kind_row(kind);
    int received = 0;
    if (row == nullptr) {
        error("PESSGatewayutil->pessgateway_sendFSMnotification_statuschange error: notification type %d unknown", kind);
    } else {
        received = core(row->receive, {objectid, value});
        // The core keeps refusing while its side is down: one line per change of its answer.
        if (refused_[{kind, objectid}].changed(received) && received != 0)
            error("PESSGatewayutil->pessgateway_sendFSMnotification_statuschange error notifying incoming %s status "
                  "change to fsmcore - exit code %d",
                  row->word, received);
    }
    const int status = pessgateway_updateStatusID(objectid, 1, kind);
    if (status != 0)
        error("PESSGatewayutil->pessgateway_sendFSMnotification_statuschange error sending status change notification "
              "for object with ID '%d' [ error code %d ]",
              objectid, status);
    // A refused report must not count as stored, whatever the STATUS_ID step gave.
    return received != 0 ? received : status;
}

int PessExchange::pessgateway_updateStatusID(int objectid, int statusid, int kind) {
    const KindRow* row = kind_row(kind);
    if (row == nullptr) {
        error("PESSGatewayutil->pessgateway_updateStatusID object type '%d' is unknown or unsupported", kind);
        return 0;
    }
    if (row->status_id.empty()) return 0;
    std::vector<t_pessobject>& table = *table_of(kind);
    if (kind == pess::kArea && objectid == 0) {
        int rc = 0;
        for (t_pessobject& area : table) {
            rc = core(row->status_id, {area.Id, statusid});
            if (rc == 0) area.StatusId = statusid;
        }
        return rc;
    }
    for (t_pessobject& object : table) {
        if (object.Id != objectid) continue;
        if (object.StatusId == statusid) return 0;
        const int rc = core(row->status_id, {objectid, statusid});
        if (rc == 0) object.StatusId = statusid;
        return rc;
    }
    return 0;
}

int PessExchange::pessgateway_send_newlog_notification(const t_pesslogrecord& record) {
    const int rc = core(fsmreq::RECEIVEPESSNEWLOGENTRY,
                        {static_cast<long>(record.Timestamp), record.EventId, record.TargetId, record.CauseId});
    if (rc != 0)
        error("PESSGatewayutil->pessgateway_send_newlog_notification error notifying incoming new log entry to fsmcore "
              "- exit code %d",
              rc);
    return rc;
}

// ---- Messages from the panel ---------------------------------------------------------------------

void PessExchange::login_answer(int sectionid, std::string_view payload, int payloadlen) {
    info(" ---- connection start response received with payload '%s'", std::string(payload).c_str());
    int serial = 0, ethernet = 0;
    const bool decoded = pess_connectionstartresponse_infofromdatagram(payloadlen, payload, &serial, &ethernet) == 0;
    info(" ---- serial needs password %d - ethernet needs password %d (ethernet connection in use %d)", serial,
         ethernet, tcp_connected ? 1 : 0);
    for (size_t i = 0; i < links_.size(); ++i) {
        PessLink& link = links_[i];
        if (!link.running || link.section_id != sectionid) continue;
        if (!decoded || serial == 0) {
            link.login_state = 3;
            continue;
        }
        if (link.login_state == 3) continue;
        pess::Command c;
        c.id = pess::kPassword;
        c.pin = link.pin;
        const auto pin = pess::build_payload(c, {});
        if (!pin) {
            error("%s", kDecodeHead);
            continue;
        }
        t_pesscommand m;
        pesscommandstaticinit(m, static_cast<int>(i), pess::kPassword, static_cast<uint16_t>(pin->size()),
                              pess::to_hex(*pin), sectionid);
        pess_ejectCommandToSpeaker(i, m);
        link.login_state = 2;
        password_stamp_ = ports_.now();
    }
}

void PessExchange::verdict(int sectionid, std::string_view payload, int payloadlen) {
    int valid = 0;
    if (pess_passwordcheckresponse_infofromdatagram(payloadlen, payload, &valid) != 0) return;
    for (PessLink& link : links_) {
        if (!link.running || link.section_id != sectionid) continue;
        set_fault_flag(valid ? 0 : 1);
        link.login_state = valid ? 3 : 4;
    }
}

void PessExchange::intake(std::vector<t_pessobject>& table, std::span<const t_pessobject> decoded, int kind) {
    for (t_pessobject& object : table) {
        for (const t_pessobject& item : decoded) {
            if (item.Number == 0 || item.Number != object.Number) continue;
            if (item.Value != object.Value &&
                pessgateway_sendFSMnotification_statuschange(kind, object.Id, item.Value) == 0)
                object.Value = item.Value;
            break;
        }
        pessgateway_updateStatusID(object.Id, 1, kind);
    }
}

void PessExchange::intake_flags(std::span<const t_pesspanelflag> decoded) {
    for (t_pesspanelflag& flag : tables_.flags) {
        for (const t_pesspanelflag& item : decoded) {
            if (item.FlagNumber == 0 || item.FlagNumber != flag.FlagNumber) continue;
            if (item.Value != flag.Value &&
                pessgateway_sendFSMnotification_statuschange(pess::kPanelFlag, flag.Id, item.Value) == 0)
                flag.Value = item.Value;
            break;
        }
    }
}

int PessExchange::pessgateway_decode_datagram(const t_pesscommand* datagram) {
    if (datagram == nullptr) {
        error("%s error: datagram parameter is NULL", kDecodeHead);
        return -1;
    }
    const std::string_view payload = datagram->Payload;
    const int length = datagram->PayloadLength;
    switch (datagram->MessageId) {
        case pess::kConnectionStartResponse: login_answer(datagram->CommunicationSectionId, payload, length); return 0;
        case pess::kPasswordCheckResponse: verdict(datagram->CommunicationSectionId, payload, length); return 0;
        case pess::kGlobalStatus: {
            std::array<t_pessobject, pess::kAreas> areas{};
            std::array<t_pessobject, pess::kH24Alarms> alarms{};
            std::array<t_pessobject, pess::kFunctions> functions{};
            std::array<t_pesspanelflag, pess::kPanelFlags> flags{};
            if (pess_globalstatus_infofromdatagram(length, payload, areas, alarms, functions, flags) != 0) return 0;
            intake(tables_.areas, areas, pess::kArea);
            intake(tables_.functions, functions, pess::kFunction);
            intake(tables_.h24alarms, alarms, pess::kH24Alarm);
            intake_flags(flags);
            return 0;
        }
        case pess::kInputStatus: {
            std::vector<t_pessobject> inputs(pess::kInputs);
            if (pess_inputstatus_infofromdatagram(length, payload, inputs) == 0)
                intake(tables_.inputs, inputs, pess::kInput);
            return 0;
        }
        case pess::kOutputStatus: {
            std::vector<t_pessobject> outputs(pess::kOutputs);
            if (pess_outputstatus_infofromdatagram(length, payload, outputs) == 0)
                intake(tables_.outputs, outputs, pess::kOutput);
            return 0;
        }
        case pess::kH24AlarmEnableStatus: {
            std::array<t_pessobject, pess::kH24Alarms> alarms{};
            if (pess_h24alarmenablestatus_infofromdatagram(length, payload, alarms) != 0) return 0;
            for (t_pessobject& alarm : tables_.h24alarms) {
                for (const t_pessobject& item : alarms) {
                    if (item.Number == 0 || item.Number != alarm.Number) continue;
                    if ((item.Value & kH24AlarmEnableBit) == (alarm.Value & kH24AlarmEnableBit)) break;
                    const auto value = static_cast<uint8_t>((alarm.Value & ~kH24AlarmEnableBit) |
                                                            (item.Value & kH24AlarmEnableBit));
                    if (pessgateway_sendFSMnotification_statuschange(pess::kH24Alarm, alarm.Id, value) == 0)
                        alarm.Value = value;
                    break;
                }
                pessgateway_updateStatusID(alarm.Id, 1, pess::kH24Alarm);
            }
            return 0;
        }
        case pess::kLogRecord: {
            t_pesslogrecord record;
            if (pess_logrecordstatus_infofromdatagram(length, payload, &record) != 0 || !record.IsValid) {
                error("%s error: pess_logevent_infofromdatagram error decoding payload '%s'", kDecodeHead,
                      std::string(payload).c_str());
                return 0;
            }
            const int rc = pessgateway_send_newlog_notification(record);
            if (rc != 0) {
                error("%s error: pessgateway_send_newlog_notification error sending new log notification with payload "
                      "'%s' (error code %d)",
                      kDecodeHead, std::string(payload).c_str(), rc);
                return -1;
            }
            return 0;
        }
        case 0x91:
        case 0x93:
        case 0x94:
        case 0x98:
        case 0x9E:
        case 0xCB: return 0;
        default:
            error("%s error: unsupported MessageID '0x%02X'", kDecodeHead, datagram->MessageId);
            return -1;
    }
}

// ---- Commands -------------------------------------------------------------------------------------

int PessExchange::pess_ejectCommandToSpeaker(size_t index, const t_pesscommand& message) {
    const bool always = message.MessageId == pess::kConnectionStart || message.MessageId == pess::kPassword;
    if (!always && flag0_ && tables_.flags[*flag0_].Value != 0) {
        error("PESSGatewayutil->pess_ejectCommandToSpeaker cannot send message (message id %02X) because password "
              "check with panel failed",
              message.MessageId);
        return -1;
    }
    const std::string line = pess::pipe_line("RECDGRAM", message.MessageId, message.PayloadLength, message.Payload);
    return ports_.to_speaker(index, line) ? 0 : -2;
}

int PessExchange::command(size_t index, int sectionid, std::string_view word, int objectid, int payload) {
    const WordRow* row = nullptr;
    for (const WordRow& r : kWords)
        if (lineproto::equals_nocase(word, r.word)) row = &r;
    if (row == nullptr) return pesg::kNotServed;
    if (row->condition == Condition::Surveillance) {
        if (!flag7_ || tables_.flags[*flag7_].Value != 0) return pesg::kSurveillance;
        for (const t_pessobject& area : tables_.areas)
            if (area.Id == objectid && area.Number == 0) objectid = 0;
    }
    if (row->condition == Condition::NoArmedArea)
        for (const t_pessobject& area : tables_.areas)
            if ((area.Value & kAreaStatusBit) != 0) return pesg::kAreaArmed;
    std::vector<uint8_t> bytes;
    if (buildpessdatagrampayload(row->message, tables_.areas, tables_.outputs, tables_.inputs, tables_.functions,
                                 tables_.h24alarms, tables_.flags, row->object_kind, row->command_kind, objectid,
                                 payload, links_[index].pin, bytes) < 0)
        return pesg::kMalformed;
    const int rc = pessgateway_updateStatusID(objectid, 2, row->object_kind);
    if (rc != 0)
        error("%s error updating status ID for area with ID '%d' [ error code %d ]", kHead, objectid, rc);
    t_pesscommand m;
    pesscommandstaticinit(m, static_cast<int>(index), row->message, static_cast<uint16_t>(bytes.size()),
                          pess::to_hex(bytes), sectionid);
    switch (pess_ejectCommandToSpeaker(index, m)) {
        case 0: return pesg::kSent;
        case -1: return pesg::kMalformed;
        default: return pesg::kSpeakerWriteFailed;
    }
}
