// The image operations where the connection ends or a file of the PC's
// fails, driven through the windows against the stand-in: once the datum
// dialog has said that the connection ends, nothing more is sent and the
// main window is in its lost-sensor state however the dialog closes; a
// sensor lost at the datum's last reading is no success; the upgrade at
// connect settles after an error and says what the sensor holds; a working
// file that cannot be written is named with its path and reason.
#include "OperationsFixture.h"

#include "ExtCtrls.h"
#include "SensorSetupUnit.h"
#include "SetPressureReferenceUnit.h"
#include "SysUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace ops;

namespace {

namespace ch = standin::channels;
namespace cmd = standin::cmd;

constexpr uint8_t EndFrame = 0x89;

const std::string CalibrationFailed = "Sensor channel calibration failed or was canceled by the user.";
const std::string CalibrationDone = "Sensor channel calibration completed successfully.";
const std::string UnknownSentence = "The sensor's calibration and configuration could not be read back, so what it "
                                    "holds is unknown; the connection to it ends. Please check sensor connectivity "
                                    "and connect again.";
const std::string LostSentence = "The sensor does not answer any more; the connection to it ends. Please check "
                                 "sensor connectivity and connect again.";

// --- the datum dialog when the connection ends ------------------------------------

enum class Close { Commit, Cancel };

using Arrange = std::function<void(standin::Standin&, std::shared_ptr<standin::SensorModel>)>;

struct Ending {
    const char* name;
    // Arranged on the stand-in before "Apply Reference".
    Arrange arrange;
    Close close;
};

void PrintTo(const Ending& e, std::ostream* out)
{
    *out << e.name;
}

class DatumConnectionEnds : public OperationsFixture, public ::testing::WithParamInterface<Ending> {
protected:
    // The main window with "Set Datum References" chosen for Depth.
    TSensorForm* datumChosen()
    {
        reference->place(ch::Depth, 1.0);
        TSensorForm* w = connect();
        press(w->UserCalibrationBtn);
        QLineEdit* edit = w->ChannelNameBox->lineEdit();
        edit->selectAll();
        typeThroughWindow(edit, "Depth");
        QApplication::processEvents();
        QRadioButton* datum = w->CalibrationTypeRadioGroup->Button(ctSetDatumReferences);
        EXPECT_TRUE(datum);
        if (datum)
            clickThroughWindow(datum, QPoint(8, datum->height() / 2));
        return w;
    }
};

TEST_P(DatumConnectionEnds, NothingMoreIsSentAndTheWindowIsLost)
{
    const Ending& c = GetParam();
    TSensorForm* w = datumChosen();

    size_t sentAfterEnd = 0;
    bool updateOffered = true, readingOffered = true;
    std::vector<std::string> inDialog;
    WhenModal<TSetPressureReferenceForm> apply([&](TSetPressureReferenceForm* d) {
        surfaceLevel(d, "2.5");
        c.arrange(sensor, model);
        clickThroughWindow(d->UpdateBtn);
        inDialog = messages();
        updateOffered = d->UpdateBtn->isEnabled();
        readingOffered = d->GCV_Btn->isEnabled();
        // From here on the program writes nothing to the line.
        w->Sensor->OnTxEvent = [&](QObject*) { ++sentAfterEnd; };
        clickThroughWindow(d->UpdateBtn);
        clickThroughWindow(d->GCV_Btn);
        clickThroughWindow(c.close == Close::Commit ? d->OkBtn : d->CancelBtn);
    });
    pressThroughWindow(w->UcStartCalibrationBtn);
    ASSERT_EQ(apply.count, 1);

    ASSERT_EQ(inDialog.size(), 1u);
    EXPECT_NE(inDialog[0].find("the connection to it ends"), std::string::npos) << inDialog[0];
    EXPECT_FALSE(updateOffered);
    EXPECT_FALSE(readingOffered);
    EXPECT_EQ(sentAfterEnd, 0u);
    // The page's verdict follows what the stand-in holds: success only for
    // a commit of the datum the stand-in holds (2.5 m over 1.0 m of water),
    // neither success nor failure where what it holds is unknown, else the
    // failure with what the sensor holds and that the connection ends.
    ASSERT_EQ(messages().size(), 2u);
    ASSERT_EQ(messages()[0], inDialog[0]);
    const std::string page = messages()[1];
    const bool unknown = inDialog[0].find("is unknown") != std::string::npos;
    const bool holdsApplied = datumOf(sensor.images().cal, ch::Depth) == std::vector<float>({1.5f, 1, 0, 0, 0});
    if (unknown) {
        EXPECT_EQ(page, UnknownSentence);
    } else if (c.close == Close::Commit && holdsApplied) {
        EXPECT_EQ(page, CalibrationDone);
    } else {
        EXPECT_EQ(page.rfind(CalibrationFailed + " ", 0), 0u) << page;
        EXPECT_NE(page.find(LostSentence), std::string::npos) << page;
    }
    EXPECT_TRUE(w->ClosingDown) << "the main window is in its lost-sensor state";
    EXPECT_FALSE(w->UcStartCalibrationBtn->isEnabled());
    EXPECT_FALSE(w->SetupSensorBtn->isEnabled());
    EXPECT_TRUE(w->DisconnectBtn->isEnabled());
    // Memory holds what the stand-in holds where that is known.
    if (inDialog[0].find("is unknown") == std::string::npos) {
        EXPECT_TRUE(standin::imageBytes(w->Sensor->CalData) == standin::imageBytes(sensor.images().cal));
    }
}

// A datum the sensor took whole is committed: a later "Take reading" that
// finds the sensor gone ends the connection, but does not undo the datum nor
// call it a failure.
TEST_F(DatumConnectionEnds, ADatumTakenWholeStaysCommittedAfterALaterReadingIsLost)
{
    TSensorForm* w = datumChosen();
    const auto before = sensor.images();
    size_t sentAfterEnd = 0;
    std::vector<std::string> inDialog;
    WhenModal<TSetPressureReferenceForm> apply([&](TSetPressureReferenceForm* d) {
        surfaceLevel(d, "2.5");
        clickThroughWindow(d->UpdateBtn);
        EXPECT_TRUE(messages().empty()) << messages().front();
        model->update([](standin::SensorState& s) { s.hangUpAfter[cmd::CurrentValues] = 0; });
        clickThroughWindow(d->GCV_Btn);
        inDialog = messages();
        w->Sensor->OnTxEvent = [&](QObject*) { ++sentAfterEnd; };
        clickThroughWindow(d->OkBtn);
    });
    pressThroughWindow(w->UcStartCalibrationBtn);
    ASSERT_EQ(apply.count, 1);

    ASSERT_EQ(inDialog.size(), 1u);
    EXPECT_NE(inDialog[0].find("the connection to it ends"), std::string::npos) << inDialog[0];
    EXPECT_EQ(sentAfterEnd, 0u);
    EXPECT_EQ(messages(),
              std::vector<std::string>({inDialog[0], "Sensor channel calibration completed successfully."}));
    // The stand-in holds the applied datum, and so does memory.
    EXPECT_TRUE(standin::imageBytes(w->Sensor->CalData) == standin::imageBytes(sensor.images().cal));
    EXPECT_FALSE(standin::imageBytes(sensor.images().cal) == standin::imageBytes(before.cal));
    EXPECT_TRUE(w->ClosingDown) << "the main window is in its lost-sensor state";
}

// The stand-in hangs up in answer to its `n`-th (from 0) request of the
// command `code`; the ones before are answered by the sonde.
Arrange lostAtCommand(uint8_t code, int n)
{
    return [code, n](standin::Standin&, std::shared_ptr<standin::SensorModel> model) {
        model->update([&](standin::SensorState& s) { s.hangUpAfter[code] = n; });
    };
}

// The first sending's end frame goes unanswered: the stand-in hangs up.
void lostAtEnd(standin::Standin& s, std::shared_ptr<standin::SensorModel>)
{
    s.onContent(EndFrame, [](const standin::Frame&) { return standin::Responses{standin::Response::hangUp()}; });
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, DatumConnectionEnds,
    ::testing::Values(
        // The first sending's end goes unanswered and the read-back finds no
        // sensor: what it holds is unknown.
        Ending{"UnknownThenCommit", lostAtEnd, Close::Commit},
        Ending{"UnknownThenCancel", lostAtEnd, Close::Cancel},
        // The reading after the new datum went in: the sensor holds it, but
        // no longer answers.
        Ending{"LastReadingLostThenCommit", lostAtCommand(cmd::CurrentValues, 1), Close::Commit},
        Ending{"FirstReadingLostThenCancel", lostAtCommand(cmd::CurrentValues, 0), Close::Cancel}),
    [](const ::testing::TestParamInfo<Ending>& e) { return std::string(e.param.name); });

} // namespace

