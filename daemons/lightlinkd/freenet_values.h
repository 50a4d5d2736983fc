// The device units inside FreeNET DATA bytes and the system's units (percent,
// on/off, channel number, MHz), both ways. Stateless; the link object's
// operations of the same names log and call these.
#pragma once

#include <cstdint>

namespace freenet_values {

int vol_to_level(uint8_t byte, bool keep_flag);
int vol_to_percent(uint8_t byte, bool keep_flag, int full_scale);
uint8_t level_to_vol(int level, uint8_t old_byte);
uint8_t percent_to_vol(int percent, uint8_t old_byte, int full_scale);
bool onoff_to_bool(uint8_t byte);
uint8_t bool_to_onoff(bool on);
int tone_to_db(uint8_t byte, int low, int high);
int tone_to_percent(uint8_t byte, int low, int high);
uint8_t db_to_tone(int db, int low, int high);
uint8_t percent_to_tone(int percent, int low, int high);
int channel_from_byte(uint8_t byte);
uint8_t channel_to_byte(int channel);
float radio_to_frequency(uint8_t byte);
uint8_t frequency_to_radio(float mhz);
int byte_to_numeric(uint8_t byte);
uint8_t numeric_to_play(int number);   // IR2 and Scena2 play: limited to 0 ... 16
uint8_t numeric_to_mp3(int number);    // MP3 CD and track: 1 or 2, else 0

}  // namespace freenet_values
