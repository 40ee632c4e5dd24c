#include "ImageTransaction.h"

#include "HvSensor_Quarn.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace {

const char* const FailedToUpdate = "Failed to update sensor, Please check sensor connectivity. ";
const char* const NoPressureReading = "No pressure reading was received from the sensor. ";

// An error's own text, as a sentence.
std::string ErrorText(const std::exception_ptr& error)
{
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "An unknown error occurred";
    }
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

std::string heldSentence(const HeldImages& held, const std::string& otherCal, const std::string& otherConf)
{
    // An image the operation did not change matches both: it is the earlier.
    if (held.calEarlier && held.confEarlier)
        return "The sensor keeps its earlier calibration and configuration.";
    if (held.calNew && !held.calEarlier && held.confNew && !held.confEarlier)
        return "The sensor holds the new calibration and configuration.";
    const std::string cal = held.calEarlier ? "its earlier calibration"
                            : held.calNew   ? "the new calibration"
                            : !otherCal.empty() ? otherCal
                                                : "a calibration that is neither its earlier nor the new one";
    const std::string conf = held.confEarlier ? "its earlier configuration"
                             : held.confNew   ? "the new configuration"
                             : !otherConf.empty() ? otherConf
                                                  : "a configuration that is neither its earlier nor the new one";
    return "The sensor holds " + cal + " with " + conf + ".";
}

} // namespace

enDatumMode DatumModeOf(const float coeffs[5])
{
    if (coeffs[1] == -1.0f)
        return dmTopOfCase;
    if (coeffs[0] == 0.0f)
        return dmDepth;
    return dmSurfaceLevel;
}

std::string UnknownImagesSentence()
{
    return "The sensor's calibration and configuration could not be read back, so what it holds is unknown; the "
           "connection to it ends. Please check sensor connectivity and connect again.";
}

std::string LostSensorSentence()
{
    return "The sensor does not answer any more; the connection to it ends. Please check sensor connectivity and "
           "connect again.";
}

std::string HeldStateSentence(const HeldImages& held, const std::string& sentence)
{
    const std::string problem = held.fileProblem.empty() ? std::string() : held.fileProblem + " ";
    if (!held.known)
        return problem + UnknownImagesSentence();
    return problem + (held.lost ? sentence + " " + LostSensorSentence() : sentence);
}

std::string HeldImagesSentence(const HeldImages& held, const std::string& otherCal, const std::string& otherConf)
{
    return HeldStateSentence(held, heldSentence(held, otherCal, otherConf));
}

std::string DatumSentence(const CalibrationData& held, const TDatumImages& datum, const CalibrationData* applying,
                          bool again)
{
    if (SameContent(held, datum.Opening))
        return again ? "The sensor holds its original datum again." : "The sensor keeps its original datum.";
    float coeffs[5] = {0, 1.0f, 0, 0, 0};
    if (TSensorImageModel::GetPressureChannelDatum(held, datum.Channel, coeffs) && DatumModeOf(coeffs) == dmDepth)
        return "The sensor reads depth, without a datum.";
    if (applying && SameContent(held, *applying))
        return "The sensor holds the new datum.";
    if (datum.HasApplied && SameContent(held, datum.Applied))
        return "The sensor keeps the datum applied in the datum dialog.";
    return "The sensor holds a datum that is neither its original one nor one applied in the datum dialog.";
}

// ---------------------------------------------------------------------------

TImageTransaction::TImageTransaction(TSensor_Quarn& sensor, enImageOperation operation)
    : sensor_(sensor), operation_(operation)
{
    earlierCal_ = sensor.CalData;
    earlierConf_ = sensor.ConfData;
    newCal_ = sensor.CalData;
    newConf_ = sensor.ConfData;
    // A connection that has ended stays so: nothing is sent, and what was
    // found then is said again.
    ended_ = sensor.ConnectionEnded();
    lost_ = sensor.ConnectionEnd() == ceLost;
}

void TImageTransaction::Earlier(const CalibrationData& cal, const ConfigurationData& conf)
{
    earlierCal_ = cal;
    earlierConf_ = conf;
}

void TImageTransaction::Intend(const CalibrationData& cal, const ConfigurationData& conf)
{
    newCal_ = cal;
    newConf_ = conf;
    intended_ = true;
}