namespace {

// --- a working file that cannot be written ------------------------------------------

class WorkingFile : public OperationsFixture {};

// A folder where the set-up's working file would go: the configuration is
// never sent, the calibration goes back, and the message names the file
// with the system's reason instead of the sensor's connectivity. The
// connection goes on.
TEST_F(WorkingFile, UnwritableWorkingFileIsNamedWithItsReason)
{
    TSensorForm* w = connect();
    const standin::SensorImages before = sensor.images();
    const std::string blocked = w->Sensor->DataFolder + "Conf.bin";
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(blocked.c_str())));
    // Both images changed.
    WhenModal<TSensorSetupForm> edit([&](TSensorSetupForm* d) { changeBothImages(d); });
    pressThroughWindow(w->SetupSensorBtn);
    ASSERT_EQ(edit.count, 1);
    ASSERT_EQ(shown.size(), 1u);
    const std::string said = messages()[0];
    EXPECT_NE(said.find("\"" + blocked + "\". " + std::strerror(EISDIR)), std::string::npos) << said;
    EXPECT_EQ(said.find("does not answer"), std::string::npos) << said;
    EXPECT_EQ(said.find("connectivity"), std::string::npos) << said;
    // The stand-in keeps its images, and memory with it.
    EXPECT_TRUE(standin::imageBytes(sensor.images().cal) == standin::imageBytes(before.cal));
    EXPECT_TRUE(standin::imageBytes(sensor.images().conf) == standin::imageBytes(before.conf));
    EXPECT_TRUE(standin::imageBytes(w->Sensor->CalData) == standin::imageBytes(before.cal));
    EXPECT_TRUE(standin::imageBytes(w->Sensor->ConfData) == standin::imageBytes(before.conf));
    EXPECT_FALSE(w->ClosingDown) << "a file of the PC's is no lost sensor";
    QDir(QString::fromLocal8Bit(blocked.c_str())).removeRecursively();
}

