/*
 * Parses text into integers and doubles, throwing EConvertError on bad text, and checks whether a
 * double fits a float in the sensor images. It also gives a millisecond clock, a sleep, and ways
 * to pump the Qt event loop. parseFloat is shared by StrToFloat and StrToImageFloat and reports
 * which way an out-of-range number fell. ImageFloatRange underlies FitsImageFloat, CheckImageFloat
 * and ImageFloat, and ERangeError carries its verdict in the thrown message.
 */
#include "SysUtils.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTimer>

#include <cctype>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

// Surrounding whitespace and a single sign are accepted; the digits are accumulated in 64 bits.
int32_t StrToInt(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t digitsStart = i;
    int64_t value = 0;
    bool overflow = false;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
        if (!overflow)
            value = value * 10 + (text[i] - '0');
        // Once the value passes 2147483648 it stops growing, so long digit strings cannot overflow
        // the int64 accumulator.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            overflow = true;
        ++i;
    }
    const size_t digitsEnd = i;
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // An empty digit run, trailing junk such as "12a", or overflow is rejected. The limit is one
    // higher for a negative number, so "-2147483648" passes while "2147483648" throws.
    if (digitsStart == digitsEnd || i != n || overflow || (!negative && value > INT32_MAX))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int32_t>(negative ? -value : value);
}

namespace {

enum class Parsed { Number, NotNumber, TooLarge, TooSmall };

// The accepted text is rebuilt in `number` for from_chars: a '+' is dropped and a '-' kept.
// magnitude tracks the power of ten of the first significant digit, so "123" gives 3 and "0.001"
// gives −3.
Parsed parseFloat(const std::string& text, double& value)
{
    size_t i = 0;
    const size_t n = text.size();
    const auto isDigit = [&](size_t k) { return k < n && std::isdigit(static_cast<unsigned char>(text[k])); };
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // Checked here rather than left to the library: from_chars takes no '+',
    // and strtod would follow the locale's decimal separator.
    std::string number;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            number += '-';
        ++i;
    }
    const size_t mantissaStart = i;
    size_t digits = 0;
    // The power of ten of the first significant digit, for a number beyond
    // a double's range: which way it left the range.
    long long magnitude = 0;
    bool significant = false;
    for (; isDigit(i); ++i, ++digits) {
        number += text[i];
        if (significant || text[i] != '0') {
            significant = true;
            ++magnitude;
        }
    }
    if (i < n && text[i] == '.') {
        number += text[i++];
        for (; isDigit(i); ++i, ++digits) {
            number += text[i];
            if (!significant) {
                --magnitude;
                significant = text[i] != '0';
            }
        }
    }
    // This rejects text with no digits at all, such as "." or "-"; ".5" and "5." both pass.
    if (digits == 0 || i == mantissaStart)
        return Parsed::NotNumber;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        number += text[i++];
        const size_t exponentStart = number.size();
        if (i < n && (text[i] == '+' || text[i] == '-'))
            number += text[i++];
        // An exponent mark needs at least one digit after its optional sign, so "1e" and "1e+" are
        // not numbers.
        if (!isDigit(i))
            return Parsed::NotNumber;
        while (isDigit(i))
            number += text[i++];
        const std::string exponent = number.substr(exponentStart);
        // Saturated: any exponent this long is out of range either way.
        magnitude += exponent.size() > 12 ? (exponent[0] == '-' ? -1000000 : 1000000) : std::stoll(exponent);
    }
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i != n)
        return Parsed::NotNumber;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // The direction of an out-of-range result is decided only when from_chars consumed the whole
    // text; a positive magnitude means too large, and anything else means too small.
    if (result.ec == std::errc::result_out_of_range && result.ptr == number.data() + number.size())
        return magnitude > 0 ? Parsed::TooLarge : Parsed::TooSmall;
    if (result.ec != std::errc() || result.ptr != number.data() + number.size())
        return Parsed::NotNumber;
    return Parsed::Number;
}

} // namespace

// Out-of-range text is not given its own error here; it throws the same "not a valid floating
// point value" as bad text.
double StrToFloat(const std::string& text)
{
    double value = 0;
    if (parseFloat(text, value) != Parsed::Number)
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return value;
}

ImageFloatFit ImageFloatRange(double value)
{
    // NaN and the infinities count as too large, as does anything beyond FLT_MAX in magnitude.
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(FLT_MAX))
        return ImageFloatFit::TooLarge;
    // A nonzero value that rounds to a float zero is too small, such as 1e-50; 1e-40 still fits as
    // a nonzero subnormal float.
    if (value != 0.0 && static_cast<float>(value) == 0.0f)
        return ImageFloatFit::TooSmall;
    return ImageFloatFit::Fits;
}

bool FitsImageFloat(double value)
{
    return ImageFloatRange(value) == ImageFloatFit::Fits;
}

ERangeError::ERangeError(ImageFloatFit fit_, const std::string& shown, const std::string& more)
    : EConvertError("'" + shown + (fit_ == ImageFloatFit::TooSmall ? "' is too small a value" : "' is too large a value")
                    + more),
      fit(fit_)
{
}

void CheckImageFloat(double value, const std::string& shown)
{
    const ImageFloatFit fit = ImageFloatRange(value);
    if (fit != ImageFloatFit::Fits)
        throw ERangeError(fit, shown);
}

float ImageFloat(double value)
{
    // The value is formatted to 9 significant digits only when it does not fit, and
    // CheckImageFloat then throws with that text.
    if (!FitsImageFloat(value))
        CheckImageFloat(value, QByteArray::number(value, 'g', 9).toStdString());
    return static_cast<float>(value);
}

double StrToImageFloat(const std::string& text)
{
    double value = 0;
    // Errors quote the text as typed. ERangeError derives from EConvertError, so a caller catching
    // EConvertError also catches the range cases.
    switch (parseFloat(text, value)) {
    case Parsed::Number:
        CheckImageFloat(value, text);
        return value;
    case Parsed::TooLarge:
        throw ERangeError(ImageFloatFit::TooLarge, text);
    case Parsed::TooSmall:
        throw ERangeError(ImageFloatFit::TooSmall, text);
    case Parsed::NotNumber:
        break;
    }
    throw EConvertError("'" + text + "' is not a valid floating point value");
}

uint32_t timeGetTime()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // The steady clock's milliseconds are truncated to 32 bits, so the value wraps about every
    // 49.7 days; a difference taken in uint32_t still comes out right across one wrap.
    return static_cast<uint32_t>(ms);
}

void Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void ProcessMessages()
{
    // Without an application object there is nothing to pump, so this does nothing.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForMessages(uint32_t milliseconds)
{
    if (!QCoreApplication::instance()) {
        Sleep(milliseconds);
        return;
    }
    // A zero wait is one pass over pending events, with no sleep.
    if (milliseconds == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // Runs what is pending, or sleeps until something arrives; the timer
    // bounds the sleep. Data the port has already taken in raises no new
    // event, so callers look at the port before they wait.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // The wait is clamped to the int range that QTimer::start takes; the timer is destroyed on
    // return, so it never fires later.
    timer.start(static_cast<int>(milliseconds > 0x7fffffffu ? 0x7fffffffu : milliseconds));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