void TImageTransaction::Readings(const CalibrationData& cal, const ConfigurationData& conf)
{
    readingsCal_ = cal;
    readingsConf_ = conf;
    hasReadings_ = true;
}

void TImageTransaction::PutBack(bool cal, bool conf)
{
    putBackCal_ = cal;
    putBackConf_ = conf;
}

bool TImageTransaction::SendCal(const CalibrationData& image)
{
    return send(true, [this, &image] { return sensor_.sendImage(true, &image); }, &image);
}

bool TImageTransaction::SendConf(const ConfigurationData& image)
{
    return send(false, [this, &image] { return sensor_.sendImage(false, &image); }, &image);
}

bool TImageTransaction::SendCalFile(const std::string& file, const CalibrationData& image, bool nullFirst)
{
    return send(true, [&] { return sensor_.sendImageFile(true, file, &image, nullFirst); }, &image);
}

bool TImageTransaction::SendConfFile(const std::string& file, const ConfigurationData& image, bool nullFirst)
{
    return send(false, [&] { return sensor_.sendImageFile(false, file, &image, nullFirst); }, &image);
}

bool TImageTransaction::send(bool calibration, const std::function<TSendingEnd()>& sending, const void* image)
{
    bool held = false;
    // Nothing goes to a connection that has ended, and the caller is told
    // why.
    if (ended_)
        sensor_.LastStatus = lsConnectionEnded;
    // An error cuts the operation's own sendings short; only the put-back
    // goes on.
    else if (!outcome_.Error || puttingBack_) {
        sent_ = true;
        held = calibration ? sendOne(sending, *static_cast<const CalibrationData*>(image), sensor_.CalData,
                                     sensor_.sensorCal_, sensor_.sensorCalKnown_, sensor_.sensorCalUnsure_)
                           : sendOne(sending, *static_cast<const ConfigurationData*>(image), sensor_.ConfData,
                                     sensor_.sensorConf_, sensor_.sensorConfKnown_, sensor_.sensorConfUnsure_);
    }
    if (!held && !puttingBack_)
        sendFailed_ = true;
    return held;
}

template <typename Image>
bool TImageTransaction::sendOne(const std::function<TSendingEnd()>& sending, const Image& image, Image& memory,
                                const Image& onSensor, const bool& known, const bool& unsure)
{
    // Our own copy: `image` may be memory's, which a read-back replaces.
    const Image sent = image;
    const TSendingEnd end = sending();
    if (end.How == seCut && !puttingBack_ && !outcome_.Error)
        outcome_.Error = end.Error;
    if (!end.FileProblem.empty() && fileProblem_.empty())
        fileProblem_ = end.FileProblem;
    if (end.Taken()) {
        memory = sent;
        return true;
    }
    if (end.MayBeTaken() || sensor_.SensorDidNotAnswer())
        ask();
    sensor_.memoryAsSensor();
    return !ended_ && known && !unsure && SameContent(onSensor, sent);
}

void TImageTransaction::ask()
{
    if (ended_ || !sensor_.readBackDue_)
        return;
    asked_ = true;
    const TSensor_Quarn::ReadBack answer = sensor_.readBack();
    if (!answer.fileProblem.empty() && fileProblem_.empty())
        fileProblem_ = answer.fileProblem;
    // An error that cut the read-back is said with its own text: the first
    // error is the outcome's, a later one is named ahead of what is held.
    if (answer.error) {
        if (!outcome_.Error)
            outcome_.Error = answer.error;
        else if (readBackError_.empty())
            readBackError_ = ErrorText(answer.error);
    }
    if (answer.lost)
        lost_ = true;
    // Nothing more is sent to a sensor that does not answer, nor from
    // images that may not be its own.
    if (answer.lost || !sensor_.sensorImagesKnown())
        ended_ = true;
}

void TImageTransaction::NoAnswer()
{
    noReading_ = true;
    lost_ = true;
    ended_ = true;
}

