// The core's side of the bus data log with the real core, main and track
// database managers: a monitored frame becomes one HVRAD_BUSDATALOG row with
// the second of its reception and its values as they came, quotes included;
// wrong parameter counts store nothing; without the track manager the
// gateway is still answered and nothing is stored. A recording proxy in
// front of the core shows the insert the receiver sends to the core itself,
// recorded once the core has answered it (by then the track manager holds
// the row).
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "DBManagerTrack.h"
#include "dbsettings_core.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recording_proxy.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

constexpr const char* kBusDataLogRecord = "/tmp/busdatalog-requests";
constexpr const char* kRows =
    "SELECT SOURCEADDRESS, DESTADDRESS, FRAMETYPE, DATALENGTH, PAYLOADRAW, COMPLETEDATAGRAM, EISTYPERAW, "
    "PAYLOADENCODED FROM HVRAD_BUSDATALOG ORDER BY ID;";

// RECEIVEEIBDBUSMONITORDATAGRAM's parameters, an EIS 15 string with a quote.
const std::vector<std::string> kFrame = {
    "1.1.1",     "1/0/1",           "GROUPVALUEWRITE",
    " 112",      "4F274E65696C0000000000000000",
    "BC1101080FE100804F274E65696C00000000000000002E",
    "EIS_15_CharacterString",       "O'Neil",
    "0",         "6",               "LOW",
    "15",
};

class BusDataLog : public TrackedModelFixture {
protected:
    void start_all(bool with_track_manager = true) {
        if (with_track_manager) {
            ASSERT_NO_FATAL_FAILURE(start_track_manager());
        }
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, kBusDataLogRecord);
    }
    // The rows the track manager holds, once flushed into the working copy.
    std::string rows() const {
        EXPECT_EQ(dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", 0), 0);
        return sql(kRows, kWorkingTrackDb);
    }
    bool core_printed(const std::string& text) const { return core_.printed(text); }

    hvratest::RecordingProxy proxy_;
};

TEST_F(BusDataLog, AFrameBecomesOneRowStampedWithItsSecondOfReception) {
    ASSERT_NO_FATAL_FAILURE(start_all());
    const long before = static_cast<long>(time(nullptr));
    EXPECT_EQ(request(fsmreq::RECEIVEEIBDBUSMONITORDATAGRAM, kFrame), FSMC_SUCCESS);
    ASSERT_TRUE(wait_until([&] { return proxy_.count(fsmreq::INSERT_BUSDATALOGGINGMESSAGE) == 1; }))
        << core_.output();
    const long after = static_cast<long>(time(nullptr));

    // The insert carries the frame, then the reception in four forms, then the rest.
    const fsmcodec::Request insert = proxy_.named(fsmreq::INSERT_BUSDATALOGGINGMESSAGE)[0];
    ASSERT_EQ(insert.params.size(), 16U);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(insert.params[i], kFrame[i]) << i;
    for (size_t i = 8; i < 12; ++i) EXPECT_EQ(insert.params[i + 4], kFrame[i]) << i;
    const long stamp = std::stol(insert.params[11]);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    const time_t stamped = stamp;
    std::tm local{};
    localtime_r(&stamped, &local);
    char hour[16], date[16];
    std::strftime(hour, sizeof hour, "%H:%M:%S", &local);
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    EXPECT_EQ(insert.params[8], hour);
    EXPECT_EQ(insert.params[9], date);
    EXPECT_EQ(insert.params[10], std::to_string(local.tm_wday));

    // Only the ten columns are stored; the decoded payload keeps its quote.
    EXPECT_EQ(rows(), "1.1.1|1/0/1|GROUPVALUEWRITE| 112|4F274E65696C0000000000000000|"
                      "BC1101080FE100804F274E65696C00000000000000002E|15|O'Neil\n");
    EXPECT_EQ(sql("SELECT TIMESTAMP FROM HVRAD_BUSDATALOG;", kWorkingTrackDb), std::to_string(stamp) + "\n");
}

