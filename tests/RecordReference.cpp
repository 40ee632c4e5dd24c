/*
 * Turns a downloaded logger file, a calibration image and a configuration image followed by
 * marker-delimited record frames, into the text of a graph file and of a CSV file. convert reads
 * the same bytes twice through a memory stream. In each pass the two images are read from the
 * start, then scan cuts frames from the end of the images onward, decodeFrame removes the escaping
 * and checks each frame's CRC, and a callback turns every frame into lines. The graph pass feeds
 * Graph, whose Lines buffer and last record date and time are finished only after the scan, while
 * the CSV pass gathers Row values and the channels used before it writes any line. FloatToStrF
 * formats the numbers of both files.
 */
#include "RecordReference.h"

#include "FormatSettings.h"
#include "SensorImages.h"
#include "Timestamp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdio.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace reference {

// Writes `value` with `digits` decimals and at most `precision` significant digits, with
// `separator` between the whole and the decimal part; NaN and infinities come out as fixed words.
std::string FloatToStrF(double value, int precision, int digits, char separator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    digits = std::clamp(digits, 0, 18);
    precision = std::clamp(precision, 1, 18);

    // The value's first 18 significant digits, rounded once more (half away
    // from zero) to `precision` digits and to `digits` decimals.
    char sci[40];
    // Seventeen digits after the point in scientific form give 18 significant digits; one byte of
    // the buffer is kept back for the terminator.
    const auto written = std::to_chars(sci, sci + sizeof sci - 1, value, std::chars_format::scientific, 17);
    *written.ptr = '\0';
    const bool negative = sci[0] == '-';
    const char* p = sci + (negative ? 1 : 0);
    char mantissa[24];
    int count = 0;
    // Only the digits are collected, skipping the sign and the point, so mantissa holds up to 18
    // digits with its first digit at the power `exponent`.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            mantissa[count++] = *p;
    int exponent = value == 0 ? 0 : std::atoi(p + 1); // of the first digit
    // How many leading digits survive: for 123.456 with precision 10 and 2 decimals the exponent
    // is 2, so keep is min(10, 5) = 5 and "12345" remains, rounded up by the next digit 6 to
    // "12346" and printed as 123.46.
    const int keep = std::min(precision, exponent + 1 + digits);
    // Every significant digit lies below the last decimal shown, so the value prints as zero.
    if (keep < 0) {
        count = 0;
    } else if (keep < count) {
        // With keep equal to 0 only the rounding digit decides: 0.006 with 2 decimals has exponent
        // -3 and keep 0, its first digit is 6, so the carry below makes a single digit 1 at
        // exponent -2, printed as 0.01.
        const bool up = mantissa[keep] >= '5';
        count = keep;
        if (up) {
            int i = keep - 1;
            // A carry passes through trailing nines; if every kept digit was a nine, a leading 1
            // is put in front and the exponent grows, so 9.996 with 2 decimals becomes "1000" at
            // exponent 1 and prints as 10.00.
            for (; i >= 0 && mantissa[i] == '9'; --i)
                mantissa[i] = '0';
            if (i >= 0) {
                ++mantissa[i];
            } else {
                std::memmove(mantissa + 1, mantissa, static_cast<size_t>(count));
                mantissa[0] = '1';
                ++count;
                ++exponent;
            }
        }
    }
    // Digit at a given power of ten, or zero where the kept mantissa does not reach, which fills
    // the places both left and right of a short mantissa.
    auto digitAt = [&](int power) {
        const int i = exponent - power;
        return i >= 0 && i < count ? mantissa[i] : '0';
    };
    char out[340];
    int n = 0;
    // A minus is always written first and dropped at the end unless the value is negative and a
    // non-zero digit was printed, so -0.001 with 2 decimals prints as 0.00 without a sign.
    out[n++] = '-';
    bool nonZero = false;
    const int top = std::max(exponent, 0);
    // Leading zeros of the whole part are skipped, but the units digit is always written, so
    // values below one start with 0.
    for (int power = top; power >= 0; --power) {
        const char d = digitAt(power);
        if (d == '0' && !nonZero && power > 0)
            continue;
        nonZero = nonZero || d != '0';
        out[n++] = d;
    }
    if (digits > 0) {
        out[n++] = separator;
        for (int power = -1; power >= -digits; --power) {
            const char d = digitAt(power);
            nonZero = nonZero || d != '0';
            out[n++] = d;
        }
    }
    const int from = negative && nonZero ? 0 : 1;
    return std::string(out + from, static_cast<size_t>(n - from));
}