void TImageTransaction::putBack()
{
    if (ended_ || (!putBackCal_ && !putBackConf_))
        return;
    // Asked first: a sending whose acknowledgement was lost may have gone
    // through.
    ask();
    if (ended_)
        return;
    sensor_.memoryAsSensor();
    const CalibrationData heldCal = sensor_.CalData;
    const ConfigurationData heldConf = sensor_.ConfData;
    if (SameContent(heldCal, newCal_) && SameContent(heldConf, newConf_))
        return;
    // Each image stays where it is one the operation meant; the pair must
    // be one it meant too, or both go back.
    const bool keepCal = SameContent(heldCal, earlierCal_) || SameContent(heldCal, newCal_);
    const bool keepConf = SameContent(heldConf, earlierConf_) || SameContent(heldConf, newConf_);
    CalibrationData cal = keepCal ? heldCal : earlierCal_;
    ConfigurationData conf = keepConf ? heldConf : earlierConf_;
    const bool meant = (SameContent(cal, newCal_) && SameContent(conf, newConf_)) ||
                       (SameContent(cal, earlierCal_) && SameContent(conf, earlierConf_));
    if (!meant) {
        cal = earlierCal_;
        conf = earlierConf_;
    }
    // An error on the way back is not the operation's own; each step is
    // tried whatever became of the one before.
    puttingBack_ = true;
    if (putBackConf_ && !SameContent(heldConf, conf))
        SendConf(conf);
    if (putBackCal_ && !SameContent(heldCal, cal))
        SendCal(cal);
    puttingBack_ = false;
}

const TImageOutcome& TImageTransaction::finish(std::exception_ptr error, bool stepsDone)
{
    if (error && !outcome_.Error)
        outcome_.Error = error;
    putBack();
    ask();
    sensor_.memoryAsSensor();

    HeldImages& held = outcome_.Held;
    held.readBack = asked_;
    held.lost = lost_;
    held.known = sensor_.sensorImagesKnown();
    held.fileProblem = fileProblem_;
    held.calEarlier = SameContent(sensor_.CalData, earlierCal_);
    held.calNew = SameContent(sensor_.CalData, newCal_);
    held.confEarlier = SameContent(sensor_.ConfData, earlierConf_);
    held.confNew = SameContent(sensor_.ConfData, newConf_);
    // The datum's closing is done when the sensor is known to hold what it
    // keeps, also when the sensor stopped answering before it: that is
    // said besides.
    const bool holdsNew = (!aboutCal_ || held.calNew) && (!aboutConf_ || held.confNew);
    outcome_.Done = stepsDone && held.known && holdsNew && (operation_ == ioDatumClose || !held.lost);
    outcome_.Unknown = !held.known;
    outcome_.Ends = lost_ || !held.known;
    if (outcome_.Ends)
        sensor_.endConnection(held.known ? ceLost : ceUnknown);
    say();
    return outcome_;
}

TImageOutcome TImageTransaction::run(TSensor_Quarn& sensor, enImageOperation operation, const TDatumImages* datum,
                                     const std::function<bool(TImageTransaction&)>& body, bool* intended,
                                     bool* sent)
{
    TImageTransaction t(sensor, operation);
    t.datum_ = datum;
    std::exception_ptr error;
    bool done = false;
    try {
        done = body(t);
    } catch (...) {
        error = std::current_exception();
    }
    TImageOutcome outcome = t.finish(error, done);
    if (intended)
        *intended = t.intended_;
    if (sent)
        *sent = t.sent_;
    return outcome;
}

TImageOutcome TImageTransaction::Run(TSensor_Quarn& sensor, enImageOperation operation,
                                     const std::function<bool(TImageTransaction&)>& body)
{
    return run(sensor, operation, nullptr, body, nullptr, nullptr);
}

