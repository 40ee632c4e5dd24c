// Every operation that sends the sensor's images, driven through the windows
// against the stand-in, in every way its sendings can end: clean, an image
// refused, an acknowledgement spoilt by a stray byte, an error thrown on the
// way, and the sensor gone. Whatever happened, memory holds byte for byte
// the images the stand-in holds, the message says which those are, success
// is claimed only for the intended images, the connection ends exactly when
// the stand-in stopped answering, and otherwise a download made afterwards
// carries the stand-in's images in its header.
//
// One table: the faults of each operation are generated from the request
// list of its clean run, so each sending gets each fault wherever it falls.
#include "OperationsFixture.h"

#include "ExtCtrls.h"
#include "SensorSetupUnit.h"
#include "SetPressureReferenceUnit.h"
#include "SysUtils.h"
#include "UserCalInputUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <optional>

using namespace ops;

namespace {

namespace ch = standin::channels;
namespace cmd = standin::cmd;
using standin::SensorImages;

constexpr uint8_t FirstBlock = 0x87;
constexpr uint8_t EndFrame = 0x89;
constexpr uint8_t Refusal = 0x85;

// --- the program's sentences ---------------------------------------------------

const std::string Failed = "Failed to update sensor, Please check sensor connectivity. ";
const std::string NoAnswer = "The sensor does not answer any more; the connection to it ends. Please check sensor "
                             "connectivity and connect again.";
const std::string Unknown = "The sensor's calibration and configuration could not be read back, so what it holds is "
                            "unknown; the connection to it ends. Please check sensor connectivity and connect again.";
const std::string CalibrationDone = "Sensor channel calibration completed successfully.";
const std::string CalibrationFailed = "Sensor channel calibration failed or was canceled by the user.";
const std::string Restored = "Closing sensor connection. Please re-connect to contimue with restored values.";
const std::string PartlyRestored = "The calibration file was restored from the backup of this sensor, the "
                                   "configuration file was not.";
const std::string NotRestored = "Failed to restore the calibration and configuration files from the backup of this "
                                "sensor.";
const std::string NoReading = "No pressure reading was received from the sensor. The datum was not changed.";
const char* const LineBroke = "the line broke";

// --- the operations ------------------------------------------------------------

enum class Operation { Setup, Offset, FactoryDefault, DatumCommit, DatumCancel, Restore };

const char* nameOf(Operation op)
{
    switch (op) {
    case Operation::Setup: return "Setup";
    case Operation::Offset: return "OnePointOffset";
    case Operation::FactoryDefault: return "FactoryDefault";
    case Operation::DatumCommit: return "DatumCommit";
    case Operation::DatumCancel: return "DatumCancel";
    case Operation::Restore: return "Restore";
    }
    return "?";
}

void PrintTo(Operation op, std::ostream* out)
{
    *out << nameOf(op);
}

bool isDatum(Operation op)
{
    return op == Operation::DatumCommit || op == Operation::DatumCancel;
}

std::vector<float> coeffsOf(const CalibrationData& cal, int channel, int role)
{
    // The image is packed: the floats are copied, not referred to.
    std::vector<float> out(5);
    std::memcpy(out.data(), cal.CompensationTable[cal.Channels[channel].CompensationNumbers[role]].Coeffs,
                5 * sizeof(float));
    return out;
}

void setCoeffs(CalibrationData& cal, int channel, int role, std::vector<float> coeffs)
{
    std::memcpy(cal.CompensationTable[cal.Channels[channel].CompensationNumbers[role]].Coeffs, coeffs.data(),
                5 * sizeof(float));
    standin::setImageCrc(cal);
}

// Where the channels keep their user calibration and the depth its datum
// among their compensation records.
constexpr int DepthUserRole = 1;
constexpr int DepthDatumRole = 3;
constexpr int TemperatureUserRole = 3;

// --- the faults ----------------------------------------------------------------

enum class Fault { None, Refused, Spoilt, Error, Lost };

struct Row {
    std::string name;
    Fault fault = Fault::None;
    // Refused: the image's put command, refused from this many sendings of
    // it on. Spoilt: the answer to the `occurrence`-th request (from 0) that
    // `matches` picks gets a stray byte ahead of it.
    uint8_t command = 0;
    int occurrence = 0;
    std::function<bool(const standin::Frame&)> matches;
    // Error: thrown as the PC sends its request number `request` (from 0, as
    // in the clean run), and again at `then` if given. Lost: the stand-in
    // hangs up instead of answering it.
    size_t request = 0;
    std::optional<size_t> then;
    // Which sending the fault hits (from 0; -1 for the reading between
    // them), and whether it hits the sending's end frame or its command.
    int sending = -1;
    bool atEnd = false;
    bool atPut = false;
    // The messages the row must show, written out, where the cases seen in
    // the field are pinned down besides the rule.
    std::optional<std::vector<std::string>> pinned;
};

// One sending of an image within a clean run's requests.
struct Sending {
    bool calibration = false;
    size_t put = 0, first = 0, end = 0; // request numbers
    int ofItsImage = 0;                 // sendings of the same image before it
    int endFrames = 0;                  // end frames before it
};

bool isCommand(const standin::Frame& f, uint8_t code)
{
    return f.content == standin::ContentCommand && !f.data.empty() && f.data[0] == code;
}

std::vector<Sending> sendingsOf(const std::vector<standin::Frame>& requests)
{
    std::vector<Sending> out;
    int calibrations = 0, configurations = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        const bool cal = isCommand(requests[i], cmd::PutCalibration);
        if (!cal && !isCommand(requests[i], cmd::PutConfiguration))
            continue;
        Sending s;
        s.calibration = cal;
        s.put = i;
        s.ofItsImage = cal ? calibrations++ : configurations++;
        s.endFrames = static_cast<int>(out.size());
        for (size_t j = i + 1; j < requests.size() && !s.end; ++j) {
            if (requests[j].content == FirstBlock && !s.first)
                s.first = j;
            if (requests[j].content == EndFrame)
                s.end = j;
        }
        out.push_back(s);
    }
    return out;
}