namespace {

constexpr uint8_t Marker = 0xFE;
constexpr uint8_t Escape = 0xFD;
constexpr int Channels = 36;
constexpr uint16_t MaxPayload = 250;
// Eight bytes that are never escaped, plus the header, the largest payload and the CRC with every
// byte escaped into two: 8 + 2 · 255 = 518.
constexpr int MaxFrameBytes = 8 + 2 * (3 + MaxPayload + 2);
constexpr int FrameBufferSize = MaxFrameBytes + 1;
constexpr int PayloadBufferSize = 500;
constexpr long HeaderSize = sizeof(CalibrationData) + sizeof(ConfigurationData);
// Marks a channel without a reading, both in CSV rows and as a sampler value.
constexpr float NoValue = -1e10f;

// Record types are numbered upward from 0xC0 in this order, so Null to Notify covers 0xC0 to 0xCD.
enum : uint8_t {
    Null = 0xC0, ScheduleData, StartOfLogging, Comment, TriggerEvent, SamplerEvent, AlarmEvent, SystemLog,
    DataVariation, RainEvent, RainMissingEvent, UnnamedCB, SboxStatus, Notify
};

const char* const EventNames[] = {
    " NULL_SYSTEM_EVENT",      " HARDWARE_RESET",        " LOW_VOLTAGE_ALARM",
    " MEMORY_SEARCH_INITIATED", " SERIAL_WAKEUP_INTERRUPT", " SYSTEM_DATE_TIME_CHANGED",
    " SCHEDULER_STARTED",      " SCHEDULER_STOPPED",     " MEMORY_WRAPPED_AROUND",
    " MEMORY_FULL",            " MEMORY_ERASED",         " JUMPED_TO_BOOT_CODE",
    " CONFIG_FILE_UPDATED",    " CAL_FILE_UPDATED",      " DATA_MEMORY_ERASED",
    " MEMORY_CLEARED",         " SBOX_POWER_ON_DETECT",  " SBOX_DETECT_FAILED",
    " RAIN_DATA_MISSED",       " SBOX_SYNC_OK",          " SBOX_SYNC_NOK",
    " SBOX_RECONNECT_OK",      " SBOX_BAUD_CHANGE_OK",   " SBOX_BAUD_CHANGE_NOK",
    " SBOX_SYSINFO_NOK",       " NUM_ESB_MISMATCH",      " SOFTWARE_RESET",
};

// A comment's or notify record's text after "# ": every line break (CR LF,
// CR, LF) starts a new line with "# " again.
std::string commentText(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            out += text[i];
            continue;
        }
        // A CR directly followed by LF counts as one break: "a\r\nb" becomes "a\r\n# b", and
        // "a\rb" gives the same.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        out += "\r\n# ";
    }
    return out;
}

std::string eventName(uint8_t event)
{
    // Event numbers 0 to 26 index the 27 names, each with a leading space; any other number gives
    // an empty name.
    return event <= 26 ? EventNames[event] : std::string();
}

// --- frames ---------------------------------------------------------------------

void updateCrc(uint16_t& crc, uint8_t byte)
{
    // One byte of the reflected CCITT CRC-16 (polynomial 0x1021), worked out without a table.
    uint8_t x = byte ^ static_cast<uint8_t>(crc & 0xFF);
    x = static_cast<uint8_t>(x ^ (x << 4));
    crc = static_cast<uint16_t>((crc >> 8) ^ (x << 8) ^ (x << 3) ^ (x >> 4));
}

uint16_t blockCrc(const uint8_t* data, uint16_t initial, size_t count)
{
    // The result of one block is passed as `initial` to the next, so a frame's fixed bytes, header
    // and payload make one CRC.
    uint16_t crc = initial;
    for (size_t i = 0; i < count; ++i)
        updateCrc(crc, data[i]);
    return crc;
}

// Reads one decoded byte at raw position `pos` without moving on: an Escape followed by 0x7D or
// 0x7E stands for that byte with its top bit set, which is the Escape or Marker value itself; an
// Escape followed by anything else is taken as it is.
uint8_t escapedByteAt(const uint8_t* src, size_t pos, size_t available)
{
    if (pos >= available)
        throw std::out_of_range("record frame ends inside a field");
    if (src[pos] == Escape && pos + 1 < available && (src[pos + 1] == 0x7D || src[pos + 1] == 0x7E))
        return static_cast<uint8_t>(src[pos + 1] ^ 0x80);
    return src[pos];
}

// The payload length follows from the record type and, for some types, from payload bytes read
// before the payload is decoded; an unknown type has no payload.
uint16_t payloadLengthOf(uint8_t type, const uint8_t* raw, size_t available)
{
    // With m and k read at the given positions the length is 4·m·k + k + extra; a schedule record
    // with m = 1 and k = 5 channels has 20 + 5 + 3 = 28 bytes: three leading bytes, five channel
    // numbers and five floats, the layout recordFits expects.
    auto channelBlock = [&](size_t mPos, size_t kPos, unsigned extra) {
        const unsigned m = escapedByteAt(raw, mPos, available);
        const unsigned k = escapedByteAt(raw, kPos, available);
        return static_cast<uint16_t>(4u * m * k + k + extra);
    };
    switch (type) {
    case Null: return 0;
    case ScheduleData:
    case AlarmEvent: return channelBlock(1, 2, 3);
    case TriggerEvent: return channelBlock(1, 2, 5);
    case UnnamedCB: return channelBlock(7, 8, 9);
    case StartOfLogging:
    case Comment:
    // Text records carry their own length in their first byte.
    case Notify: return escapedByteAt(raw, 0, available);
    case SamplerEvent:
    case DataVariation: return 5;
    case SystemLog:
    case RainMissingEvent: return 1;
    case RainEvent: return 22;
    case SboxStatus: return 12;
    default: return 0;
    }
}