template <typename Image>
TImageOutcome TImageTransaction::sendImage(TSensor_Quarn& sensor, const Image& image, const std::string& file)
{
    constexpr bool calibration = std::is_same<Image, CalibrationData>::value;
    // Memory's other image, where it holds changes not yet sent, is the
    // caller's; otherwise it follows the sensor like the one sent.
    const CalibrationData cal = sensor.CalData;
    const ConfigurationData conf = sensor.ConfData;
    const bool keepCal = !calibration && !(sensor.sensorCalKnown_ && SameContent(sensor.sensorCal_, cal));
    const bool keepConf = calibration && !(sensor.sensorConfKnown_ && SameContent(sensor.sensorConf_, conf));
    TImageOutcome outcome = run(sensor, ioSending, nullptr, [&](TImageTransaction& t) {
        t.aboutCal_ = calibration;
        t.aboutConf_ = !calibration;
        // The earlier image is the sensor's, where it is known: memory may
        // already hold the one to send.
        if (sensor.sensorCalKnown_ && !sensor.sensorCalUnsure_)
            t.earlierCal_ = sensor.sensorCal_;
        if (sensor.sensorConfKnown_ && !sensor.sensorConfUnsure_)
            t.earlierConf_ = sensor.sensorConf_;
        if constexpr (calibration) {
            t.newCal_ = image;
            return file.empty() ? t.SendCal(image) : t.SendCalFile(file, image, true);
        } else {
            t.newConf_ = image;
            return file.empty() ? t.SendConf(image) : t.SendConfFile(file, image, true);
        }
    }, nullptr, nullptr);
    if (keepCal)
        sensor.CalData = cal;
    if (keepConf)
        sensor.ConfData = conf;
    return outcome;
}

TImageOutcome TImageTransaction::SendImage(TSensor_Quarn& sensor, const CalibrationData& image,
                                           const std::string& file)
{
    return sendImage(sensor, image, file);
}

TImageOutcome TImageTransaction::SendImage(TSensor_Quarn& sensor, const ConfigurationData& image,
                                           const std::string& file)
{
    return sendImage(sensor, image, file);
}

TImageOutcome TImageTransaction::ApplyDatum(TSensor_Quarn& sensor, TDatumImages& datum,
                                            const std::function<bool(TImageTransaction&)>& body)
{
    bool intended = false;
    bool sent = false;
    TImageOutcome outcome = run(sensor, ioDatumApply, &datum, body, &intended, &sent);
    if (sent)
        datum.Attempted = true;
    // The datum the apply computed, once the sensor is known to hold it, is
    // the one a commit keeps: an error or a lost reading after it does not
    // take it back.
    if (intended && outcome.Held.known && outcome.Held.calNew) {
        datum.HasApplied = true;
        datum.Applied = sensor.CalData;
    }
    return outcome;
}

TImageOutcome TImageTransaction::CloseDatum(TSensor_Quarn& sensor, const TDatumImages& datum, bool commit,
                                            const std::function<void(int)>& progress)
{
    return run(sensor, ioDatumClose, &datum, [&](TImageTransaction& t) {
        const auto holds = [&](const CalibrationData& cal) {
            return sensor.sensorCalKnown_ && !sensor.sensorCalUnsure_ && SameContent(sensor.sensorCal_, cal);
        };
        // Kept: the last apply's datum where the sensor holds it, or the
        // opening one where nothing was applied.
        if (commit && (datum.HasApplied ? holds(datum.Applied) : !datum.Attempted)) {
            t.Intend(datum.HasApplied ? datum.Applied : datum.Opening, sensor.ConfData);
            return true;
        }
        // Otherwise the opening calibration goes back: after a cancel
        // always once, after a commit only where the sensor lacks it.
        t.Intend(datum.Opening, sensor.ConfData);
        if (t.ended_ || (commit && holds(datum.Opening)))
            return false;
        if (progress)
            progress(0);
        const bool back = t.SendCal(datum.Opening);
        if (back && progress)
            progress(50);
        return back && !commit;
    }, nullptr, nullptr);
}

std::string TImageTransaction::datumSentence() const
{
    static const TDatumImages none;
    return DatumSentence(sensor_.CalData, datum_ ? *datum_ : none,
                         operation_ == ioDatumApply && intended_ ? &newCal_ : nullptr,
                         operation_ == ioDatumClose && sent_);
}

