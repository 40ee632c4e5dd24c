// Channel calibration: the offset, span, two-point, factory-default, pH and
// optical oxygen procedures.
#include "HvSensor_Quarn.h"

#include "SysUtils.h"
#include "UserCalInputUnit.h"

#include <QLabel>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr double MissingValue = -1e10;
constexpr float Identity[5] = {0, 1, 0, 0, 0};

bool isChannel(int channel)
{
    return channel >= 0 && channel < ImageChannelCount;
}

// The ODO sensor takes hundredths as an integer. The entered decimal is
// first rounded to a millionth of a hundredth so that a value such as 8.2,
// whose binary double lies just below 820 hundredths, is not cut to 819.
bool toHundredths(double value, int32_t& out)
{
    const double scaled = std::round(value * 100.0 * 1e6) / 1e6;
    const double whole = std::trunc(scaled);
    if (!std::isfinite(whole) || whole < INT32_MIN || whole > INT32_MAX)
        return false;
    out = static_cast<int32_t>(whole);
    return true;
}

} // namespace

double TSensor_Quarn::zz_GetCurrentValues(int index)
{
    if (!GetCurrentValues())
        return MissingValue;
    if (index < 0 || index >= Status.CurrentValueCount || index >= MaxCurrentValues)
        return MissingValue;
    const float value = Status.CurrentValues[index].Value;
    return value;
}

bool TSensor_Quarn::zz_ReadChannelValue(int channel, const std::string& name, uint8_t calibrationType, int step,
                                        double* entered, double* reading)
{
    *entered = MissingValue;
    *reading = MissingValue;
    if (!isChannel(channel) || calibrationType > ctTwoPoint)
        return false;

    const CalChannelData& record = CalData.Channels[channel];
    const uint8_t code = record.UnitsCode;
    const uint8_t base = GetBaseUnitType(code);
    // The reading is taken with the units conversion set to the identity, so
    // the reference is entered in the family's base unit.
    const std::string units = (code == base || base >= 200) ? ImageText(record.UnitsText) : GetDefaultUnitsString(base);

    std::unique_ptr<TUserCalInputForm> prompt(new TUserCalInputForm(this));
    prompt->UC_ChanLabel->setText(Latin1Text(name));
    prompt->UC_UnitsLabel->setText(Latin1Text(units));
    const std::string sensorName = ImageText(CalData.SensorName);
    switch (calibrationType) {
    case ctOnePointOffset:
        prompt->setWindowTitle(Latin1Text("1 point Offset Calibration on " + sensorName));
        prompt->SetupPrompt(code, ctOnePointOffset, 0);
        break;
    case ctOnePointSpan:
        prompt->setWindowTitle(Latin1Text("1 point Span Calibration " + sensorName));
        prompt->SetupPrompt(code, ctOnePointSpan, 1);
        break;
    default:
        prompt->setWindowTitle(Latin1Text("2 point Offset and Span Calibration " + sensorName));
        prompt->SetupPrompt(code, ctTwoPoint, step == 2 ? 1 : 0);
        break;
    }
    if (prompt->ShowModal() != mrOk)
        return false;
    *entered = prompt->CalValue;
    prompt.reset();

    if (code == ucOdoCalChannel) {
        if (calibrationType == ctTwoPoint)
            return true;
        int32_t hundredths = 0;
        if (!toHundredths(*entered, hundredths))
            return false;
        return odoCommand(calibrationType == ctOnePointOffset ? cmdSetLDO_Offset : cmdSetLDO_Span, hundredths);
    }

    // The sensor reports the enabled channels of the monitor selection, in
    // its order.
    const ScheduleSetupData& monitor = ConfData.Schedules[MonitorScheduleRecord];
    int index = 0;
    for (int i = 0; i < std::min<int>(monitor.ChannelCount, MaxScheduleChannels); ++i) {
        const int c = monitor.Channels[i];
        if (c == channel)
            break;
        if (isChannel(c) && CalData.Channels[c].Enabled)
            ++index;
    }
    for (int attempt = 0; attempt < 3 && *reading == MissingValue; ++attempt)
        *reading = zz_GetCurrentValues(index);
    return true;
}

