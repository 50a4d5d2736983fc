// The command rings of the panels that answer every command (Securforce and
// Technolife security): a ring of 30 slots (29 usable, command_ring.h) whose
// records stay in their slot once sent, until the panel's answer is matched
// to them or their sends run out. The gateway keeps two of them, a priority
// ring for its clients' commands and a polling ring for its own reads, and
// sends from the priority ring first (next_to_send).
//
// Rules a record lives by: an answer is awaited for 3 seconds after its last
// send; a record is sent at most three times; a record whose third send went
// unanswered for 3 seconds is dropped by the next clean, with an error line.
// A record taken out of the middle of the range leaves a hole (section id -1)
// that every operation skips until the next clean.
//
// Where this differs from the rings as first described: a sent record is
// marked in its slot (mark_sent) instead of being taken out and queued back
// behind the others, so a ring that filled up meanwhile cannot lose it.
//
// Time is the caller's, in the unit it chooses (the record's SentTimeStamp):
// tests step it in seconds; a gateway counts milliseconds, so that the wait
// lasts a whole 3 seconds, not whatever is left of the second of the send
// plus two. Only the gateway's loop touches the rings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_ring.h"
#include "line_protocol.h"
#include "logging.h"

namespace gwskel {

inline constexpr size_t kAnsweredRingSlots = 30;
inline constexpr int64_t kAnswerWaitSeconds = 3;
inline constexpr int64_t kAnswerWaitMilliseconds = 3000;
inline constexpr int kMostSends = 3;

// Whose ring it is, for the log lines: "<file>-><family>queue_enqueueelement ...".
struct RingNames {
    const char* file;    // "SECURFORCEGatewayutil"
    const char* family;  // "securforce"
};

// Record: the fields Address (uint8_t), MessageType, Command (char), Payload,
// Source (std::string), CommunicationSectionId (int, -1 for a hole), Sent,
// ResponseArrived (bool), SentTimeStamp (int64_t), Retry (int), and the
// section's index in the gateway's table, named by `Index`.
template <class Record, int Record::*Index>
class AnsweredRing {
public:
    // `answer_wait`: how long an answer is awaited, in the unit of the times given.
    explicit AnsweredRing(RingNames names, int64_t answer_wait = kAnswerWaitSeconds)
        : names_(names), wait_(answer_wait), ring_(kAnsweredRingSlots) {}

    // 0 when queued, also when an equal record (same section, indicator,
    // type, command and payload in any case; sent or not) is held already;
    // -1 when 29 records (holes counted) are held.
    int enqueue(const Record& record) {
        if (ring_.size() == ring_.capacity()) {
            warning("%s->%squeue_enqueueelement OVERFLOW", text(names_.file), text(names_.family));
            return -1;
        }
        bool held = false;
        ring_.for_each([&](size_t, const Record& r) { held = held || equal(r, record); });
        if (held) {
            warning("%s->%squeue_enqueueelement command [%X-%c-%c-%s] not enqueued because it is already present in "
                    "queue",
                    text(names_.file), text(names_.family), record.Address, record.MessageType, record.Command,
                    record.Payload.c_str());
            return 0;
        }
        ring_.push(record);
        return 0;
    }

    struct Taken {
        size_t slot = 0;
        Record record;
    };
    // The record to send now: 0 with its slot and a copy; -2 an empty ring;
    // -4 no output; -3 a sent record still awaits its answer (or has no send
    // left); -1 nothing to send. A record whose answer is overdue goes before
    // any record not sent yet.
    int dequeue(int64_t now, Taken* out) {
        if (ring_.empty()) return -2;
        if (out == nullptr) return -4;
        std::optional<size_t> candidate;
        std::optional<size_t> stopped;
        bool waiting = false;
        ring_.for_each([&](size_t slot, const Record& r) {
            if (stopped || r.CommunicationSectionId < 0) return;
            if (!r.Sent) {
                if (!candidate) candidate = slot;
                return;
            }
            if (r.ResponseArrived) return;
            stopped = slot;
            if (now - r.SentTimeStamp < wait_ || r.Retry >= kMostSends) {
                waiting = true;
                return;
            }
            candidate = slot;
        });
        if (candidate && !waiting) {
            *out = Taken{*candidate, ring_.slot(*candidate)};
            return 0;
        }
        const Record& at = ring_.slot(stopped ? *stopped : ring_.tail());
        warning("%s->%squeue_dequeueelement no valid command found (sent without response %d [%c-%c-%s] - found %d)",
                text(names_.file), text(names_.family), waiting ? 1 : 0, at.MessageType ? at.MessageType : ' ',
                at.Command ? at.Command : ' ', at.Payload.c_str(), candidate ? 1 : 0);
        return waiting ? -3 : -1;
    }

