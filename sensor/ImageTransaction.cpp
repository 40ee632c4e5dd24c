#include "ImageTransaction.h"

#include "HvSensor_Quarn.h"

#include <cstring>

namespace {

const char* const FailedToUpdate = "Failed to update sensor, Please check sensor connectivity. ";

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

// ---------------------------------------------------------------------------

TImageTransaction::TImageTransaction(TSensor_Quarn& sensor, enImageOperation operation)
    : sensor_(sensor), operation_(operation)
{
    earlierCal_ = sensor.CalData;
    earlierConf_ = sensor.ConfData;
    newCal_ = sensor.CalData;
    newConf_ = sensor.ConfData;
    ended_ = sensor.connectionEnded_;
}

TImageTransaction::~TImageTransaction()
{
    if (finished_)
        return;
    try {
        Finish();
    } catch (...) {
        // Unwinding already: the settling said what it could.
    }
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

void TImageTransaction::Datum(uint16_t channel, const CalibrationData& atOpening)
{
    datumChannel_ = channel;
    datumOpening_ = atOpening;
}

bool TImageTransaction::SendCal()
{
    return send(true, [this] { return sensor_.sendImage(true); }, nullptr);
}

bool TImageTransaction::SendConf()
{
    return send(false, [this] { return sensor_.sendImage(false); }, nullptr);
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
    // An error cuts the operation's own sendings short; only the put-back
    // goes on.
    if (ended_ || (outcome_.Error && !puttingBack_))
        return false;
    return calibration ? sendOne(sending, image, sensor_.CalData, sensor_.sensorCal_, sensor_.sensorCalKnown_,
                                 sensor_.sensorCalUnsure_)
                       : sendOne(sending, image, sensor_.ConfData, sensor_.sensorConf_, sensor_.sensorConfKnown_,
                                 sensor_.sensorConfUnsure_);
}

template <typename Image>
bool TImageTransaction::sendOne(const std::function<TSendingEnd()>& sending, const void* image, Image& memory,
                                const Image& onSensor, const bool& known, const bool& unsure)
{
    // What is sent: memory's image, or the stored file's.
    const Image sent = image ? *static_cast<const Image*>(image) : memory;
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
    if (answer.lost)
        lost_ = true;
    // Nothing more is sent to a sensor that does not answer, nor from
    // images that may not be its own.
    if (answer.lost || !sensor_.sensorImagesKnown())
        ended_ = true;
}

void TImageTransaction::NoAnswer()
{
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
    if (putBackConf_ && !SameContent(heldConf, conf)) {
        sensor_.ConfData = conf;
        SendConf();
    }
    if (putBackCal_ && !SameContent(heldCal, cal)) {
        sensor_.CalData = cal;
        SendCal();
    }
    puttingBack_ = false;
}

const TImageOutcome& TImageTransaction::Finish(std::exception_ptr error, bool stepsDone)
{
    if (finished_)
        return outcome_;
    finished_ = true;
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
    outcome_.Done = stepsDone && held.holdsNew();
    outcome_.Ends = lost_ || !held.known;
    if (outcome_.Ends)
        sensor_.connectionEnded_ = true;
    say();
    return outcome_;
}

TImageOutcome TImageTransaction::Run(TSensor_Quarn& sensor, enImageOperation operation,
                                     const std::function<bool(TImageTransaction&)>& body)
{
    TImageTransaction t(sensor, operation);
    std::exception_ptr error;
    bool done = false;
    try {
        done = body(t);
    } catch (...) {
        error = std::current_exception();
    }
    return t.Finish(error, done);
}

std::string TImageTransaction::datumSentence() const
{
    const CalibrationData& cal = sensor_.CalData;
    if (operation_ == ioDatumPutBack) {
        const HeldImages& held = outcome_.Held;
        return held.calNew       ? "The sensor holds its original datum again."
               : held.calEarlier ? "The sensor keeps the datum it was last sent."
                                 : "The sensor holds a datum that is neither its original one nor the one it was "
                                   "last sent.";
    }
    float coeffs[5] = {0, 1.0f, 0, 0, 0};
    if (datumChannel_ < ImageChannelCount && sensor_.GetPressureChannelDatum(datumChannel_, coeffs) &&
        DatumModeOf(coeffs) == dmDepth)
        return "The sensor reads depth, without a datum.";
    if (SameContent(cal, datumOpening_))
        return "The sensor keeps the datum it had when this dialog opened.";
    return "The sensor keeps the datum it was last sent.";
}

void TImageTransaction::say()
{
    const HeldImages& held = outcome_.Held;
    // A working file that failed is the PC's problem, not the connection's.
    const std::string failedToUpdate = held.fileProblem.empty() ? FailedToUpdate : "Failed to update sensor. ";
    const bool troubled = held.readBack || outcome_.Error || !held.fileProblem.empty() || held.lost;
    std::string& message = outcome_.Message;
    switch (operation_) {
    case ioSetup:
        // A set-up the sensor took is no failure, an error on the way or not.
        outcome_.Sentence = HeldImagesSentence(held);
        if (!outcome_.Done)
            message = failedToUpdate + outcome_.Sentence;
        else if (outcome_.Error || !held.fileProblem.empty())
            message = outcome_.Sentence;
        break;
    case ioCalibration:
        outcome_.Sentence = HeldImagesSentence(held, "the neutral calibration used for the readings",
                                               "the one-channel monitor schedule used for the readings");
        if (troubled)
            message = outcome_.Sentence;
        break;
    case ioFactoryDefault:
        outcome_.Sentence = HeldImagesSentence(held);
        if (troubled)
            message = outcome_.Sentence;
        break;
    case ioRestore: {
        outcome_.Sentence = HeldImagesSentence(held);
        if (outcome_.Done)
            break;
        const bool calibrationOnly = held.known && held.calNew && !held.calEarlier && held.confEarlier;
        if (calibrationOnly)
            // The partial restore's own words say what the sensor holds.
            message = HeldStateSentence(held, "The calibration file was restored from the backup of this sensor, "
                                              "the configuration file was not.");
        else
            message = "Failed to restore the calibration and configuration files from the backup of this sensor." +
                      (troubled ? " " + outcome_.Sentence : std::string());
        break;
    }
    case ioDatumApply:
        outcome_.Sentence = HeldStateSentence(held, datumSentence());
        message = failedToUpdate + outcome_.Sentence;
        break;
    case ioDatumPutBack:
        outcome_.Sentence = HeldStateSentence(held, datumSentence());
        if (!outcome_.Done)
            message = failedToUpdate + outcome_.Sentence;
        break;
    case ioConfigurationUpgrade:
    case ioCalibrationUpgrade: {
        const bool cal = operation_ == ioCalibrationUpgrade;
        // Held only when the sensor is known to hold it and answers.
        const bool upgraded = held.known && !held.lost && (cal ? held.calNew : held.confNew);
        const std::string image = cal ? "calibration" : "configuration";
        // The program works only with images of the current format, so a
        // sensor that kept the earlier one cannot be worked with.
        outcome_.Sentence =
            HeldStateSentence(held, upgraded ? "The sensor holds its " + image + " in the updated format."
                                             : "The sensor keeps its " + image + " in the earlier format.");
        // An error after the sensor took the image says only what it holds.
        if (!upgraded)
            message = "Failed to send the updated " + image + " data to the sensor. " + outcome_.Sentence;
        else if (outcome_.Error)
            message = outcome_.Sentence;
        break;
    }
    }
}
