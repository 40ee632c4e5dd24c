// The device model against the stand-in once a connection ends, without any
// window: after an image transaction says that the connection ends, no frame
// of any exchange reaches a stand-in that answers again, and each exchange
// says why it failed; a read-back that gets no answer, whether the sensor
// fell silent or hung up, ends its transaction at once; an error inside a
// read-back is kept with its own text.
#include "Dialogs.h"
#include "FileTransfer.h"
#include "ImageBuilder.h"
#include "SensorFixture.h"
#include "SysUtils.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <functional>

using standin::Response;
using standin::Responses;

namespace {

namespace cmd = standin::cmd;

constexpr uint8_t EndFrame = 0x89;
const char* const ReadBackBroke = "the line broke in the read-back";

class ConnectionEnd : public SensorFixture {
protected:
    void SetUp() override
    {
        SensorFixture::SetUp();
        transfer.serveImages(sensor, model);
        Dialogs::setHook([this](const ShownMessage& m) {
            shown.push_back(m.text.toStdString());
            return int(mrOk);
        });
        ASSERT_TRUE(device->getCalibrationData());
        ASSERT_TRUE(device->getConfigurationData());
        clear();
    }
    void TearDown() override
    {
        Dialogs::setHook(nullptr);
        QDir(QString::fromStdString(device->BackupFolder)).removeRecursively();
        QDir().mkpath(QString::fromStdString(device->BackupFolder));
        SensorFixture::TearDown();
    }

    // A set-up's two sendings, with the calibration put back unless both
    // went through, as one image transaction.
    TImageOutcome sendBoth(const CalibrationData& cal, const ConfigurationData& conf)
    {
        const CalibrationData earlierCal = device->CalData;
        const ConfigurationData earlierConf = device->ConfData;
        return TImageTransaction::Run(*device, ioSetup, [&](TImageTransaction& t) {
            t.Earlier(earlierCal, earlierConf);
            t.Intend(cal, conf);
            t.PutBack(true, true);
            return t.SendCal(cal) && t.SendConf(conf);
        });
    }
    // The stand-in takes the calibration's end frame unheard, then answers
    // nothing more: silent, or hung up.
    void goneAtTheEnd(bool hangUp)
    {
        if (hangUp) {
            sensor.scriptNext(EndFrame, {Response::taken(), Response::hangUp()});
            return;
        }
        sensor.scriptNext(EndFrame, {Response::taken()});
        silentFrom([](const standin::Frame& f) { return f.content == EndFrame; });
    }
    // The stand-in answers nothing from the first frame `from` picks on.
    void silentFrom(std::function<bool(const standin::Frame&)> from)
    {
        standin::NoisePlan silence;
        silence.bytes.clear();
        silence.pick = [this, from](const standin::Frame& f) {
            if (from(f))
                sensor.setMuted(true);
            return false;
        };
        sensor.setNoise(silence);
    }
    // Requests the stand-in has received, once the line has been quiet a
    // moment (its reader runs on a thread of its own).
    size_t settledCount()
    {
        size_t count = sensor.requestCount();
        for (int quiet = 0; quiet < 3;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const size_t now = sensor.requestCount();
            quiet = now == count ? quiet + 1 : 0;
            count = now;
        }
        return count;
    }
    static bool isCommand(const standin::Frame& f, uint8_t code)
    {
        return f.content == standin::ContentCommand && !f.data.empty() && f.data[0] == code;
    }

