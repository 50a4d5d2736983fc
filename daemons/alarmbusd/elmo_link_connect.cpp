// Class_ElMo_Base getting the link usable: the connect handshake ("!"
// answered with "CONNECT"), the user-code log-in ("A"), and the keep-connect
// thread that does both whenever the link is down, and closes the link after
// a failed transfer so that the next pass reconnects it (daemons/shared's
// keep-connect pass, on this link's waits and texts).
//
// The user code is packed into the log-in frame and never logged, not even
// in the error texts.
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Class_ElMo_Base.h"
#include "Tarsel02.h"
#include "keep_connect.h"

namespace {

constexpr int kKeepConnectWaitMs = 5000;

// The keep-connect thread's texts; a status message is kind 1.
constexpr devlink::KeepConnectRule kKeepConnectRule{
    .pace = std::chrono::milliseconds(kKeepConnectWaitMs),
    .between = std::chrono::milliseconds(5),
    .announces_status = [](int kind) { return kind == Class_ElMo_Base::kNotifyStatus; },
    .shown = [](int part) { return part; },
    .without_pipe = "Class_ElMo_Base::LocalKeepConnectThread() - loopwithout ConnectNotifyEnabled",
    .timed_out = "Class_ElMo_Base::LocalKeepConnectThread() - select() TIMEOUT",
    .wait_failed = "Class_ElMo_Base::LocalKeepConnectThread() - select() FAILS",
    .wait_failed_priority = LOG_DEBUG,
    .not_the_pipe = "Class_ElMo_Base::LocalKeepConnectThread() - select() Error in code",
    .readable = "Class_ElMo_Base::ConnectionNotifyReadEndPoint() - select() Succed",
    .first_half_failed = "READ 1 [%d]: ERROR %d: %s",
    .second_half_failed = "READ 2 [%d]: ERROR %d: %s",
    .half_failed_priority = LOG_DEBUG,
    .message = "Class_ElMo_Base::ConnectionNotifyReadEndPoint() [%d]=%d",
};

}  // namespace

// ---- The handshake and the log-in ---------------------------------------------------------------

int Class_ElMo_Base::Request_Connect_(int address) {
    if (devlink::raised(Stop)) return 0;
    const int status = GetCommunicationStatus();
    if (status != kEstablished && status != kHandshaking) return fail("CommunicationStatus not is OK");
    const uint8_t code = elmo::kConnectCode;
    Bytes answer;
    int length = 0;
    if (!Request_(address, 1, &code, length, answer, status != kEstablished) || !elmo::is_connect_answer(answer)) {
        SetError(-1);
        return 0;
    }
    SetError(0);
    return 1;
}

int Class_ElMo_Base::Request_Connect(int address) {
    const std::lock_guard request(RequestLock);
    return Request_Connect_(address);
}

int Class_ElMo_Base::Connect_(int address) {
    if (devlink::raised(Stop)) return 0;
    if (GetCommunicationStatus() != kClosed) return fail("Communication isn't Closed.");
    if (!ReadyToConnect() || !Open()) return 0;
    Tarsel02::SleepMilliseconds(500);
    if (GetCommunicationStatus() != kOpened) {
        SetError(-1);
        return 0;
    }
    SetCommunicationStatus(kHandshaking);
    // Close clears the error; the failure is set after it.
    if (!Request_Connect_(address) || GetCommunicationStatus() != kHandshaking) {
        Close();
        SetError(-1);
        return 0;
    }
    SetCommunicationStatus(kEstablished);
    SetError(0);
    return 1;
}

int Class_ElMo_Base::Connect(int address) {
    const std::lock_guard request(RequestLock);
    return Connect_(address);
}

