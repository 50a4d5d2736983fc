// The SAI gateway's picture of its plant ("SAIutil->"): its communication
// section and the section's properties, the partializations, the zones with
// their devices, the group addresses with the bit fields of their datapoint
// types, the e-mail notification templates and the field option labels, and
// the few single values read or written at run time (the programming-enable
// flag, an e-mail's body and enable flag, a device's name, the web-server's
// and the configurator's addresses). Everything is read through the main
// manager's query path; table names come from settings and enter the
// statements as quoted identifiers, ids and addresses as numbers.
//
// Nothing here is fatal: every refusal is a log line, and a reader leaves
// what it could load. The gateway loads the tables once at start; a change
// of the plant needs a restart of the gateway.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db_select.h"
#include "gateway_skeleton.h"
#include "sai_codec.h"
#include "solvo_codec.h"
#include "solvo_field_labels.h"

// The SAI settings table (settings and section properties alike).
inline constexpr const char* kSaiSettingsTable = "HVRA_SAI_CONFIGURATION";
inline constexpr const char* kSaiEnableProgrammingKey = "HVRA_SAI_ENABLEPROGRAMMING";
inline constexpr int kSaiEnableProgrammingEnabled = 1;
inline constexpr int kSaiEnableProgrammingDisabled = 0;
inline constexpr int kSaiEnableProgrammingError = -1;
inline constexpr size_t kSaiZoneDevices = 20;
// The device-name buffer's 512 characters, its terminator included.
inline constexpr size_t kSaiDeviceNameMax = 511;

// ---- Records ----------------------------------------------------------------------------------

// The SAI communication section with its (at most 10) properties.
using t_saigateway = gwskel::Section;

struct saipartialization {
    int32_t IsValid = 0;
    int32_t Partialization_Id = -1;      // object id of the partialization
    int32_t Partialization_Number = -1;  // its index on the panel
    std::string Partialization_Name;
    int32_t Partialization_Status_Value = -1;  // 0 disabled, 1 inactive, 2 active, 3 alarm
    int32_t Partialization_Status_Id = -1;     // object id of its status object
};
using t_saipartialization = saipartialization;

struct saidevice {
    int32_t IsValid = 0;
    int32_t Device_Id = -1;
    std::string Device_Address;  // four hex digits, as stored
    std::string Device_Name;
};
using t_saidevice = saidevice;

struct saizone {
    int32_t IsValid = 0;
    int32_t Zone_Id = -1;
    int32_t Zone_Number = -1;
    std::string Zone_Name;
    int32_t Partialization_Number = -1;  // -1 when no loaded partialization matches
    int32_t Partialization_Index = -1;   // that partialization's position in the loaded array
    int32_t DeviceCount = 0;
    std::array<t_saidevice, kSaiZoneDevices> Devices{};
};
using t_saizone = saizone;

struct saigroupaddress {
    int32_t IsValid = 0;
    int32_t GroupAddress_Id = -1;
    std::string Dpt;
    int32_t BitLen = -1;
    int32_t Address = -1;  // 16-bit group address
    int32_t FieldCount = 0;
    std::vector<t_saidptfield> Fields;  // in SHIFT_IN_PAYLOAD order
};
using t_saigroupaddress = saigroupaddress;

struct saiemailnotification {
    int32_t IsValid = 0;
    int32_t Notify_Id = -1;  // object id of the e-mail notification object
    std::string Recipients;
    std::string Subject;
    std::string Body;
    int32_t Category = -1;  // 1 intrusion alarm, 2 system event, 3 video entry-phone event
};
using t_saiemailnotification = saiemailnotification;

// ---- Section and properties -----------------------------------------------------------------

// The enabled sections of type "SAI" of process-table row `process_id` with
// their properties from `tablename`. The gateway serves one: the first is
// kept and any other is named in a warning. The count is -1 when there is none.
void parse_sai_table(const std::string& tablename, std::vector<t_saigateway>& saigateways, int& numsaigateways,
                     int process_id);
