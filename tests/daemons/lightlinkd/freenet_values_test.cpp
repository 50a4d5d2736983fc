// FreeNET value conversions at their edges, both directions.
#include <gtest/gtest.h>

#include "VivaldiFreeNET.h"

using VivaldiFreeNET::FreeNET;

TEST(FreeNETValues, Volume) {
    EXPECT_EQ(FreeNET::BYTEVolToToPercent(0x99, true, 50), 50);
    EXPECT_EQ(FreeNET::BYTEVolToToPercent(0x99, false, 50), 0);
    EXPECT_EQ(FreeNET::BYTEVolToTodB(0x19, false), 25);
    EXPECT_EQ(FreeNET::BYTEVolToToPercent(0x19, false, 50), 50);
    const struct {
        int percent;
        uint8_t old, byte;
    } writes[] = {{75, 0, 38}, {100, 0, 50}, {0, 0x80, 0x80}, {50, 0x80, 0x99}, {1, 0, 1},
                  // Out of 0..100: clamped, never a level beyond the scale nor the flag bit set.
                  {101, 0, 50}, {300, 0, 50}, {-1, 0, 0}, {-1, 0x80, 0x80}, {300, 0x80, 0xB2}};
    for (const auto& w : writes) EXPECT_EQ(FreeNET::PercentToBYTEVol(w.percent, w.old, 50), w.byte) << w.percent;
    EXPECT_EQ(FreeNET::dBToBYTEVol(25, 0x80), 0x99);
    EXPECT_EQ(FreeNET::dBToBYTEVol(25, 0x7F), 25);
    EXPECT_EQ(FreeNET::dBToBYTEVol(200, 0), 0x7F) << "a level never reaches the flag bit";
    EXPECT_EQ(FreeNET::dBToBYTEVol(-3, 0x80), 0x80);
}

TEST(FreeNETValues, Tone) {
    for (const auto& [percent, byte] :
         {std::pair{0, 0}, {50, 10}, {99, 19}, {100, 20}, {-5, 0}, {150, 20}})
        EXPECT_EQ(FreeNET::PercentToBYTETone(percent, -10, 10), byte) << percent;
    for (const auto& [byte, percent] : {std::pair{0, 0}, {1, 5}, {10, 50}, {20, 100}, {25, 100}})
        EXPECT_EQ(FreeNET::BYTEToneToPercent(static_cast<uint8_t>(byte), -10, 10), percent) << byte;
    EXPECT_EQ(FreeNET::BYTEToneTodB(3, -10, 10), -7);
    EXPECT_EQ(FreeNET::dBToBYTETone(-12, -10, 10), 0);
    EXPECT_EQ(FreeNET::dBToBYTETone(12, -10, 10), 20);
}

TEST(FreeNETValues, PowerChannelRadio) {
    EXPECT_TRUE(FreeNET::BYTEOnOffToBool(7));
    EXPECT_FALSE(FreeNET::BYTEOnOffToBool(0));
    EXPECT_EQ(FreeNET::BoolToBYTEOnOff(true), 1);
    EXPECT_EQ(FreeNET::BoolToBYTEOnOff(false), 0);
    for (const auto& [byte, channel] : {std::pair{0, 0}, {1, 1}, {14, 14}, {15, 0}})
        EXPECT_EQ(FreeNET::BYTEChannelToChannel(static_cast<uint8_t>(byte)), channel) << byte;
    for (const auto& [channel, byte] : {std::pair{-1, 0}, {0, 0}, {11, 11}, {15, 0}})
        EXPECT_EQ(FreeNET::ChannelToBYTEChannel(channel), byte) << channel;
    for (const auto& [mhz, byte] : {std::pair{87.5f, 0}, {100.0f, 125}, {108.0f, 205}, {120.0f, 205}, {80.0f, 0},
                                    {99.96f, 125}})
        EXPECT_EQ(FreeNET::FrequencyToBYTERadio(mhz), byte) << mhz;
    EXPECT_FLOAT_EQ(FreeNET::BYTERadioToFrequency(125), 100.0f);
    EXPECT_FLOAT_EQ(FreeNET::BYTERadioToFrequency(0), 87.5f);
    EXPECT_FLOAT_EQ(FreeNET::BYTERadioToFrequency(205), 108.0f);
}

TEST(FreeNETValues, PlayerNumbers) {
    for (const auto& [number, byte] : {std::pair{-1, 0}, {0, 0}, {16, 16}, {20, 16}}) {
        EXPECT_EQ(FreeNET::NumericToBYTEIR2Play(number), byte) << number;
        EXPECT_EQ(FreeNET::NumericToBYTEScena2Play(number), byte) << number;
    }
    for (const auto& [number, byte] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-2, 0}}) {
        EXPECT_EQ(FreeNET::NumericToBYTEMP3CD(number), byte) << number;
        EXPECT_EQ(FreeNET::NumericToBYTEMP3TRK(number), byte) << number;
    }
    EXPECT_EQ(FreeNET::BYTEMP3CDToNumeric(255), 255);
    EXPECT_EQ(FreeNET::BYTEIR2PlayToNumeric(200), 200);
}