// The `occurrence`-th request that `matches` picks, counted on the
// stand-in's thread.
std::function<bool(const standin::Frame&)> nth(std::function<bool(const standin::Frame&)> matches, int occurrence)
{
    auto seen = std::make_shared<int>(0);
    return [matches, occurrence, seen](const standin::Frame& f) { return matches(f) && (*seen)++ == occurrence; };
}

std::string ordinal(int n)
{
    static const char* const words[] = {"1st", "2nd", "3rd", "4th", "5th", "6th"};
    return n >= 0 && n < 6 ? words[n] : std::to_string(n + 1) + "th";
}

Row row(std::string name, Fault fault, int sending = -1)
{
    Row r;
    r.name = std::move(name);
    r.fault = fault;
    r.sending = sending;
    return r;
}

std::vector<Row> rowsFrom(const std::vector<standin::Frame>& clean)
{
    const std::vector<Sending> sendings = sendingsOf(clean);
    std::vector<Row> rows;
    rows.push_back(row("clean", Fault::None));
    for (size_t k = 0; k < sendings.size(); ++k) {
        const Sending& s = sendings[k];
        const int sending = static_cast<int>(k);
        const char* const image = s.calibration ? "calibration" : "configuration";
        const uint8_t put = s.calibration ? cmd::PutCalibration : cmd::PutConfiguration;
        const std::string what = ordinal(sending) + " sending (" + image + ")";
        // The image refused from this sending of it on.
        Row refused = row(std::string(image) + " image refused from its " + ordinal(s.ofItsImage) + " sending on",
                          Fault::Refused, sending);
        refused.command = put;
        refused.occurrence = s.ofItsImage;
        refused.atPut = true;
        rows.push_back(refused);
        // A stray byte ahead of the acknowledgement of its command and of its
        // end frame.
        Row spoiltPut = row("acknowledgement of the " + what + "'s command spoilt", Fault::Spoilt, sending);
        spoiltPut.matches = [put](const standin::Frame& f) { return isCommand(f, put); };
        spoiltPut.occurrence = s.ofItsImage;
        spoiltPut.atPut = true;
        rows.push_back(spoiltPut);
        Row spoiltEnd = row("acknowledgement of the " + what + "'s end spoilt", Fault::Spoilt, sending);
        spoiltEnd.matches = [](const standin::Frame& f) { return f.content == EndFrame; };
        spoiltEnd.occurrence = s.endFrames;
        spoiltEnd.atEnd = true;
        rows.push_back(spoiltEnd);
        // An error as its first block and as its end frame go out.
        for (const bool end : {false, true}) {
            Row error = row(std::string("error at the ") + (end ? "end" : "first block") + " of the " + what,
                            Fault::Error, sending);
            error.request = end ? s.end : s.first;
            error.atEnd = end;
            rows.push_back(error);
        }
        // The sensor gone in answer to its command, its first block, its end.
        const std::pair<const char*, size_t> steps[] = {{"command", s.put}, {"first block", s.first}, {"end", s.end}};
        for (const auto& [step, request] : steps) {
            Row lost = row(std::string("sensor lost at the ") + step + " of the " + what, Fault::Lost, sending);
            lost.request = request;
            lost.atPut = request == s.put;
            lost.atEnd = request == s.end;
            rows.push_back(lost);
        }
    }
    // The reading the operation takes between its sendings, if any.
    for (size_t i = 0; i < clean.size(); ++i) {
        if (!isCommand(clean[i], cmd::CurrentValues))
            continue;
        Row error = row("error at the reading", Fault::Error);
        error.request = i;
        rows.push_back(error);
        Row lost = row("sensor lost at the reading", Fault::Lost);
        lost.request = i;
        rows.push_back(lost);
        break;
    }
    return rows;
}