    standin::FileTransfer transfer{sensor};
    std::vector<std::string> shown;
};

// Every kind of exchange, as the windows call it.
struct Exchange {
    const char* name;
    std::function<bool(TSensor_Quarn&)> run;
};

std::vector<Exchange> everyExchange(const std::string& dataFolder)
{
    const std::string imageFile = dataFolder + "image.bin";
    return {
        {"null command", [](TSensor_Quarn& d) { return d.NullCommand(); }},
        {"status", [](TSensor_Quarn& d) { return d.LoggerStatus(); }},
        {"current values", [](TSensor_Quarn& d) { return d.GetCurrentValues(); }},
        {"comment", [](TSensor_Quarn& d) { return d.LogComment("VAB_____note"); }},
        {"start logging", [](TSensor_Quarn& d) { return d.StartScheduler(uint16_t(3)); }},
        {"stop logging", [](TSensor_Quarn& d) { return d.StopScheduler(); }},
        {"clock", [](TSensor_Quarn& d) { return d.setDateTime(0, true); }},
        {"clear memory", [](TSensor_Quarn& d) { return d.ClearLoggerMemory("Testing Memory cleared"); }},
        {"logged range", [](TSensor_Quarn& d) { return d.GetDateTimeBounds(); }},
        {"oxygen offset", [](TSensor_Quarn& d) { return d.SetLDO_Offset(750); }},
        {"lens wipe", [](TSensor_Quarn& d) { return d.TurbidityWipeNow(); }},
        {"channel names",
         [](TSensor_Quarn& d) {
             ReplyBuffer reply;
             return d.Get_ChannelName_Units(0, reply);
         }},
        {"fetch calibration", [](TSensor_Quarn& d) { return d.getCalibrationData(); }},
        {"fetch configuration", [](TSensor_Quarn& d) { return d.getConfigurationData(); }},
        {"send calibration", [](TSensor_Quarn& d) { return d.sendCalibrationData(); }},
        {"send configuration", [](TSensor_Quarn& d) { return d.sendConfigurationData(); }},
        {"send a calibration file",
         [imageFile](TSensor_Quarn& d) {
             d.WriteBinCal(&d.CalData, imageFile);
             return d.PutCalibrationFile(imageFile);
         }},
        {"backup", [](TSensor_Quarn& d) { return d.BackupCalConfig(); }},
        {"restore", [](TSensor_Quarn& d) { return d.RestoreCalConfig(); }},
        {"download",
         [dataFolder](TSensor_Quarn& d) {
             return d.RetrieveData(dataFolder + "after.bin", 0, 2e5, false) != drFailed;
         }},
    };
}

// The stand-in falls silent at the end of the calibration's sending and
// through the read-back: what it holds is unknown, the connection ends.
// Then it answers again; whatever is asked of the device model from then on
// fails at once, says why, and puts no frame on the line.
TEST_F(ConnectionEnd, NoExchangeReachesTheSensorOnceTheConnectionHasEnded)
{
    ASSERT_TRUE(device->BackupCalConfig()) << "a backup for the restore to send";
    clear();
    CalibrationData cal = device->CalData;
    SetImageText(cal.SensorName, "Weir Sonde 5");
    goneAtTheEnd(false);
    const TImageOutcome outcome = sendBoth(cal, device->ConfData);
    EXPECT_TRUE(outcome.Ends);
    EXPECT_TRUE(outcome.Unknown);
    EXPECT_EQ(outcome.Message, UnknownImagesSentence()) << "an unknown outcome is no failure";
    ASSERT_TRUE(device->ConnectionEnded());
    EXPECT_EQ(device->ConnectionEnd(), ceUnknown);

    sensor.clearNoise();
    sensor.setMuted(false);
    const size_t before = settledCount();
    for (const Exchange& e : everyExchange(device->DataFolder)) {
        SCOPED_TRACE(e.name);
        device->LastStatus = lsOk;
        EXPECT_FALSE(e.run(*device));
        EXPECT_EQ(device->LastStatus, lsConnectionEnded);
        EXPECT_EQ(settledCount(), before) << "a frame reached the sensor after the connection ended";
    }
    EXPECT_TRUE(device->ConnectionEnded());
}

// A read-back that gets no answer ends the transaction at once: no image
// is sent after it, nothing is put back, and nothing is asked but the null
// command that opens it, whether the sensor fell silent or hung up, and
// whether what it holds is known or not.
enum class Gone { SilentAtEnd, HungUpAtEnd, SilentAtCommand };

const char* nameOf(Gone g)
{
    return g == Gone::SilentAtEnd ? "SilentAtEnd" : g == Gone::HungUpAtEnd ? "HungUpAtEnd" : "SilentAtCommand";
}

void PrintTo(Gone g, std::ostream* out)
{
    *out << nameOf(g);
}

class ReadBackWithoutAnswer : public ConnectionEnd, public ::testing::WithParamInterface<Gone> {};

TEST_P(ReadBackWithoutAnswer, EndsTheTransactionAtOnce)
{
    CalibrationData cal = device->CalData;
    SetImageText(cal.SensorName, "Weir Sonde 5");
    ConfigurationData conf = device->ConfData;
    conf.MemoryWrap = conf.MemoryWrap ? 0 : 1;
    // Where the sensor went: the calibration's end frame (taken unheard, so
    // what it holds is unknown), or its command (never taken: known).
    const bool atEnd = GetParam() != Gone::SilentAtCommand;
    if (atEnd) {
        goneAtTheEnd(GetParam() == Gone::HungUpAtEnd);
    } else {
        sensor.scriptNextCommand(cmd::PutCalibration, {Response::silence()});
        silentFrom([](const standin::Frame& f) { return isCommand(f, cmd::PutCalibration); });
    }
    const TImageOutcome outcome = sendBoth(cal, conf);
    EXPECT_TRUE(outcome.Ends);
    EXPECT_EQ(outcome.Unknown, atEnd);
    if (atEnd) {
        EXPECT_EQ(outcome.Message, UnknownImagesSentence());
        EXPECT_EQ(device->ConnectionEnd(), ceUnknown);
    } else {
        EXPECT_EQ(device->ConnectionEnd(), ceLost);
        EXPECT_TRUE(standin::imageBytes(device->CalData) == standin::imageBytes(sensor.images().cal))
            << "memory keeps what the sensor holds";
    }

    // From the frame the sensor did not answer on: that frame's repeats,
    // then the null command that opens the read-back, tried as often as it
    // is tried, and nothing else.
    const std::vector<standin::Request> requests = sensor.requests();
    const auto gone = std::find_if(requests.begin(), requests.end(), [&](const standin::Request& r) {
        return atEnd ? r.frame.content == EndFrame : isCommand(r.frame, cmd::PutCalibration);
    });
    ASSERT_NE(gone, requests.end());
    auto it = gone;
    while (it != requests.end() && it->frame.content == gone->frame.content && it->frame.data == gone->frame.data)
        ++it;
    std::vector<standin::Frame> after;
    for (; it != requests.end(); ++it)
        after.push_back(it->frame);
    // A sensor that hung up hears nothing more.
    if (GetParam() != Gone::HungUpAtEnd) {
        EXPECT_FALSE(after.empty()) << "no read-back was asked for";
    }
    EXPECT_LE(after.size(), 8u) << "more than the null command's tries: the read-back was asked for again";
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](const standin::Frame& f) { return isCommand(f, cmd::Null); }))
        << "the transaction went on after a read-back without answer";
}

