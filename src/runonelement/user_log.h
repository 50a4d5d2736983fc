// The user-log entries of the run-on-element engine and of the bus intake
// (log texts "FSMCoreFunctions->..."): INSERTLOGMESSAGE with the objects'
// JSON, its combination with the track entry of a tracked object, the video
// notifications that reach the core as FUNCTION_INSERTVIDEONOTIFY, and the
// small checks that choose which kinds of object are tracked and logged. The
// related-objects walk and the track entry itself are related_events.h.
//
// Every request goes to the servant's own core (core_send.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "object_records.h"
#include "request_codec.h"

// SERVICE_RUNONELEMENT with CallSource "SERVICE"; a failure is logged.
int fsm_sendrunonelementrequest(long object_id, std::string_view action, std::string_view value,
                                std::string_view optionals, std::string_view hash_code);

// INSERTLOGMESSAGE with the message's single quotes doubled and the current
// time; the client result, or 12 when a value does not fit its slot.
int fsm_sendinsertlogentryrequest(std::string_view type, std::string_view level, std::string_view message,
                                  std::string_view arguments, std::string_view poster, std::string_view poster_type);

// The bus intake's writer: a track entry for a tracked kind of object, and a
// user-log entry with the objects' JSON as its Arguments. With an object
// record, the entry is written only for the kinds that need one (the
// object's or the parent's TYPE); without one it is always written. 10 when
// nothing was sent, else the result of the last request sent.
int fsm_performinserttrack(const hvrad_object* object, const hvrad_object* parent, std::string_view type,
                           std::string_view level, std::optional<std::string_view> message,
                           std::optional<std::string_view> poster, std::string_view poster_type);

// Every TYPE but NOTIFY_VIDEO; false for no TYPE.
bool check_objecttypeneedstrack(std::string_view type);
// The area, zone and warning objects of the Technolife security and
// Securforce panels.
bool check_objecttypeneedslog(std::string_view type);

// 0 with `matched` 1 or 0 when `pattern` compiles as a POSIX extended
// expression, -1 (logged) when it does not.
int evaluate_actionvalue_as_regularexpression(const std::string& value, const std::string& pattern, int& matched);

// FUNCTION_INSERTVIDEONOTIFY (Type, Level, Message, TimeStamp, Poster,
// Poster_Type), run in a servant: a user-log entry, with the poster object
// when Poster names one that loads. Answers the writer's result, 11 for
// another parameter count, 12 for a Poster that is neither "NO-VALUE" nor a
// whole number.
int fsm_insertvideonotify(int connection, int count, const fsmcodec::Slots& params);
