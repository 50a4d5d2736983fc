// Class_ElMo_Base 3.0.0: alarmbusd's link to one El.Mo. panel over the
// panel's USB port, a serial line, or TCP to an ETRLAN module with its own
// password. It chooses and opens the link, writes stuffed frames, reads
// validated answers, keeps the link status and announces each change on two
// pipes (one for the keep-connect side, one for the daemon's loop).
//
// The byte work is elmo_codec; the members of that name here wrap it with
// the link's error state (1 success, 0 failure, error code 0 or -1 and the
// texts the log shows) and refuse while the process's stop flag is raised.
// It logs with syslog() directly (the daemon opens the log under its own
// identity), since its callers run on several threads. No operation ends
// the process or throws. The transport operations take no
// lock: the callers serialize exchanges with the panel; the status and the
// notify pipes have their own locks, since every thread of the daemon may change it.
//
// Two background threads keep the link at work: the keep-connect thread
// connects (the "!" handshake, then the user-code log-in) whenever the link
// is down, and the talker polls the panel's status in a cycle, keeps the last
// answer of each kind and lets one asynchronous request (a panel command)
// through between two polls. Every exchange with the panel runs under the
// request lock. Both threads end cooperatively: each wait of theirs lasts at
// most a fraction of a second before it looks at the exit and stop flags, and
// none is cancelled, so none can end holding a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ClassEthSocket.h"
#include "ClassTTYSocket.h"
#include "device_link.h"
#include "elmo_codec.h"
#include "keep_connect.h"
#include "unique_fd.h"

class Class_ElMo_Base {
public:
    using Bytes = elmo::Bytes;

    // Link status, and the link types.
    static constexpr int kEstablished = 0;
    static constexpr int kClosed = 1;
    static constexpr int kOpened = 2;
    static constexpr int kHandshaking = 3;
    static constexpr int kErrorOnWrite = 253;
    static constexpr int kErrorOnRead = 254;
    static constexpr int kLinkNone = 0;
    static constexpr int kLinkEthernet = 1;
    static constexpr int kLinkSerial = 2;
    static constexpr int kLinkUSB = 3;
    // Event codes on the notify pipes.
    static constexpr uint16_t kNotifyStatus = 1;
    static constexpr uint16_t kNotifyLogIn = 2;
    static constexpr uint16_t kNotifyAnswerChanged = 3;
    static constexpr uint16_t kNotifyAnswerResized = 4;
    static constexpr uint16_t kNotifyPollFailed = 5;
    static constexpr uint16_t kNotifyAnswerFirst = 6;
    // How long an asynchronous request waits for the talker's gap.
    static constexpr std::chrono::seconds kAsyncGapLimit{15};

    Class_ElMo_Base() : Class_ElMo_Base(nullptr) {}
    explicit Class_ElMo_Base(devlink::StopFlag stop);
    Class_ElMo_Base(const Class_ElMo_Base&) = delete;
    Class_ElMo_Base& operator=(const Class_ElMo_Base&) = delete;
    ~Class_ElMo_Base();

    static const char* Version() { return "3.0.0"; }
    int GetError() { return Error.code(); }
    std::string GetErrorString() { return Error.text(); }
    void SetError(int code);
    void SetErrorString(const std::string& text);

    // ---- The frame codec with the link's error state ----
    Bytes CalcCRC2(int length, const uint8_t* bytes);
    Bytes CalcCRC16(int length, const uint8_t* bytes);
    Bytes itonchar(uint64_t value, int count, bool reversed);
    int ByteStuffing(int& length, Bytes& buffer);
    int ByteDeStuffing(int& length, Bytes& buffer);
    int Check_Message(int length, const uint8_t* frame);
    int StandardToExteded(int& length, Bytes& frame);
    int Check_Device_Answer(int length, const uint8_t* wire);
    int SearchMessage(int& receiveLength, Bytes& receive, int& messageLength, Bytes& message);
    int AppendToBuffer(int count, const uint8_t* bytes, int& length, Bytes& buffer, int maximum);
    int TrimReceiveBuffer(int& length, Bytes& buffer, int mode);
    int PasswordStringToNibble(int count, const char* digits, int& packedLength, Bytes& packed);

    // ---- The link ----
    int SetCommunicationToUSB(const char* port);
    int SetCommunicationToTTY(const char* port, int speed);
    int SetCommunicationToIP(const char* address, int port, const char* password);
    int SetETRLANPassword(const char* password);
    int Save_Password(int address, int user, const char* code);
    int SetTalkerWait(int notConnectedMs, int pollPauseMs);
    int ReadyToConnect();
    int Open();
    int Close();
    int GetCommunicationStatus();
    void SetCommunicationStatus(int status);

    int ActivateNotify();
    int ActivateConnectionNotify();
    void DisableNotify();
    void DisableConnectionNotify();
    int SendNotify(uint16_t code, uint16_t value);
    int SendConnectionNotify(uint16_t code, uint16_t value);

    int LocalWrite(int length, const uint8_t* frame);
    int LocalRead(int& length, Bytes& frame);
    int GetFD();
    int Write() { return 0; }
    int Read() { return 0; }

    // ---- Connect handshake, user-code log-in, keep-connect thread ----
    int Connect_(int address);
    int Connect(int address);
    int Request_Connect_(int address);
    int Request_Connect(int address);
    int SendPassword_(int address, int user, const char* code, bool save);
    int SendPassword(int address, int user, const char* code, bool save);
    int ReOpen();
    int CreateKeepConnectThread();
    int StartKeepConnectThread();
    int StopKeepConnectThread();
    int DestroyKeepConnectThread();
    static void KeepConnectThread(Class_ElMo_Base* link);

