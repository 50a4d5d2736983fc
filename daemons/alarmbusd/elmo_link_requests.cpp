// Class_ElMo_Base at work: one request and its answer, the clock requests,
// the talker thread that polls the panel's status in a cycle, the answer
// store with its change events on the daemon's notify pipe, and the
// asynchronous request that a panel command takes between two polls.
//
// Every exchange runs under the request lock, so the talker, the
// asynchronous request, the clock requests and the keep-connect thread's
// reconnect never overlap on the line.
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <span>

#include "Class_ElMo_Base.h"
#include "Tarsel02.h"

namespace {

using Clock = std::chrono::steady_clock;

std::span<const uint8_t> bytes_of(const uint8_t* bytes, int length) {
    if (bytes == nullptr || length <= 0) return {};
    return {bytes, static_cast<size_t>(length)};
}

}  // namespace

// ---- Waits of the threads ----------------------------------------------------------------------

// A thread's wait, cut into slices so that the process's stop flag (set by a
// signal handler, which cannot wake anybody) is seen within one slice; the
// exit flag wakes the wait at once. False when the thread is to end.
bool Class_ElMo_Base::pause(devlink::GatedThread& thread, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (devlink::raised(Stop)) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return true;
        if (!thread.wait(std::min(left, kWaitSlice))) return false;
    }
}

// The request lock may be held through a whole reconnect (5 s and an
// exchange); a thread waiting for it still ends when asked.
bool Class_ElMo_Base::lock_request(devlink::GatedThread& thread, std::unique_lock<TimedLock>& lock) {
    while (!lock.try_lock_for(kWaitSlice))
        if (thread.exit_requested() || devlink::raised(Stop)) return false;
    return true;
}

bool Class_ElMo_Base::ends_now(devlink::GatedThread& thread, const char* exitLine) {
    if (thread.exit_requested()) {
        Tarsel02::SleepMilliseconds(1);
        syslog(LOG_DEBUG, "%s", exitLine);
        return true;
    }
    return devlink::raised(Stop);
}

// ---- One exchange --------------------------------------------------------------------------------

int Class_ElMo_Base::Request_(int address, int length, const uint8_t* payload, int& answerLength, Bytes& answer,
                              bool skipStatus) {
    if (devlink::raised(Stop)) return 0;
    if (!skipStatus && GetCommunicationStatus() != kEstablished) return fail("CommunicationStatus not is OK");
    // A payload over 248 bytes gives a frame whose LMsg does not match; the write refuses it.
    const Bytes frame = elmo::build_frame(elmo::kStandard, elmo::kRequestByte1, static_cast<uint16_t>(address & 0xFFFF),
                                          bytes_of(payload, length));
    if (!LocalWrite(static_cast<int>(frame.size()), frame.data())) {
        SetError(-1);
        return 0;
    }
    Tarsel02::SleepMilliseconds(50);
    Bytes got;
    int gotLength = 0;
    if (!LocalRead(gotLength, got) || got.empty()) {
        SetError(-1);
        SetCommunicationStatus(kErrorOnRead);
        return 0;
    }
    answer = std::move(got);
    answerLength = gotLength;
    SetError(0);
    return 1;
}

int Class_ElMo_Base::Request(int address, int length, const uint8_t* payload, int& answerLength, Bytes& answer,
                             bool skipStatus) {
    if (TalkerRunning) return fail("Can't Use Request if TalkerThread is Running");
    const std::lock_guard request(RequestLock);
    return Request_(address, length, payload, answerLength, answer, skipStatus);
}

// ---- The panel's clock -----------------------------------------------------------------------------

int Class_ElMo_Base::RequestTime(int address, int& v1, int& v2, int& v3, int& v4, int& v5, int& v6) {
    if (devlink::raised(Stop)) return 0;
    const uint8_t code = elmo::kClockReadCode;
    Bytes answer;
    int length = 0;
    if (!Request_(address, 1, &code, length, answer, false)) {
        SetError(-1);
        return 0;
    }
    int values[elmo::kClockFields];
    if (!elmo::read_clock(answer, values)) return fail("Buffer Size have not size 12 but " + std::to_string(length));
    v1 = values[0];
    v2 = values[1];
    v3 = values[2];
    v4 = values[3];
    v5 = values[4];
    v6 = values[5];
    SetError(0);
    return 1;
}