int Class_ElMo_Base::SendPassword_(int address, int user, const char* code, bool save) {
    if (devlink::raised(Stop)) return 0;
    if (GetCommunicationStatus() != kEstablished) return fail("Communication is closed!");
    Bytes packed;
    int packedLength = 0;
    if (code != nullptr) {
        if (!PasswordStringToNibble(static_cast<int>(strlen(code)), code, packedLength, packed))
            return fail("Some Wrong with passed Password");
    } else {
        syslog(LOG_DEBUG, "NibblePW is NULL");
    }
    const Bytes frame = elmo::build_frame(elmo::kStandard, elmo::kRequestByte1, static_cast<uint16_t>(address & 0xFFFF),
                                          elmo::login_payload(user, packed));
    if (!LocalWrite(static_cast<int>(frame.size()), frame.data())) {
        fail("Something Wrong Calling Write()");
        SetCommunicationStatus(kErrorOnWrite);
        return 0;
    }
    Tarsel02::SleepMilliseconds(500);
    Bytes answer;
    int length = 0;
    if (!LocalRead(length, answer)) {
        fail("Something Wrong Calling Read()");
        SetCommunicationStatus(kErrorOnRead);
        return 0;
    }
    if (answer.empty()) {
        fail("Buffer is NULL!");
        SetCommunicationStatus(kErrorOnRead);
        return 0;
    }
    if (answer.size() != elmo::kShortAnswerSize) {
        fail("Buffer Size have not size 7 but " + std::to_string(length));
        SetCommunicationStatus(kErrorOnRead);
        return 0;
    }
    if (answer[4] == elmo::kAcknowledge) {
        SetError(0);
        syslog(LOG_INFO, "Password Accepted");
        if (save) {
            const std::lock_guard lock(LogInLock);
            Saved.address = address;
            Saved.user = user;
            Saved.code.reset();
            if (code != nullptr) Saved.code = code;
        }
        SendNotify(kNotifyLogIn, 1);
        return 1;
    }
    char text[64];
    snprintf(text, sizeof text, "Answer is different: expected 0x06 But is %x", answer[4]);
    fail(text);
    syslog(LOG_WARNING, "Password Refused");
    SendNotify(kNotifyLogIn, 0);
    return 0;
}

int Class_ElMo_Base::SendPassword(int address, int user, const char* code, bool save) {
    const std::lock_guard request(RequestLock);
    return SendPassword_(address, user, code, save);
}

// The log-in is refused on a link that is only Opened, so the handshake runs
// between the opening and the log-in, as in Connect_. The request lock is
// held throughout, so that no poll meets the link half open.
int Class_ElMo_Base::ReOpen() {
    const std::lock_guard request(RequestLock);
    Close();
    Tarsel02::SleepMilliseconds(50);
    if (!Open()) return fail("Failure on Open()");
    const LogIn login = saved_login();
    SetCommunicationStatus(kHandshaking);
    if (!Request_Connect_(login.address)) {
        Close();
        return fail("Failure on Request_Connect()");
    }
    SetCommunicationStatus(kEstablished);
    if (!SendPassword_(login.address, login.user, login.code ? login.code->c_str() : nullptr, false))
        return fail("Failure on Send_Password()");
    return 1;
}

// ---- The keep-connect thread ------------------------------------------------------------------------

int Class_ElMo_Base::CreateKeepConnectThread() {
    if (devlink::raised(Stop)) return 0;
    if (!KeepConnect.exists() && !KeepConnect.create([this] { KeepConnectThread(this); }, true))
        return fail("Can't create KeepConnectThread");
    StartKeepConnectThread();
    return 1;
}

int Class_ElMo_Base::StartKeepConnectThread() {
    if (devlink::raised(Stop)) return 0;
    if (!KeepConnect.exists()) {
        SetError(-1);
        return 0;
    }
    if (!KeepConnectRunning) {
        ActivateConnectionNotify();
        KeepConnect.open_gate();
        KeepConnectRunning = true;
    }
    SetError(0);
    return 1;
}

