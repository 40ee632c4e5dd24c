// One image operation against the sensor, from its first sending to what the
// sensor holds at its end: set-up, calibration, factory default, restore,
// the datum's apply and put-back, and the format upgrade at connect. The
// operation says which images it sends in which order; the transaction asks
// the sensor whenever a sending's outcome is not known, puts back on every
// way out what the operation changed only for its duration, settles memory
// against the sensor, and says what the sensor holds. Once it finds the
// sensor gone, or what it holds unknown, nothing more is sent.
#pragma once

#include "SensorImages.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

class TSensor_Quarn;

// What the sensor holds once an operation's sendings are over, against the
// images it held before the operation (earlier) and the ones the operation
// meant to leave there (new). An image can match both when the operation did
// not change it.
struct HeldImages {
    // The sensor was asked: both images were read back (or tried to be).
    bool readBack = false;
    // The sensor did not answer: the connection cannot go on.
    bool lost = false;
    // False when a sending whose end may have reached the sensor could not
    // be settled: memory may then differ from the sensor.
    bool known = true;
    bool calEarlier = true;
    bool calNew = false;
    bool confEarlier = true;
    bool confNew = false;
    // A working file of the PC's that could not be written or read, with its
    // path and the reason; empty when there was none.
    std::string fileProblem;
    // The sensor holds exactly what the operation meant to leave, and
    // answers.
    bool holdsNew() const { return known && !lost && calNew && confNew; }
};

// How the datum dialog reports the water level; recognised from the datum
// coefficients.
enum enDatumMode : uint8_t {
    dmDepth = 0,        // the water column above the sensor
    dmSurfaceLevel = 1, // the water surface above a datum below it
    dmTopOfCase = 2,    // from a datum above the water down to its surface
};
enDatumMode DatumModeOf(const float coeffs[5]);

// The operations, for the words their outcome is said in.
enum enImageOperation : uint8_t {
    ioSetup,
    ioCalibration,          // offset, span and two-point: readings on neutral images first
    ioFactoryDefault,
    ioRestore,
    ioDatumApply,
    ioDatumPutBack,         // the datum dialog's opening image sent back
    ioConfigurationUpgrade, // the upgraded image at connect
    ioCalibrationUpgrade,
};

struct TImageOutcome {
    HeldImages Held;
    // The sensor holds what the operation meant, and answers.
    bool Done = false;
    // The connection ends: the sensor does not answer, or what it holds is
    // not known. Nothing more has been, or may be, sent.
    bool Ends = false;
    // What cut the operation short, if anything.
    std::exception_ptr Error;
    // What the sensor holds, in the operation's words.
    std::string Sentence;
    // What the user is told of the images (without the error's own text);
    // empty when there is nothing to tell.
    std::string Message;
};

class TImageTransaction {
public:
    // The earlier images (what the sensor holds as the operation begins)
    // and the intended ones are, until said, the images in memory.
    TImageTransaction(TSensor_Quarn& sensor, enImageOperation operation);
    ~TImageTransaction();
    TImageTransaction(const TImageTransaction&) = delete;
    TImageTransaction& operator=(const TImageTransaction&) = delete;

    void Earlier(const CalibrationData& cal, const ConfigurationData& conf);
    void Intend(const CalibrationData& cal, const ConfigurationData& conf);
    // The images of the readings between the sendings, named when the sensor
    // is left with them.
    void Readings(const CalibrationData& cal, const ConfigurationData& conf);
    // Which images go back to the earlier ones on every way out unless the
    // sensor ends with a pair the operation meant (its earlier images or the
    // intended ones).
    void PutBack(bool cal, bool conf);
    // The datum's channel and the image its dialog opened on, for its words.
    void Datum(uint16_t channel, const CalibrationData& atOpening);

    // Sends memory's image. True when the sensor holds it: it took it, or,
    // asked after a sending whose outcome is not known, holds it all the
    // same. An error is kept for the outcome, not thrown; after it, only the
    // put-back sends anything.
    bool SendCal();
    bool SendConf();
    // Sends a stored file holding `image` (after the null command when
    // `nullFirst`).
    bool SendCalFile(const std::string& file, const CalibrationData& image, bool nullFirst);
    bool SendConfFile(const std::string& file, const ConfigurationData& image, bool nullFirst);
    // The sensor stopped answering a step of the operation's own (a
    // reading): the connection ends, nothing more is sent.
    void NoAnswer();
    bool Ended() const { return ended_; }
    // An error cut a sending: the operation's own sendings are over.
    bool Cut() const { return outcome_.Error != nullptr; }

    // Puts back, settles and says. `error` is what cut the operation's own
    // steps, if anything. Runs once; the destructor runs it when an
    // exception left the operation.
    const TImageOutcome& Finish(std::exception_ptr error = nullptr, bool stepsDone = true);

    // The whole transaction around `body`, which returns whether its own
    // steps went as meant (the operation is done only then); an exception
    // from it is kept in the outcome.
    static TImageOutcome Run(TSensor_Quarn& sensor, enImageOperation operation,
                             const std::function<bool(TImageTransaction&)>& body);

private:
    bool send(bool calibration, const std::function<struct TSendingEnd()>& sending, const void* image);
    template <typename Image>
    bool sendOne(const std::function<struct TSendingEnd()>& sending, const void* image, Image& memory,
                 const Image& onSensor, const bool& known, const bool& unsure);
    void ask();
    void putBack();
    void say();
    std::string datumSentence() const;

    TSensor_Quarn& sensor_;
    enImageOperation operation_;
    CalibrationData earlierCal_{};
    ConfigurationData earlierConf_{};
    CalibrationData newCal_{};
    ConfigurationData newConf_{};
    CalibrationData readingsCal_{};
    ConfigurationData readingsConf_{};
    bool hasReadings_ = false;
    CalibrationData datumOpening_{};
    uint16_t datumChannel_ = 0xFFFF;
    bool putBackCal_ = false;
    bool putBackConf_ = false;
    bool puttingBack_ = false;
    bool asked_ = false;
    bool lost_ = false;
    bool ended_ = false;
    bool finished_ = false;
    std::string fileProblem_;
    TImageOutcome outcome_;
};

// The sentences every operation shares.
std::string UnknownImagesSentence();
std::string LostSensorSentence();
// `sentence`, on what the sensor holds, as the settling found it: the
// sentence for an unknown state instead when that is not known, the lost
// sensor's sentence after it when the sensor did not answer, and a working
// file's problem ahead of it.
std::string HeldStateSentence(const HeldImages& held, const std::string& sentence);
// One sentence on both images; `otherCal` and `otherConf` name an image that
// is neither the earlier nor the new one.
std::string HeldImagesSentence(const HeldImages& held, const std::string& otherCal = std::string(),
                               const std::string& otherConf = std::string());