// --- one row's world -----------------------------------------------------------

// A fresh stand-in sonde and the main window connected to it, with the data
// folder of no earlier row.
class Bench {
public:
    Bench()
    {
        QDir(QString::fromLocal8Bit(GetAppDataFolder().c_str()) + QStringLiteral("/Brindlecot")).removeRecursively();
        testsupport::mapComPort(3, sensor.slavePath());
        sonde.placeInTypicalWater();
        sonde.model->update([](standin::SensorState& s) { s.measureMs = 0; });
        Dialogs::setHook([this](const ShownMessage& m) {
            shown.push_back(m.text.toStdString());
            return int(mrOk);
        });
        Shell::setHook([](const QString&) {});
        Shell::setProgramHook([](const QString&, const QStringList&, const QString&) { return true; });
    }
    ~Bench()
    {
        form.reset();
        Dialogs::setHook(nullptr);
        Shell::setHook(nullptr);
        Shell::setProgramHook(nullptr);
        testsupport::clearComPortMap();
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    bool connect()
    {
        form = std::make_unique<TSensorForm>(nullptr, "COM3", nullptr);
        form->show();
        const bool ready = testsupport::pumpUntil([&] { return MainWindowFixture::ready(form.get()); }, 60000);
        EXPECT_TRUE(ready) << "the main window did not connect";
        shown.clear();
        return ready;
    }
    void press(QWidget* button)
    {
        clickThroughWindow(button);
        QApplication::processEvents();
    }
    // The Calibration page with `channel` and `type` chosen, as a user does.
    bool chooseCalibration(const QString& channel, int type)
    {
        press(form->UserCalibrationBtn);
        QLineEdit* edit = form->ChannelNameBox->lineEdit();
        edit->selectAll();
        typeThroughWindow(edit, channel);
        QRadioButton* button = form->CalibrationTypeRadioGroup->Button(type);
        if (!button) {
            ADD_FAILURE() << "no calibration type " << type << " for " << channel.toStdString();
            return false;
        }
        QApplication::processEvents();
        clickThroughWindow(button, QPoint(8, button->height() / 2));
        EXPECT_EQ(form->CalibrationTypeRadioGroup->ItemIndex(), type);
        return form->CalibrationTypeRadioGroup->ItemIndex() == type;
    }
    std::string backup(const char* extension) const
    {
        return form->Sensor->BackupFolder + standin::SensorIdText + extension;
    }
    // Downloads all data under `name`; the download file's bytes.
    Bytes download(const QString& name)
    {
        press(form->DataBtn);
        EXPECT_EQ(form->ActivePage(), form->Collect);
        form->Sensor->Comms->QuietTimeMs = 300;
        form->DlFileNameEditBox->selectAll();
        typeThroughWindow(form->DlFileNameEditBox, name);
        clickThroughWindow(form->CollectDataBtn);
        return readFile(form->DownloadsFolder + name.toStdString() + ".bin");
    }
    // Working files of the image transfers left in the data folder.
    QStringList leftOver() const
    {
        return QDir(QString::fromLocal8Bit(form->DataFolder.c_str()))
            .entryList({"Cal.*", "Conf.*"}, QDir::Files);
    }

    standin::Standin sensor;
    standin::Sonde sonde{sensor, 2048};
    std::unique_ptr<TSensorForm> form;
    std::vector<std::string> shown;
};

// --- the images each operation meets ---------------------------------------

struct Images {
    SensorImages earlier; // the stand-in's before the operation
    SensorImages intended; // what the operation means to leave
    // The calibration's readings: the neutral calibration and the
    // one-channel monitor schedule; the datum's neutral calibration.
    std::optional<SensorImages> readings;
    // The datum's applied calibration.
    std::optional<CalibrationData> applied;
};

// What happened in one run.
struct Taken {
    std::vector<standin::Frame> requests;
    size_t framesSent = 0;
    std::optional<SensorImages> atPrompt;
};

class ImageOutcomes : public ::testing::TestWithParam<Operation> {
protected:
    void SetUp() override { ASSERT_TRUE(LocalePinned); }

