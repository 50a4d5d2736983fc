#include "HAIConversions.h"

namespace HAIConversions {

int Celsius_to_HAITemperature(float Celsius) {
    // Tenths, truncated toward zero: -0.3 °C is -3 tenths, step 79. The
    // bounds are applied before the conversion to int, which is undefined
    // for a float beyond int's range (a set-point typed as "1e30").
    float tenths = Celsius * 10.0f;
    if (!(tenths >= -400.0f)) tenths = -400.0f;
    if (tenths > 875.0f) tenths = 875.0f;
    return (static_cast<int>(tenths) + 400) / 5;
}

float HAITemperature_to_Celsius(int HAITemperature) {
    float tenths = static_cast<float>(HAITemperature * 5 - 400);
    if (tenths < -400.0f) tenths = -400.0f;
    if (tenths > 875.0f) tenths = 875.0f;
    return tenths / 10.0f;
}

float Celsius_to_Fahrenheit(float Celsius) { return Celsius * 9.0f / 5.0f + 32.0f; }

float Fahrenheit_to_Celsius(float Fahrenheit) { return (Fahrenheit - 32.0f) * 5.0f / 9.0f; }

int Fahrenheit_to_HAITemperature(float Fahrenheit) {
    return Celsius_to_HAITemperature(Fahrenheit_to_Celsius(Fahrenheit));
}

float HAITemperature_to_Fahrenheit(int HAITemperature) {
    return Celsius_to_Fahrenheit(HAITemperature_to_Celsius(HAITemperature));
}

}  // namespace HAIConversions