// Empties the sections' texts, Section_Id -1.
void saigatewaylist_free(std::vector<t_saigateway>& saigateways);
// The value of the first property whose name begins with `key` (any case,
// over the key's length); null for none or a section not loaded. Not a copy.
const char* get_saiproperty_byname(const char* key, const t_saigateway& gateway);

// ---- Plant tables (each count set to 0 first; a null count ends the reader) ---------------------

// Partializations, then (when their query ran) zones, then (when the zones'
// query ran) the devices into their zones, at most 20 a zone.
void retrieve_sai_plantconfiguration(const std::string& partializations_table, const std::string& zones_table,
                                     const std::string& devices_table,
                                     std::vector<t_saipartialization>& partializations, int* partializations_num,
                                     std::vector<t_saizone>& zones, int* zones_num);
void free_sai_plantconfiguration(std::vector<t_saipartialization>& partializations, int& partializations_num,
                                 std::vector<t_saizone>& zones, int& zones_num);
void retrieve_sai_groupaddressesconfiguration(const std::string& table, std::vector<t_saigroupaddress>& groupaddresses,
                                              int* groupaddresses_num);
void free_sai_groupaddressesconfiguration(std::vector<t_saigroupaddress>& groupaddresses, int& groupaddresses_num);
void retrieve_sai_emailnotificationsconfiguration(const std::string& table,
                                                  std::vector<t_saiemailnotification>& emailnotifications,
                                                  int* emailnotifications_num);
void free_sai_emailnotificationsconfiguration(std::vector<t_saiemailnotification>& emailnotifications,
                                              int& emailnotifications_num);
// One entry more than the table's rows (the last not present); the count -1
// when the table's size cannot be read, untouched when its query fails.
// Solvo's label loader under these texts; rows past the counted size are
// passed over without a line.
inline constexpr SolvoLabelProfile kSaiLabels = {"SAIutil->retrieve_sai_valueconversionsconfiguration", "SAI", false};
void retrieve_sai_valueconversionsconfiguration(const std::string& table, int32_t& count,
                                                std::vector<folelement>& labels);

// The 16-bit address in the MSP of the SOLVODEV object CUSTOM_WEBSERVER, and
// of the SOLVOCONF object; -1 when there is none or it does not convert.
int32_t retrieve_sai_webserveraddress();
int32_t retrieve_sai_configuratoraddress();

// The "3-Level" text of the first group address of type `dpt` (any case); none for no match.
std::optional<std::string> retrieve_groupaddressfordpt(std::span<const t_saigroupaddress> groupaddresses, int count,
                                                       const char* dpt);

// ---- Single values, read afresh each time ------------------------------------------------------

// The notification's body from the e-mail table (replaced when found): 0, or
// -1 for no record or a failed query.
int sai_read_emailnotification_body(t_saiemailnotification* notification);
// The notification object's ENABLE_FLAG; 0 when it cannot be read.
int sai_read_emailnotification_enableflag(const t_saiemailnotification* notification);
// HVRA_SAI_ENABLEPROGRAMMING: 1, 0, or -1 when it cannot be read.
int sai_read_enableprogrammingflag();
// Writes the flag with a statement the manager answers, so it holds once the call returns.
void sai_write_enableprogrammingflag(int value);
// The NAME of the device at `address` into `name` (cut at 511 characters; left
// as it was when there is none): 0, or -1 for no buffer or a failed query.
int sai_read_saidevicenamebyphysicaladdress(uint16_t address, std::string* name);

// ---- The loaders over another source of rows (a test's, a fuzzer's) -------------------------------

using SaiPlantSource = std::function<SelectOutcome(const std::string& query, int columns, queryrows& rows)>;
void sai_load_plant(const SaiPlantSource& source, const std::string& partializations_table,
                    const std::string& zones_table, const std::string& devices_table,
                    std::vector<t_saipartialization>& partializations, int* partializations_num,
                    std::vector<t_saizone>& zones, int* zones_num);
void sai_load_groupaddresses(const SaiPlantSource& source, const std::string& table,
                             std::vector<t_saigroupaddress>& groupaddresses, int* groupaddresses_num);
