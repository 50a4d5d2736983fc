// A thermostat of the panel: its status converted into the display scale
// (Celsius, or Fahrenheit when its OPTIONALP says DEGREEE_SCALE=F) and
// reported; calls that set its set-points and modes on the panel; and two
// command objects that write the room's temperature or humidity to a
// thermostat device on the serial line (MicroDynalite.h).
#pragma once

#include <string>

#include "dynalite_codec.h"
#include "objHAIchild.h"

class objHAIthermostat : public objHAIchild {
public:
    static constexpr int kFahrenheit = 2;

    objHAIthermostat(long centralobjid, long id);
    // `port` stays the controller's: it outlives the tree.
    void knxstat_setserialparameters(const char* port, int speed) {
        KNXStat_SerialPort = port;
        KNXStat_SerialSpeed = speed;
    }
    // Temperatures and set-points in the panel's scale; `outdoor_t` is not
    // used. Always 0.
    int update(mydebug* debug, int status, int current_t, int heat_setpoint, int cool_setpoint, int systemmode,
               int fanmode, int holdstatus, int humidity, int humidity_sp, int dehumidity_sp, int outdoor_t,
               int status2nd);
    // Always 0, whatever was sent.
    int RunOnElementHandling(int haisessionID, int usercode, const long* object_id, const std::string& Value) override;
    void print(mydebug* debug) const;
    int getthermostatscale() const { return thermostatscale; }

private:
    float to_display(int haitemperature) const;
    int to_panel(float display) const;
    void sendserial(dynalite::Reading reading, int value) const;

    int thermostattype = 0;
    int thermostatscale = 1;
    const char* KNXStat_SerialPort = nullptr;  // the controller's text
    int KNXStat_SerialSpeed = -1;
};