    Operation op() const { return GetParam(); }

    // Before connecting: the stand-in's images and what its channels read.
    void prepare(Bench& b) const
    {
        if (op() == Operation::FactoryDefault) {
            SensorImages images = b.sensor.images();
            setCoeffs(images.cal, ch::Depth, DepthUserRole, {0.25f, 1.125f, 0, 0, 0});
            b.sensor.setImages(images);
        }
        if (op() == Operation::Offset) {
            // A user calibration that is not the neutral one the readings use.
            SensorImages images = b.sensor.images();
            setCoeffs(images.cal, ch::Temperature, TemperatureUserRole, {0.125f, 1, 0, 0, 0});
            b.sensor.setImages(images);
            b.sonde.reference->setError(ch::Temperature, 1.0, -0.3);
        }
        if (isDatum(op()))
            b.sonde.reference->place(ch::Depth, 1.0);
    }
    // Connected, on the page the operation starts from.
    bool open(Bench& b) const
    {
        prepare(b);
        if (!b.connect())
            return false;
        switch (op()) {
        case Operation::Setup:
            return true;
        case Operation::Offset:
            return b.chooseCalibration("Temperature", ctOnePointOffset);
        case Operation::FactoryDefault:
            return b.chooseCalibration("Depth", ctRestoreFactoryDefault);
        case Operation::DatumCommit:
        case Operation::DatumCancel:
            return b.chooseCalibration("Depth", ctSetDatumReferences);
        case Operation::Restore: {
            b.press(b.form->UserCalibrationBtn);
            clickThroughWindow(b.form->BackupBtn);
            if (b.form->StatusTxt->text() != "Calibration and configuration files are backed up") {
                ADD_FAILURE() << "no backup";
                return false;
            }
            // Backups that differ from what the sensor holds.
            SensorImages backedUp = b.sensor.images();
            SetImageText(backedUp.cal.SensorName, "Restored");
            backedUp.conf.Schedules[1].ScanTime = 6000;
            standin::setImageCrc(backedUp.cal);
            standin::setImageCrc(backedUp.conf);
            writeFile(b.backup(".cal"), standin::imageBytes(backedUp.cal));
            writeFile(b.backup(".cfg"), standin::imageBytes(backedUp.conf));
            return true;
        }
        }
        return false;
    }
    // The user's action; dialogs and prompts are answered inside. An error
    // is thrown as each request numbered in `throwAt` goes out.
    Taken start(Bench& b, std::vector<size_t> throwAt = {}) const
    {
        Taken run;
        TSensorForm* f = b.form.get();
        // Frames the PC sends, counted from the action on.
        size_t sent = 0;
        f->Sensor->OnTxEvent = [&sent, throwAt, f](QObject* sender) {
            if (std::find(throwAt.begin(), throwAt.end(), sent++) != throwAt.end())
                throw Exception(LineBroke);
            f->TxActivityEvent(sender);
        };
        b.sensor.clearLog();
        switch (op()) {
        case Operation::Setup: {
            WhenModal<TSensorSetupForm> edit([&](TSensorSetupForm* d) {
                d->SensorNameEdit->selectAll();
                typeThroughWindow(d->SensorNameEdit, "Weir Sonde 5");
                QCheckBox* wrap = d->SS_MemoryWrapCheckBox;
                clickThroughWindow(wrap, QPoint(8, wrap->height() / 2));
                clickThroughWindow(d->SSOkBtn);
            });
            pressThroughWindow(f->SetupSensorBtn);
            EXPECT_EQ(edit.count, 1);
            break;
        }
        case Operation::Offset: {
            WhenModal<TUserCalInputForm> prompt([&](TUserCalInputForm* p) {
                run.atPrompt = b.sensor.images();
                typeThroughWindow(p->UC_InputEditBox, "14.2");
                clickThroughWindow(p->UC_OK_Btn);
            });
            pressThroughWindow(f->UcStartCalibrationBtn);
            break;
        }
        case Operation::FactoryDefault:
            pressThroughWindow(f->UcStartCalibrationBtn);
            break;
        case Operation::DatumCommit:
        case Operation::DatumCancel: {
            const bool commit = op() == Operation::DatumCommit;
            WhenModal<TSetPressureReferenceForm> apply([&](TSetPressureReferenceForm* d) {
                d->window()->activateWindow();
                QRadioButton* surface = d->RadioGroup1->Button(dmSurfaceLevel);
                clickThroughWindow(surface, QPoint(8, surface->height() / 2));
                d->DatumValueEdit->selectAll();
                typeThroughWindow(d->DatumValueEdit, "2.5");
                clickThroughWindow(d->UpdateBtn);
                clickThroughWindow(commit ? d->OkBtn : d->CancelBtn);
            });
            pressThroughWindow(f->UcStartCalibrationBtn);
            EXPECT_EQ(apply.count, 1);
            break;
        }
        case Operation::Restore:
            clickThroughWindow(f->RestoreBtn);
            break;
        }
        f->Sensor->OnTxEvent = [f](QObject* sender) { f->TxActivityEvent(sender); };
        for (const standin::Request& r : b.sensor.requests())
            run.requests.push_back(r.frame);
        run.framesSent = sent;
        return run;
    }

