#include "objHAIthermostat.h"

#include <syslog.h>

#include "HAIConversions.h"
#include "MicroDynalite.h"
#include "Tarsel02.h"
#include "db_request.h"
#include "hai_command_value.h"
#include "mydebug.h"
#include "optionalp_pairs.h"

namespace {

enum Tag {
    kCommunication = 1,
    kAlarmFreeze = 2,
    kCurrentTemperature = 3,
    kHeatSetpoint = 4,
    kCoolSetpoint = 5,
    kSystemMode = 6,
    kOnOffHeating = 12,
    kCmdCurrentTemperature = 103,
    kCmdHeatSetpoint = 104,
    kCmdCoolSetpoint = 105,
    kCmdSystemMode = 106,
    kCmdFanMode = 107,
    kCmdHoldStatus = 108,
    kCmdCurrentHumidity = 109,
};
constexpr int kThermostatCmdOffset = 100;
constexpr int kStatus2ndBits = 4;  // tags 12 to 15: heating, cooling, humidifying, dehumidifying

// Set-points and the temperature written to the serial thermostat stay
// within 0 to 180 in the panel's scale (-40 to 50 °C).
constexpr int kHighestSetpoint = 180;
constexpr int kHighestHumidity = 100;

// The mode commands: the value's accepted numbers and the panel command.
struct ModeRow {
    int tag;
    int low, high;  // accepted from low to high, or exactly low or high when `either`
    bool either;
    uint8_t code;
};
constexpr ModeRow kModes[] = {
    {kCmdSystemMode, 0, 3, false, 68},
    {kCmdFanMode, 0, 1, false, 69},
    {kCmdHoldStatus, 0, 255, true, 70},
};
constexpr uint8_t kHeatCommand = 66;
constexpr uint8_t kCoolCommand = 67;

int limited(int number, int high) { return number < 0 ? 0 : number > high ? high : number; }

}  // namespace

objHAIthermostat::objHAIthermostat(long centralobjid, long id)
    : objHAIchild(centralobjid, id, haitags::kThermostat) {
    const std::string query = "SELECT O.VALUES_TYPE AS VALUES_TYPE, O.OPTIONALP AS OPTIONALP FROM HVRAD_OBJECT O"
                              " WHERE O.ID='" +
                              Tarsel02::LongToString(id) + "';";
    syslog(LOG_DEBUG, "Query Thermostat: %s", query.c_str());
    libenvdb::db_request request(kHaiMainDatabase, query.c_str());
    syslog(LOG_DEBUG, "ROWS \"%ld\", COLS \"%ld\"", static_cast<long>(request.get_rows_num()),
           static_cast<long>(request.get_fields_num()));
    if (request.get_rows_num() != 1 || request.get_fields_num() != 2) {
        syslog(LOG_DEBUG, "Errore SQL THERMOSTAT Something mismatch");
        thermostattype = -1;
        return;
    }
    auto& row = request.mapselectresults.begin()->second;
    const char* type = row["VALUES_TYPE"];
    const char* optionalp = row["OPTIONALP"];
    thermostattype = Tarsel02::StringToInteger(type ? type : "");
    // Spelt with three E's, as the configurations write it.
    const OptionalPairs pairs = read_optional_pairs(optionalp ? optionalp : "", PairCase::Keys);
    const auto scale = pairs.tags.find("DEGREEE_SCALE");
    if (scale != pairs.tags.end() && Tarsel02::ToUpperCase(scale->second) == "F") thermostatscale = kFahrenheit;
}

float objHAIthermostat::to_display(int haitemperature) const {
    return thermostatscale == kFahrenheit ? HAIConversions::HAITemperature_to_Fahrenheit(haitemperature)
                                          : HAIConversions::HAITemperature_to_Celsius(haitemperature);
}

int objHAIthermostat::to_panel(float display) const {
    return thermostatscale == kFahrenheit ? HAIConversions::Fahrenheit_to_HAITemperature(display)
                                          : HAIConversions::Celsius_to_HAITemperature(display);
}