// Decodes `count` bytes into dst and returns how many raw bytes they took: FD 7E 01 with a count
// of 2 gives FE 01 and returns 3. Running past `available` throws, which decodeFrame turns into
// -1.
uint16_t escapeDecode(const uint8_t* src, uint16_t count, uint8_t* dst, size_t available)
{
    size_t pos = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (pos >= available)
            throw std::out_of_range("record frame ends inside a field");
        if (src[pos] == Escape && pos + 1 < available && (src[pos + 1] == 0x7D || src[pos + 1] == 0x7E)) {
            dst[i] = static_cast<uint8_t>(src[pos + 1] ^ 0x80);
            pos += 2;
        } else {
            dst[i] = src[pos];
            pos += 1;
        }
    }
    return static_cast<uint16_t>(pos);
}

// Splits one frame: a Marker, the type, the timestamp, then the escaped three header bytes, the
// payload and a two-byte CRC. Returns the raw bytes used on success, otherwise -1 without a marker
// or when a field runs past the buffer, -2 on a CRC mismatch, -3 for a type outside Null to Notify
// and -4 for a payload longer than MaxPayload.
int16_t decodeFrame(const uint8_t (&raw)[FrameBufferSize], uint8_t& type, Timestamp& time, uint8_t (&header)[3],
                    uint8_t* payload, uint16_t& payloadLength)
{
    try {
        if (raw[0] != Marker)
            return -1;
        type = raw[1];
        std::memcpy(&time, raw + 2, sizeof(Timestamp));
        // The first eight bytes are never escaped and enter the CRC as they stand; the header and
        // payload enter it decoded.
        uint16_t crc = blockCrc(raw, 0, 8);
        size_t pos = 8;
        pos += escapeDecode(raw + pos, 3, header, FrameBufferSize - pos);
        crc = blockCrc(header, crc, 3);
        // The header is decoded before the type is checked, so a frame of unknown type can still
        // fail with -1 first.
        if (type < Null || type > Notify)
            return -3;
        const uint16_t length = payloadLengthOf(type, raw + pos, FrameBufferSize - pos);
        if (length > MaxPayload)
            return -4;
        if (length != 0) {
            pos += escapeDecode(raw + pos, length, payload, FrameBufferSize - pos);
            crc = blockCrc(payload, crc, length);
        }
        uint8_t check[2];
        pos += escapeDecode(raw + pos, 2, check, FrameBufferSize - pos);
        // The stored CRC is read low byte first.
        if (static_cast<uint16_t>(check[0] | check[1] << 8) != crc)
            return -2;
        payloadLength = length;
        return static_cast<int16_t>(pos);
    } catch (...) {
        return -1;
    }
}