    // ---- Requests, polling and the answer store ----
    // The answer is handed out unstuffed; `answer` must come in empty.
    int Request_(int address, int length, const uint8_t* payload, int& answerLength, Bytes& answer, bool skipStatus);
    int Request(int address, int length, const uint8_t* payload, int& answerLength, Bytes& answer, bool skipStatus);
    int RequestTime(int address, int& v1, int& v2, int& v3, int& v4, int& v5, int& v6);
    int SetTime_(int address, int day, int month, int year, int hour, int minute, int weekday);
    int SetTime(int address, int day, int month, int year, int hour, int minute, int weekday);
    int Add_Polling_Request(int id, int length, const uint8_t* payload, int divisor);
    int CreateTalkerThread();
    int StartTalkerThread();
    int StopTalkerThread();
    int DestroyTalkerThread();
    static void TalkerThread(Class_ElMo_Base* link);
    int AsyncRequest(int length, const uint8_t* payload, int& answerLength, Bytes& answer, bool discard);
    int AsyncCommand(int length, const uint8_t* payload);
    int SendELMOCommand(int value, int type, int number);
    // `payload` none (nullptr) or `payloadLength` bytes; `answer` none or `answerLength` bytes.
    int HandleAnswer(const uint8_t* payload, int payloadLength, int answerLength, const uint8_t* answer);
    // A copy of the stored answer of `kind`, in the extended form; `answer` must come in empty.
    int GetAnswer(int kind, int& length, Bytes& answer);

    // For the tests and the daemon's settings dump: what the link holds.
    int GetLinkType() const { return LinkType; }
    int GetSpeed() const { return Speed; }
    int GetRecvBufferLen() const { return RecvBufferLen; }
    int GetPanelAddress() const { return saved_login().address; }

    static constexpr int MAXRecvBufferLen = 512;

private:
    // The saved log-in: Save_Password writes it, the reconnect reads it.
    struct LogIn {
        int address = 0;
        int user = -1;
        std::optional<std::string> code;
    };
    struct PollEntry {
        int id;
        Bytes payload;
        int divisor;
        int counter;
    };
    // The asynchronous gap: one request at a time holds the gate and waits
    // until the talker grants it the gap (start), then reports the end (done).
    struct AsyncGap {
        std::mutex lock;
        std::condition_variable changed;
        bool held = false;
        bool waiting = false;
        bool started = false;
        bool done = false;
    };

    devlink::StopFlag Stop;
    devlink::LastError Error;
    std::mutex StatusLock;
    int CommunicationStatus = kClosed;
    int LinkType = kLinkNone;
    Bytes ReceiveBuffer;
    int RecvBufferLen = 0;
    std::unique_ptr<LIB_EthSOCKET::ClassEthSocket> EthSocket;
    std::unique_ptr<LIB_TTYSOCKET::ClassTTYSocket> TTYSocket;
    std::optional<std::string> IPAddress;
    int IPPort = 0;
    std::optional<std::string> ETRLANPassword;
    std::optional<std::string> Port;
    int Speed = 0;
    // The keep-connect thread holds the first while it waits on it.
    devlink::NotifyPipe ConnectionNotify{"ConnectionNotify"};
    devlink::NotifyPipe Notify{"Notify"};
    mutable std::mutex LogInLock;
    LogIn Saved;
    // Held around every exchange with the panel; timed, so that a thread
    // waiting for it still sees its exit flag. Our own rather than
    // std::timed_mutex, whose timed wait (pthread_mutex_clocklock) the
    // thread sanitizer does not follow.
    class TimedLock {
    public:
        void lock() {
            std::unique_lock guard(lock_);
            free_.wait(guard, [this] { return !held_; });
            held_ = true;
        }
        bool try_lock_for(std::chrono::milliseconds time) {
            std::unique_lock guard(lock_);
            if (!free_.wait_for(guard, time, [this] { return !held_; })) return false;
            held_ = true;
            return true;
        }
        void unlock() {
            {
                const std::lock_guard guard(lock_);
                held_ = false;
            }
            free_.notify_one();
        }

    private:
        std::mutex lock_;
        std::condition_variable free_;
        bool held_ = false;
    };
    TimedLock RequestLock;
    std::mutex PollingLock;
    std::optional<std::vector<PollEntry>> PollingList;
    std::mutex AnswerLock;
    std::optional<std::map<int, Bytes>> Answers;
    AsyncGap Async;
    std::atomic<int> NotConnectedWaitMs{1000};
    std::atomic<int> PollPauseMs{500};
    devlink::GatedThread Talker;
    std::atomic<bool> TalkerRunning{false};
    devlink::GatedThread KeepConnect;
    std::atomic<bool> KeepConnectRunning{false};

    int fail(const std::string& text);
    int activate(devlink::NotifyPipe& pipe);
    int send(devlink::NotifyPipe& pipe, uint16_t code, uint16_t value);
    bool configure_serial(const char* port, int speed);
    void etrlan_login();
    std::string masked(std::string text) const;
    int socket_read(uint8_t* buffer, int maximum, int ms);
    int socket_status();
    void take_receive_buffer(Bytes buffer);
    // The longest a wait of the threads, or of an asynchronous request,
    // goes without looking at the exit and stop flags.
    static constexpr std::chrono::milliseconds kWaitSlice{200};

    LogIn saved_login() const;
    bool ends_now(devlink::GatedThread& thread, const char* exitLine);
    bool pause(devlink::GatedThread& thread, int ms);
    bool lock_request(devlink::GatedThread& thread, std::unique_lock<TimedLock>& lock);
    void LocalKeepConnectThread();
    void reconnect();
    devlink::PipeWait wait_notification(int fd, std::chrono::milliseconds time);
    void LocalTalkerThread();
    bool talker_gap();
    bool poll_entry(size_t& visit, size_t& idle);
    int no_gap();
};
