// The panel's temperature scale and the display scales: an integer 0 to 255
// in half degrees Celsius from -40 (80 is 0 °C, 255 is 87.5 °C). Single
// precision throughout, as the thermostats' values are whole degrees and the
// panel's steps are half degrees; double would round some borders (21.4 °C)
// the other way. Pure.
#pragma once

namespace HAIConversions {

int Celsius_to_HAITemperature(float Celsius);
float HAITemperature_to_Celsius(int HAITemperature);
float Celsius_to_Fahrenheit(float Celsius);
float Fahrenheit_to_Celsius(float Fahrenheit);
int Fahrenheit_to_HAITemperature(float Fahrenheit);
float HAITemperature_to_Fahrenheit(int HAITemperature);

}  // namespace HAIConversions
