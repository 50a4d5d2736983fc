// The checks of the ABB access-control object fields. Each logs its own
// error ("FSMCoreFunctions-><validator> error: ...") and returns 0, or -1
// for a bad value; words are matched without regard to case and handed back
// in upper case.
#pragma once

#include <ctime>
#include <string>

// MSP "ACC1;ACC14": the device's command and data objects.
int validate_abbmacdevice_mspvalue(const std::string& msp, long& acc1, long& acc14);
// STATUS_ID: 0 disabled, 1 enabled (`enable` 0 on a bad value).
int validate_abbmacdevice_statusidvalue(long status_id, int& enable);
// MIN_VALUE: "WL", "BL" or "NL" ("NO-VALUE" on a bad value).
int validate_abbmacdevice_minvalvalue(const std::string& min_value, std::string& strategy);
// VALUES_TYPE "TYPE;POS;PBI": READER, POCKET or PROGRAMMER ("NO-VALUE" on a
// bad type), flags 0 or 1 (0 on a bad flag).
int validate_abbmacdevice_valuestypevalue(const std::string& values_type, std::string& type, int& pos, int& pbi);
// The object named by `object_id_text` as the tag programmer: its ACC1 and
// ACC14; -1 for a bad id or a device that is not a usable programmer, the
// loader's 13, 14 or 16 when the object does not load.
int validate_abbmacdevice_astagprogrammer(const std::string& object_id_text, long& acc1, long& acc14);
// A badge's MSP: its tag number.
int validate_abbtagdevice_mspvalue(const std::string& msp, int& tag_number);
// A badge's VALUES_TYPE: "BADGE" or "MASTER" ("NO-VALUE" on a bad value).
int validate_abbtagdevice_valuestypevalue(const std::string& values_type, std::string& type);
// A badge's MIN_VALUE (seconds since the epoch) as local broken-down time.
int validate_abbtagdevice_minvalvalue(const std::string& min_value, struct tm& expiry);