bool TSensor_Quarn::zz_doCalibration(int channel, const std::string& name, uint8_t calibrationType,
                                     TImageOutcome* outcome)
{
    if (outcome)
        *outcome = TImageOutcome{};
    if (!isChannel(channel))
        return false;
    const ConfigurationData keptConf = ConfData;
    const CalibrationData keptCal = CalData;

    // The sensor runs the readings on a neutral calibration and a one-channel
    // monitor schedule; every way out, an exception too, puts back what of
    // them it still holds: the kept configuration, and the kept calibration
    // unless the new one was taken.
    const TImageOutcome result = TImageTransaction::Run(*this, ioCalibration, [&](TImageTransaction& t) {
        t.PutBack(true, true);
        t.Intend(keptCal, keptConf);
        const int user = zz_getUserCalCompensationNumber(channel);
        const int units = zz_getUnitsCalCompensationNumber(channel);

        // The sensor is to report the raw value in its base unit, of the
        // channel enabled for the readings; the new calibration starts again
        // from the kept image, so units conversion and enabling end as they
        // were.
        if (user != -1)
            zz_setCompensationCoeffs(user, Identity);
        if (zz_isValidCompensation(units))
            zz_setCompensationCoeffs(units, Identity);
        zz_CheckDerivedChannelEnabledValue(channel);
        // Scan only this channel and what it is computed from.
        ConfigurationData readingsConf = ConfData;
        std::swap(readingsConf, ConfData);
        int scan[MaxScheduleChannels] = {channel};
        int scanCount = 1;
        zz_findChannelDependencies(&scanCount, scan);
        zz_setMonitorSchedule(scanCount, scan);
        std::swap(readingsConf, ConfData);
        const CalibrationData readingsCal = CalData;
        t.Readings(readingsCal, readingsConf);

        // Memory takes each image as the sensor does: the readings look up
        // the channel in the monitor schedule the sensor runs.
        if (!t.SendCal(readingsCal))
            return false;
        if (!t.SendConf(readingsConf))
            return false;

        double offset = 0;
        double scale = 1;
        double entered1 = MissingValue, reading1 = MissingValue, entered2 = MissingValue, reading2 = MissingValue;
        const auto read = [&](uint8_t type, int step, double* entered, double* reading) {
            const bool ok = zz_ReadChannelValue(channel, name, type, step, entered, reading);
            // A sensor that stopped answering ends the connection.
            if (ok && *reading == MissingValue) {
                if (SensorDidNotAnswer())
                    t.NoAnswer();
                else
                    t.NoReading();
            }
            return ok && *reading != MissingValue;
        };
        switch (calibrationType) {
        case ctOnePointOffset:
            if (!read(ctOnePointOffset, 0, &entered1, &reading1))
                return false;
            offset = entered1 - reading1;
            break;
        case ctOnePointSpan:
            if (!read(ctOnePointSpan, 2, &entered1, &reading1) || reading1 == 0)
                return false;
            scale = entered1 / reading1;
            break;
        case ctTwoPoint:
            if (!read(ctTwoPoint, 1, &entered1, &reading1))
                return false;
            if (!read(ctTwoPoint, 2, &entered2, &reading2) || reading2 == reading1)
                return false;
            scale = (entered2 - entered1) / (reading2 - reading1);
            offset = entered1 - scale * reading1;
            break;
        default:
            return false;
        }
        // Coefficients the image cannot hold are refused ("... is too large
        // a value"); the way out puts back what the readings changed.
        const float coeffs[5] = {ImageFloat(offset), ImageFloat(scale), 0, 0, 0};

        // The new calibration: the kept one with the new user-calibration
        // record, with the configuration as before.
        CalData = keptCal;
        if (user != -1)
            zz_setCompensationCoeffs(user, coeffs);
        const CalibrationData newCal = CalData;
        t.Intend(newCal, keptConf);
        t.SendCal(newCal);
        t.SendConf(keptConf);
        return true;
    });
    if (outcome)
        *outcome = result;
    if (result.Error)
        std::rethrow_exception(result.Error);
    return result.Done;
}

bool TSensor_Quarn::odoCommand(enCommandCode code, int32_t value)
{
    odoEnd_ = OdoEnd::UnderWay;
    bool taken = false;
    switch (code) {
    case cmdSetLDO_Offset:
        taken = SetLDO_Offset(value, &LastStatus);
        break;
    case cmdSetLDO_Span:
        taken = SetLDO_Span(value, &LastStatus);
        break;
    default:
        taken = LDO_Calibration_Reset(&LastStatus);
        break;
    }
    // Only the logger's own refusal (its error byte, sign-extended) says
    // that it did not act; any other failure leaves that open.
    if (taken)
        odoEnd_ = OdoEnd::Taken;
    else if (LastStatus >= 0xFF00)
        odoEnd_ = OdoEnd::Refused;
    else if (SensorDidNotAnswer())
        odoEnd_ = OdoEnd::Lost;
    else
        odoEnd_ = OdoEnd::Unconfirmed;
    return taken;
}

