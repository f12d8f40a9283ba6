#pragma once
// Race control's console messages: a string-table label looked up in the
// default table and printed on console 0 of a car's heads-up display (the
// race's GetConsole); nothing when the car has no display.
#include <cstdint>

class reCar;

namespace coRaceText {

// The label's text in the default string table.
const char* Lookup(const char* label, char* out, int size);
void Print(const reCar* car, const char* label, float seconds, int32_t colour, int32_t format, int32_t priority,
           bool flag);
// The label's text used as a format of one int.
void PrintFormatted(const reCar* car, const char* label, int32_t value, float seconds, int32_t colour, int32_t format,
                    int32_t priority, bool flag);
// One message of two lines, each of the colour and format given.
void PrintTwoLines(const reCar* car, const char* label1, const char* label2, float seconds, int32_t colour,
                   int32_t format, int32_t priority, bool flag);

}  // namespace coRaceText