    // The images of the clean run.
    Images imagesOf(const SensorImages& earlier, const SensorImages& after, const Taken& run, Bench& b) const
    {
        Images images{earlier, after, std::nullopt, std::nullopt};
        if (op() == Operation::Offset)
            images.readings = run.atPrompt;
        if (isDatum(op())) {
            SensorImages neutral = earlier;
            setCoeffs(neutral.cal, ch::Depth, DepthDatumRole, {0, 1, 0, 0, 0});
            images.readings = neutral;
            // 2.5 m above the datum with the sensor under 1.0 m of water.
            CalibrationData applied = earlier.cal;
            setCoeffs(applied, ch::Depth, DepthDatumRole, {1.5f, 1, 0, 0, 0});
            images.applied = applied;
            images.intended = {earlier.conf, op() == Operation::DatumCommit ? applied : earlier.cal};
        }
        if (op() == Operation::Restore) {
            CalibrationData cal{};
            ConfigurationData conf{};
            const Bytes calBytes = readFile(b.backup(".cal"));
            const Bytes confBytes = readFile(b.backup(".cfg"));
            std::memcpy(&cal, calBytes.data(), std::min(calBytes.size(), sizeof cal));
            std::memcpy(&conf, confBytes.data(), std::min(confBytes.size(), sizeof conf));
            images.intended = {conf, cal};
        }
        return images;
    }

    // --- what the user must be told ---------------------------------------------

    struct Seen {
        SensorImages held;  // the stand-in's images at the end
        bool lost = false;  // the stand-in stopped answering
        bool unknown = false; // an end frame went out unanswered
        bool error = false;
        bool readBack = false; // a sending did not end accepted
    };

    static bool sameAs(const SensorImages& a, const SensorImages& b)
    {
        return sameImage(a.cal, b.cal) && sameImage(a.conf, b.conf);
    }

    // What the sensor holds, against the images before the operation and the
    // ones it meant to leave.
    static std::string holds(const Seen& seen, const Images& images, bool namesReadings)
    {
        if (seen.unknown)
            return Unknown;
        const SensorImages& h = seen.held;
        const bool calEarlier = sameImage(h.cal, images.earlier.cal);
        const bool calNew = sameImage(h.cal, images.intended.cal);
        const bool confEarlier = sameImage(h.conf, images.earlier.conf);
        const bool confNew = sameImage(h.conf, images.intended.conf);
        std::string sentence;
        if (calEarlier && confEarlier) {
            sentence = "The sensor keeps its earlier calibration and configuration.";
        } else if (calNew && confNew && !calEarlier && !confEarlier) {
            sentence = "The sensor holds the new calibration and configuration.";
        } else {
            const bool calReading = namesReadings && images.readings && sameImage(h.cal, images.readings->cal);
            const bool confReading = namesReadings && images.readings && sameImage(h.conf, images.readings->conf);
            sentence = std::string("The sensor holds ") +
                       (calEarlier ? "its earlier calibration"
                        : calNew   ? "the new calibration"
                        : calReading ? "the neutral calibration used for the readings"
                                     : "a calibration that is neither its earlier nor the new one") +
                       " with " +
                       (confEarlier ? "its earlier configuration"
                        : confNew   ? "the new configuration"
                        : confReading ? "the one-channel monitor schedule used for the readings"
                                      : "a configuration that is neither its earlier nor the new one") +
                       ".";
        }
        return seen.lost ? sentence + " " + NoAnswer : sentence;
    }

    // The datum in the sensor's calibration `cal`, as the datum dialog says
    // it; `lastSent` is the one it last took.
    static std::string datumHeld(const CalibrationData& cal, const Images& images)
    {
        const std::vector<float> datum = coeffsOf(cal, ch::Depth, DepthDatumRole);
        if (datum[0] == 0 && datum[1] != -1)
            return "The sensor reads depth, without a datum.";
        if (sameImage(cal, images.earlier.cal))
            return "The sensor keeps the datum it had when this dialog opened.";
        return "The sensor keeps the datum it was last sent.";
    }