namespace {

// The end of a sentence on an oxygen command the sensor may have taken: how
// to find out, and whether the connection goes on.
std::string mayHaveTaken(bool lost)
{
    return lost ? " It does not answer any more; the connection to it ends. Connect again and check the oxygen "
                  "reading on the Monitor page."
                : " Check the oxygen reading on the Monitor page.";
}

} // namespace

bool TSensor_Quarn::zz_doODO_Calibration(int channel, const std::string& name, uint8_t calibrationType,
                                         TImageOutcome* outcome)
{
    TImageOutcome ignored;
    TImageOutcome& out = outcome ? *outcome : ignored;
    out = TImageOutcome{};
    if (calibrationType != ctOnePointOffset && calibrationType != ctOnePointSpan)
        return false;
    const std::string command = calibrationType == ctOnePointOffset ? "oxygen offset" : "oxygen span";
    // What is said of a command that went out and was not confirmed.
    const auto unconfirmed = [&](bool lost) {
        return "The sensor did not confirm the " + command + " and may have taken it." + mayHaveTaken(lost);
    };
    double entered = MissingValue, reading = MissingValue;
    odoEnd_ = OdoEnd::NotSent;
    try {
        out.Done = zz_ReadChannelValue(channel, name, calibrationType, 0, &entered, &reading);
    } catch (...) {
        if (odoEnd_ != OdoEnd::NotSent) {
            out.Unknown = true;
            out.Message = unconfirmed(false);
        }
        throw;
    }
    return odoSay(out, "The sensor refused the " + command + "; its oxygen calibration is unchanged.", unconfirmed);
}

bool TSensor_Quarn::odoSay(TImageOutcome& out, const std::string& refused,
                           const std::function<std::string(bool lost)>& unconfirmed)
{
    switch (odoEnd_) {
    case OdoEnd::Refused:
        out.Message = refused;
        break;
    case OdoEnd::Unconfirmed:
    case OdoEnd::Lost:
        // The sensor may have taken it: neither done nor failed.
        out.Unknown = true;
        out.Ends = odoEnd_ == OdoEnd::Lost;
        out.Message = unconfirmed(out.Ends);
        break;
    default:
        // Taken, or nothing sent (the prompt cancelled): nothing more to say.
        break;
    }
    if (out.Ends)
        ConnectionEnds();
    return out.Done;
}

bool TSensor_Quarn::zz_SetDefaultsUserCalValues(int channel, const std::string& /*name*/, uint8_t /*calibrationType*/,
                                                TImageOutcome* outcome)
{
    if (outcome)
        *outcome = TImageOutcome{};
    if (!isChannel(channel))
        return false;
    if (CalData.Channels[channel].UnitsCode == ucOdoCalChannel) {
        TImageOutcome ignored;
        return odoFactoryDefault(outcome ? *outcome : ignored);
    }

    const TImageOutcome result = TImageTransaction::Run(*this, ioFactoryDefault, [&](TImageTransaction& t) {
        zz_setCompensationCoeffs(zz_getUserCalCompensationNumber(channel), Identity);
        const CalibrationData image = CalData;
        t.Intend(image, ConfData);
        return t.SendCal(image);
    });
    if (outcome)
        *outcome = result;
    if (result.Error)
        std::rethrow_exception(result.Error);
    return result.Done;
}

bool TSensor_Quarn::odoFactoryDefault(TImageOutcome& out)
{
    const std::string span = "oxygen span of 0";
    const std::string reset = "reset of its oxygen calibration";
    // What is said of a command that went out and was not confirmed; the
    // reset follows only a span the sensor took.
    const auto unconfirmed = [&](bool spanTaken, bool lost) {
        return (spanTaken ? "The sensor took the " + span + " but did not confirm the " + reset +
                                " and may have taken it."
                          : "The sensor did not confirm the " + span + " and may have taken it; the reset was not "
                                                                       "sent.") +
               mayHaveTaken(lost);
    };
    bool spanTaken = false;
    try {
        spanTaken = odoCommand(cmdSetLDO_Span, 0);
        if (spanTaken)
            out.Done = odoCommand(cmdLDO_Calibration_Reset, 0);
    } catch (...) {
        out.Unknown = true;
        out.Message = unconfirmed(spanTaken, false);
        throw;
    }
    return odoSay(out,
                  spanTaken ? "The sensor took the " + span + " but refused the " + reset + "."
                            : "The sensor refused the " + span +
                                  ", so its oxygen calibration was not reset and is unchanged.",
                  [&](bool lost) { return unconfirmed(spanTaken, lost); });
}
