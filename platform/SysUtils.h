// Run-time helpers the sensor and window code call by their familiar names:
// the message pump, the millisecond tick counter, sleeping, number
// conversion that raises on text that is not a number, and the range rule of
// the images' floats.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The base of the errors the programs raise and show to the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
};

// Raised when text that should hold a number does not.
class EConvertError : public Exception {
public:
    explicit EConvertError(const std::string& msg) : Exception(msg) {}
};

// Decimal integer with optional surrounding blanks and sign. Raises
// EConvertError ("'text' is not a valid integer value") otherwise, including
// on overflow of a signed 32-bit value.
int32_t StrToInt(const std::string& text);

// Decimal floating-point number with optional surrounding blanks, sign,
// fraction and exponent ("3", "3.0", " -2.5e1 "). The decimal separator is
// always '.', whatever the user's locale, because the texts come from the
// sensor. Raises EConvertError ("'text' is not a valid floating point value")
// otherwise.
double StrToFloat(const std::string& text);

// The one rule for a value stored as a 32-bit float in an image, typed,
// converted or computed: it must be finite, within a float's range, and not
// so tiny that the float would hold it as 0 (0 itself is held). Anything else
// would reach the sensor as infinity, as 0 or as a number it never meant.
enum class ImageFloatFit { Fits, TooLarge, TooSmall };
ImageFloatFit ImageFloatRange(double value);
bool FitsImageFloat(double value);

// Raised for a number outside that rule, named as the user knows it:
// "'shown' is too large a value" or "'shown' is too small a value", and
// `more` after it when given.
class ERangeError : public EConvertError {
public:
    ERangeError(ImageFloatFit fit, const std::string& shown, const std::string& more = std::string());
    ImageFloatFit fit;
};

// Raises ERangeError with the range message unless the value fits an
// image's float; `shown` is the value as the user knows it (the text typed,
// in the unit shown).
void CheckImageFloat(double value, const std::string& shown);

// `value` as the image's float; a value that does not fit raises as
// CheckImageFloat does, shown with nine significant digits ("1e+41").
float ImageFloat(double value);

// A number the user typed or pasted for an image's float: read as StrToFloat
// reads it and held to the rule above, named as typed. Digits beyond even a
// double's range get the range message, not the not-a-number one.
double StrToImageFloat(const std::string& text);

// Monotonic millisecond counter; wraps as an unsigned 32-bit value, so
// deadlines must be compared with tickReached(), never with <.
uint32_t timeGetTime();

// True once the tick counter has reached `deadline`, also across the wrap.
inline bool tickReached(uint32_t now, uint32_t deadline)
{
    return static_cast<int32_t>(now - deadline) >= 0;
}

void Sleep(uint32_t milliseconds);

// Runs pending events (timers, port notifications, input) once; does nothing
// when no application object exists.
void ProcessMessages();

// The wait of every loop that waits for the sensor or the user: runs the
// pending events, or, when there are none, sleeps until the next event
// arrives (port data, input, a timer) or `milliseconds` have passed, and runs
// it. Returns early on any event, so callers check the port, their condition
// and their deadline before each call, in a loop. Without an application
// object it sleeps.
void WaitForMessages(uint32_t milliseconds);