    std::vector<std::string> expectedMessages(const Row& row, const Seen& seen, const Images& images) const
    {
        const std::string error = seen.error ? std::string(LineBroke) + "\n" : std::string();
        const bool success = !seen.error && !seen.lost && sameAs(seen.held, images.intended);
        switch (op()) {
        case Operation::Setup:
            if (success)
                return {};
            // An error where the sensor took the set-up all the same is no
            // failure of it.
            if (seen.error && !seen.lost && sameAs(seen.held, images.intended))
                return {error + holds(seen, images, false)};
            return {error + Failed + holds(seen, images, false)};
        case Operation::Offset:
        case Operation::FactoryDefault: {
            // Said whenever the sensor had to be asked, or an error cut the
            // calibration short.
            const std::string held = seen.readBack || seen.error ? holds(seen, images, op() == Operation::Offset)
                                                                 : std::string();
            if (seen.error)
                return {error + held};
            return {(success ? CalibrationDone : CalibrationFailed) + (held.empty() ? "" : " " + held)};
        }
        case Operation::Restore: {
            if (success || (seen.error && !seen.lost && sameAs(seen.held, images.intended)))
                return {error + Restored};
            const bool calibrationOnly = !seen.unknown && sameImage(seen.held.cal, images.intended.cal) &&
                                         !sameImage(seen.held.cal, images.earlier.cal) &&
                                         sameImage(seen.held.conf, images.earlier.conf);
            const std::string text = calibrationOnly ? PartlyRestored + (seen.lost ? " " + NoAnswer : "")
                                     : seen.readBack || seen.error ? NotRestored + " " + holds(seen, images, false)
                                                     : NotRestored;
            return {error + text};
        }
        case Operation::DatumCommit:
        case Operation::DatumCancel:
            return datumMessages(row, seen, images);
        }
        return {};
    }

    // The datum: the apply sends the neutral datum, reads, sends the applied
    // one and reads again; Commit keeps a wholly applied datum, Cancel or a
    // failed apply sends the opening image back.
    std::vector<std::string> datumMessages(const Row& row, const Seen& seen, const Images& images) const
    {
        std::vector<std::string> out;
        const std::string suffix = seen.lost ? " " + NoAnswer : std::string();
        const CalibrationData& opening = images.earlier.cal;
        const CalibrationData& neutral = images.readings->cal;
        const CalibrationData& applied = *images.applied;
        // Whether the fault cut the apply short, and the calibration the
        // sensor holds when it ends: a sending the stand-in answered (or
        // took before the error) counts as taken.
        const bool inApply = row.sending < 2 && row.fault != Fault::None && row.fault != Fault::Spoilt;
        CalibrationData afterApply = applied;
        if (inApply) {
            const bool taken = row.fault == Fault::Error && row.atEnd;
            if (row.sending == -1)
                afterApply = neutral;
            else if (row.sending == 0)
                afterApply = taken ? neutral : opening;
            else
                afterApply = taken ? applied : neutral;
            if (row.fault == Fault::Lost)
                afterApply = seen.held.cal;
            const std::string error = row.fault == Fault::Error ? std::string(LineBroke) + "\n" : std::string();
            // A sensor lost at the reading ends the connection there.
            if (row.fault == Fault::Lost && row.sending == -1)
                out.push_back("No pressure reading was received from the sensor. " + datumHeld(afterApply, images) +
                              suffix);
            else if (row.fault == Fault::Error && row.sending == -1)
                out.push_back(error + NoReading);
            else if (seen.unknown)
                out.push_back(Failed + Unknown);
            else
                out.push_back(error + Failed + datumHeld(afterApply, images) + suffix);
        }
        if (op() == Operation::DatumCommit && !inApply) {
            out.push_back(CalibrationDone);
            return out;
        }
        // Once the dialog said the connection ends, nothing more is sent.
        if (inApply && seen.lost) {
            out.push_back(CalibrationFailed);
            return out;
        }
        // The opening image goes back; a failure to say so says what the
        // sensor holds.
        const CalibrationData& held = seen.held.cal;
        if (seen.unknown)
            out.push_back(Failed + Unknown);
        else if (seen.lost || !sameImage(held, opening))
            out.push_back(Failed +
                          (sameImage(held, opening)      ? "The sensor holds its original datum again."
                           : sameImage(held, afterApply) ? "The sensor keeps the datum it was last sent."
                                                         : "The sensor holds a datum that is neither its original "
                                                           "one nor the one it was last sent.") +
                          suffix);
        out.push_back(CalibrationFailed);
        return out;
    }