TEST_F(BusDataLog, WrongParameterCountsAreRefusedAndStoreNothing) {
    ASSERT_NO_FATAL_FAILURE(start_all());
    std::vector<std::string> eleven(kFrame.begin(), kFrame.end() - 1);
    std::vector<std::string> thirteen = kFrame;
    thirteen.push_back("x");
    std::vector<std::string> fifteen(15, "v");
    std::vector<std::string> seventeen(17, "v");
    const struct {
        std::string_view name;
        const std::vector<std::string>& params;
        const char* line;
    } cases[] = {
        {fsmreq::RECEIVEEIBDBUSMONITORDATAGRAM, eleven,
         "FSMCoreFunctionsK3->fsm_receiveeibdbusmonitordatagram error too few or too much parameters: "
         "SourcePhysicalAddress, Destination, FrameType, DataLength, Payload(RAW), EntireDatagram(RAW), "
         "EisType(CODED), Payload(CODED), RepeatFlag, RoutingCount, Priority, EisType(RAW) are needed"},
        {fsmreq::RECEIVEEIBDBUSMONITORDATAGRAM, thirteen, nullptr},
        {fsmreq::INSERT_BUSDATALOGGINGMESSAGE, fifteen,
         "FSMCoreFunctionsK3->fsm_insertbusdataloggingmessageTRK error too few or too much parameters: "
         "SourcePhysicalAddress, Destination, FrameType, DataLength, Payload(RAW), EntireDatagram(RAW), "
         "EisType(CODED), Payload(CODED), Hour, Date, DayWeek, TimeStamp, RepeatFlag, RoutingCount, Priority, "
         "EisType(RAW) are needed"},
        {fsmreq::INSERT_BUSDATALOGGINGMESSAGE, seventeen, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.params.size()));
        EXPECT_EQ(request(c.name, c.params), FSMC_WRONG_PARAMETER_COUNT);
        if (c.line != nullptr) {
            EXPECT_TRUE(wait_until([&] { return core_printed(c.line); })) << core_.output();
        }
    }
    // A frame sent after them is the only one the core passes on, and the only row.
    EXPECT_EQ(request(fsmreq::RECEIVEEIBDBUSMONITORDATAGRAM, kFrame), FSMC_SUCCESS);
    ASSERT_TRUE(wait_until([&] { return proxy_.count(fsmreq::INSERT_BUSDATALOGGINGMESSAGE) == 3; }));
    EXPECT_EQ(proxy_.named(fsmreq::INSERT_BUSDATALOGGINGMESSAGE).back().params.size(), 16U);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRAD_BUSDATALOG;", kWorkingTrackDb), "0\n");
    const std::string stored = rows();
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 1) << stored;
}

TEST_F(BusDataLog, WithoutTheTrackManagerTheGatewayIsAnsweredAndNothingIsStored) {
    ASSERT_NO_FATAL_FAILURE(start_all(false));
    EXPECT_EQ(request(fsmreq::RECEIVEEIBDBUSMONITORDATAGRAM, kFrame), FSMC_SUCCESS);
    ASSERT_TRUE(wait_until([&] { return proxy_.count(fsmreq::INSERT_BUSDATALOGGINGMESSAGE) == 1; }));
    EXPECT_TRUE(core_printed("FSMCoreFunctionsK3->fsm_insertbusdataloggingmessageTRK error: "
                             "dbmanager_track_socket_request failed inserting the datagram from '1.1.1' to '1/0/1'"));
    // The insert itself tells its caller.
    std::vector<std::string> logged(kFrame.begin(), kFrame.begin() + 8);
    for (const char* stamp : {"12:00:00", "2026-12-17", "4", "1797508800"}) logged.push_back(stamp);
    logged.insert(logged.end(), kFrame.begin() + 8, kFrame.end());
    EXPECT_EQ(request(fsmreq::INSERT_BUSDATALOGGINGMESSAGE, logged), FSMC_DATABASE_FAILED);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRAD_BUSDATALOG;", kTrackDb), "0\n");

    // Once the manager is there, the same insert is stored.
    ASSERT_NO_FATAL_FAILURE(start_track_manager());
    EXPECT_EQ(request(fsmreq::INSERT_BUSDATALOGGINGMESSAGE, logged), FSMC_SUCCESS);
    EXPECT_EQ(rows(), "1.1.1|1/0/1|GROUPVALUEWRITE| 112|4F274E65696C0000000000000000|"
                      "BC1101080FE100804F274E65696C00000000000000002E|15|O'Neil\n");
}

}  // namespace
