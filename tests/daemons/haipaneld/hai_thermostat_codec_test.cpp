// The panel's temperature scale, the thermostat devices' 8-byte message with
// its check byte, and the readers of a call's value.
#include <gtest/gtest.h>

#include <cmath>

#include "HAIConversions.h"
#include "dynalite_codec.h"
#include "hai_command_value.h"

using namespace HAIConversions;

TEST(HaiConversions, PanelScaleBothWays) {
    const struct {
        float celsius;
        int hai;
    } to_panel[] = {
        {21.5f, 123}, {21.4f, 122}, {-45.0f, 0}, {100.0f, 255}, {-0.3f, 79}, {0.0f, 80}, {-40.0f, 0}, {87.5f, 255},
        {25.0f, 130}, {50.0f, 180}, {1e30f, 255}, {-1e30f, 0},
    };
    for (const auto& c : to_panel) EXPECT_EQ(Celsius_to_HAITemperature(c.celsius), c.hai) << c.celsius;

    const struct {
        int hai;
        float celsius;
    } from_panel[] = {{0, -40.0f}, {80, 0.0f}, {123, 21.5f}, {255, 87.5f}, {300, 87.5f}, {-10, -40.0f}};
    for (const auto& c : from_panel) EXPECT_FLOAT_EQ(HAITemperature_to_Celsius(c.hai), c.celsius) << c.hai;

    EXPECT_FLOAT_EQ(HAITemperature_to_Fahrenheit(80), 32.0f);
    EXPECT_EQ(Fahrenheit_to_HAITemperature(212.0f), 255);
    // What a Fahrenheit thermostat shows for 123 (21.5 °C), whole: 70.
    EXPECT_EQ(static_cast<int>(HAITemperature_to_Fahrenheit(123)), 70);
    EXPECT_EQ(Fahrenheit_to_HAITemperature(25.0f), 72);   // -3.9 °C
    EXPECT_EQ(Fahrenheit_to_HAITemperature(80.0f), 133);  // 26.7 °C
    EXPECT_FLOAT_EQ(Fahrenheit_to_Celsius(Celsius_to_Fahrenheit(37.0f)), 37.0f);
}

TEST(DynaliteMessage, BytesAndCheckByte) {
    const struct {
        int thermostat;
        dynalite::Reading reading;
        uint8_t value;
        dynalite::Message bytes;
    } cases[] = {
        {2, dynalite::Reading::Temperature, 122, {0x1C, 0x02, 0x01, 0xE1, 0x7A, 0x00, 0x00, 0x86}},
        {2, dynalite::Reading::Humidity, 45, {0x1C, 0x02, 0x07, 0xE1, 0x2D, 0x00, 0x00, 0xCD}},
        // The low byte only: 257 is device 1.
        {257, dynalite::Reading::Temperature, 0, {0x1C, 0x01, 0x01, 0xE1, 0x00, 0x00, 0x00, 0x01}},
    };
    for (const auto& c : cases) {
        const auto message = dynalite::message(c.thermostat, c.reading, c.value);
        ASSERT_TRUE(message) << c.thermostat;
        EXPECT_EQ(*message, c.bytes) << c.thermostat;
        unsigned sum = 0;
        for (uint8_t b : *message) sum += b;
        EXPECT_EQ(sum % 256, 0u);
    }
    // No device answers to a low byte of 0.
    EXPECT_FALSE(dynalite::message(256, dynalite::Reading::Temperature, 122));
    EXPECT_FALSE(dynalite::message(0, dynalite::Reading::Humidity, 10));
}

TEST(DynaliteMessage, CheckByteOverAllOrAllButLast) {
    const uint8_t bytes[] = {0x1C, 0x02, 0x01, 0xE1, 0x7A, 0x00, 0x00, 0x86};
    EXPECT_EQ(dynalite::checksum(bytes, true), 0x86);
    EXPECT_EQ(dynalite::checksum(bytes, false), 0);
    EXPECT_EQ(dynalite::checksum({}, false), 0);
    EXPECT_EQ(dynalite::checksum({}, true), 0);
}

TEST(HaiCommandValue, OnlyNumbersWrittenAsSuch) {
    const struct {
        const char* text;
        std::optional<int64_t> whole;
        std::optional<float> decimal;
    } cases[] = {
        {"0", 0, 0.0f},
        {"6", 6, 6.0f},
        {"-1", -1, -1.0f},
        {"300", 300, 300.0f},
        {"21.5", std::nullopt, 21.5f},
        {"-.5", std::nullopt, -0.5f},
        {"7.", std::nullopt, 7.0f},
        {"", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"1a", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"+1", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"1.2.3", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, 1e20f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(haivalue::whole(c.text), c.whole);
        const auto d = haivalue::decimal(c.text);
        ASSERT_EQ(d.has_value(), c.decimal.has_value());
        if (d) {
            EXPECT_FLOAT_EQ(*d, *c.decimal);
        }
    }
    // A zero byte inside is a character after the number.
    EXPECT_FALSE(haivalue::whole(std::string_view("1\0", 2)));
    EXPECT_FALSE(haivalue::decimal(std::string_view("1\0", 2)));
}