int Class_ElMo_Base::SetTime_(int address, int day, int month, int year, int hour, int minute, int weekday) {
    if (devlink::raised(Stop)) return 0;
    struct Range {
        int value;
        int low;
        int high;
        const char* text;
    };
    const Range ranges[] = {
        {day, 1, 31, "Day is out of range"},       {month, 1, 12, "Month is out of range"},
        {year, 0, 99, "Year is out of range"},     {hour, 0, 23, "Hour is out of range"},
        {minute, 0, 59, "Minute is out of range"}, {weekday, 1, 7, "WeekDay is out of range"},
    };
    for (const Range& r : ranges)
        if (r.value < r.low || r.value > r.high) return fail(r.text);
    const int values[elmo::kClockFields] = {day, month, year, hour, minute, weekday};
    const Bytes payload = elmo::clock_set_payload(values);
    Bytes answer;
    int length = 0;
    if (!Request_(address, static_cast<int>(payload.size()), payload.data(), length, answer, false)) {
        SetError(-1);
        return 0;
    }
    if (answer.size() != elmo::kShortAnswerSize)
        return fail("Buffer Size have not size 7 but " + std::to_string(length));
    if (answer[4] != elmo::kAcknowledge) {
        char text[64];
        snprintf(text, sizeof text, "Answer is different: expected 0x06 But is %x", answer[4]);
        return fail(text);
    }
    SetError(0);
    return 1;
}

int Class_ElMo_Base::SetTime(int address, int day, int month, int year, int hour, int minute, int weekday) {
    const std::lock_guard request(RequestLock);
    return SetTime_(address, day, month, year, hour, minute, weekday);
}

// ---- The polling list and the talker ---------------------------------------------------------------

int Class_ElMo_Base::Add_Polling_Request(int id, int length, const uint8_t* payload, int divisor) {
    if (payload == nullptr) return 0;
    const auto bytes = bytes_of(payload, length);
    const std::lock_guard lock(PollingLock);
    if (!PollingList) return 0;
    PollingList->push_back({id, Bytes(bytes.begin(), bytes.end()), divisor, 0});
    return 1;
}

int Class_ElMo_Base::CreateTalkerThread() {
    if (devlink::raised(Stop)) return 0;
    if (!Talker.exists()) {
        {
            const std::lock_guard lock(PollingLock);
            PollingList.emplace();
        }
        {
            const std::lock_guard lock(AnswerLock);
            Answers.emplace();
        }
        if (!Talker.create([this] { TalkerThread(this); }, true)) return fail("Can't create TalkerThread");
    }
    StartTalkerThread();
    return 1;
}

int Class_ElMo_Base::StartTalkerThread() {
    if (devlink::raised(Stop)) return 0;
    if (!Talker.exists()) {
        SetError(-1);
        return 0;
    }
    if (!TalkerRunning) {
        Talker.open_gate();
        TalkerRunning = true;
    }
    SetError(0);
    return 1;
}

int Class_ElMo_Base::StopTalkerThread() {
    if (!Talker.exists()) {
        SetError(1);
        SetErrorString("Warning: TalkerThreadHandle not exist.");
        return 0;
    }
    if (TalkerRunning) {
        Talker.close_gate();
        TalkerRunning = false;
    }
    SetError(0);
    syslog(LOG_DEBUG, "Exit From Class_ElMo_Base::StopTalkerThread()");
    return 1;
}

// The thread is asked to end and joined, not cancelled: it may hold the
// polling-list or the request lock, and a cancelled holder would keep it.
int Class_ElMo_Base::DestroyTalkerThread() {
    if (!Talker.exists()) return 1;
    StopTalkerThread();
    Talker.destroy();
    {
        const std::lock_guard lock(PollingLock);
        PollingList.reset();
    }
    {
        const std::lock_guard lock(AnswerLock);
        Answers.reset();
    }
    return 1;
}

void Class_ElMo_Base::TalkerThread(Class_ElMo_Base* link) { link->LocalTalkerThread(); }

void Class_ElMo_Base::LocalTalkerThread() {
    static constexpr const char* kExiting = "Exiting from LocalTalkerThread()";
    if (devlink::raised(Stop)) return;
    Talker.pass_gate();
    size_t visit = 0;
    size_t idle = 0;  // visits in a row that sent nothing
    for (;;) {
        if (ends_now(Talker, kExiting)) return;
        syslog(LOG_DEBUG, "Looping Class_ElMo_Base::LocalTalkerThread()");
        Talker.pass_gate();
        if (ends_now(Talker, kExiting)) return;
        if (GetCommunicationStatus() != kEstablished) {
            pause(Talker, NotConnectedWaitMs);
            continue;
        }
        if (ends_now(Talker, kExiting)) return;
        syslog(LOG_DEBUG, "TalkerThread - Check if Asynk wants to send a message");
        if (talker_gap() || poll_entry(visit, idle)) pause(Talker, PollPauseMs);
    }
}