bool isLeapYear(int year)
{
    // Gregorian rule: 2000 is a leap year, 2100 is not.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int daysPerMonth(int year, int month)
{
    static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return Days[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

bool validTimestamp(const Timestamp& t)
{
    // Years are counted from 2000 and kept below 200; an hour of 24 passes, and toCivil carries it
    // into the next day.
    return t.Year < 200 && t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= daysPerMonth(2000 + t.Year, t.Month)
        && t.Hour < 25 && t.Minute < 60 && t.Second < 60;
}

struct Civil {
    int Year, Month, Day, Hour, Minute, Second;
};

// Adds `addSeconds` (a negative amount counts as 0) to a valid timestamp and carries whole days
// one at a time through month and year ends: 2023-12-31 23:59:30 plus 45 seconds is 86415 seconds
// into the day, one day and 15 seconds, giving 2024-01-01 00:00:15. Returns false for an invalid
// timestamp.
bool toCivil(const Timestamp& time, long addSeconds, Civil& out)
{
    if (!validTimestamp(time))
        return false;
    out.Year = 2000 + time.Year;
    out.Month = time.Month;
    out.Day = time.Day;
    long seconds = time.Hour * 3600L + time.Minute * 60L + time.Second + (addSeconds > 0 ? addSeconds : 0);
    long days = seconds / 86400;
    seconds %= 86400;
    out.Hour = static_cast<int>(seconds / 3600);
    out.Minute = static_cast<int>(seconds / 60 % 60);
    out.Second = static_cast<int>(seconds % 60);
    for (; days > 0; --days) {
        if (++out.Day > daysPerMonth(out.Year, out.Month)) {
            out.Day = 1;
            if (++out.Month > 12) {
                out.Month = 1;
                ++out.Year;
            }
        }
    }
    return true;
}

// False only for an invalid timestamp; if the date or time cannot be encoded, `out` is 0 and the
// result is still true.
bool toDateTime(const Timestamp& time, TDateTime& out)
{
    Civil c{};
    if (!toCivil(time, 0, c))
        return false;
    TDateTime date = 0, day = 0;
    if (!TryEncodeDate(c.Year, c.Month, c.Day, date) || !TryEncodeTime(c.Hour, c.Minute, c.Second, 0, day))
        out = 0;
    else
        out = date + day;
    return true;
}

// Writes a non-negative value in decimal, zero-padded on the left to `width` and never cut: 7 with
// width 2 gives "07", 12345 with width 4 gives "12345". A negative value is written as 0.
void appendDigits(std::string& out, int value, int width)
{
    char digits[12];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 12);
    for (int i = n; i < width; ++i)
        out += '0';
    while (n > 0)
        out += digits[--n];
}

// Fourteen digits from year to second with no separators: 2024-01-01 00:00:15 gives
// 20240101000015.
void appendStamp(std::string& out, const Civil& c)
{
    appendDigits(out, c.Year, 4);
    appendDigits(out, c.Month, 2);
    appendDigits(out, c.Day, 2);
    appendDigits(out, c.Hour, 2);
    appendDigits(out, c.Minute, 2);
    appendDigits(out, c.Second, 2);
}

// Lines in one buffer, as they were kept.
class Lines {
public:
    // Each line is stored followed by CR LF and its start offset is recorded, so text() is the
    // whole file at once.
    void add(std::string_view line)
    {
        starts_.push_back(text_.size());
        text_.append(line);
        text_ += "\r\n";
    }
    // A line without its CR LF; `i` must be below the number of lines added.
    std::string_view operator[](size_t i) const
    {
        const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
        return std::string_view(text_).substr(starts_[i], end - starts_[i] - 2);
    }
    // Puts `line` in place of line `i` and shifts the starts of all later lines by the change in
    // length.
    void replace(size_t i, std::string_view line)
    {
        const size_t old = (*this)[i].size();
        text_.replace(starts_[i], old, line);
        for (size_t k = i + 1; k < starts_.size(); ++k)
            starts_[k] = starts_[k] - old + line.size();
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::vector<size_t> starts_;
};

struct Frame {
    // decodeFrame's result: the raw bytes used, or a negative error code.
    int16_t result = 0;
    uint8_t type = 0;
    Timestamp time{};
    uint8_t header[3]{};
    // Larger than MaxPayload, so any accepted payload fits.
    uint8_t payload[PayloadBufferSize]{};
    uint16_t length = 0;
    // True only when decoding succeeded and the timestamp passes validTimestamp.
    bool valid = false;
};

// The old stream scan: one byte at a time through a file stream.
int scan(std::FILE* file, long position, const std::function<void(const Frame&, int count)>& onFrame)
{
    // Frames are cut from `position` on: bytes up to a Marker are skipped, then bytes are
    // collected until the next Marker, which is pushed back to start the following frame, or until
    // the end. Each frame of more than 9 bytes goes to `onFrame` with its index among those handed
    // over, and the number handed over is returned.
    uint8_t raw[FrameBufferSize];
    int count = 0;
    if (std::fseek(file, position, SEEK_SET) != 0)
        return count;
    Frame f;
    int c = 0;
    for (;;) {
        do {
            c = getc(file);
            if (c == EOF)
                return count;
        } while (c != Marker);
        // The buffer is cleared for each frame, so decodeFrame reads zeros wherever a frame is
        // shorter than the fields it describes.
        std::memset(raw, 0, sizeof raw);
        raw[0] = Marker;
        int collected = 1;
        bool dropped = false;
        for (;;) {
            c = getc(file);
            if (c == EOF)
                break;
            if (c == Marker) {
                ungetc(c, file);
                break;
            }
            // A frame longer than MaxFrameBytes is dropped whole and not counted; the search then
            // resumes at the next Marker.
            if (collected == MaxFrameBytes) {
                dropped = true;
                break;
            }
            raw[collected++] = static_cast<uint8_t>(c);
        }
        if (dropped)
            continue;
        if (collected > 9) {
            std::memset(f.payload, 0, sizeof f.payload);
            f.length = 0;
            f.result = decodeFrame(raw, f.type, f.time, f.header, f.payload, f.length);
            f.valid = f.result > 0 && validTimestamp(f.time);
            onFrame(f, count);
            ++count;
        }
        if (c == EOF)
            return count;
    }
}

// Checks that a payload holds what Graph and the CSV pass read from it: a channel block needs its
// count at byte 2 to be at most 36, room for three leading bytes plus one channel number and one
// float per channel, and every channel number below 36; a data variation needs five bytes and a
// channel below 36. Every other type passes.
bool recordFits(uint8_t type, const uint8_t* payload, uint16_t length)
{
    switch (type) {
    case ScheduleData:
    case TriggerEvent:
    case AlarmEvent: {
        if (length < 3)
            return false;
        const unsigned k = payload[2];
        if (k > Channels || length < 3 + 5 * k)
            return false;
        for (unsigned i = 0; i < k; ++i)
            if (payload[3 + i] >= Channels)
                return false;
        return true;
    }
    case DataVariation: return length >= 5 && payload[0] < Channels;
    case StartOfLogging: return length >= 5;
    default: return true;
    }
}

// Text of a fixed-size char field, ending at the first NUL or after min(size, limit) characters,
// whichever comes first.
std::string fieldText(const char* field, size_t size, size_t limit)
{
    const size_t n = std::min(size, limit);
    return std::string(field, ::strnlen(field, n));
}

// Pads with underscores up to `width`; longer text is left as it is.
std::string padded(std::string text, size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), '_');
    return text;
}

// A text record holds its length in byte 0, counting the two bytes before the text, which starts
// at byte 2; the text ends at that length, at the payload length or at a NUL, so a length byte of
// 7 leaves at most five characters.
std::string recordText(const uint8_t* payload, uint16_t length)
{
    const size_t end = std::min<size_t>(length, payload[0]);
    if (end <= 2)
        return std::string();
    const char* text = reinterpret_cast<const char*>(payload + 2);
    return std::string(text, ::strnlen(text, end - 2));
}

const char HexUpper[] = "0123456789ABCDEF";
const char HexLower[] = "0123456789abcdef";

// --- the graph file ---------------------------------------------------------------------

struct Graph {
    CalibrationData cal{};
    ConfigurationData conf{};
    TFormatSettings formats;
    Lines lines;
    // Date and time of the last record that set them, written into the second line once the scan
    // ends.
    TDateTime lastDate = 0;
    TDateTime lastTime = 0;
    // The last decoded channel block, shared by channelBlock and channelLines: schedule number,
    // channel count, and each channel's number and value.
    uint16_t schedule = 0;
    uint16_t count = 0;
    uint16_t channels[Channels]{};
    float values[Channels]{};

    // Keeps the previous date and time when the timestamp is invalid or cannot be encoded.
    void setLast(const Timestamp& t)
    {
        Civil c{};
        if (!toCivil(t, 0, c))
            return;
        TDateTime date = 0, day = 0;
        if (TryEncodeDate(c.Year, c.Month, c.Day, date) && TryEncodeTime(c.Hour, c.Minute, c.Second, 0, day)) {
            lastDate = date;
            lastTime = day;
        }
    }
    // With an invalid timestamp the line holds only the prefix; `add` seconds go to toCivil.
    void stampLine(const char* prefix, const Timestamp& t, long add = 0)
    {
        std::string line = prefix;
        Civil c{};
        if (toCivil(t, add, c))
            appendStamp(line, c);
        lines.add(line);
    }
    // Ten significant digits with the channel's configured number of decimals; channels outside
    // the 36, such as 98 and 99, get no decimals.
    std::string valueText(uint16_t channel, float value) const
    {
        const int precision = channel < Channels ? conf.ChannelSetup[channel].Precision : 0;
        return FloatToStrF(value, 10, precision, formats.DecimalSeparator);
    }
    // A line such as "D3 +12.50": the plus is added only for values of zero and above, since
    // FloatToStrF writes the minus itself.
    void valueItem(uint16_t channel, float value)
    {
        std::string line = "D" + std::to_string(channel) + " ";
        if (value >= 0)
            line += '+';
        line += valueText(channel, value);
        lines.add(line);
    }
    // Heading block of a logging session: sensor name and ID padded to 20, the stamp or "invalid
    // date ", the enabled channels plus 98 and 99, the two comment texts, and each enabled
    // channel's name and units; the ten schedules are listed only when `scheduleList` is set.
    void banner(const Timestamp& t, const std::string& a, const std::string& b, bool scheduleList)
    {
        lines.add("L 2.S000 ________ SNDELOG_____ " + padded(fieldText(cal.SensorName, sizeof cal.SensorName, 20), 20)
                  + " " + padded(fieldText(cal.SensorID, sizeof cal.SensorID, 20), 20));
        if (validTimestamp(t)) {
            stampLine("# ", t);
            setLast(t);
        } else {
            lines.add("invalid date ");
        }
        lines.add("");
        for (int c = 0; c < Channels; ++c)
            if (cal.Channels[c].Enabled)
                lines.add("C" + std::to_string(c));
        lines.add("C98");
        lines.add("C99");
        // The first text is cut to 8 characters and padded with underscores to 8, counted before
        // line breaks are expanded.
        const std::string initials = a.substr(0, 8);
        lines.add("# " + commentText(initials) + std::string(8 - initials.size(), '_'));
        lines.add("# " + commentText(b));
        lines.add("#");
        for (int c = 0; c < Channels; ++c) {
            const CalChannelData& ch = cal.Channels[c];
            if (!ch.Enabled)
                continue;
            // Channel numbers are padded so both forms take five characters: "#N5__" and "#N12_".
            lines.add("#N" + std::to_string(c) + (c <= 9 ? "__ " : "_ ") + padded(fieldText(ch.Name, sizeof ch.Name, 14), 14)
                      + " " + padded(fieldText(ch.UnitsText, sizeof ch.UnitsText, 12), 12));
        }
        lines.add("#N98_ Rain Event____ Tip_________");
        lines.add("#N99_ ______________ ____________");
        lines.add("#");
        lines.add("#Enabled Schedules");
        if (scheduleList)
            for (int s = 0; s <= 9; ++s)
                lines.add("#Schedule " + std::to_string(s));
        lines.add("#");
    }
    // A line for a frame that failed: its decode result and the given bytes in upper-case hex, or
    // "*****  -2    *****" when no bytes are passed.
    void faulty(int16_t result, const uint8_t* bytes, uint16_t n)
    {
        std::string line = "*****  " + std::to_string(result) + "  ";
        for (uint16_t i = 0; i < n; ++i) {
            line += HexUpper[bytes[i] >> 4];
            line += HexUpper[bytes[i] & 0x0F];
            line += ' ';
        }
        line += "  *****";
        lines.add(line);
    }
    // Fills the shared channel block from a schedule-style payload: byte 0 is the schedule, byte 2
    // the count, then the channel numbers and after them one 4-byte float each, copied because
    // they need not be aligned. Returns false, leaving the block as it was, when recordFits
    // rejects the payload.
    bool channelBlock(const uint8_t* p, uint16_t n)
    {
        if (!recordFits(ScheduleData, p, n))
            return false;
        schedule = p[0];
        count = p[2];
        for (int i = 0; i < count; ++i) {
            channels[i] = p[3 + i];
            std::memcpy(&values[i], p + 3 + count + 4 * i, 4);
        }
        return true;
    }
    void channelLines(const char* tag)
    {
        for (int i = 0; i < count; ++i) {
            lines.add(tag);
            valueItem(channels[i], values[i]);
        }
    }
    // Appends the lines of one valid record; most types first make their timestamp the last record
    // time, but rain and missing-rain records do not.
    void record(const Frame& f)
    {
        const uint8_t* p = f.payload;
        const uint16_t n = f.length;
        const Timestamp& t = f.time;
        switch (f.type) {
        case Null:
            setLast(t);
            stampLine("NU,", t);
            break;
        case ScheduleData:
            setLast(t);
            if (!channelBlock(p, n))
                break;
            stampLine("#C", t);
            lines.add("#Schedule " + std::to_string(schedule));
            channelLines("T20001111111111");
            break;
        case StartOfLogging: {
            setLast(t);
            if (n < 5)
                break;
            // A 24-bit number, high byte first, in bytes 2 to 4: 01 02 03 gives 66051 and the line
            // ",66051".
            const uint32_t number = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 8 | p[4];
            lines.add("," + std::to_string(number));
            break;
        }
        case Comment: {
            setLast(t);
            const std::string text = n > 0 ? recordText(p, n) : std::string();
            const std::string a = text.substr(0, 8);
            const std::string b = text.size() > 8 ? text.substr(8) : std::string();
            const char kind = text.empty() ? '\0' : text[0];
            if (kind == 'S') {
                banner(t, a, b, false);
            } else if (kind == 'E' || kind == 'V') {
                stampLine(kind == 'E' ? "S " : "V ", t);
                lines.add("# " + commentText(a));
                lines.add("# " + commentText(b));
            } else {
                stampLine("V ", t);
                lines.add("# ????????");
                lines.add("# " + commentText(a + b));
            }
            break;
        }
        case TriggerEvent:
            setLast(t);
            if (!channelBlock(p, n))
                break;
            stampLine("#C", t);
            lines.add("#Schedule 8 ");
            channelLines("T20001111111111");
            break;
        case SamplerEvent: {
            setLast(t);
            if (n < 5)
                break;
            // The float in bytes 1 to 4; its lines are repeated byte 0 times, at most 24, on the
            // configured sampler channel, or on channel 99 when the value is NoValue.
            float value = 0;
            std::memcpy(&value, p + 1, 4);
            const uint16_t channel = value == NoValue ? 99 : conf.SamplerChannel;
            for (int i = 0; i < std::min<int>(p[0], 24); ++i) {
                stampLine("#C", t);
                lines.add("#Schedule 9");
                lines.add("T20001111111111");
                valueItem(channel, value);
            }
            break;
        }
        case AlarmEvent:
            setLast(t);
            if (!channelBlock(p, n))
                break;
            stampLine("#C", t);
            lines.add("#Schedule 0 ");
            channelLines("A20001111111111");
            break;
        case SystemLog:
            setLast(t);
            stampLine("V ", t);
            lines.add("# SYS/SYS");
            lines.add("# " + (n >= 1 ? eventName(p[0]) : std::string()));
            break;
        case DataVariation: {
            setLast(t);
            if (!recordFits(DataVariation, p, n))
                break;
            float value = 0;
            std::memcpy(&value, p + 1, 4);
            stampLine("#C", t);
            lines.add("#Schedule 7");
            lines.add("T20001111111111");
            valueItem(p[0], value);
            break;
        }
        case RainEvent: {
            // Needs 22 bytes and non-zero bytes 1 and 2; the base timestamp starts at byte 3.
            if (n < 22 || p[1] == 0 || p[2] == 0)
                break;
            Timestamp base{};
            std::memcpy(&base, p + 3, sizeof base);
            if (!validTimestamp(base)) {
                lines.add("# ERROR RainEvents Record");
                break;
            }
            // Bytes 9 to 21 hold 104 bits, highest bit first; each set bit is a tip at the base
            // time plus the bit's index in seconds, so 0x81 in byte 9 gives tips at +0 and +7
            // seconds.
            for (int bit = 0; bit < 104; ++bit)
                if (p[9 + bit / 8] & (0x80 >> (bit % 8)))
                    stampLine("RT,", base, bit);
            break;
        }
        case RainMissingEvent: {
            if (n < 1)
                break;
            // A signed byte printed with one decimal and a plus for zero and above: 5 gives "+5.0"
            // when the separator is a point.
            const int value = static_cast<int8_t>(p[0]);
            std::string line = "RM,";
            Civil c{};
            if (toCivil(t, 0, c))
                appendStamp(line, c);
            line += value >= 0 ? ",+" : ",";
            line += FloatToStrF(value, 15, 1, formats.DecimalSeparator);
            lines.add(line);
            break;
        }
        case SboxStatus: {
            setLast(t);
            stampLine("V ", t);
            lines.add("# SBX/STA");
            std::string line = "#";
            // Up to 12 bytes in lower-case hex without a leading zero: 0x0A gives "a", 0x1F gives
            // "1f".
            for (int i = 0; i < 12 && i < n; ++i) {
                line += ' ';
                if (p[i] >= 0x10)
                    line += HexLower[p[i] >> 4];
                line += HexLower[p[i] & 0x0F];
            }
            lines.add(line);
            break;
        }
        case Notify:
            setLast(t);
            stampLine("V ", t);
            lines.add("# SYS/NTF");
            lines.add("# " + commentText(n > 0 ? recordText(p, n) : std::string()));
            break;
        default:
            break;
        }
    }
};

// --- the CSV file -------------------------------------------------------------------------

std::string csvField(const std::string& text)
{
    // A field is quoted only when it holds a comma, a quote, CR or LF, and inner quotes are
    // doubled: a,"b" becomes "a,""b""".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

struct Row {
    TDateTime time = 0;
    int16_t schedule = 0;
    float values[Channels];
    std::string comment;
    // Every channel starts as NoValue, written as an empty cell; a schedule of -1 marks a comment
    // row.
    Row() { std::fill(values, values + Channels, NoValue); }
};

} // namespace

Conversion convert(const std::vector<uint8_t>& downloadFile)
{
    Conversion result;
    const std::vector<uint8_t>& bytes = downloadFile;
    // The bytes are opened as a read-only memory stream once per pass, so the two passes read
    // independently.
    auto open = [&bytes]() {
        // fmemopen refuses a size of 0; an empty file is a buffer of one
        // byte read as empty.
        static const uint8_t empty = 0;
        std::FILE* f = bytes.empty() ? ::fmemopen(const_cast<uint8_t*>(&empty), 1, "rb")
                                     : ::fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
        if (f && bytes.empty())
            std::fseek(f, 1, SEEK_SET);
        return f;
    };
    // Both images are cleared first, so a file too short for them leaves zeros; the configuration
    // image is read only after a complete calibration image.
    auto readImages = [](std::FILE* f, CalibrationData& cal, ConfigurationData& conf) {
        std::memset(&cal, 0, sizeof cal);
        std::memset(&conf, 0, sizeof conf);
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(&cal, 1, sizeof cal, f) == sizeof cal)
            (void)std::fread(&conf, 1, sizeof conf, f);
    };

    // The graph file.
    Graph g;
    {
        std::FILE* f = open();
        readImages(f, g.cal, g.conf);
        g.formats = TFormatSettings::System();
        // Four fixed heading lines, the last listing the 36 channel precisions; the second is
        // rewritten once the scan ends.
        g.lines.add("# HALVORINE");
        g.lines.add("# 2007040514533220070408083734");
        g.lines.add("# HALVORINE");
        std::string precisions = "#";
        for (int c = 0; c < Channels; ++c)
            precisions += " " + std::to_string(g.conf.ChannelSetup[c].Precision);
        g.lines.add(precisions);
        // The first frame handed over, even a faulty one, opens the file's heading block with its
        // timestamp, so a file without frames gets none. Faulty or ill-fitting frames become
        // "*****" lines, with payload bytes shown only when decoding succeeded.
        scan(f, HeaderSize, [&g](const Frame& frame, int count) {
            if (count == 0)
                g.banner(frame.time, "", "Start of file", true);
            if (!frame.valid || !recordFits(frame.type, frame.payload, frame.length)) {
                g.faulty(frame.result, frame.payload, frame.result > 0 ? frame.length : 0);
                return;
            }
            g.record(frame);
        });
        std::fclose(f);
        int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
        DecodeDate(g.lastDate, y, m, d);
        DecodeTime(g.lastTime, h, n, s, ms);
        // The second line keeps its first 16 characters, "# " and the first 14 digits, and the
        // last record's date and time replace the rest.
        std::string stamp(g.lines[1].substr(0, 16));
        appendStamp(stamp, Civil{y, m, d, h, n, s});
        g.lines.replace(1, stamp);
        result.graph = g.lines.text();
        result.lastRecordDate = g.lastDate;
        result.lastRecordTime = g.lastTime;
    }

    // The CSV file.
    {
        CalibrationData cal{};
        ConfigurationData conf{};
        std::FILE* f = open();
        readImages(f, cal, conf);
        const TFormatSettings formats = TFormatSettings::System();
        bool used[Channels] = {};
        std::vector<Row> rows;
        // Only valid frames count: schedule and data-variation records become value rows, comments
        // of kind S, E or V and system events 0 to 26 become comment rows, and every other frame
        // is skipped.
        scan(f, HeaderSize, [&](const Frame& frame, int) {
            if (!frame.valid)
                return;
            const uint8_t* p = frame.payload;
            const uint16_t n = frame.length;
            Row row;
            switch (frame.type) {
            case ScheduleData:
                if (!recordFits(ScheduleData, p, n))
                    return;
                toDateTime(frame.time, row.time);
                row.schedule = p[0];
                for (int i = 0; i < p[2]; ++i) {
                    std::memcpy(&row.values[p[3 + i]], p + 3 + p[2] + 4 * i, 4);
                    // Only schedule records mark a channel used, so a data-variation value shows
                    // only in a column that some schedule record uses.
                    used[p[3 + i]] = true;
                }
                break;
            case DataVariation:
                if (!recordFits(DataVariation, p, n))
                    return;
                toDateTime(frame.time, row.time);
                row.schedule = 7;
                std::memcpy(&row.values[p[0]], p + 1, 4);
                break;
            case Comment: {
                std::string text;
                // Unlike recordText, this text is bounded by the payload length and a NUL, not by
                // its own length byte.
                if (n > 2) {
                    const char* t = reinterpret_cast<const char*>(p + 2);
                    text.assign(t, ::strnlen(t, n - 2u));
                }
                const std::string a = text.substr(0, 8);
                const std::string b = text.size() > 8 ? text.substr(8) : std::string();
                const char kind = text.empty() ? '\0' : text[0];
                const char* prefix = kind == 'S' ? "Start Logging: "
                    : kind == 'E'                ? "Stop Logging: "
                    : kind == 'V'                ? "Visit: "
                                                 : nullptr;
                if (!prefix)
                    return;
                row.schedule = -1;
                toDateTime(frame.time, row.time);
                // Prefix, the first 8 characters, three spaces and the rest, cut to 271
                // characters.
                row.comment = (prefix + a + "   " + b).substr(0, 271);
                break;
            }
            case SystemLog:
                if (n < 1 || p[0] > 26)
                    return;
                row.schedule = -1;
                toDateTime(frame.time, row.time);
                row.comment = "SYS -" + eventName(p[0]);
                break;
            default:
                return;
            }
            rows.push_back(row);
        });
        std::fclose(f);

        // Columns follow channel numbers in ascending order, each headed by its name and, on the
        // second line, its units.
        std::vector<int> columns;
        for (int c = 0; c < Channels; ++c)
            if (used[c])
                columns.push_back(c);
        Lines lines;
        std::string header1 = "Date/Time, Schedule No, Schedule Name,";
        std::string header2 = ",,,";
        for (int c : columns) {
            header1 += csvField(fieldText(cal.Channels[c].Name, sizeof cal.Channels[c].Name, 100)) + ",";
            header2 += csvField(fieldText(cal.Channels[c].UnitsText, sizeof cal.Channels[c].UnitsText, 100)) + ",";
        }
        header1 += "Comments,";
        lines.add(header1);
        lines.add(header2);
        std::string names[ScheduleRecordCount];
        for (int s = 0; s < ScheduleRecordCount; ++s)
            names[s] = csvField(fieldText(conf.Schedules[s].Name, sizeof conf.Schedules[s].Name, 100));
        // A comment row leaves the schedule number, schedule name and every value column empty, so
        // with two columns the date is followed by five commas and then the comment in the
        // Comments column.
        const std::string separators(3 + columns.size(), ',');
        for (const Row& r : rows) {
            // Date and time in the system's format, joined by a space.
            std::string line = csvField(DateToStr(r.time, formats) + " " + TimeToStr(r.time, formats));
            if (r.schedule == -1) {
                line += separators;
                line += csvField(r.comment);
            } else {
                // Schedule 7 is named "Data Variation"; other numbers take the configured schedule
                // name, or none outside the configured range.
                line += "," + std::to_string(r.schedule) + ",";
                if (r.schedule == 7)
                    line += "Data Variation";
                else if (r.schedule >= 0 && r.schedule < ScheduleRecordCount)
                    line += names[r.schedule];
                line += ",";
                for (int c : columns) {
                    if (r.values[c] != NoValue) {
                        const int precision = conf.ChannelSetup[c].Precision;
                        line += csvField(FloatToStrF(r.values[c], 10, precision, formats.DecimalSeparator));
                    }
                    line += ",";
                }
            }
            if (line.size() > 5)
                lines.add(line);
        }
        result.csv = lines.text();
    }
    return result;
}

} // namespace reference