void TImageTransaction::say()
{
    const HeldImages& held = outcome_.Held;
    // A working file that failed is the PC's problem, not the connection's.
    const std::string failedToUpdate = held.fileProblem.empty() ? FailedToUpdate : "Failed to update sensor. ";
    const bool troubled = held.readBack || outcome_.Error || !held.fileProblem.empty() || held.lost;
    // An outcome that is not known is said as such, never as a failure.
    const bool unknown = !held.known;
    std::string sentence;
    std::string& message = outcome_.Message;
    switch (operation_) {
    case ioSetup:
    case ioSending:
        if (operation_ == ioSending) {
            // Only the image sent is spoken of.
            const std::string image = aboutCal_ ? "calibration" : "configuration";
            const bool isNew = aboutCal_ ? held.calNew : held.confNew;
            const bool isEarlier = aboutCal_ ? held.calEarlier : held.confEarlier;
            sentence = HeldStateSentence(held, isNew       ? "The sensor holds the new " + image + "."
                                               : isEarlier ? "The sensor keeps its earlier " + image + "."
                                                           : "The sensor holds a " + image +
                                                                 " that is neither its earlier nor the new one.");
        } else {
            sentence = HeldImagesSentence(held);
        }
        // A sending the sensor took is no failure, an error on the way or
        // not; one whose answer was lost on the way needs no word.
        if (unknown || (outcome_.Done && (outcome_.Error || !held.fileProblem.empty())))
            message = sentence;
        else if (!outcome_.Done)
            message = failedToUpdate + sentence;
        break;
    case ioCalibration:
    case ioFactoryDefault: {
        // The images of the readings are named only where the sensor holds
        // them.
        const bool readingsCal = hasReadings_ && SameContent(sensor_.CalData, readingsCal_);
        const bool readingsConf = hasReadings_ && SameContent(sensor_.ConfData, readingsConf_);
        sentence = HeldImagesSentence(
            held, readingsCal ? "the neutral calibration used for the readings" : std::string(),
            readingsConf ? "the one-channel monitor schedule used for the readings" : std::string());
        if (noReading_ && !unknown)
            message = "No reading of the channel was received from the sensor. " + sentence;
        else if (troubled || unknown)
            message = sentence;
        break;
    }
    case ioRestore: {
        sentence = HeldImagesSentence(held);
        if (outcome_.Done)
            break;
        const bool calibrationOnly = held.known && held.calNew && !held.calEarlier && held.confEarlier;
        if (unknown)
            message = sentence;
        else if (calibrationOnly)
            // The partial restore's own words say what the sensor holds.
            message = HeldStateSentence(held, "The calibration file was restored from the backup of this sensor, "
                                              "the configuration file was not.");
        else
            message = "Failed to restore the calibration and configuration files from the backup of this sensor." +
                      (troubled ? " " + sentence : std::string());
        break;
    }
    case ioDatumApply:
        sentence = HeldStateSentence(held, datumSentence());
        // An answer lost on the way to a datum the sensor took needs no word.
        if (unknown || (!sendFailed_ && !noReading_ && (outcome_.Error || !held.fileProblem.empty() || held.lost)))
            message = sentence;
        else if (sendFailed_)
            message = failedToUpdate + sentence;
        else if (noReading_)
            message = NoPressureReading + sentence;
        break;
    case ioDatumClose:
        sentence = HeldStateSentence(held, datumSentence());
        // A sensor that stopped answering before the closing was said so.
        if (outcome_.Done)
            message = outcome_.Error || !held.fileProblem.empty() ? sentence : std::string();
        else if (sendFailed_ && !unknown)
            message = failedToUpdate + sentence;
        else
            message = sentence;
        break;
    case ioConfigurationUpgrade:
    case ioCalibrationUpgrade: {
        const bool cal = operation_ == ioCalibrationUpgrade;
        // What was read back, also where the sensor stopped answering after.
        const bool upgraded = held.known && (cal ? held.calNew : held.confNew);
        const std::string image = cal ? "calibration" : "configuration";
        // The program works only with images of the current format, so a
        // sensor that kept the earlier one cannot be worked with.
        sentence = HeldStateSentence(held, upgraded ? "The sensor holds its " + image + " in the updated format."
                                                    : "The sensor keeps its " + image + " in the earlier format.");
        if (unknown || (upgraded && troubled))
            message = sentence;
        else if (!upgraded)
            message = "Failed to send the updated " + image + " data to the sensor. " + sentence;
        break;
    }
    }
    // An error that cut the read-back after another one is named too.
    if (!message.empty() && !readBackError_.empty())
        message = readBackError_ + " " + message;
}
