// One image operation against the sensor, from its first sending to what the
// sensor holds at its end: set-up, calibration, factory default, restore,
// the datum's apply and close, the format upgrade at connect, and the device
// model's own sendings of one image. The operation names each image it
// sends; the transaction asks the sensor whenever a sending's outcome is not
// known, puts back on every way out what the operation changed only for its
// duration, settles memory against the sensor, and says what the sensor
// holds. Once it finds the sensor gone, or what it holds unknown, the
// connection ends and nothing more is sent.
#pragma once

#include "SensorImages.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

class TSensor_Quarn;

// Why a connection ended.
enum enConnectionEnd : uint8_t {
    ceNone = 0,    // it goes on
    ceLost = 1,    // the sensor does not answer any more
    ceUnknown = 2, // what the sensor holds could not be read back
};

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
};

// How the datum dialog reports the water level; recognised from the datum
// coefficients.
enum enDatumMode : uint8_t {
    dmDepth = 0,        // the water column above the sensor
    dmSurfaceLevel = 1, // the water surface above a datum below it
    dmTopOfCase = 2,    // from a datum above the water down to its surface
};
enDatumMode DatumModeOf(const float coeffs[5]);

// What the datum dialog has done to the sensor's calibration: the words of
// its applies and what its closing keeps follow from it.
struct TDatumImages {
    uint16_t Channel = 0xFFFF;
    // The sensor's calibration when the dialog opened.
    CalibrationData Opening{};
    // An apply sent something.
    bool Attempted = false;
    // The last apply that left its datum on the sensor, and that calibration.
    bool HasApplied = false;
    CalibrationData Applied{};
};

// The operations, for the words their outcome is said in.
enum enImageOperation : uint8_t {
    ioSetup,
    ioSending,              // one image sent on its own
    ioCalibration,          // offset, span and two-point: readings on neutral images first
    ioFactoryDefault,
    ioRestore,
    ioDatumApply,
    ioDatumClose,           // the datum dialog closes: its datum kept, or the opening one sent back
    ioConfigurationUpgrade, // the upgraded image at connect
    ioCalibrationUpgrade,
};

struct TImageOutcome {
    HeldImages Held;
    // The operation did what it meant.
    bool Done = false;
    // Neither done nor failed can be said: what the sensor holds, or for
    // the optical oxygen commands whether the sensor took one, is not known.
    bool Unknown = false;
    // The connection ends: the sensor does not answer, or what it holds is
    // not known. Nothing more has been, or may be, sent.
    bool Ends = false;
    // What cut the operation short, if anything.
    std::exception_ptr Error;
    // What the user is told of the images (without the error's own text),
    // in the operation's words; empty when there is nothing to tell.
    std::string Message;
};

class TImageTransaction {
public:
    // The earlier images (what the sensor holds as the operation begins)
    // and the intended ones are, until said, the images in memory.
    void Earlier(const CalibrationData& cal, const ConfigurationData& conf);
    void Intend(const CalibrationData& cal, const ConfigurationData& conf);
    // The images the operation's readings run on, named when the sensor is
    // left with them.
    void Readings(const CalibrationData& cal, const ConfigurationData& conf);
    // Which images go back to the earlier ones on every way out unless the
    // sensor ends with a pair the operation meant (its earlier images or the
    // intended ones).
    void PutBack(bool cal, bool conf);

    // Sends `image`. True when the sensor holds it: it took it, or, asked
    // after a sending whose outcome is not known, holds it all the same.
    // Memory takes each image the sensor is known to hold; the images the
    // operation sends are its own, so a read-back never changes what is
    // still to be sent. An error is kept for the outcome, not thrown; after
    // it, only the put-back sends anything.
    bool SendCal(const CalibrationData& image);
    bool SendConf(const ConfigurationData& image);
    // Sends a stored file holding `image` (after the null command when
    // `nullFirst`).
    bool SendCalFile(const std::string& file, const CalibrationData& image, bool nullFirst);
    bool SendConfFile(const std::string& file, const ConfigurationData& image, bool nullFirst);
    // A reading the operation needs brought no value.
    void NoReading() { noReading_ = true; }
    // The sensor stopped answering a step of the operation's own (a
    // reading): the connection ends, nothing more is sent.
    void NoAnswer();
    // An error cut a sending: the operation's own sendings are over.
    bool Cut() const { return outcome_.Error != nullptr; }

    // The whole transaction around `body`, which returns whether its own
    // steps went as meant (the operation is done only then); an exception
    // from it is kept in the outcome.
    static TImageOutcome Run(TSensor_Quarn& sensor, enImageOperation operation,
                             const std::function<bool(TImageTransaction&)>& body);
    // One image sent on its own, from memory or (with `file`) as stored in
    // a file that holds it. Only that image is settled: memory's other
    // image stays as the caller has it where it holds changes not yet sent.
    static TImageOutcome SendImage(TSensor_Quarn& sensor, const CalibrationData& image,
                                   const std::string& file = std::string());
    static TImageOutcome SendImage(TSensor_Quarn& sensor, const ConfigurationData& image,
                                   const std::string& file = std::string());
    // One apply of the datum dialog; `datum` learns what it left on the
    // sensor.
    static TImageOutcome ApplyDatum(TSensor_Quarn& sensor, TDatumImages& datum,
                                    const std::function<bool(TImageTransaction&)>& body);
    // The datum dialog closes with "Commit changes" (`commit`) or "Cancel".
    // A commit keeps the datum of the last apply when the sensor holds it,
    // and what the sensor held at the opening when nothing was applied;
    // otherwise the opening calibration goes back (after a cancel always
    // once). Nothing is sent once the connection has ended. `progress` is
    // told 0 before a sending and 50 once the sensor took it.
    static TImageOutcome CloseDatum(TSensor_Quarn& sensor, const TDatumImages& datum, bool commit,
                                    const std::function<void(int)>& progress);

private:
    TImageTransaction(TSensor_Quarn& sensor, enImageOperation operation);
    // `intended` and `sent` learn whether the body named what it means to
    // leave and whether a sending began.
    static TImageOutcome run(TSensor_Quarn& sensor, enImageOperation operation, const TDatumImages* datum,
                             const std::function<bool(TImageTransaction&)>& body, bool* intended, bool* sent);
    const TImageOutcome& finish(std::exception_ptr error, bool stepsDone);
    template <typename Image>
    static TImageOutcome sendImage(TSensor_Quarn& sensor, const Image& image, const std::string& file);
    bool send(bool calibration, const std::function<struct TSendingEnd()>& sending, const void* image);
    template <typename Image>
    bool sendOne(const std::function<struct TSendingEnd()>& sending, const Image& sent, Image& memory,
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
    const TDatumImages* datum_ = nullptr;
    // The images the operation is about: both, or the one sent on its own.
    bool aboutCal_ = true;
    bool aboutConf_ = true;
    bool putBackCal_ = false;
    bool putBackConf_ = false;
    bool puttingBack_ = false;
    bool asked_ = false;
    bool lost_ = false;
    bool ended_ = false;
    bool intended_ = false;    // Intend was called
    bool sent_ = false;        // a sending began
    bool sendFailed_ = false;  // one of the operation's own sendings did not leave its image
    bool noReading_ = false;
    std::string readBackError_; // an error that cut a read-back after the outcome's own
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
// What the datum dialog's channel reads with `held`, the sensor's
// calibration: its opening datum (`again` after it was sent back), none
// (plain depth), the datum of the apply under way (`applying`), the last
// one applied, or another.
std::string DatumSentence(const CalibrationData& held, const TDatumImages& datum,
                          const CalibrationData* applying = nullptr, bool again = false);