int objHAIthermostat::update(mydebug* debug, int status, int current_t, int heat_setpoint, int cool_setpoint,
                             int systemmode, int fanmode, int holdstatus, int humidity, int humidity_sp,
                             int dehumidity_sp, int, int status2nd) {
    auto report = [&](int tag, int shown) {
        if (objHAIgeneric* object = child(tag)) object->SendRunOnElement(debug, shown);
    };
    auto write = [&](int tag, int shown) {
        if (objHAIgeneric* object = child(tag)) object->update(debug, shown);
    };
    report(kCommunication, status & 1);
    report(kAlarmFreeze, (status >> 1) & 1);
    const int temperatures[] = {current_t, heat_setpoint, cool_setpoint};
    for (int i = 0; i < 3; ++i) {
        // Whole degrees, truncated toward zero: 21.5 °C shows 21.
        const int shown = static_cast<int>(to_display(temperatures[i]));
        report(kCurrentTemperature + i, shown);
        write(kCurrentTemperature + i + kThermostatCmdOffset, shown);
    }
    const int asgiven[] = {systemmode, fanmode, holdstatus, humidity, humidity_sp, dehumidity_sp};
    for (int i = 0; i < 6; ++i) {
        report(kSystemMode + i, asgiven[i]);
        write(kSystemMode + i + kThermostatCmdOffset, asgiven[i]);
    }
    for (int bit = 0; bit < kStatus2ndBits; ++bit) report(kOnOffHeating + bit, (status2nd >> bit) & 1);
    return 0;
}

int objHAIthermostat::RunOnElementHandling(int haisessionID, int, const long* object_id, const std::string& Value) {
    if (!object_id) return 0;
    if (*object_id == objid) syslog(LOG_DEBUG, "Trovata Thermostat %ld", objid);
    syslog(LOG_DEBUG, "ROE Su oggetto Thermostat con ID %ld", *object_id);
    auto is = [&](int tag) {
        const objHAIgeneric* object = child(tag);
        return object && object->getobjid() == *object_id;
    };
    // A value that is no number sends nothing: read as 0 it would set the
    // coldest set-point or the first mode.
    if (is(kCmdCurrentTemperature)) {
        const auto degrees = haivalue::decimal(Value);
        if (!KNXStat_SerialPort || !degrees) return 0;
        const int temperature = limited(to_panel(*degrees), kHighestSetpoint);
        child(kCmdCurrentTemperature)->setvalue(to_display(temperature));
        sendserial(dynalite::Reading::Temperature, temperature);
        return 0;
    }
    if (is(kCmdCurrentHumidity)) {
        const auto percent = haivalue::whole(Value);
        if (!KNXStat_SerialPort || !percent) return 0;
        const int humidity = static_cast<int>(*percent < 0 ? 0 : *percent > kHighestHumidity ? kHighestHumidity : *percent);
        // The humidity sent, not a temperature made of it: the next status
        // compares with this value.
        child(kCmdCurrentHumidity)->setvalue(humidity);
        sendserial(dynalite::Reading::Humidity, humidity);
        return 0;
    }
    for (int tag : {kCmdHeatSetpoint, kCmdCoolSetpoint}) {
        if (!is(tag)) continue;
        const auto degrees = haivalue::decimal(Value);
        if (!degrees) return 0;
        const int temperature = limited(to_panel(*degrees), kHighestSetpoint);
        child(tag)->setvalue(to_display(temperature));
        sendcommand(haisessionID, tag == kCmdHeatSetpoint ? kHeatCommand : kCoolCommand,
                    static_cast<uint8_t>(temperature));
        return 0;
    }
    for (const ModeRow& row : kModes) {
        if (!is(row.tag)) continue;
        const auto mode = haivalue::whole(Value);
        if (!mode) return 0;
        const bool accepted = row.either ? (*mode == row.low || *mode == row.high)
                                         : (*mode >= row.low && *mode <= row.high);
        if (accepted) sendcommand(haisessionID, row.code, static_cast<uint8_t>(*mode));
        return 0;
    }
    return 0;
}

void objHAIthermostat::sendserial(dynalite::Reading reading, int reading_value) const {
    ClassMicroDynalite link;
    const auto message = dynalite::message(getchildnumber(), reading, static_cast<uint8_t>(reading_value));
    if (!message) return;
    // The object model holds the settings' constant as an int, -1 for none.
    if (KNXStat_SerialSpeed > 0) link.SetSpeed(static_cast<speed_t>(KNXStat_SerialSpeed));
    link.SetPort(KNXStat_SerialPort);
    link.Open();
    if (!link.Opened()) {
        syslog(LOG_ERR, "Unable to OPEN SERIAL PORT AT %s, with speed code %d", KNXStat_SerialPort,
               KNXStat_SerialSpeed);
        return;
    }
    syslog(LOG_DEBUG, "Opened SERIAL PORT AT %s, with speed code %d", KNXStat_SerialPort, KNXStat_SerialSpeed);
    link.Configure();
    link.Write(*message);
    link.Close();
}

void objHAIthermostat::print(mydebug* debug) const {
    if (!debug) return;
    debug->debug("ThermostatID %ld, ThermostatNAME <%s>, ThermostatMSP <%s>, ThermostatType <%d>", objid,
                 textof(texts.name), textof(texts.msp), thermostattype);
    printchilds(debug, &haitags::kThermostat);
}
