// lightlinkd's single link to the Vivaldi FreeNET RS485 line: the serial
// socket, the protocol generation, the communication status, one exchange at
// a time under the bus lock, the device list and the poller thread that
// visits the devices in turn and reports each change to the main thread as a
// 6-byte event on the notify pipe. The frames are freenet_frame_codec's, the
// value conversions freenet_values'; the operations here add the logs.
//
// Nothing here is fatal: operations give 1/0 (or a count) and keep a last
// error. The poller is joined when the object goes, never cancelled.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <list>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "ClassTTYSocket.h"
#include "device_link.h"
#include "freenet_frame_codec.h"
#include "unique_fd.h"

struct FreeNETRequest {
    static constexpr size_t kBufferBytes = 1024;
    std::array<uint8_t, kBufferBytes> Request{};
    int RequestLength = 0;
    std::vector<uint8_t> Answer;  // filled by an exchange; empty when handed over
};

struct FreeNETDevice {
    uint32_t Address = 0;
    bool Power = false;
    int32_t Volume = 0;
    int32_t ToneHigh = 0;
    int32_t ToneMid = 0;
    int32_t ToneLow = 0;
    int32_t Channel = 0;
    float Radio = 0.0f;
    std::string Text;   // what the device's text object shows
    std::string RDS;
    std::string CD;
    std::string Track;
    int32_t TextState = 0;  // 0 none, 1 RDS next, 2 CD next, 3 track next
};

namespace VivaldiFreeNET {

// Change flags of a device-update event.
enum ChangeFlag : uint16_t {
    kChangedPower = 0x0001,
    kChangedVolume = 0x0002,
    kChangedToneHigh = 0x0004,
    kChangedToneMid = 0x0008,
    kChangedToneLow = 0x0010,
    kChangedRadio = 0x0020,
    kChangedChannel = 0x0040,
    kChangedText = 0x0080,
    kChangedRDS = 0x0100,
    kChangedTrack = 0x0200,
    kChangedCD = 0x0400,
};
constexpr uint16_t kEventDeviceUpdate = 1;

class FreeNET {
public:
    static constexpr int kStatusOff = 1;
    static constexpr int kStatusConfiguring = 2;
    static constexpr int kStatusOpening = 3;
    static constexpr int kStatusOn = 4;
    static constexpr long kMaxPollingMs = 60000;

    explicit FreeNET(int protocol);
    FreeNET(const FreeNET&) = delete;
    FreeNET& operator=(const FreeNET&) = delete;
    ~FreeNET();

    // The serial socket, for a test's RS485 driver seam.
    LIB_TTYSOCKET::ClassTTYSocket& Socket() { return tty_; }

    bool SetPELLIXAddress(int address);
    bool SetCommunicationParameters(const char* port, int speed, bool rs485, int rtsMode, int rtsDelayBefore,
                                    int rtsDelayAfter);
    int GetCommunicationStatus();
    bool SetCommunicationStatus(int status);
    bool ConnectionOpen();
    bool ConnectionClose();

    int EnableNotify();
    bool DisableNotify();
    bool SendEvent(uint16_t event, uint16_t address, uint16_t flags);

    bool Send(FreeNETRequest* request);
    int AsyncRequest(FreeNETRequest* request);

    void SetError(int code);
    void SetErrorString(const std::string& text);
    int GetError();
    std::string GetErrorString();
    std::string GetVersion() const { return "1.1.0"; }
    int Generation() const { return static_cast<int>(generation_); }

    // Frames and check bytes.
    uint8_t CalcCRC(size_t count, const uint8_t* bytes) const;
    static uint8_t _CalcCRC(size_t count, const uint8_t* bytes, uint8_t start);
    static uint8_t _CalcCRC8(size_t count, const uint8_t* bytes, uint8_t start);
    bool CreateQUERYREQUEST(uint8_t* buffer, size_t size, int master, int device, time_t when);
    bool CreateWRITEREQUEST(uint8_t* buffer, size_t size, int master, int device, const freenet_codec::DataValues& data,
                            time_t when, uint8_t extra);
    bool CreateGETSTRINGREQUEST(uint8_t* buffer, size_t size, int master, int device, int kind);
    bool CreateINTERNALUSBQUEST(uint8_t* buffer, size_t size, int master, int device, time_t ignored,
                                std::optional<uint8_t> cd, std::optional<uint8_t> track, std::optional<uint8_t> play);
    bool ParseQUERYANSWER(const uint8_t* answer, size_t count, uint8_t* device, uint8_t* source,
                          std::array<uint8_t, freenet_codec::kDataCount>* data);
    bool ParseWRITEANSWER(const uint8_t* answer, size_t count, uint8_t* device, uint8_t* source,
                          std::array<uint8_t, freenet_codec::kDataCount>* data);
    bool ParseGETSTRINGANSWER(const uint8_t* answer, size_t count, uint8_t* device, uint8_t* source, std::string* text,
                              int* status);
    bool CreateINTERNALUSBANSWER(const uint8_t* answer, size_t count, uint8_t* cd, uint8_t* track, uint8_t* play);
    int DetectAnswer(const uint8_t* answer, size_t count);
    // 1 complete, 0 incomplete; the frame goes into the record's answer slot.
    int SearchResponse(const uint8_t* received, size_t count, FreeNETRequest* request);