// The read-back after a refusal cannot write its working file: named as
// such, and since the refused image never reached the sensor, what it holds
// is still known and the connection goes on.
TEST_F(WorkingFile, ReadBackThatCannotWriteItsFileIsNoLostSensor)
{
    TSensorForm* w = connect();
    const standin::SensorImages before = sensor.images();
    const std::string blocked = w->Sensor->DataFolder + "Conf.bin";
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(blocked.c_str())));
    model->update([](standin::SensorState& s) { s.refuse[cmd::PutCalibration] = 0x85; });
    WhenModal<TSensorSetupForm> edit([&](TSensorSetupForm* d) {
        d->SensorNameEdit->selectAll();
        typeThroughWindow(d->SensorNameEdit, "Weir Sonde 5");
        clickThroughWindow(d->SSOkBtn);
    });
    pressThroughWindow(w->SetupSensorBtn);
    ASSERT_EQ(shown.size(), 1u);
    const std::string said = messages()[0];
    EXPECT_NE(said.find("\"" + blocked + "\". " + std::strerror(EISDIR)), std::string::npos) << said;
    EXPECT_EQ(said.find("does not answer"), std::string::npos) << said;
    EXPECT_EQ(said.find("unknown"), std::string::npos) << said;
    EXPECT_TRUE(standin::imageBytes(w->Sensor->CalData) == standin::imageBytes(before.cal));
    EXPECT_TRUE(standin::imageBytes(w->Sensor->ConfData) == standin::imageBytes(before.conf));
    EXPECT_FALSE(w->ClosingDown);
    QDir(QString::fromLocal8Bit(blocked.c_str())).removeRecursively();
}

