// Discovery datagrams against their byte layouts, each refusal of the
// builders and parsers, the meta types, and the statements of the
// neighbour-list rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "M2Mutil.h"
#include "inline_statements.h"
#include "m2m_datagrams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tag 258, version 3.0.18 (from the daemon's own text), CRC-16/MODBUS of the
// first bytes, high byte first.
const Bytes kRequest = {0x99, 0x55, 0x01, 0x02, 0x30, 0x12, 0x00, 0x00, 0x1C, 0x5B};
// The same from 192.168.1.20, port 45199.
const Bytes kResponse = {0x9A, 0x56, 0x01, 0x02, 0x30, 0x12, 0x00, 0x06,
                         0x14, 0x01, 0xA8, 0xC0, 0xB0, 0x8F, 0xC5, 0x96};

TEST(M2MDatagrams, BuildersWriteTheGoldenBytes) {
    Bytes built;
    ASSERT_EQ(buildM2Msearchrequestdatagram(258, kHvradSoftwareVersion, built), 0);
    EXPECT_EQ(built, kRequest);
    ASSERT_EQ(buildM2Msearchresponsedatagram(258, kHvradSoftwareVersion, "192.168.1.20", 45199, built), 0);
    EXPECT_EQ(built, kResponse);
}

TEST(M2MDatagrams, ParsersGiveBackTheRecords) {
    M2MSearchRequest request;
    ASSERT_EQ(buildM2MSearchRequestfromM2Mdatagram(kRequest, request), 0);
    EXPECT_EQ(request.TagId, 258);
    EXPECT_EQ(request.SoftwareVersion, "3.0.18");
    M2MSearchResponse response;
    ASSERT_EQ(buildM2MSearchResponsefromM2Mdatagram(kResponse, response), 0);
    EXPECT_EQ(response.TagId, 258);
    EXPECT_EQ(response.SoftwareVersion, "3.0.18");
    EXPECT_EQ(response.IpAddress, "192.168.1.20");
    EXPECT_EQ(response.IpPort, 45199);
}

TEST(M2MDatagrams, BuildersRefuseBadInput) {
    struct Case {
        int tag;
        std::string version;
        std::string address;
        int port;
        m2m::BuildFault fault;
    };
    const Case cases[] = {
        {-1, "3.0.18", "10.0.0.1", 45199, m2m::BuildFault::NegativeTagId},
        {1, "3.0", "10.0.0.1", 45199, m2m::BuildFault::Version},
        {1, "16.0.1", "10.0.0.1", 45199, m2m::BuildFault::Version},
        {1, "3.16.1", "10.0.0.1", 45199, m2m::BuildFault::Version},
        {1, "3.0.256", "10.0.0.1", 45199, m2m::BuildFault::Version},
        {1, "3.x.1", "10.0.0.1", 45199, m2m::BuildFault::Version},
        {1, "3.0.abc", "10.0.0.1", 45199, m2m::BuildFault::Version},
        {1, "-1.0.1", "10.0.0.1", 45199, m2m::BuildFault::Version},
        {1, "3.0.18", "box.example", 45199, m2m::BuildFault::Address},
        {1, "3.0.18", "10.0.0.1", 1024, m2m::BuildFault::Port},
        {1, "3.0.18", "10.0.0.1", 65536, m2m::BuildFault::Port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + " " + c.address + " " + std::to_string(c.port));
        EXPECT_EQ(m2m::build_search_response(c.tag, c.version, c.address, c.port).fault, c.fault);
        Bytes built;
        EXPECT_EQ(buildM2Msearchresponsedatagram(c.tag, c.version, c.address, c.port, built), -1);
        EXPECT_TRUE(built.empty());
    }
    // The highest values of each part fit; the tag travels as its low 16 bits.
    const auto top = m2m::build_search_request(0x12345, "15.15.255");
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(top.bytes[2], 0x23);
    EXPECT_EQ(top.bytes[3], 0x45);
    EXPECT_EQ(top.bytes[4], 0xFF);
    EXPECT_EQ(top.bytes[5], 0xFF);
}

TEST(M2MDatagrams, ParsersRefuseDamagedDatagrams) {
    auto bad_crc = kRequest;
    bad_crc[9] ^= 1;
    M2MSearchRequest request;
    EXPECT_EQ(buildM2MSearchRequestfromM2Mdatagram(Bytes(kRequest.begin(), kRequest.end() - 1), request), -1);
    EXPECT_EQ(m2m::parse_search_request(bad_crc).fault, m2m::ParseFault::Crc);
    EXPECT_EQ(buildM2MSearchRequestfromM2Mdatagram(bad_crc, request), -1);

    auto response_bad_crc = kResponse;
    response_bad_crc[10] ^= 0x80;
    EXPECT_EQ(m2m::parse_search_response(response_bad_crc).fault, m2m::ParseFault::Crc);
    EXPECT_EQ(m2m::parse_search_response(kRequest).fault, m2m::ParseFault::Length);
}