// An asynchronous request waiting for the gap gets it now; the talker then
// waits for its end, so that no poll runs during its exchange. True when
// there was one.
bool Class_ElMo_Base::talker_gap() {
    std::unique_lock lock(Async.lock);
    if (!Async.waiting) {
        syslog(LOG_DEBUG, "TalkerThread - Asynk wouldn't Send Message");
        return false;
    }
    syslog(LOG_DEBUG, "TalkerThread - Wants send a message");
    syslog(LOG_DEBUG, "TalkerThread - Sending Aknowloadge to Asynk To Send Message");
    Async.waiting = false;
    Async.started = true;
    Async.done = false;
    Async.changed.notify_all();
    syslog(LOG_DEBUG, "TalkerThread - Waiting end Job of Asynk.");
    while (!Async.done) {
        if (Talker.exit_requested() || devlink::raised(Stop)) return true;
        Async.changed.wait_for(lock, kWaitSlice);
    }
    Async.done = false;
    syslog(LOG_DEBUG, "TalkerThread - Asynk's Job Ended.");
    return true;
}

// One visit of the polling list. True when a request went out (or the list
// is empty), so that the poll pause follows.
bool Class_ElMo_Base::poll_entry(size_t& visit, size_t& idle) {
    int id = 0;
    Bytes payload;
    {
        std::unique_lock lock(PollingLock);
        if (!PollingList || PollingList->empty()) return true;
        const size_t count = PollingList->size();
        PollEntry& entry = (*PollingList)[visit % count];
        ++visit;
        // A whole round that sent nothing (every entry never sent) pauses
        // instead of spinning through the list and the log.
        const bool round_idle = ++idle >= count;
        if (entry.divisor == 0) {
            id = entry.id;
            lock.unlock();
            syslog(LOG_INFO, "Ignoring Message IDx #%d", id);
            if (round_idle) idle = 0;
            return round_idle;
        }
        if (++entry.counter < entry.divisor) {
            if (round_idle) idle = 0;
            return round_idle;
        }
        entry.counter = 0;
        id = entry.id;
        payload = entry.payload;
    }
    idle = 0;
    std::unique_lock<TimedLock> request(RequestLock, std::defer_lock);
    if (!lock_request(Talker, request)) return false;
    syslog(LOG_INFO, "Polling Message IDx #%d", id);
    Bytes answer;
    int answerLength = 0;
    const int length = static_cast<int>(payload.size());
    const int asked = Request_(saved_login().address, length, payload.data(), answerLength, answer, false);
    request.unlock();
    if (asked == 0 || HandleAnswer(payload.data(), length, answerLength, answer.data()) == 0)
        SendNotify(kNotifyPollFailed, static_cast<uint16_t>(id));
    return true;
}

// ---- The asynchronous request ------------------------------------------------------------------------

int Class_ElMo_Base::no_gap() {
    syslog(LOG_ERR, "Asynk - No gap from TalkerThread in %d s, message not sent",
           static_cast<int>(kAsyncGapLimit.count()));
    return fail("Asynk - No gap from TalkerThread");
}