int Class_ElMo_Base::StopKeepConnectThread() {
    if (!KeepConnect.exists()) {
        SetError(1);
        SetErrorString("Warning: KeepConnectThreadHandle not exist.");
        return 0;
    }
    if (KeepConnectRunning) {
        KeepConnect.close_gate();
        KeepConnectRunning = false;
        DisableConnectionNotify();
    }
    SetError(0);
    syslog(LOG_DEBUG, "Exit From Class_ElMo_Base::StopKeepConnectThread()");
    return 1;
}

// Asked to end and joined, not cancelled: a reconnect holds the request lock.
int Class_ElMo_Base::DestroyKeepConnectThread() {
    if (!KeepConnect.exists()) return 1;
    StopKeepConnectThread();
    KeepConnect.destroy();
    return 1;
}

void Class_ElMo_Base::KeepConnectThread(Class_ElMo_Base* link) { link->LocalKeepConnectThread(); }

void Class_ElMo_Base::LocalKeepConnectThread() {
    static constexpr const char* kExiting = "Exiting from LocalKeepConnectThread()";
    // The link as the shared pass sees it. The pipe's ends are held for the
    // wait: disabling the pipe meanwhile closes nothing polled here.
    struct Steps {
        Class_ElMo_Base& link;
        devlink::NotifyPipe::Held pipe() { return link.ConnectionNotify.hold(); }
        devlink::PipeWait wait(int fd, std::chrono::milliseconds time) { return link.wait_notification(fd, time); }
        void rest(std::chrono::milliseconds time) { link.pause(link.KeepConnect, static_cast<int>(time.count())); }
        // A link whose transfer failed is closed, which is itself a
        // notification that brings the reconnect.
        devlink::LinkState state() {
            switch (link.GetCommunicationStatus()) {
                case kEstablished: return devlink::LinkState::Up;
                case kClosed: return devlink::LinkState::Closed;
                case kErrorOnWrite:
                case kErrorOnRead: return devlink::LinkState::Failed;
                default: return devlink::LinkState::Between;
            }
        }
        void connect() { link.reconnect(); }
        void close() { link.Close(); }
    } steps{*this};
    if (devlink::raised(Stop)) return;
    KeepConnect.pass_gate();
    for (;;) {
        if (ends_now(KeepConnect, kExiting)) return;
        syslog(LOG_DEBUG, "Looping Class_ElMo_Base::LocalKeepConnectThread()");
        KeepConnect.pass_gate();
        if (ends_now(KeepConnect, kExiting)) return;
        if (devlink::keep_connect_pass(steps, kKeepConnectRule) == devlink::PassEnd::Exit) return;
    }
}

// The request lock is held from the 5-s wait to the end of the log-in, so
// that no poll, command or clock request meets a link between its states.
void Class_ElMo_Base::reconnect() {
    std::unique_lock<TimedLock> request(RequestLock, std::defer_lock);
    if (!lock_request(KeepConnect, request)) return;
    syslog(LOG_INFO, "Waiting 5 second before try to connect");
    if (!pause(KeepConnect, kKeepConnectWaitMs)) return;
    syslog(LOG_INFO, "Trying to Connect to Central");
    const LogIn login = saved_login();
    if (!Connect_(login.address)) {
        syslog(LOG_INFO, "Connection Fail");
        return;
    }
    if (!SendPassword_(login.address, login.user, login.code ? login.code->c_str() : nullptr, false))
        syslog(LOG_INFO, "Fail on Sending Password: may be some trouble on connection");
}

// The wait on the connection-notify pipe, in slices that look at the exit
// and stop flags.
devlink::PipeWait Class_ElMo_Base::wait_notification(int fd, std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    for (;;) {
        if (KeepConnect.exit_requested() || devlink::raised(Stop)) return devlink::PipeWait::Ending;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return devlink::PipeWait::TimedOut;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, kWaitSlice.count())));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return devlink::PipeWait::Failed;
        }
        if (ready == 0) continue;
        return (p.revents & POLLIN) != 0 ? devlink::PipeWait::Readable : devlink::PipeWait::NotThePipe;
    }
}