// A datagram whose CRC is right but whose payload length is not the kind's.
TEST(M2MDatagrams, PayloadLengthMustBeTheKinds) {
    const auto with_payload = [](Bytes head) {
        // CRC-16/MODBUS written out here, high byte first, as a sender would.
        Bytes out = head;
        uint16_t crc = 0xFFFF;
        for (const uint8_t b : head) {
            crc ^= b;
            for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        }
        out.push_back(static_cast<uint8_t>(crc >> 8));
        out.push_back(static_cast<uint8_t>(crc & 0xFF));
        return out;
    };
    const Bytes request = with_payload({0x99, 0x55, 0x01, 0x02, 0x30, 0x12, 0x00, 0x01});
    EXPECT_EQ(m2m::parse_search_request(request).fault, m2m::ParseFault::PayloadLength);
    Bytes response_head(kResponse.begin(), kResponse.end() - 2);
    response_head[7] = 0x05;
    EXPECT_EQ(m2m::parse_search_response(with_payload(response_head)).fault, m2m::ParseFault::PayloadLength);
    response_head[7] = 0x06;
    response_head[6] = 0x01;
    EXPECT_EQ(m2m::parse_search_response(with_payload(response_head)).fault, m2m::ParseFault::PayloadLength);
}

TEST(M2MDatagrams, TypeGoesByLengthAndMarker) {
    EXPECT_EQ(get_M2Mdatagramtype(kRequest), 0);
    EXPECT_EQ(get_M2Mdatagramtype(kResponse), 1);
    Bytes short_response(kResponse.begin(), kResponse.begin() + 10);
    EXPECT_EQ(get_M2Mdatagramtype(short_response), 2);
    EXPECT_EQ(get_M2Mdatagramtype(Bytes{0x99, 0x55}), 2);
    EXPECT_EQ(get_M2Mdatagramtype(Bytes{}), 2);
}

TEST(M2MUtil, MetaTypes) {
    struct Case {
        const char* type;
        const char* value_type;
        int code;
        const char* meta;
    };
    const Case cases[] = {
        {"logic", "x", 0, "BOOLEAN"},          {"SYSCMD", "x", 0, "STRING"},
        {"EIBOBJECT", "EIS_5_Value", 0, "NUMERIC"}, {"eibobject", "2p", 0, "BOOLEAN"},
        {"EIBOBJECT", "15", 0, "STRING"},       {"EIBOBJECT", "EIS_99", 18, ""},
        {"EIBGROUP", "1", 18, ""},              {"LAMP", "1", 17, ""},
        {"", "1", 12, ""},                      {"LOGIC", nullptr, 12, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + (c.value_type ? c.value_type : "null"));
        std::string meta;
        EXPECT_EQ(convert_hvradobjecttype2M2Mmetatype(c.type, c.value_type, meta), c.code);
        EXPECT_EQ(meta, c.meta);
    }
}

// The neighbour rows' statements: NO-CHANGE slots and the UID stay out of an
// update, values beyond the 512-character statement are refused.
TEST(NeighbourRows, ComposeUpdatesAndRefuseOverlongValues) {
    std::vector<std::string_view> update = {"NO-CHANGE", "NO-CHANGE", "10.0.0.2", "45199", "OFFLINE",
                                            "1700000000", "uid-1", "SERVICE", "NO-CHANGE-x", "7"};
    auto composed = inlinesql::compose("UPDATENEIGHBOURELEMENT", update);
    ASSERT_FALSE(composed.refusal);
    ASSERT_EQ(composed.statements.size(), 1u);
    EXPECT_EQ(composed.statements[0],
              "UPDATE HVRAD_NEIGHBOUR SET HOST_IP_ADDRESS = '10.0.0.2', HOST_PORT = 45199, HOST_STATUS = 'OFFLINE', "
              "LAST_ACCESS = 1700000000, HOST_NAME = 'SERVICE' WHERE ID = 7;\n");

    std::vector<std::string_view> nothing(10, "NO-CHANGE");
    nothing[9] = "7";
    composed = inlinesql::compose("UPDATENEIGHBOURELEMENT", nothing);
    EXPECT_FALSE(composed.refusal);
    EXPECT_TRUE(composed.statements.empty());

    const std::string quote_name = "O'Neil";
    std::vector<std::string_view> insert = {"8", "3.0.18", "10.0.0.2", "45199", "OFFLINE",
                                            "1700000000", "NO-VALUE", quote_name, "NO-VALUE"};
    composed = inlinesql::compose("INSERTNEIGHBOURELEMENT", insert);
    ASSERT_EQ(composed.statements.size(), 1u);
    EXPECT_NE(composed.statements[0].find("'O''Neil'"), std::string::npos);

    const std::string long_name(400, 'n');
    insert[7] = long_name;
    composed = inlinesql::compose("INSERTNEIGHBOURELEMENT", insert);
    EXPECT_EQ(composed.refusal, inlinesql::Refusal::TooLong);
    EXPECT_TRUE(composed.statements.empty());
}

}  // namespace