// The talker grants the gap only while the link is Established; the wait
// is bounded, since the daemon's main loop (core calls, link events, ModBus
// notifications) gives the command and must not freeze while the panel is
// away. A reconnect takes about 6 s, well inside the limit.
int Class_ElMo_Base::AsyncRequest(int length, const uint8_t* payload, int& answerLength, Bytes& answer, bool discard) {
    if (payload == nullptr) return 0;
    if (!discard && !answer.empty()) return fail("Il Parametro \"Risposta\" deve essere NULL");
    syslog(LOG_DEBUG, "Asynk - WAIT Sync with TalkerThread");
    const auto limit = Clock::now() + kAsyncGapLimit;
    const auto next_look = [&] { return std::min(limit, Clock::now() + kWaitSlice); };
    const auto given_up = [&] { return devlink::raised(Stop) || Clock::now() >= limit; };
    {
        std::unique_lock lock(Async.lock);
        while (Async.held) {
            if (given_up()) return no_gap();
            Async.changed.wait_until(lock, next_look());
        }
        Async.held = true;
        Async.waiting = true;
        Async.started = false;
        syslog(LOG_DEBUG, "Asynk - WAIT For Start Sending Message");
        while (!Async.started) {
            // Given up under the lock: the talker either granted the gap
            // before this or will not see this request at all.
            if (given_up()) {
                Async.held = false;
                Async.waiting = false;
                Async.changed.notify_all();
                return no_gap();
            }
            Async.changed.wait_until(lock, next_look());
        }
        Async.started = false;
    }
    syslog(LOG_DEBUG, "Asynk - OK, NOW Going To Send Message");
    int result = 0;
    {
        const std::lock_guard request(RequestLock);
        Bytes got;
        int gotLength = 0;
        result = Request_(saved_login().address, length, payload, gotLength, got, false);
        if (result != 0) {
            HandleAnswer(payload, length, gotLength, got.data());
            if (!discard) {
                answer = std::move(got);
                answerLength = gotLength;
            }
        }
    }
    syslog(LOG_DEBUG, "Asynk - OK, Message Sent, informing Talker Thread of Ended JOB");
    {
        const std::lock_guard lock(Async.lock);
        Async.held = false;
        Async.done = true;
    }
    Async.changed.notify_all();
    syslog(LOG_DEBUG, "Asynk - Exiting From JOB");
    return result;
}

int Class_ElMo_Base::AsyncCommand(int length, const uint8_t* payload) {
    Bytes unused;
    int unusedLength = 0;
    return AsyncRequest(length, payload, unusedLength, unused, true);
}

int Class_ElMo_Base::SendELMOCommand(int value, int type, int number) {
    syslog(LOG_DEBUG, "Calling SendELMOCommand()");
    const Bytes payload = elmo::command_payload(value, type, number);
    syslog(LOG_INFO, "Sending To EL.Mo. Device ID %d of Type %d, Value %d", number, type, value);
    return AsyncCommand(static_cast<int>(payload.size()), payload.data());
}

// ---- The answer store ----------------------------------------------------------------------------------

int Class_ElMo_Base::HandleAnswer(const uint8_t* payload, int payloadLength, int answerLength, const uint8_t* answer) {
    if (payload == nullptr) {
        syslog(LOG_ERR, "HandleAnswer: Message is NULL");
        return 0;
    }
    if (answer == nullptr) {
        syslog(LOG_ERR, "HandleAnswer: Risposta is NULL");
        return 0;
    }
    const int kind = elmo::answer_kind(bytes_of(payload, payloadLength));
    if (kind == 0) {
        syslog(LOG_INFO, "HandleAnswer: ELMO_Message_Request_NotFound_ID");
        return 0;
    }
    const auto value = static_cast<uint16_t>(kind);
    const auto bytes = bytes_of(answer, answerLength);
    Bytes copy(bytes.begin(), bytes.end());
    elmo::to_extended(copy);  // a copy of 5 bytes or less stays as it came
    // The events go out under the lock, so the daemon reads them in the
    // order in which the store changed.
    const std::lock_guard lock(AnswerLock);
    if (!Answers) return 0;
    const auto found = Answers->find(kind);
    switch (elmo::answer_change(found == Answers->end() ? nullptr : &found->second, copy)) {
        case elmo::AnswerChange::First:
            Answers->emplace(kind, std::move(copy));
            SendNotify(kNotifyAnswerFirst, value);
            break;
        case elmo::AnswerChange::Resized:
            SendNotify(kNotifyAnswerResized, value);
            found->second = std::move(copy);
            SendNotify(kNotifyAnswerChanged, value);
            break;
        case elmo::AnswerChange::Changed:
            found->second = std::move(copy);
            SendNotify(kNotifyAnswerChanged, value);
            break;
        case elmo::AnswerChange::Same:
            break;
    }
    return 1;
}

int Class_ElMo_Base::GetAnswer(int kind, int& length, Bytes& answer) {
    if (!answer.empty()) return fail("Risposta MUST BE NULL!");
    const std::lock_guard lock(AnswerLock);
    if (!Answers) return 0;
    const auto found = Answers->find(kind);
    if (found == Answers->end()) return 0;
    answer = found->second;
    length = static_cast<int>(answer.size());
    return 1;
}