    // Runs one row in a world of its own and checks its outcome.
    void check(const Row& row, const Images& images, const std::vector<Sending>& sendings) const
    {
        Bench b;
        if (!open(b))
            return;
        switch (row.fault) {
        case Fault::None:
        case Fault::Error:
            break;
        case Fault::Refused:
            b.sonde.model->update([&](standin::SensorState& s) { s.refuseAfter[row.command] = {row.occurrence, Refusal}; });
            break;
        case Fault::Spoilt: {
            standin::NoisePlan plan;
            plan.pick = nth(row.matches, row.occurrence);
            b.sensor.setNoise(plan);
            // On a real line's timing, so that the answer to the repeat the
            // spoilt exchange brings comes when the next request is out.
            b.sensor.setLineRate(19200);
            break;
        }
        case Fault::Lost: {
            standin::Responses script(row.request, standin::Response::byHandler());
            script.push_back(standin::Response::hangUp());
            b.sensor.script(script);
            break;
        }
        }
        std::vector<size_t> throwAt;
        if (row.fault == Fault::Error)
            throwAt.push_back(row.request);
        if (row.then)
            throwAt.push_back(*row.then);
        const Taken run = start(b, throwAt);
        b.sensor.clearScript();
        b.sensor.setLineRate(0);
        // The fault came where the row puts it.
        if (row.fault == Fault::Spoilt) {
            EXPECT_EQ(b.sensor.noisyAnswers(), 1);
        }
        if (row.fault == Fault::Error) {
            EXPECT_GT(run.framesSent, row.request) << "the error was not thrown";
        }
        if (row.fault == Fault::Refused) {
            const std::vector<std::string> lines = b.sensor.transcript();
            const std::string refusal = standin::hex(standin::encodeFrame(standin::ContentReply, {Refusal, row.command}));
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l == "LG> " + refusal; }))
                << "nothing was refused";
        }

        Seen seen;
        seen.held = b.sensor.images();
        seen.lost = b.sensor.hungUp();
        seen.error = row.fault == Fault::Error;
        seen.unknown = row.fault == Fault::Lost && row.atEnd;
        // A refusal, a lost end acknowledgement, an error or a lost sensor
        // leaves a sending not accepted; an error at the reading does not,
        // and a repeated command is accepted.
        seen.readBack = row.fault != Fault::None && !(row.fault == Fault::Spoilt && row.atPut) &&
                        !(row.fault == Fault::Error && row.sending == -1 && !row.then);
        EXPECT_EQ(row.fault == Fault::Lost, seen.lost);
        // A sending that did not end accepted is followed by reading both
        // images back; otherwise nothing is read.
        const auto asked = [&](uint8_t code) {
            return std::any_of(run.requests.begin(), run.requests.end(),
                               [&](const standin::Frame& f) { return isCommand(f, code); });
        };
        if (!seen.lost) {
            EXPECT_EQ(asked(cmd::GetCalibration), seen.readBack);
            EXPECT_EQ(asked(cmd::GetConfiguration), seen.readBack);
        }

        // Memory holds what the stand-in holds; only an image whose end frame
        // went out unanswered is not known.
        const bool calUnknown = seen.unknown && sendings[static_cast<size_t>(row.sending)].calibration;
        const bool confUnknown = seen.unknown && !calUnknown;
        if (!calUnknown) {
            EXPECT_TRUE(standin::imageBytes(b.form->Sensor->CalData) == standin::imageBytes(seen.held.cal))
                << "calibration in memory differs from the stand-in's";
        }
        if (!confUnknown) {
            EXPECT_TRUE(standin::imageBytes(b.form->Sensor->ConfData) == standin::imageBytes(seen.held.conf))
                << "configuration in memory differs from the stand-in's";
        }

        const std::vector<std::string> expected = expectedMessages(row, seen, images);
        EXPECT_EQ(b.shown, expected);
        if (row.pinned) {
            EXPECT_EQ(b.shown, *row.pinned);
        }
        // Success is claimed for the intended images only.
        const bool claimed = std::find_if(b.shown.begin(), b.shown.end(), [&](const std::string& m) {
                                 return m.rfind(CalibrationDone, 0) == 0 || m == Restored;
                             }) != b.shown.end() ||
                             (op() == Operation::Setup && b.shown.empty());
        if (claimed) {
            EXPECT_TRUE(sameAs(seen.held, images.intended)) << "success claimed for other images";
        }
        if (op() == Operation::Offset && claimed) {
            EXPECT_TRUE(sameImage(seen.held.conf, images.earlier.conf)) << "the monitor schedule as before";
            EXPECT_FALSE(sameImage(seen.held.cal, images.earlier.cal)) << "the new user calibration";
        }
        EXPECT_TRUE(b.leftOver().isEmpty()) << b.leftOver().join(' ').toStdString();

        // The connection ends exactly when the stand-in stopped answering.
        EXPECT_EQ(b.form->ClosingDown != 0, seen.lost);
        if (b.form->ClosingDown || b.form->ModalResult() != mrNone)
            return;
        // A download afterwards carries the stand-in's images.
        b.shown.clear();
        const Bytes file = b.download("after");
        if (file.size() < HeaderBytes) {
            ADD_FAILURE() << "no download";
            return;
        }
        EXPECT_TRUE(slice(file, 0, sizeof(CalibrationData)) == standin::imageBytes(seen.held.cal))
            << "the download's calibration is not the stand-in's";
        EXPECT_TRUE(slice(file, sizeof(CalibrationData), HeaderBytes) == standin::imageBytes(seen.held.conf))
            << "the download's configuration is not the stand-in's";
        EXPECT_TRUE(b.shown.empty()) << b.shown.front();
    }
};