INSTANTIATE_TEST_SUITE_P(SilentOrHungUp, ReadBackWithoutAnswer,
                         ::testing::Values(Gone::SilentAtEnd, Gone::HungUpAtEnd, Gone::SilentAtCommand),
                         [](const ::testing::TestParamInfo<Gone>& p) { return std::string(nameOf(p.param)); });

// An error thrown while the read-back runs is the outcome's, with its own
// text: the sending throws it on, and the connection ends, since what the
// sensor holds was not read.
TEST_F(ConnectionEnd, ErrorInsideTheReadBackIsKeptWithItsOwnText)
{
    // The sensor takes the calibration's end unheard, then answers on.
    sensor.scriptNext(EndFrame, {Response::taken()});
    // The read-back begins with the calibration's fetch; the PC's next
    // frame after the sensor has it meets an error.
    auto readBackBegun = std::make_shared<std::atomic<bool>>(false);
    standin::NoisePlan watch;
    watch.bytes.clear();
    watch.pick = [readBackBegun](const standin::Frame& f) {
        if (isCommand(f, cmd::GetCalibration))
            *readBackBegun = true;
        return false;
    };
    sensor.setNoise(watch);
    device->OnTxEvent = [readBackBegun](QObject*) {
        if (*readBackBegun)
            throw Exception(ReadBackBroke);
    };
    SetImageText(device->CalData.SensorName, "Weir Sonde 5");
    std::string thrown;
    try {
        device->sendCalibrationData();
    } catch (const std::exception& e) {
        thrown = e.what();
    }
    EXPECT_TRUE(*readBackBegun) << "the read-back was not asked for";
    EXPECT_EQ(thrown, ReadBackBroke);
    EXPECT_TRUE(device->ConnectionEnded());
    EXPECT_EQ(device->ConnectionEnd(), ceUnknown);
}

} // namespace
