// The EDP gateway's exchange with the panel (see edp_exchange.h).
#include "edp_exchange.h"

#include <algorithm>
#include <cstdio>

#include "fsmcore_requests.h"
#include "hex_text.h"
#include "logging.h"

namespace {

constexpr const char* kExchangeHead = "EDPGatewayutil->perform_EDPGateway";
constexpr int kPriorityCommand = 3;
constexpr int kPriorityPoll = 1;
constexpr int kComplete = 0xF0;
constexpr int kMoreToCome = 0xF1;

std::string hex_text(const std::vector<uint8_t>& bytes) { return hextext::text(bytes); }

// The first payload byte of a message, -1 when it is not two hexadecimal characters.
int first_byte(const t_edpcommand& c) {
    if (c.Payload.size() < 2) return -1;
    int value = 0;
    for (size_t i = 0; i < 2; ++i) {
        const int d = hextext::digit(c.Payload[i]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

// The 16-bit number after the command byte of a gateway request, -1 without one.
int number_of(const t_edpcommand& c) {
    if (c.Payload.size() < 6) return -1;
    const int low = first_byte(t_edpcommand{.Payload = c.Payload.substr(2, 2)});
    const int high = first_byte(t_edpcommand{.Payload = c.Payload.substr(4, 2)});
    return low < 0 || high < 0 ? -1 : high * 256 + low;
}

struct PollKind {
    int command;
    uint8_t major;
    const char* function;
    const char* no_object;
    const char* present;
    const char* adding;
};
constexpr PollKind kPolls[] = {
    {5, 4, "edpgateway_enqueue_zonestatusrequest",
     "no zone found, we cannot add zone polling request in communication list",
     "zone polling already present in communication list",
     "no zone polling requests present in communication list -> adding"},
    {23, 4, "edpgateway_enqueue_areastatusrequest",
     "no zone found, we cannot add area polling request in communication list",
     "area polling already present in communication list",
     "no area polling requests present in communication list -> adding"},
    {1, 5, "edpgateway_enqueue_panelstatusrequest",
     "no zone found, we cannot add panel status polling request in communication list",
     "panel status polling already present in communication list",
     "no panel status polling requests present in communication list -> adding"},
};

}  // namespace

int edprequestlistelemstaticinit(t_edprequestlistelem& element, uint32_t sequence, EdpSource source,
                                 const t_edpcommand& request, const std::optional<t_edpcommand>& response) {
    element = t_edprequestlistelem{};
    element.Is_Valid = 1;
    element.SequenceNumber = sequence;
    element.Source = source;
    element.Request = request;
    element.Response = response;
    return 0;
}

int edprequestlistelemstaticfree(t_edprequestlistelem& element) {
    element = t_edprequestlistelem{};
    return 0;
}

void EdpExchange::set_section(size_t index, const EdpSectionIds& ids) {
    if (sections_.size() <= index) sections_.resize(index + 1);
    sections_[index] = ids;
}

std::optional<t_edpcommand> EdpExchange::gateway_request(size_t index, uint8_t major,
                                                         const std::vector<uint8_t>& payload, int priority) const {
    const EdpSectionIds* ids = section(index);
    if (ids == nullptr || ids->panel_id < 0 || ids->gateway_id < 0) return std::nullopt;
    t_edpcommand request;
    edpcommandstaticinit(request, static_cast<int>(index), edpcodec::kProtocolId, edpcodec::kFrameVersion,
                         edpcodec::kSentFlags, 0, static_cast<uint32_t>(ids->gateway_id),
                         static_cast<uint32_t>(ids->panel_id), major, 0, static_cast<uint16_t>(payload.size()),
                         hex_text(payload).c_str(), priority, ids->section_id);
    return request;
}

// ---- Polls and commands -------------------------------------------------------------------------

int EdpExchange::enqueue_status(size_t index, int command, int first, int last) {
    const PollKind* kind = nullptr;
    for (const PollKind& k : kPolls)
        if (k.command == command) kind = &k;
    if (kind == nullptr) return 0;
    const size_t have = command == 5 ? tables_.zones.size() : command == 23 ? tables_.areas.size() : tables_.flags.size();
    if (have == 0) {
        warning("EDPGatewayutil->%s %s", kind->function, kind->no_object);
        return 0;
    }
    const EdpSectionIds* ids = section(index);
    if (ids == nullptr || ids->panel_id < 0 || ids->gateway_id < 0) return 0;
    for (const t_edprequestlistelem& e : list_) {
        if (e.Source == EdpSource::Gateway && e.Request.MajorFunction == kind->major && e.Request.MinorFunction == 0 &&
            first_byte(e.Request) == command && !e.ResponseArrived) {
            info("EDPGatewayutil->%s %s", kind->function, kind->present);
            return 0;
        }
    }
    verbose_info("EDPGatewayutil->%s %s", kind->function, kind->adding);
    std::vector<uint8_t> payload;
    if (buildedpdatagrampayload(kind->major == 5 ? 5 : 4, 0, command, first, last, payload) < 0) return 0;
    const auto request = gateway_request(index, kind->major, payload, kPriorityPoll);
    if (!request) return 0;
    t_edprequestlistelem element;
    edprequestlistelemstaticinit(element, 0, EdpSource::Gateway, *request, std::nullopt);
    info(" ---- adding (Source=GATEWAY) 0x%X-%u-%u-%s", 0u, static_cast<unsigned>(request->MajorFunction),
         static_cast<unsigned>(request->MinorFunction), request->Payload.c_str());
    list_.push_front(std::move(element));
    return 0;
}

void EdpExchange::queue_command(size_t index, int command, int number) {
    std::vector<uint8_t> payload;
    if (buildedpdatagrampayload(4, 0, command, number, 0, payload) < 0) return;
    const auto request = gateway_request(index, 4, payload, kPriorityCommand);
    if (!request) return;
    t_edprequestlistelem element;
    edprequestlistelemstaticinit(element, 0, EdpSource::Gateway, *request, std::nullopt);
    list_.push_front(std::move(element));
}

int edpgateway_enqueue_zonestatusrequest(EdpExchange& list, int index, int zones, int first, int last) {
    (void)zones;  // the exchange counts its own table
    return index < 0 ? 0 : list.enqueue_status(static_cast<size_t>(index), 5, first, last);
}
int edpgateway_enqueue_areastatusrequest(EdpExchange& list, int index, int /*areas*/, int first, int last) {
    return index < 0 ? 0 : list.enqueue_status(static_cast<size_t>(index), 23, first, last);
}
int edpgateway_enqueue_panelstatusrequest(EdpExchange& list, int index, int /*flags*/) {
    return index < 0 ? 0 : list.enqueue_status(static_cast<size_t>(index), 1, 0, 0);
}

// ---- The steps ------------------------------------------------------------------------------------

void EdpExchange::reply_step() {
    auto found = std::find_if(list_.begin(), list_.end(), [](const t_edprequestlistelem& e) {
        return e.Source == EdpSource::Panel && !e.ResponseSent;
    });
    if (found == list_.end()) {
        verbose_info("%s no response to send in communication list", kExchangeHead);
    } else {
        if (found->Response) {
            const size_t index = static_cast<size_t>(std::max(found->Response->Gatewaytoedp_Inx, 0));
            if (!ports_.to_speaker(index, edpcodec::pipe_line(*found->Response)))
                error("%s error: write failed with error %s", kExchangeHead, "speaker pipe refused the line");
        }
        const uint8_t major = found->Request.MajorFunction;
        list_.remove_if([major](const t_edprequestlistelem& e) {
            return e.Source == EdpSource::Panel && e.Request.MajorFunction == major;
        });
    }
    state_ = pending_ ? 2 : 1;
}

void EdpExchange::drop_sent(uint8_t major) {
    list_.remove_if([major](const t_edprequestlistelem& e) {
        return e.Source == EdpSource::Gateway && e.RequestSent && e.Request.MajorFunction == major;
    });
}

void EdpExchange::idle_step() {
    if (state_ == 0) return;  // nothing is sent before the panel opens the link
    const int64_t now = ports_.now();
    if (state_ == 2 && pending_ && now - pending_sent_ > kTimeoutUs) {
        error("%s error: no response from panel to %d-%d request in 10 seconds, dropping command %d for number %d",
              kExchangeHead, pending_->MajorFunction, pending_->MinorFunction, first_byte(*pending_), number_of(*pending_));
        drop_sent(pending_->MajorFunction);
        pending_.reset();
        state_ = 1;
    }
    if (state_ == 2) return;
    if (state_ != 1) {
        error("%s error: EDP FSM is in unknown status %d", kExchangeHead, state_);
        return;
    }
    if (!last_poll_ || now - *last_poll_ > kPollPauseUs) {
        verbose_info("%s starting polling session, inserting requests in communication list", kExchangeHead);
        for (size_t i = 0; i < sections_.size(); ++i) {
            if (!sections_[i].running) continue;
            edpgateway_enqueue_zonestatusrequest(*this, static_cast<int>(i), static_cast<int>(tables_.zones.size()),
                                                 tables_.zone_min, tables_.zone_max);
            edpgateway_enqueue_areastatusrequest(*this, static_cast<int>(i), static_cast<int>(tables_.areas.size()),
                                                 tables_.area_min, tables_.area_max);
            edpgateway_enqueue_panelstatusrequest(*this, static_cast<int>(i), static_cast<int>(tables_.flags.size()));
        }
        last_poll_ = now;
    }
    // The oldest unsent gateway request of the highest priority.
    auto chosen = list_.end();
    for (const int priority : {3, 2, 1}) {
        for (auto it = list_.begin(); it != list_.end(); ++it)
            if (it->Source == EdpSource::Gateway && !it->RequestSent && it->Request.Priority == priority) chosen = it;
        if (chosen != list_.end()) break;
    }
    if (chosen == list_.end()) {
        info("%s -> No commands found in communication list", kExchangeHead);
        return;
    }
    chosen->SequenceNumber = counter_;
    chosen->Request.SequenceNumber = counter_;
    const size_t index = static_cast<size_t>(std::max(chosen->Request.Gatewaytoedp_Inx, 0));
    if (!ports_.to_speaker(index, edpcodec::pipe_line(chosen->Request))) {
        error("%s error: write failed with error %s", kExchangeHead, "speaker pipe refused the line");
        return;
    }
    chosen->RequestSent = 1;
    chosen->RequestSentTimeStamp = now / 1'000'000;
    pending_ = chosen->Request;
    pending_sent_ = now;
    state_ = 2;
    ++counter_;
}

void EdpExchange::message_step(size_t index, int section_id, const t_edpcommand& line) {
    t_edpcommand message = line;
    message.Gatewaytoedp_Inx = static_cast<int>(index);
    message.ProtocolID = edpcodec::kProtocolId;
    message.FrameVersion = edpcodec::kFrameVersion;
    message.Priority = kPriorityCommand;
    message.CommunicationSectionId = section_id;
    const int major = message.MajorFunction;
    const int minor = message.MinorFunction;
    const int source = static_cast<int>(message.SourceID);
    const int64_t now = ports_.now();

    if (edpdatagram_isrequest(&message)) {
        t_edpcommand reply = message;
        reply.SourceID = message.DestinationID;
        reply.DestinationID = message.SourceID;
        if (state_ == 0) {
            if (major != 1 || minor != 2) {
                error("%s error: %d-%d request received from panel, but TCP connection is not ready yet! ( source ID "
                      "%d )",
                      kExchangeHead, major, minor, source);
                return;
            }
            reply.MinorFunction = 3;
            counter_ = message.SequenceNumber + 1;
        } else if (major == 1 && minor == 2) {
            error("%s error: %d-%d request received from panel, but the connection is already established! ( source "
                  "ID %d )",
                  kExchangeHead, major, minor, source);
            return;
        } else if ((major == 1 || major == 2) && minor == 0) {
            reply.MinorFunction = 1;
            reply.SequenceNumber = counter_++;
            if (major == 2) {
                reply.PayloadLen = 0;
                reply.Payload.clear();
            }
        } else {
            error("%s error: %d-%d request not supported ( source ID %d )", kExchangeHead, major, minor, source);
            return;
        }
        t_edprequestlistelem element;
        edprequestlistelemstaticinit(element, message.SequenceNumber, EdpSource::Panel, message, reply);
        element.ResponseCreatedTimeStamp = now / 1'000'000;
        list_.push_front(std::move(element));
        state_ = 3;
        return;
    }
    if (state_ != 2) {
        error("%s error: %d-%d response received from panel, but gateway is not expecting any! ( source ID %d )",
              kExchangeHead, major, minor, source);
        return;
    }
    // Matched by major function alone: the panel's sequence number is not compared.
    auto found = std::find_if(list_.begin(), list_.end(), [&](const t_edprequestlistelem& e) {
        return e.Source == EdpSource::Gateway && e.RequestSent && e.Request.MajorFunction == major;
    });
    if (found == list_.end()) {
        error("%s error: %d-%d response received from panel, but relative request not found in communication list! "
              "( source ID %d )",
              kExchangeHead, major, minor, source);
        return;
    }
    found->Response = message;
    found->ResponseArrived = 1;
    found->ResponseArrivedTimeStamp = now / 1'000'000;
    const int command = first_byte(found->Request);
    const int code = decode_datagram(message, command);
    info(" ------  %s reurn code: Major function code <%d> - Minor function code <%X> - Return code from panel <%X>! "
         "( source ID %d )",
         kExchangeHead, major, static_cast<unsigned>(minor), static_cast<unsigned>(code), source);
    if (code != kComplete)
        error("%s error managing: Major function code <%d> - Minor function code <%X> - Error code from panel <%X>! ( "
              "source ID %d )",
              kExchangeHead, major, static_cast<unsigned>(minor), static_cast<unsigned>(code), source);
    drop_sent(static_cast<uint8_t>(major));
    pending_.reset();
    state_ = 1;
}

// ---- Decoding and reports ---------------------------------------------------------------------------

void EdpExchange::add_follow_up(int command, int first, int last) {
    for (size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].running) enqueue_status(i, command, first, last);
}

int EdpExchange::decode_datagram(const t_edpcommand& response, int command) {
    if (tables_.zones.empty() || tables_.areas.empty()) {
        error("EDPGatewayutil->edpgateway_decode_datagram error: edpzone parameter is NULL");
        return -1;
    }
    const int code = first_byte(response);
    if (code < 0) {
        error("EDPGatewayutil->edpgateway_decode_datagram error: return code '%s' is not numeric",
              response.Payload.substr(0, 2).c_str());
        return -1;
    }
    if (code != kComplete && code != kMoreToCome) return code;
    const int major = response.MajorFunction;
    const int minor = response.MinorFunction;
    const int text_length = static_cast<int>(response.PayloadLen) - 2;
    const char* text = response.Payload.size() > 2 ? response.Payload.c_str() + 2 : "";
    const auto unsupported_command = [&] {
        error("EDPutil->buildedpdatagrampayload error: unsupported command '%d' for major function code '%d' and "
              "minor function code '%d'",
              command, major, minor);
    };
    const auto unsupported_minor = [&] {
        error("EDPGatewayutil->edpgateway_decode_datagram error: unsupported minor function code '%d' for major "
              "function code '%d'",
              minor, major);
    };
    if (major == 4) {
        if (minor != 2) {
            unsupported_minor();
            return code;
        }
        if (command == 5 || command == 23) {
            std::vector<t_edpstatusentry> entries;
            const bool zones = command == 5;
            if (zones)
                edpzone_infofromdatagram(text_length, text, entries);
            else
                edparea_infofromdatagram(text_length, text, entries);
            int highest = 0;
            if (zones) {
                const std::set<int> due = alarmed_areas_due_;
                for (const int area_id : due) alarm_area(area_id);
            }
            for (const t_edpstatusentry& entry : entries) {
                highest = std::max(highest, entry.Number);
                if (zones) {
                    auto zone = std::find_if(tables_.zones.begin(), tables_.zones.end(),
                                             [&](const t_edpzone& z) { return z.Zone_Number == entry.Number; });
                    if (zone == tables_.zones.end() || zone->Status_Byte == entry.Status_Byte) continue;
                    const int rc = sendFSMnotification_statuschange(kEdpZone, zone->Zone_Id, entry.Status_Byte);
                    if (rc != 0) {
                        if (failure_news_)
                            error("EDPGatewayutil->edpgateway_decode_datagram error sending status change notification "
                              "for zone with ID '%d' [ error code %d ]",
                              zone->Zone_Id, rc);
                        continue;
                    }
                    zone->Status_Byte = entry.Status_Byte;
                    if (entry.Status_Byte != 5) continue;
                    // An alarm puts every area that holds the zone into state 4.
                    for (const int area_id : zone->Related_Areas) alarm_area(area_id);
                } else {
                    auto area = std::find_if(tables_.areas.begin(), tables_.areas.end(),
                                             [&](const t_edparea& a) { return a.Area_Number == entry.Number; });
                    if (area == tables_.areas.end() || area->Status_Byte == entry.Status_Byte) continue;
                    // An area put to 4 by a zone alarm keeps it until the panel reports it unset.
                    if (area->Status_Byte == 4 && entry.Status_Byte != 0) continue;
                    const int rc = sendFSMnotification_statuschange(kEdpArea, area->Area_Id, entry.Status_Byte);
                    if (rc != 0) {
                        if (failure_news_)
                            error("EDPGatewayutil->edpgateway_decode_datagram error sending status change notification "
                              "for area with ID '%d' [ error code %d ]",
                              area->Area_Id, rc);
                        continue;
                    }
                    area->Status_Byte = entry.Status_Byte;
                    alarmed_areas_due_.erase(area->Area_Id);  // the panel's own state, taken, is newer
                }
            }
            const int configured = zones ? tables_.zone_max : tables_.area_max;
            if (code == kMoreToCome && highest < configured) {
                info(zones ? "EDPGatewayutil->perform_EDPGateway not all zones are in the response, we have to send "
                             "another zone status request, inserting requests in communication list"
                           : "EDPGatewayutil->perform_EDPGateway not all areas are in the response, we have to send "
                             "another area status request, inserting requests in communication list");
                add_follow_up(command, highest + 1, configured);
            }
            return code;
        }
        const bool known = (command >= 1 && command <= 4) || (command >= 9 && command <= 16) ||
                           (command >= 18 && command <= 22) || (command >= 24 && command <= 28);
        if (!known) unsupported_command();
        return code;
    }
    if (major == 5) {
        if (minor != 1) {
            unsupported_minor();
            return code;
        }
        if (command != 1) {
            unsupported_command();
            return code;
        }
        for (t_edppanelflag& flag : tables_.flags) {
            const int value = edppanelflag_infofromdatagram(text_length, text, flag.Tag.c_str());
            if (value < 0 || value == flag.Status_Byte) continue;
            if (sendFSMnotification_statuschange(kEdpPanelFlag, flag.Flag_Id, value) == 0)
                flag.Status_Byte = static_cast<uint8_t>(value);
        }
        return code;
    }
    error("EDPGatewayutil->edpgateway_decode_datagram error: unsupported major function code '%d'", major);
    return code;
}

void EdpExchange::alarm_area(int area_id) {
    const int rc = sendFSMnotification_statuschange(kEdpArea, area_id, 4);
    if (rc != 0) {
        if (failure_news_)
            error("EDPGatewayutil->edpgateway_decode_datagram error sending status change "
                  "notification for area with ID '%d' [ error code %d ]",
                  area_id, rc);
        alarmed_areas_due_.insert(area_id);
        return;
    }
    alarmed_areas_due_.erase(area_id);
    for (t_edparea& area : tables_.areas)
        if (area.Area_Id == area_id) {
            area.Status_Byte = 4;
            break;
        }
}

int EdpExchange::sendFSMnotification_statuschange(int kind, int object_id, int value) {
    std::string_view request;
    const char* word = nullptr;
    switch (kind) {
        case kEdpZone: request = fsmreq::RECEIVEEDPZONESTATUSCHANGE, word = "zone"; break;
        case kEdpArea: request = fsmreq::RECEIVEEDPAREASTATUSCHANGE, word = "area"; break;
        case kEdpPanelFlag: request = fsmreq::RECEIVEEDPPANELFLAGSTATUSCHANGE, word = "panel flag"; break;
        default:
            error("EDPGatewayutil->edpgateway_sendFSMnotification_statuschange error: notification type %d unknown",
                  kind);
            return -1;
    }
    gwskel::ReportOnChange<int>& report = reports_[{kind, object_id}];
    report.observe(value);
    const int rc = ports_.core(request, object_id, value);
    // A core that keeps refusing while its side is down leaves one line per change of its answer.
    const bool news = report.answered(rc);
    if (rc != 0 && news)
        error("EDPGatewayutil->edpgateway_sendFSMnotification_statuschange error notifying incoming %s status change "
              "to fsmcore - exit code %d",
              word, rc);
    const int status = updateStatusID(object_id, 1, kind);
    if (status != 0)
        error("EDPGatewayutil->edpgateway_sendFSMnotification_statuschange error sending status change notification "
              "for object with ID '%d' [ error code %d ]",
              object_id, status);
    // A refused report must not count as stored: the caller keeps the old state and reports it again.
    failure_news_ = rc != 0 ? news : true;
    return rc != 0 ? rc : status;
}

int EdpExchange::updateStatusID(int object_id, int status_id, int kind) {
    std::string_view request;
    switch (kind) {
        case kEdpZone: request = fsmreq::UPDATEEDPZONESTATUSID; break;
        case kEdpArea: request = fsmreq::UPDATEEDPAREASTATUSID; break;
        case kEdpPanelFlag: request = fsmreq::UPDATEEDPPANELFLAGSTATUSID; break;
        case kEdpPanel: request = fsmreq::UPDATEEDPPANELSTATUSID; break;
        default:
            error("EDPGatewayutil->edpgateway_updateStatusID object type '%d' is unknown or unsupported", kind);
            return 2804;
    }
    return ports_.core(request, object_id, status_id);
}