// The messages of the cases seen in the field, written out.
void pin(std::vector<Row>& rows, Operation op)
{
    const auto find = [&](const std::string& name) -> Row* {
        for (Row& r : rows)
            if (r.name == name)
                return &r;
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    };
    if (op == Operation::Setup) {
        if (Row* r = find("configuration image refused from its 1st sending on"))
            r->pinned = std::vector<std::string>{Failed + "The sensor keeps its earlier calibration and configuration."};
        // The sensor took the configuration: the set-up is done.
        if (Row* r = find("acknowledgement of the 2nd sending (configuration)'s end spoilt"))
            r->pinned = std::vector<std::string>();
        if (Row* r = find("sensor lost at the command of the 2nd sending (configuration)"))
            r->pinned = std::vector<std::string>{Failed + "The sensor holds the new calibration with its earlier configuration. " + NoAnswer};
    }
    if (op == Operation::Offset) {
        if (Row* r = find("calibration image refused from its 2nd sending on"))
            r->pinned = std::vector<std::string>{CalibrationFailed + " The sensor holds the neutral calibration used for the readings with "
                                             "its earlier configuration."};
        if (Row* r = find("error at the reading"))
            r->pinned = std::vector<std::string>{std::string(LineBroke) + "\nThe sensor keeps its earlier calibration and configuration."};
        // The schedule's put-back was cut; the calibration's went through.
        if (Row* r = find("errors at the reading and at the first put-back"))
            r->pinned = std::vector<std::string>{std::string(LineBroke) +
                                                 "\nThe sensor holds its earlier calibration with the one-channel "
                                                 "monitor schedule used for the readings."};
    }
}

TEST_P(ImageOutcomes, MemoryAndMessageFollowWhatTheSensorHolds)
{
    // The clean run gives the requests the faults are placed on.
    std::vector<standin::Frame> clean;
    Images images;
    {
        Bench b;
        ASSERT_TRUE(open(b));
        const SensorImages earlier = b.sensor.images();
        const Taken run = start(b);
        clean = run.requests;
        ASSERT_EQ(run.framesSent, clean.size()) << "one request for each frame the PC sent";
        images = imagesOf(earlier, b.sensor.images(), run, b);
    }
    const std::vector<Sending> sendings = sendingsOf(clean);
    ASSERT_FALSE(sendings.empty());
    std::vector<Row> rows = rowsFrom(clean);
    if (op() == Operation::Offset) {
        // A second error, at the first sending that puts the kept images
        // back, does not keep the other from going back.
        for (const Row& r : std::vector<Row>(rows))
            if (r.name == "error at the reading") {
                Row twice = r;
                twice.name = "errors at the reading and at the first put-back";
                twice.then = r.request + 1;
                rows.push_back(twice);
            }
    }
    pin(rows, op());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        check(row, images, sendings);
    }
}

INSTANTIATE_TEST_SUITE_P(EachOperation, ImageOutcomes,
                         ::testing::Values(Operation::Setup, Operation::Offset, Operation::FactoryDefault,
                                           Operation::DatumCommit, Operation::DatumCancel, Operation::Restore),
                         [](const ::testing::TestParamInfo<Operation>& each) { return nameOf(each.param); });

} // namespace