// The coder's own check of an image cannot be made (a folder where one of its
// coded copies must be written): nothing of that image goes to the stand-in,
// not even the command that readies it for the file; the message names the
// copy with the system's reason, in whole sentences; the coded copy made
// before the check failed stays for inspection, and the connection goes on.
TEST_F(WorkingFile, ImageTheCoderCannotCheckIsNeverAnnounced)
{
    struct Case {
        const char* blocked; // a folder in the data folder
        bool calibration;    // the image whose sending it stops
        bool codedCopyLeft;  // the coded copy was made before the check failed
    };
    const Case cases[] = {
        {"Cal.bindup", true, true},
        {"Cal.cmp", true, false},
        // The calibration went through first, and is put back.
        {"Conf.bindup", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        TSensorForm* w = connect();
        const standin::SensorImages before = sensor.images();
        const std::string data = w->Sensor->DataFolder;
        const std::string blocked = data + c.blocked;
        ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(blocked.c_str())));
        WhenModal<TSensorSetupForm> edit([&](TSensorSetupForm* d) {
            mark();
            changeBothImages(d);
        });
        pressThroughWindow(w->SetupSensorBtn);
        ASSERT_EQ(edit.count, 1);

        const std::vector<int> codes = commandCodes();
        const int put = c.calibration ? cmd::PutCalibration : cmd::PutConfiguration;
        EXPECT_EQ(std::count(codes.begin(), codes.end(), put), 0);
        if (c.calibration) {
            EXPECT_EQ(sensor.requestCount(), 0u) << "nothing at all reached the stand-in";
        }
        EXPECT_EQ(messages(), std::vector<std::string>({"Failed to update sensor. Cannot write file \"" + blocked +
                                                        "\". " + std::strerror(EISDIR) +
                                                        ". The sensor keeps its earlier calibration and "
                                                        "configuration."}));
        EXPECT_TRUE(standin::imageBytes(sensor.images().cal) == standin::imageBytes(before.cal));
        EXPECT_TRUE(standin::imageBytes(sensor.images().conf) == standin::imageBytes(before.conf));
        EXPECT_TRUE(standin::imageBytes(w->Sensor->CalData) == standin::imageBytes(before.cal));
        EXPECT_TRUE(standin::imageBytes(w->Sensor->ConfData) == standin::imageBytes(before.conf));
        EXPECT_FALSE(w->ClosingDown);

        // The working image is gone; its coded copy is the edited image.
        const std::string base = data + (c.calibration ? "Cal" : "Conf");
        EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit((base + ".bin").c_str())));
        if (c.codedCopyLeft) {
            const std::optional<Bytes> expanded = standin::rleDecode(readFile(base + ".cmp"));
            ASSERT_TRUE(expanded.has_value());
            const Bytes earlier =
                c.calibration ? standin::imageBytes(before.cal) : standin::imageBytes(before.conf);
            EXPECT_EQ(expanded->size(), earlier.size());
            EXPECT_FALSE(*expanded == earlier) << "the copy holds the edited image";
            std::remove((base + ".cmp").c_str());
        }
        QDir(QString::fromLocal8Bit(blocked.c_str())).removeRecursively();
        form.reset();
        shown.clear();
    }
}

// The same for a restore: a backup whose coding cannot be checked sends
// nothing at all after the guard's status check, and the backups stay.
TEST_F(WorkingFile, BackupTheCoderCannotCheckIsNeverAnnounced)
{
    TSensorForm* w = connect();
    press(w->UserCalibrationBtn);
    clickThroughWindow(w->BackupBtn);
    ASSERT_EQ(w->StatusTxt->text(), "Calibration and configuration files are backed up");
    const standin::SensorImages before = sensor.images();
    const std::string backup = w->Sensor->BackupFolder + standin::SensorIdText;
    // A backup that differs from what the sensor holds.
    standin::SensorImages backedUp = before;
    SetImageText(backedUp.cal.SensorName, "Restored");
    standin::setImageCrc(backedUp.cal);
    writeFile(backup + ".cal", standin::imageBytes(backedUp.cal));
    const Bytes calBackup = readFile(backup + ".cal");
    const std::string blocked = backup + ".bindup";
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(blocked.c_str())));
    shown.clear();
    mark();
    clickThroughWindow(w->RestoreBtn);

    EXPECT_EQ(commandCodes(), std::vector<int>({cmd::Null, cmd::Status})) << "only the guard's status check";
    EXPECT_EQ(messages(), std::vector<std::string>({"Failed to restore the calibration and configuration files from "
                                                    "the backup of this sensor. Cannot write file \"" + blocked +
                                                    "\". " + std::strerror(EISDIR) +
                                                    ". The sensor keeps its earlier calibration and "
                                                    "configuration."}));
    EXPECT_TRUE(standin::imageBytes(sensor.images().cal) == standin::imageBytes(before.cal));
    EXPECT_TRUE(standin::imageBytes(sensor.images().conf) == standin::imageBytes(before.conf));
    EXPECT_TRUE(readFile(backup + ".cal") == calBackup) << "the backup is as it was";
    EXPECT_FALSE(w->ClosingDown);
    EXPECT_EQ(w->ModalResult(), mrNone) << "the connection goes on";
    QDir(QString::fromLocal8Bit(blocked.c_str())).removeRecursively();
    std::remove((backup + ".cmp").c_str());
}

