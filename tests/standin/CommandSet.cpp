#include "CommandSet.h"

#include <algorithm>
#include <cstring>

namespace standin {

namespace {

// Low byte first: 0x01020304 goes out as 04 03 02 01.
void put32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Sends the float's bit pattern, not a converted value, so 1.0f goes out as 00 00 80 3F.
void putFloat(Bytes& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    put32(out, v);
}

void putStamp(Bytes& out, const Stamp& s)
{
    out.insert(out.end(), s.begin(), s.end());
}

// Fixed-size text field padded with zeros.
void putText(Bytes& out, const std::string& text, size_t size)
{
    // Longer text is cut to size; "Monitor" in 13 bytes gives 7 letters and 6 zeros.
    for (size_t i = 0; i < size; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Common reply for a command that succeeded, carrying ReplyOk and an optional payload.
Response accepted(uint8_t code, Bytes payload = {})
{
    return Response::reply(code, std::move(payload), ReplyOk);
}

} // namespace

// The schedule count sent is one more than the entries listed, so the three default schedules give
// 4.
Bytes statusReplyData(const SensorState& s)
{
    Bytes d{ReplyOk, cmd::Status, 0};
    for (int8_t v : s.statusValues)
        d.push_back(static_cast<uint8_t>(v));
    putText(d, s.sensorId, 8);
    put32(d, s.memoryCapacity);
    put32(d, s.memoryUsed);
    d.push_back(static_cast<uint8_t>(s.firmwareLetters[0]));
    d.push_back(static_cast<uint8_t>(s.firmwareLetters[1]));
    d.push_back(s.firmwareMajor);
    d.push_back(s.firmwareMinor);
    // Read once so that the clock stamp and the closing stamp, when statusTime is unset, come from
    // the same reading.
    const Stamp clock = s.clock();
    putStamp(d, clock);
    d.push_back(s.logging ? 0x01 : 0x00);
    d.push_back(static_cast<uint8_t>(s.schedules.size() + 1));
    for (const ScheduleEntry& e : s.schedules) {
        putText(d, e.name, 13);
        put32(d, e.value);
    }
    for (uint16_t v : s.skippedValues) {
        d.push_back(static_cast<uint8_t>(v));
        d.push_back(static_cast<uint8_t>(v >> 8));
    }
    d.push_back(static_cast<uint8_t>(s.tailValue1));
    d.push_back(0);
    d.push_back(0);
    d.push_back(static_cast<uint8_t>(s.tailValue2));
    putStamp(d, s.statusTime ? *s.statusTime : clock);
    return d;
}

Bytes currentValuesReplyData(const SensorState& s)
{
    // A count byte after ReplyOk, then 14 bytes per channel (6 head bytes and two floats); the
    // three default channels give 44 bytes.
    Bytes d{ReplyOk, static_cast<uint8_t>(s.channels.size())};
    for (const ChannelValue& c : s.channels) {
        d.insert(d.end(), c.head.begin(), c.head.end());
        putFloat(d, c.value);
        putFloat(d, c.lastLogged);
    }
    return d;
}

SensorState SensorModel::state() const
{
    // Returns a copy, so the caller sees a consistent snapshot without holding the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void SensorModel::update(const std::function<void(SensorState&)>& change)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The change runs under the lock, so it must not call state, update or answer on the same
    // model; the mutex is not recursive.
    change(state_);
}

Responses SensorModel::answer(const Frame& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A command frame with no data gets no answer, which also keeps command from reading data[0]
    // of an empty vector.
    if (request.content == ContentCommand && !request.data.empty())
        return command(request.data);
    if (request.content == ContentSubTask)
        return subTaskPoll();
    return {};
}

Responses SensorModel::subTaskPoll()
{
    // Nothing is being measured: nothing to report.
    if (!state_.measuring)
        return {};
    // Clearing the flag makes one CurrentValues request yield exactly one values frame; later
    // polls get nothing.
    state_.measuring = false;
    return {Response::frame(ContentSubTask, currentValuesReplyData(state_)).after(state_.measureMs)};
}

Responses SensorModel::command(const Bytes& data)
{
    SensorState& s = state_;
    const uint8_t code = data[0];
    const Bytes params(data.begin() + 1, data.end());
    // refuse takes precedence over hangUpAfter, which takes precedence over refuseAfter. A counter
    // drops only when its command gets past it: hangUpAfter 2 answers twice, then hangs up on
    // every later request, because the count stays at 0.
    if (auto r = s.refuse.find(code); r != s.refuse.end())
        return {Response::reply(code, {}, r->second)};
    if (auto h = s.hangUpAfter.find(code); h != s.hangUpAfter.end()) {
        if (h->second <= 0)
            return {Response::hangUp()};
        --h->second;
    }
    if (auto r = s.refuseAfter.find(code); r != s.refuseAfter.end()) {
        if (r->second.first <= 0)
            return {Response::reply(code, {}, r->second.second)};
        --r->second.first;
    }
    // Malformed parameters are answered with ErrorBadParameter and leave the state unchanged.
    const auto refused = [code] { return Responses{Response::reply(code, {}, ErrorBadParameter)}; };

    switch (code) {
    case cmd::Null:
        return {accepted(code)};
    case cmd::DateTimeBounds: {
        // A leading zero byte, then the first and last logged stamps.
        Bytes payload{0};
        putStamp(payload, s.firstLogged);
        putStamp(payload, s.lastLogged);
        return {accepted(code, payload)};
    }
    case cmd::ClearMemory:
        // The parameters are kept whole, zero bytes included.
        s.clearTexts.emplace_back(params.begin(), params.end());
        s.memoryUsed = 0;
        s.firstLogged = Stamp{};
        s.lastLogged = Stamp{};
        return {accepted(code)};
    case cmd::GetConfiguration:
    case cmd::PutConfiguration:
    case cmd::GetCalibration:
    case cmd::PutCalibration:
        s.fileCommands.push_back(code);
        return {accepted(code)};
    case cmd::LogComment: {
        // The text up to its terminating zero; none means a broken command.
        auto end = std::find(params.begin(), params.end(), uint8_t{0});
        if (end == params.end())
            return refused();
        s.comments.emplace_back(params.begin(), end);
        return {accepted(code)};
    }
    case cmd::SetClock: {
        Stamp stamp{};
        int64_t seconds = 0;
        if (params.size() != stamp.size())
            return refused();
        std::copy(params.begin(), params.end(), stamp.begin());
        if (!stampToWallSeconds(stamp, seconds))
            return refused();
        // Dropping a held stamp lets the clock run again. The offset is measured from now, so the
        // clock keeps advancing from the time that was set.
        s.clockStamp.reset();
        s.clockOffsetSeconds = seconds - localWallSecondsNow();
        return {accepted(code)};
    }
    case cmd::StartLogging:
        if (params.size() != 1)
            return refused();
        s.logging = true;
        s.startMode = params[0];
        return {accepted(code)};
    case cmd::StopLogging:
        s.logging = false;
        return {accepted(code)};
    case cmd::CurrentValues:
        s.measuring = true;
        return {accepted(code)};
    case cmd::Status:
        return {Response::frame(ContentReply, statusReplyData(s))};
    case cmd::WipeNow:
        ++s.wipes;
        return {accepted(code)};
    case cmd::OdoOffset:
    case cmd::OdoSpan: {
        if (params.size() != 4)
            return refused();
        // Signed, low byte first: FF FF FF FF gives -1.
        const auto v = static_cast<int32_t>(uint32_t(params[0]) | uint32_t(params[1]) << 8
                                            | uint32_t(params[2]) << 16 | uint32_t(params[3]) << 24);
        (code == cmd::OdoOffset ? s.odoOffset : s.odoSpan) = v;
        return {accepted(code)};
    }
    case cmd::OdoReset:
        ++s.odoResets;
        s.odoOffset = 0;
        s.odoSpan = 0;
        return {accepted(code)};
    case cmd::ChannelNameUnits:
    case cmd::ChannelNumbers: {
        // The payload is the channel number followed by that channel's table entry; an unknown
        // channel is refused.
        const auto& table = code == cmd::ChannelNameUnits ? s.channelNameUnits : s.channelNumbers;
        if (params.size() != 1 || !table.count(params[0]))
            return refused();
        Bytes payload{params[0]};
        const Bytes& info = table.at(params[0]);
        payload.insert(payload.end(), info.begin(), info.end());
        return {accepted(code, payload)};
    }
    default:
        return {}; // a command this logger does not know goes unanswered
    }
}

std::shared_ptr<SensorModel> installCommandSet(Standin& standin, SensorState initial)
{
    auto model = std::make_shared<SensorModel>(std::move(initial));
    const Standin::Handler handler = [model](const Frame& f) { return model->answer(f); };
    for (uint8_t code : {cmd::Null, cmd::DateTimeBounds, cmd::ClearMemory, cmd::GetConfiguration,
                         cmd::PutConfiguration, cmd::GetCalibration, cmd::PutCalibration, cmd::LogComment,
                         cmd::SetClock, cmd::StartLogging, cmd::StopLogging, cmd::CurrentValues, cmd::Status,
                         cmd::WipeNow, cmd::OdoOffset, cmd::OdoSpan, cmd::OdoReset, cmd::ChannelNameUnits,
                         cmd::ChannelNumbers})
        standin.onCommand(code, handler);
    standin.onContent(ContentSubTask, handler);
    return model;
}

} // namespace standin