    // The record of `slot` has just been written to its speaker.
    void mark_sent(size_t slot, int64_t now) {
        Record& r = ring_.slot(slot);
        r.Sent = true;
        r.ResponseArrived = false;
        r.SentTimeStamp = now;
        ++r.Retry;
    }

    // Rebuilds the ring from slot 0 without holes, answered records and
    // records whose sends ran out; 0.
    int clean(int64_t now) {
        if (ring_.empty()) return 0;
        std::vector<Record> kept;
        ring_.for_each([&](size_t, const Record& r) {
            if (r.CommunicationSectionId < 0 || r.ResponseArrived) return;
            if (!r.Sent || now - r.SentTimeStamp < wait_ || r.Retry < kMostSends) {
                kept.push_back(r);
                return;
            }
            error("%s->%squeue_cleanqueue deleting command request for timeout or max retries exceeded "
                  "[%X-%c-%c-%s] communication section ID %d - sent at timestamp %lld - response arrived %d - "
                  "retries %d",
                  text(names_.file), text(names_.family), r.Address, r.MessageType, r.Command, r.Payload.c_str(),
                  r.CommunicationSectionId, static_cast<long long>(r.SentTimeStamp), r.ResponseArrived ? 1 : 0,
                  r.Retry);
        });
        ring_.clear();
        for (const Record& r : kept) enqueue(r);
        return 0;
    }

    // Marks as answered every sent record of section `cs_id` with this type
    // and command; an answer 'A' also answers the partition commands '1',
    // '2' and 'T'. 0; -1 with a warning on an empty ring.
    int check_response(char type, char command, int cs_id) {
        if (ring_.empty()) {
            warning("%s->%squeue_checkresponsearrived queue is NULL or is empty", text(names_.file),
                    text(names_.family));
            return -1;
        }
        ring_.for_each([&](size_t, Record& r) {
            if (!r.Sent || r.MessageType != type || r.CommunicationSectionId != cs_id) return;
            const bool partition = r.Command == '1' || r.Command == '2' || r.Command == 'T';
            if (r.Command == command || (command == 'A' && partition)) r.ResponseArrived = true;
        });
        return 0;
    }

    // Frees the record of `slot` in place: a hole until the next clean.
    void free_slot(size_t slot) { ring_.slot(slot) = free_record(); }

    // The diagnostic dump: one info line per slot of the range.
    void print() const {
        ring_.for_each([&](size_t slot, const Record& r) {
            info("%d -> [%X-%c-%c-%s-%s-%d-%d-%d-%lld-%d-%d]", static_cast<int>(slot), r.Address,
                 r.MessageType ? r.MessageType : ' ', r.Command ? r.Command : ' ', r.Source.c_str(),
                 r.Payload.c_str(), r.CommunicationSectionId, r.*Index, r.Sent ? 1 : 0,
                 static_cast<long long>(r.SentTimeStamp), r.ResponseArrived ? 1 : 0, r.Retry);
        });
    }

    bool empty() const { return ring_.empty(); }
    size_t size() const { return ring_.size(); }
    const CommandRing<Record>& slots() const { return ring_; }
    CommandRing<Record>& slots() { return ring_; }

    // A record as freed: no section, no index, never sent.
    static Record free_record() {
        Record r{};
        r.*Index = -1;
        r.CommunicationSectionId = -1;
        r.SentTimeStamp = -1;
        return r;
    }

private:
    static bool equal(const Record& a, const Record& b) {
        return a.CommunicationSectionId >= 0 && a.*Index == b.*Index && a.Address == b.Address &&
               a.MessageType == b.MessageType && a.Command == b.Command &&
               a.CommunicationSectionId == b.CommunicationSectionId && lineproto::equals_nocase(a.Payload, b.Payload);
    }
    static const char* text(const char* s) { return s; }

    RingNames names_;
    int64_t wait_;
    CommandRing<Record> ring_;
};

// The next record to send: the priority ring's first; when it has none to
// send and awaits no answer, the polling ring's. The caller writes the
// record, then marks it sent in `ring`.
template <class Ring>
struct SendChoice {
    Ring* ring;
    typename Ring::Taken taken;
};
template <class Ring>
std::optional<SendChoice<Ring>> next_to_send(Ring& priority, Ring& polling, int64_t now) {
    typename Ring::Taken taken;
    priority.clean(now);
    const int first = priority.dequeue(now, &taken);
    if (first == 0) return SendChoice<Ring>{&priority, taken};
    // A partition command awaiting its answer holds back the polling reads too.
    if (first == -3) return std::nullopt;
    polling.clean(now);
    if (polling.dequeue(now, &taken) == 0) return SendChoice<Ring>{&polling, taken};
    return std::nullopt;
}

}  // namespace gwskel