// --- the upgrade at connect ----------------------------------------------------------

struct UpgradeFault {
    const char* name;
    bool conf;     // the configuration is old, else the calibration
    bool takesEnd; // the error comes as the end frame goes out (the stand-in takes it)
};

void PrintTo(const UpgradeFault& f, std::ostream* out)
{
    *out << f.name;
}

class UpgradeError : public OperationsFixture, public ::testing::WithParamInterface<UpgradeFault> {};

// An error while the upgraded image goes out: the images are read back, the
// message has the error and then says which format the stand-in holds, and
// memory holds what the stand-in holds.
TEST_P(UpgradeError, SettlesAndSaysWhatTheSensorHolds)
{
    const UpgradeFault& c = GetParam();
    sensor.setImages(earlierFormat(standin::defaultImages(), c.conf, !c.conf));

    // Once the device model exists, an error is thrown as the chosen frame
    // of the upgrade's sending goes out: the one after the put command
    // (its first block), or its end frame.
    form = std::make_unique<TSensorForm>(nullptr, "COM3", nullptr);
    const uint8_t put = c.conf ? cmd::PutConfiguration : cmd::PutCalibration;
    size_t base = 0;
    size_t frames = 0;
    bool thrown = false;
    QTimer hook;
    QObject::connect(&hook, &QTimer::timeout, [&] {
        if (!form->Sensor)
            return;
        hook.stop();
        base = sensor.requestCount();
        TSensorForm* f = form.get();
        f->Sensor->OnTxEvent = [&, f](QObject* sender) {
            ++frames;
            // The frame just written, once the stand-in has it.
            sensor.waitForRequests(base + frames, 2000);
            const std::vector<standin::Request> log = sensor.requests();
            if (!thrown && log.size() >= 2) {
                const standin::Frame& last = log.back().frame;
                const bool afterPut = std::any_of(log.begin(), log.end(), [&](const standin::Request& r) {
                    return r.frame.content == standin::ContentCommand && !r.frame.data.empty() &&
                           r.frame.data[0] == put;
                });
                const bool chosen = c.takesEnd ? last.content == EndFrame : last.content == 0x87;
                if (afterPut && chosen) {
                    thrown = true;
                    throw Exception("the line broke");
                }
            }
            f->TxActivityEvent(sender);
        };
    });
    hook.start(0);
    form->show();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return sequenceEnded(form.get()); }, 60000));
    ASSERT_TRUE(thrown);

    const standin::SensorImages now = sensor.images();
    const std::string version = ImageText(c.conf ? now.conf.FormatVersion : now.cal.FormatVersion);
    EXPECT_EQ(version, c.takesEnd ? "3.0" : (c.conf ? "2.5" : "2.1")) << "the stand-in took the end frame";
    const std::string image = c.conf ? "configuration" : "calibration";
    ASSERT_GE(shown.size(), 1u);
    const std::string said = messages()[0];
    EXPECT_EQ(said.rfind("the line broke\n", 0), 0u) << said;
    const std::string held = version == "3.0" ? "The sensor holds its " + image + " in the updated format."
                                              : "The sensor keeps its " + image + " in the earlier format.";
    EXPECT_NE(said.find(held), std::string::npos) << said;
    EXPECT_TRUE(standin::imageBytes(form->Sensor->ConfData) == standin::imageBytes(now.conf));
    if (!c.conf || version != "3.0") {
        EXPECT_TRUE(standin::imageBytes(form->Sensor->CalData) == standin::imageBytes(now.cal));
    }
    // The images were read back from the stand-in after the error.
    const std::vector<int> codes = commandCodes();
    EXPECT_GE(std::count(codes.begin(), codes.end(), int(c.conf ? cmd::GetConfiguration : cmd::GetCalibration)), 2);
}

INSTANTIATE_TEST_SUITE_P(
    EachImage, UpgradeError,
    ::testing::Values(UpgradeFault{"ConfigurationAtFirstBlock", true, false},
                      UpgradeFault{"ConfigurationAtEnd", true, true},
                      UpgradeFault{"CalibrationAtFirstBlock", false, false},
                      UpgradeFault{"CalibrationAtEnd", false, true}),
    [](const ::testing::TestParamInfo<UpgradeFault>& f) { return std::string(f.param.name); });

} // namespace