    // Value conversions.
    static int BYTEVolToTodB(uint8_t byte, bool keepFlag);
    static int BYTEVolToToPercent(uint8_t byte, bool keepFlag, int fullScale);
    static uint8_t dBToBYTEVol(int level, uint8_t oldByte);
    static uint8_t PercentToBYTEVol(int percent, uint8_t oldByte, int fullScale);
    static bool BYTEOnOffToBool(uint8_t byte);
    static uint8_t BoolToBYTEOnOff(bool on);
    static int BYTEToneTodB(uint8_t byte, int low, int high);
    static int BYTEToneToPercent(uint8_t byte, int low, int high);
    static uint8_t dBToBYTETone(int db, int low, int high);
    static uint8_t PercentToBYTETone(int percent, int low, int high);
    static int BYTEChannelToChannel(uint8_t byte);
    static uint8_t ChannelToBYTEChannel(int channel);
    static float BYTERadioToFrequency(uint8_t byte);
    static uint8_t FrequencyToBYTERadio(float mhz);
    static int BYTEIR2PlayToNumeric(uint8_t byte);
    static int BYTEScena2PlayToNumeric(uint8_t byte);
    static int BYTEMP3CDToNumeric(uint8_t byte);
    static int BYTEMP3TRKToNumeric(uint8_t byte);
    static uint8_t NumericToBYTEIR2Play(int number);
    static uint8_t NumericToBYTEScena2Play(int number);
    static uint8_t NumericToBYTEMP3CD(int number);
    static uint8_t NumericToBYTEMP3TRK(int number);

    // Device list and poller.
    bool AddDevice(const FreeNETDevice* device);
    FreeNETDevice* GetDevice(uint32_t address);
    // A copy of the device's record taken under the list's lock, so that the
    // main thread never reads a record while the poller writes it.
    bool CopyDevice(uint32_t address, FreeNETDevice& copy);
    bool RemoveDevice(const FreeNETDevice* device);
    bool RemoveDevice(uint32_t address);
    bool SetDeviceValues(uint32_t address, std::optional<bool> power, std::optional<int32_t> volume,
                         std::optional<int32_t> toneHigh, std::optional<int32_t> toneMid,
                         std::optional<int32_t> toneLow, std::optional<float> radio,
                         std::optional<std::string> text);
    void SetPollingTime(long milliseconds);
    long GetPollingTime() const { return polling_ms_.load(); }
    bool CreatePollerThread();
    bool StartPollerThread();
    bool StopPollerThread();
    bool DestroyPollerThread();

private:
    void LocalPollerThread();
    bool take_bus();  // false once the poller is asked to end
    void poll_cycle();
    void next_device();
    void status_update(FreeNETDevice& device, const std::vector<uint8_t>& answer);
    void text_update(FreeNETDevice& device, const std::vector<uint8_t>& answer);

    devlink::LastError error_;
    freenet_codec::Generation generation_ = freenet_codec::Generation::MK2;
    devlink::LockedStatus status_{kStatusOff};
    std::atomic<int> gateway_address_{0};
    LIB_TTYSOCKET::ClassTTYSocket tty_;

    // Closed until the poller is started. `bus_open_` keeps the lock's count
    // at exactly 1 when it is handed out twice (a binary semaphore released
    // past 1 is undefined).
    std::binary_semaphore bus_{0};
    std::mutex bus_state_lock_;
    bool bus_open_ = false;

    std::atomic<long> polling_ms_{250};
    // The list and the poller's place in it: the poller holds this lock for a
    // cycle, so a removal never leaves `current_` on a dead record.
    std::mutex devices_lock_;
    std::list<FreeNETDevice> devices_;
    std::list<FreeNETDevice>::iterator current_;
    bool has_current_ = false;
    int failures_ = 0;
    int failure_limit_ = 0;

    devlink::NotifyPipe notify_{nullptr};  // logs nothing of its own

    devlink::GatedThread poller_;
};

}  // namespace VivaldiFreeNET
