// Every operation that sends the sensor's images or calibrates its optical
// oxygen sensor, driven through the windows against the stand-in, in every
// way its exchanges can end: clean, refused, an acknowledgement spoilt by a
// stray byte, an error thrown on the way, the sensor gone, and for the
// oxygen commands an answer lost, late or never coming. The expectations
// come from the stand-in, never from the program's own rules: memory holds
// byte for byte what the stand-in holds; success is claimed only when the
// stand-in holds what the operation intended; wherever the put-back went
// through, the stand-in holds a pair the operation meant, never a mix; the
// connection ends exactly when the stand-in stopped answering; and every
// sentence a message says about the sensor is true of what the stand-in
// held when the message was shown, by one fixed table. Otherwise a download
// made afterwards carries the stand-in's images in its header.
//
// The faults of each operation are generated from the request list of its
// clean run, so each sending gets each fault wherever it falls.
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
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

using namespace ops;

namespace {

namespace ch = standin::channels;
namespace cmd = standin::cmd;
using standin::SensorImages;

constexpr uint8_t FirstBlock = 0x87;
constexpr uint8_t EndFrame = 0x89;
constexpr uint8_t Refusal = 0x85;

// --- the program's sentences ---------------------------------------------------

const std::string Failed = "Failed to update sensor, Please check sensor connectivity.";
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
const std::string NoReading = "No pressure reading was received from the sensor.";
const std::string CheckOxygen = "Check the oxygen reading on the Monitor page.";
const std::string OxygenLost = "It does not answer any more; the connection to it ends. Connect again and check the "
                               "oxygen reading on the Monitor page.";
const std::string EarlierConfFormat = "The sensor keeps its configuration in the earlier format.";
const std::string EarlierCalFormat = "The sensor keeps its calibration in the earlier format.";
const char* const LineBroke = "the line broke";

// --- what the stand-in holds ---------------------------------------------------

// The optical oxygen sensor's own calibration in the stand-in.
struct Oxygen {
    int32_t offset = 0;
    int32_t span = 0;
    int resets = 0;
    bool operator==(const Oxygen& o) const { return offset == o.offset && span == o.span && resets == o.resets; }
};
// Before every oxygen operation: an offset and a span of the user's.
constexpr Oxygen OxygenEarlier{120, 9000, 0};

struct Held {
    SensorImages images;
    Oxygen oxygen;
    bool stopped = false; // the stand-in no longer answers
};

struct Said {
    std::string text;
    Held held; // as the message was shown
};

// --- the operations ------------------------------------------------------------

enum class Operation {
    Setup,
    Offset,
    FactoryDefault,
    DatumCommit,
    DatumCancel,
    DatumDepth, // "Restore Default", then "Commit changes"
    Restore,
    OxygenOffset,
    OxygenDefault
};

const char* nameOf(Operation op)
{
    switch (op) {
    case Operation::Setup: return "Setup";
    case Operation::Offset: return "OnePointOffset";
    case Operation::FactoryDefault: return "FactoryDefault";
    case Operation::DatumCommit: return "DatumCommit";
    case Operation::DatumCancel: return "DatumCancel";
    case Operation::DatumDepth: return "DatumDepth";
    case Operation::Restore: return "Restore";
    case Operation::OxygenOffset: return "OxygenOffset";
    case Operation::OxygenDefault: return "OxygenFactoryDefault";
    }
    return "?";
}

void PrintTo(Operation op, std::ostream* out)
{
    *out << nameOf(op);
}

bool isDatum(Operation op)
{
    return op == Operation::DatumCommit || op == Operation::DatumCancel || op == Operation::DatumDepth;
}

// The oxygen sensor's calibration is its own: these send commands, no image.
bool isOxygen(Operation op)
{
    return op == Operation::OxygenOffset || op == Operation::OxygenDefault;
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

// The images each operation meets.
struct Images {
    SensorImages earlier;  // the stand-in's before the operation
    SensorImages intended; // what the operation means to leave
    // The calibration's readings: the neutral calibration and the
    // one-channel monitor schedule; the datum's neutral calibration.
    std::optional<SensorImages> readings;
    // The datum's applied calibration.
    std::optional<CalibrationData> applied;
    // The oxygen operations' calibration before and meant.
    Oxygen oxygenEarlier;
    Oxygen oxygenIntended;
};

// --- the one table: what each sentence says the stand-in holds ----------------

// The stand-in's state in the words of the table: its images as
// "<calibration>+<configuration>", each of them earlier (also when the
// operation did not change it), readings, applied (the datum's), new or
// other; the oxygen calibration as "oxygen earlier", "oxygen span 0" (the
// factory default's first command alone), "oxygen new" or "oxygen other";
// "stopped" when it no longer answers, and "unknown" when besides an image's
// end frame went out unanswered.
std::set<std::string> keysOf(const Held& held, const Images& images, bool oxygenOperation, bool endUnanswered)
{
    std::set<std::string> keys;
    const SensorImages& h = held.images;
    const bool readings = images.readings.has_value();
    const std::string cal = sameImage(h.cal, images.earlier.cal)                ? "earlier"
                            : readings && sameImage(h.cal, images.readings->cal) ? "readings"
                            : images.applied && sameImage(h.cal, *images.applied) ? "applied"
                            : sameImage(h.cal, images.intended.cal)              ? "new"
                                                                                 : "other";
    const std::string conf = sameImage(h.conf, images.earlier.conf)                 ? "earlier"
                             : readings && sameImage(h.conf, images.readings->conf) ? "readings"
                             : sameImage(h.conf, images.intended.conf)              ? "new"
                                                                                    : "other";
    if (oxygenOperation) {
        // The images are not involved: no sentence on them may be said.
        const Oxygen spanZero{images.oxygenEarlier.offset, 0, images.oxygenEarlier.resets};
        keys.insert(held.oxygen == images.oxygenEarlier    ? "oxygen earlier"
                    : held.oxygen == images.oxygenIntended ? "oxygen new"
                    : held.oxygen == spanZero              ? "oxygen span 0"
                                                           : "oxygen other");
    } else {
        keys.insert(cal + "+" + conf);
    }
    if (held.stopped)
        keys.insert("stopped");
    if (held.stopped && endUnanswered)
        keys.insert("unknown");
    return keys;
}

struct Claim {
    std::string sentence;
    std::vector<std::string> when; // any of these keys
};

// Each sentence on what the sensor holds, and when it is true.
const std::vector<Claim>& claims()
{
    static const std::vector<Claim> table = {
        // The images.
        {"The sensor keeps its earlier calibration and configuration.", {"earlier+earlier"}},
        {"The sensor holds the new calibration and configuration.", {"new+new"}},
        {"The sensor holds the new calibration with its earlier configuration.", {"new+earlier"}},
        {"The sensor holds its earlier calibration with the new configuration.", {"earlier+new"}},
        {"The sensor holds the neutral calibration used for the readings with its earlier configuration.",
         {"readings+earlier"}},
        {"The sensor holds its earlier calibration with the one-channel monitor schedule used for the readings.",
         {"earlier+readings"}},
        {"The sensor holds the neutral calibration used for the readings with the one-channel monitor schedule "
         "used for the readings.",
         {"readings+readings"}},
        {"The sensor holds the new calibration with the one-channel monitor schedule used for the readings.",
         {"new+readings"}},
        {PartlyRestored, {"new+earlier"}},
        {Unknown, {"unknown"}},
        {NoAnswer, {"stopped"}},
        // The datum: the opening one, none (the neutral one the reading is
        // taken with), the one the apply computed.
        {"The sensor reads depth, without a datum.", {"readings+earlier"}},
        {"The sensor keeps its original datum.", {"earlier+earlier"}},
        {"The sensor holds its original datum again.", {"earlier+earlier"}},
        {"The sensor holds the new datum.", {"applied+earlier"}},
        {"The sensor keeps the datum applied in the datum dialog.", {"applied+earlier"}},
        {"The sensor holds a datum that is neither its original one nor one applied in the datum dialog.",
         {"other+earlier"}},
        // The format upgrade at connection.
        {EarlierConfFormat, {"earlier+earlier", "new+earlier"}},
        {EarlierCalFormat, {"earlier+earlier", "earlier+new"}},
        {"The sensor holds its configuration in the updated format.", {"new+new", "earlier+new"}},
        {"The sensor holds its calibration in the updated format.", {"new+new", "new+earlier"}},
        // The oxygen sensor's commands.
        {"The sensor refused the oxygen offset; its oxygen calibration is unchanged.", {"oxygen earlier"}},
        {"The sensor did not confirm the oxygen offset and may have taken it.", {"oxygen earlier", "oxygen new"}},
        {"The sensor refused the oxygen span of 0, so its oxygen calibration was not reset and is unchanged.",
         {"oxygen earlier"}},
        {"The sensor did not confirm the oxygen span of 0 and may have taken it; the reset was not sent.",
         {"oxygen earlier", "oxygen span 0"}},
        {"The sensor took the oxygen span of 0 but refused the reset of its oxygen calibration.", {"oxygen span 0"}},
        {"The sensor took the oxygen span of 0 but did not confirm the reset of its oxygen calibration and may have "
         "taken it.",
         {"oxygen span 0", "oxygen new"}},
        {OxygenLost, {"stopped"}},
    };
    return table;
}

// The other words a message may hold: outcomes, advice, the error's text.
const std::vector<std::string>& framing()
{
    static const std::vector<std::string> words = {
        Failed, CalibrationDone, CalibrationFailed, Restored, NotRestored, NoReading, CheckOxygen, LineBroke,
        "No reading of the channel was received from the sensor.",
        "Failed to send the updated configuration data to the sensor.",
        "Failed to send the updated calibration data to the sensor.",
        "Failed to establish reliable communication with the sensor. please check power supply and cable "
        "connections"};
    return words;
}

std::string joined(const std::set<std::string>& keys)
{
    std::string out;
    for (const std::string& k : keys)
        out += (out.empty() ? "" : ", ") + k;
    return out;
}

// Every sentence of every message is the table's or the framing's, and each
// of the table's is true of what the stand-in held when it was said. True
// when any message said what the sensor holds.
bool checkClaims(const std::vector<Said>& said, const Images& images, bool oxygenOperation, bool endUnanswered)
{
    std::vector<const Claim*> table;
    for (const Claim& c : claims())
        table.push_back(&c);
    // Longest first, so that no sentence is taken for a shorter one inside it.
    std::sort(table.begin(), table.end(),
              [](const Claim* a, const Claim* b) { return a->sentence.size() > b->sentence.size(); });
    bool any = false;
    for (const Said& s : said) {
        const std::set<std::string> keys = keysOf(s.held, images, oxygenOperation, endUnanswered);
        std::string rest = s.text;
        for (const Claim* c : table) {
            for (size_t at = rest.find(c->sentence); at != std::string::npos; at = rest.find(c->sentence)) {
                any = true;
                const bool holds = std::any_of(c->when.begin(), c->when.end(),
                                               [&](const std::string& k) { return keys.count(k) != 0; });
                EXPECT_TRUE(holds) << "\"" << c->sentence << "\" said while the stand-in held: " << joined(keys);
                rest.erase(at, c->sentence.size());
            }
        }
        for (const std::string& w : framing())
            for (size_t at = rest.find(w); at != std::string::npos; at = rest.find(w))
                rest.erase(at, w.size());
        EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](char c) { return c == ' ' || c == '\n'; }))
            << "words of no table in: " << s.text;
    }
    return any;
}

// --- the faults ----------------------------------------------------------------

enum class Fault { None, Refused, Spoilt, AnswerLost, Error, Lost, LostTaken, Silent, Late };

struct Row {
    std::string name;
    Fault fault = Fault::None;
    // Refused: the command, refused from this many sendings of it on.
    // Spoilt: the answer to the `occurrence`-th request (from 0) that
    // `matches` picks gets a stray byte ahead of it. Silent: the command the
    // stand-in takes and then answers no more.
    uint8_t command = 0;
    int occurrence = 0;
    std::function<bool(const standin::Frame&)> matches;
    // Error: thrown as the PC sends its request number `request` (from 0, as
    // in the clean run), and again at `then` if given. Lost: the stand-in
    // hangs up instead of answering it; LostTaken: it carries it out, then
    // hangs up unheard; AnswerLost: it carries it out unheard and answers
    // on. Late: its answer comes after the PC's next request.
    size_t request = 0;
    std::optional<size_t> then;
    // Which sending the fault hits (from 0; -1 for the reading between
    // them, or a command), and whether it hits the sending's end frame or
    // its command.
    int sending = -1;
    bool atEnd = false;
    bool atPut = false;
    // The messages the row must show, written out, where the cases seen in
    // the field are pinned down besides the table.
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
        // The sensor takes the image, and its acknowledgement never comes.
        Row answerLost = row("acknowledgement of the " + what + "'s end lost", Fault::AnswerLost, sending);
        answerLost.request = s.end;
        answerLost.atEnd = true;
        rows.push_back(answerLost);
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
    // Each reading the operation takes, if any: refused (no value), an
    // error, the sensor gone.
    std::vector<size_t> readings;
    for (size_t i = 0; i < clean.size(); ++i)
        if (isCommand(clean[i], cmd::CurrentValues))
            readings.push_back(i);
    for (size_t n = 0; n < readings.size(); ++n) {
        const std::string which = readings.size() == 1 ? "the reading" : "the " + ordinal(static_cast<int>(n)) + " reading";
        Row refused = row(which + " refused", Fault::Refused);
        refused.command = cmd::CurrentValues;
        refused.occurrence = static_cast<int>(n);
        rows.push_back(refused);
        Row error = row("error at " + which, Fault::Error);
        error.request = readings[n];
        rows.push_back(error);
        Row lost = row("sensor lost at " + which, Fault::Lost);
        lost.request = readings[n];
        rows.push_back(lost);
    }
    return rows;
}

// The oxygen commands of a clean run, each refused, its answer lost with the
// sensor (taken or not), and an error after it went out; with `slow`, also
// the stand-in taking it and falling silent (the PC's three tries of 10 s),
// and its answer coming only after the PC's second try.
std::vector<Row> oxygenRowsFrom(const std::vector<standin::Frame>& clean, bool slow)
{
    std::vector<Row> rows;
    rows.push_back(row("clean", Fault::None));
    for (size_t i = 0; i < clean.size(); ++i) {
        const uint8_t codes[] = {cmd::OdoOffset, cmd::OdoSpan, cmd::OdoReset};
        const auto code = std::find_if(std::begin(codes), std::end(codes),
                                       [&](uint8_t c) { return isCommand(clean[i], c); });
        if (code == std::end(codes))
            continue;
        const std::string name = *code == cmd::OdoOffset ? "offset" : *code == cmd::OdoSpan ? "span" : "reset";
        Row refused = row(name + " refused", Fault::Refused);
        refused.command = *code;
        rows.push_back(refused);
        Row lost = row("sensor lost at the " + name, Fault::Lost);
        lost.request = i;
        rows.push_back(lost);
        Row taken = row(name + " taken, then the sensor lost unheard", Fault::LostTaken);
        taken.request = i;
        rows.push_back(taken);
        Row error = row("error after the " + name + " went out", Fault::Error);
        error.request = i;
        rows.push_back(error);
        if (slow) {
            Row silent = row(name + " taken, then the sensor silent", Fault::Silent);
            silent.command = *code;
            rows.push_back(silent);
            Row late = row(name + " answered after the second try", Fault::Late);
            late.request = i;
            rows.push_back(late);
        }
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
            const std::string text = m.text.toStdString();
            shown.push_back(text);
            said.push_back({text, now()});
            if (onShown)
                onShown(text);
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
        said.clear();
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

    // What the stand-in holds now.
    Held now() const
    {
        const standin::SensorState s = sonde.model->state();
        return {sensor.images(), {s.odoOffset, s.odoSpan, s.odoResets}, sensor.hungUp() || silenced};
    }

    standin::Standin sensor;
    standin::Sonde sonde{sensor, 2048};
    std::unique_ptr<TSensorForm> form;
    std::vector<std::string> shown;
    // Each message with what the stand-in held as it was shown.
    std::vector<Said> said;
    std::function<void(const std::string&)> onShown;
    // Set where a row makes the stand-in fall silent without hanging up.
    std::atomic<bool> silenced{false};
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
        if (isOxygen(op()))
            b.sonde.model->update([](standin::SensorState& s) {
                s.odoOffset = OxygenEarlier.offset;
                s.odoSpan = OxygenEarlier.span;
            });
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
        case Operation::OxygenOffset:
            return b.chooseCalibration("ODO cal", ctOnePointOffset);
        case Operation::OxygenDefault:
            return b.chooseCalibration("ODO cal", ctRestoreFactoryDefault);
        case Operation::DatumCommit:
        case Operation::DatumCancel:
        case Operation::DatumDepth:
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
            WhenModal<TSensorSetupForm> edit([&](TSensorSetupForm* d) { changeBothImages(d); });
            pressThroughWindow(f->SetupSensorBtn);
            EXPECT_EQ(edit.count, 1);
            break;
        }
        case Operation::Offset:
        case Operation::OxygenOffset: {
            // 7.5 % saturation goes to the oxygen sensor as 750.
            const QString value = op() == Operation::Offset ? "14.2" : "7.5";
            WhenModal<TUserCalInputForm> prompt([&](TUserCalInputForm* p) {
                run.atPrompt = b.sensor.images();
                typeThroughWindow(p->UC_InputEditBox, value);
                clickThroughWindow(p->UC_OK_Btn);
            });
            pressThroughWindow(f->UcStartCalibrationBtn);
            break;
        }
        case Operation::FactoryDefault:
        case Operation::OxygenDefault:
            pressThroughWindow(f->UcStartCalibrationBtn);
            break;
        case Operation::DatumCommit:
        case Operation::DatumCancel:
        case Operation::DatumDepth: {
            const bool commit = op() != Operation::DatumCancel;
            WhenModal<TSetPressureReferenceForm> apply([&](TSetPressureReferenceForm* d) {
                if (op() == Operation::DatumDepth) {
                    d->window()->activateWindow();
                    QRadioButton* depth = d->RadioGroup1->Button(dmDepth);
                    clickThroughWindow(depth, QPoint(8, depth->height() / 2));
                } else {
                    surfaceLevel(d, "2.5");
                }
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
        Images images{earlier, after, std::nullopt, std::nullopt, {}, {}};
        if (isOxygen(op())) {
            images.oxygenEarlier = OxygenEarlier;
            images.oxygenIntended = op() == Operation::OxygenOffset ? Oxygen{750, OxygenEarlier.span, 0} : Oxygen{0, 0, 1};
        }
        if (op() == Operation::Offset)
            images.readings = run.atPrompt;
        if (isDatum(op())) {
            SensorImages neutral = earlier;
            setCoeffs(neutral.cal, ch::Depth, DepthDatumRole, {0, 1, 0, 0, 0});
            images.readings = neutral;
            // 2.5 m above the datum with the sensor under 1.0 m of water; or
            // no datum at all.
            CalibrationData applied = neutral.cal;
            if (op() != Operation::DatumDepth) {
                setCoeffs(applied, ch::Depth, DepthDatumRole, {1.5f, 1, 0, 0, 0});
                images.applied = applied;
            }
            images.intended = {earlier.conf, op() == Operation::DatumCancel ? earlier.cal : applied};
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

    static bool sameAs(const SensorImages& a, const SensorImages& b)
    {
        return sameImage(a.cal, b.cal) && sameImage(a.conf, b.conf);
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
        case Fault::LostTaken: {
            std::vector<standin::Responses> answers(row.request, {standin::Response::byHandler()});
            answers.push_back({standin::Response::taken(), standin::Response::hangUp()});
            b.sensor.scriptAnswers(answers);
            break;
        }
        case Fault::AnswerLost: {
            std::vector<standin::Responses> answers(row.request, {standin::Response::byHandler()});
            answers.push_back({standin::Response::taken()});
            b.sensor.scriptAnswers(answers);
            break;
        }
        case Fault::Silent: {
            const auto model = b.sonde.model;
            Bench* bench = &b;
            b.sensor.onCommand(row.command, [model, bench](const standin::Frame& f) {
                model->answer(f);
                bench->silenced = true;
                bench->sensor.setMuted(true);
                return standin::Responses{};
            });
            break;
        }
        case Fault::Late: {
            standin::LatePlan plan;
            plan.requests = {row.request};
            b.sensor.setLate(plan);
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
        if (row.fault == Fault::Late) {
            EXPECT_EQ(b.sensor.lateAnswers(), 1);
        }
        if (row.fault == Fault::Error) {
            EXPECT_GT(run.framesSent, row.request) << "the error was not thrown";
            EXPECT_TRUE(std::any_of(b.shown.begin(), b.shown.end(), [](const std::string& m) {
                return m.find(LineBroke) != std::string::npos;
            })) << "the error's own text is not shown";
        }
        const std::vector<std::string> lines = b.sensor.transcript();
        const std::string refusal = standin::hex(standin::encodeFrame(standin::ContentReply, {Refusal, row.command}));
        const auto refusals = std::count_if(lines.begin(), lines.end(),
                                            [&](const std::string& l) { return l == "LG> " + refusal; });
        if (row.fault == Fault::Refused) {
            EXPECT_GT(refusals, 0) << "nothing was refused";
        }

        const Held end = b.now();
        const bool stopped = row.fault == Fault::Lost || row.fault == Fault::LostTaken || row.fault == Fault::Silent;
        EXPECT_EQ(end.stopped, stopped) << "the stand-in stopped answering";
        // An image's end frame went out and its answer never came.
        const bool endUnanswered = row.fault == Fault::Lost && row.atEnd;

        // A sending that did not end accepted is followed by reading both
        // images back; otherwise nothing is read. The oxygen commands leave
        // no image to read.
        const bool readBack = !isOxygen(op()) && row.fault != Fault::None &&
                              !(row.fault == Fault::Spoilt && row.atPut) &&
                              !(row.fault == Fault::Refused && row.sending == -1) &&
                              !(row.fault == Fault::Error && row.sending == -1 && !row.then);
        const auto asked = [&](uint8_t code) {
            return std::any_of(run.requests.begin(), run.requests.end(),
                               [&](const standin::Frame& f) { return isCommand(f, code); });
        };
        if (!end.stopped) {
            EXPECT_EQ(asked(cmd::GetCalibration), readBack);
            EXPECT_EQ(asked(cmd::GetConfiguration), readBack);
        }

        // Memory holds what the stand-in holds; only an image whose end frame
        // went out unanswered is not known.
        const bool calUnknown = endUnanswered && sendings[static_cast<size_t>(row.sending)].calibration;
        const bool confUnknown = endUnanswered && !calUnknown;
        if (!calUnknown) {
            EXPECT_TRUE(standin::imageBytes(b.form->Sensor->CalData) == standin::imageBytes(end.images.cal))
                << "calibration in memory differs from the stand-in's";
        }
        if (!confUnknown) {
            EXPECT_TRUE(standin::imageBytes(b.form->Sensor->ConfData) == standin::imageBytes(end.images.conf))
                << "configuration in memory differs from the stand-in's";
        }

        // Every message is true of what the stand-in held when it was shown.
        const bool claimedHeld = checkClaims(b.said, images, isOxygen(op()), endUnanswered);
        if (row.pinned) {
            EXPECT_EQ(b.shown, *row.pinned);
        }
        const bool holdsIntended = isOxygen(op()) ? end.oxygen == images.oxygenIntended
                                                  : sameAs(end.images, images.intended);
        // Success is claimed for the intended state only...
        const bool claimed = std::find_if(b.shown.begin(), b.shown.end(), [&](const std::string& m) {
                                 return m.rfind(CalibrationDone, 0) == 0 || m.find(Restored) != std::string::npos;
                             }) != b.shown.end() ||
                             (op() == Operation::Setup && b.shown.empty());
        if (claimed) {
            EXPECT_TRUE(holdsIntended) << "success claimed for what the stand-in does not hold";
        }
        if (row.fault == Fault::None) {
            EXPECT_TRUE(holdsIntended) << "the clean run leaves what it meant";
            EXPECT_TRUE(claimed || op() == Operation::DatumCancel) << "the clean run succeeds";
        }
        // The sensor answered throughout (a stray byte ahead of an answer,
        // or one answer lost after it acted): asked, it tells what it took,
        // and the operation ends as the clean run does.
        if (row.fault == Fault::Spoilt || row.fault == Fault::AnswerLost) {
            EXPECT_TRUE(holdsIntended) << "the stand-in holds: " << joined(keysOf(end, images, false, false));
            EXPECT_TRUE(claimed || op() == Operation::DatumCancel) << "an operation the sensor carried out is said "
                                                                      "to have failed";
        }
        // An outcome that is not known is not said to have failed.
        for (const std::string& m : b.shown) {
            if (m.find(Unknown) == std::string::npos && m.find("may have taken it") == std::string::npos)
                continue;
            for (const std::string& failure : {Failed, CalibrationFailed, NotRestored,
                                               std::string("Failed to send the updated")})
                EXPECT_EQ(m.find(failure), std::string::npos) << "an unknown outcome said as a failure: " << m;
        }
        if (op() == Operation::Offset && claimed) {
            EXPECT_TRUE(sameImage(end.images.conf, images.earlier.conf)) << "the monitor schedule as before";
            EXPECT_FALSE(sameImage(end.images.cal, images.earlier.cal)) << "the new user calibration";
        }
        // ...and anything else, or an error the user is shown, says what the
        // sensor holds.
        const bool errorShown = std::any_of(b.shown.begin(), b.shown.end(), [](const std::string& m) {
            return m.find(LineBroke) != std::string::npos;
        });
        if (errorShown || !holdsIntended || end.stopped) {
            EXPECT_TRUE(claimedHeld || (claimed && holdsIntended)) << "no message says what the sensor holds";
        }
        if (isOxygen(op())) {
            EXPECT_TRUE(sameAs(end.images, images.earlier)) << "the oxygen calibration sends no image";
        }

        // Wherever the put-back went through, the stand-in holds a pair the
        // operation meant: its earlier images or the intended ones (a
        // restore, which puts nothing back, may have restored the
        // calibration alone).
        // A cancelled datum's last sending is the put-back itself.
        const bool atPutBack = op() == Operation::DatumCancel && row.fault != Fault::Spoilt &&
                               row.sending == static_cast<int>(sendings.size()) - 1;
        const bool putBackThrough = !end.stopped && !row.then && (row.sending == -1 || refusals <= 1) && !atPutBack;
        if (putBackThrough && !isOxygen(op())) {
            const SensorImages& h = end.images;
            const bool meant = sameAs(h, images.earlier) || sameAs(h, images.intended) ||
                               (op() == Operation::Restore && sameImage(h.cal, images.intended.cal) &&
                                sameImage(h.conf, images.earlier.conf));
            EXPECT_TRUE(meant) << "the stand-in holds a mix: " << joined(keysOf(end, images, false, false));
        }
        EXPECT_TRUE(b.leftOver().isEmpty()) << b.leftOver().join(' ').toStdString();

        // The connection ends exactly when the stand-in stopped answering,
        // and then nothing can start on the main window.
        EXPECT_EQ(b.form->ClosingDown != 0, end.stopped);
        if (end.stopped) {
            EXPECT_FALSE(b.form->UcStartCalibrationBtn->isEnabled());
            EXPECT_FALSE(b.form->SetupSensorBtn->isEnabled());
            // The status line gives the cause the messages gave.
            const bool saidUnknown = std::any_of(b.shown.begin(), b.shown.end(), [](const std::string& m) {
                return m.find(Unknown) != std::string::npos;
            });
            EXPECT_EQ(b.form->StatusTxt->text().toStdString(),
                      saidUnknown ? "The sensor's calibration and configuration could not be read back: please "
                                    "Disconnect and connect again."
                                  : "The sensor does not answer: please Disconnect and connect again.");
        }
        if (b.form->ClosingDown || b.form->ModalResult() != mrNone)
            return;
        // A download afterwards carries the stand-in's images.
        b.shown.clear();
        const Bytes file = b.download("after");
        if (file.size() < HeaderBytes) {
            ADD_FAILURE() << "no download";
            return;
        }
        EXPECT_TRUE(slice(file, 0, sizeof(CalibrationData)) == standin::imageBytes(end.images.cal))
            << "the download's calibration is not the stand-in's";
        EXPECT_TRUE(slice(file, sizeof(CalibrationData), HeaderBytes) == standin::imageBytes(end.images.conf))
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
            r->pinned = std::vector<std::string>{Failed + " The sensor keeps its earlier calibration and configuration."};
        // The sensor took the configuration: the set-up is done.
        if (Row* r = find("acknowledgement of the 2nd sending (configuration)'s end spoilt"))
            r->pinned = std::vector<std::string>();
        if (Row* r = find("sensor lost at the command of the 2nd sending (configuration)"))
            r->pinned = std::vector<std::string>{Failed + " The sensor holds the new calibration with its earlier "
                                                          "configuration. " + NoAnswer};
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
    // The oxygen sensor took the offset (750 sent) before the line broke.
    if (op == Operation::OxygenOffset) {
        if (Row* r = find("error after the offset went out"))
            r->pinned = std::vector<std::string>{std::string(LineBroke) + "\nThe sensor did not confirm the oxygen offset "
                                                 "and may have taken it. " + CheckOxygen};
        if (Row* r = find("offset refused"))
            r->pinned = std::vector<std::string>{CalibrationFailed + " The sensor refused the oxygen offset; its oxygen "
                                                 "calibration is unchanged."};
    }
    if (op == Operation::OxygenDefault) {
        if (Row* r = find("reset refused"))
            r->pinned = std::vector<std::string>{CalibrationFailed + " The sensor took the oxygen span of 0 but refused "
                                                 "the reset of its oxygen calibration."};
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
    std::vector<Row> rows;
    if (isOxygen(op())) {
        ASSERT_TRUE(sendings.empty());
        // The slow rows once: the offset's.
        rows = oxygenRowsFrom(clean, op() == Operation::OxygenOffset);
        ASSERT_GT(rows.size(), 1u);
    } else {
        ASSERT_FALSE(sendings.empty());
        rows = rowsFrom(clean);
    }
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
                                           Operation::DatumCommit, Operation::DatumCancel, Operation::DatumDepth,
                                           Operation::Restore,
                                           Operation::OxygenOffset, Operation::OxygenDefault),
                         [](const ::testing::TestParamInfo<Operation>& each) { return nameOf(each.param); });

// --- the datum dialog once the sensor's state is unknown ----------------------
//
// The stand-in falls silent at the end frame of the first apply and stays so
// through the read-back, so the dialog says that what the sensor holds is
// unknown and that the connection ends; then it answers again. Whatever the
// user does next (Update again, Commit, Cancel), nothing more reaches the
// stand-in and the main window is in its lost-sensor state.
//
// These rows depend on the datum dialog's put-back living in the device
// model's one image transaction: before that, the dialog stays usable after
// the unknown state.

enum class AfterUnknown { Update, Commit, Cancel };

const char* nameOf(AfterUnknown a)
{
    return a == AfterUnknown::Update ? "UpdateAgain" : a == AfterUnknown::Commit ? "Commit" : "Cancel";
}

void PrintTo(AfterUnknown a, std::ostream* out)
{
    *out << nameOf(a);
}

class DatumAfterUnknownState : public ::testing::TestWithParam<AfterUnknown> {
protected:
    void SetUp() override { ASSERT_TRUE(LocalePinned); }
};

TEST_P(DatumAfterUnknownState, NothingMoreIsSentAndTheConnectionEnds)
{
    Bench b;
    b.sonde.reference->place(ch::Depth, 1.0);
    ASSERT_TRUE(b.connect());
    ASSERT_TRUE(b.chooseCalibration("Depth", ctSetDatumReferences));
    Bench* bench = &b;
    b.sensor.onContent(EndFrame, [bench](const standin::Frame&) {
        bench->silenced = true;
        bench->sensor.setMuted(true);
        return standin::Responses{};
    });
    std::optional<size_t> atUnknown;
    b.onShown = [&](const std::string& text) {
        if (text.find(Unknown) == std::string::npos || atUnknown)
            return;
        // The stand-in reads on a thread of its own: the read-back's last
        // try may still be on its way to it. Counted once the line is quiet.
        size_t count = b.sensor.requestCount();
        for (int quiet = 0; quiet < 3;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const size_t now = b.sensor.requestCount();
            quiet = now == count ? quiet + 1 : 0;
            count = now;
        }
        atUnknown = count;
        b.silenced = false;
        b.sensor.setMuted(false);
    };

    TSensorForm* f = b.form.get();
    WhenModal<TSetPressureReferenceForm> dialog([&](TSetPressureReferenceForm* d) {
        QPointer<TSetPressureReferenceForm> open(d);
        surfaceLevel(d, "2.5");
        clickThroughWindow(d->UpdateBtn);
        if (!open || !open->isVisible())
            return;
        switch (GetParam()) {
        case AfterUnknown::Update:
            clickThroughWindow(open->UpdateBtn);
            if (open && open->isVisible())
                clickThroughWindow(open->CancelBtn);
            break;
        case AfterUnknown::Commit:
            clickThroughWindow(open->OkBtn);
            break;
        case AfterUnknown::Cancel:
            clickThroughWindow(open->CancelBtn);
            break;
        }
    });
    pressThroughWindow(f->UcStartCalibrationBtn);
    QApplication::processEvents();

    ASSERT_TRUE(atUnknown.has_value()) << "the dialog did not say that the sensor's state is unknown";
    EXPECT_EQ(b.sensor.requestCount(), *atUnknown) << "sent to the sensor after the connection was said to end";
    EXPECT_TRUE(f->ClosingDown != 0) << "the main window is not in its lost-sensor state";
    EXPECT_FALSE(f->UcStartCalibrationBtn->isEnabled());
    EXPECT_FALSE(f->SetupSensorBtn->isEnabled());
    for (const std::string& m : b.shown)
        EXPECT_EQ(m.find(CalibrationDone), std::string::npos) << m;
}

INSTANTIATE_TEST_SUITE_P(EachButton, DatumAfterUnknownState,
                         ::testing::Values(AfterUnknown::Update, AfterUnknown::Commit, AfterUnknown::Cancel),
                         [](const ::testing::TestParamInfo<AfterUnknown>& each) { return nameOf(each.param); });

// --- the format upgrade at connection -------------------------------------------
//
// An image of an earlier format is upgraded and sent back as the window
// connects. An error as its first block or its end frame goes out, or the
// sensor gone at its command: memory settles on what the stand-in holds, and
// the messages are true of it; when the stand-in kept the earlier format
// they say so, and the window does not go on with it.
//
// These rows depend on the upgrade settling in the device model's one image
// transaction.

struct UpgradeRow {
    const char* name;
    bool calibration; // the calibration is old, else the configuration
    // AnswerLostThenLost: the sensor takes the image unheard, answers the
    // read-back of the calibration, and hangs up at the configuration's.
    enum At { ErrorAtFirstBlock, ErrorAtEnd, LostAtCommand, LostAtEnd, AnswerLostThenLost } at;
};

void PrintTo(const UpgradeRow& r, std::ostream* out)
{
    *out << r.name;
}

class UpgradeAtConnect : public ::testing::TestWithParam<UpgradeRow> {
protected:
    void SetUp() override { ASSERT_TRUE(LocalePinned); }

    // The stand-in with the row's image in an earlier format.
    SensorImages makeOld(Bench& b) const
    {
        const SensorImages images =
            earlierFormat(b.sensor.images(), !GetParam().calibration, GetParam().calibration);
        b.sensor.setImages(images);
        return images;
    }
    // Connects; the PC's frames of the upgrade's sending are counted from 0,
    // and an error thrown as frame `throwAt` goes out.
    void connect(Bench& b, std::optional<size_t> throwAt) const
    {
        auto sent = std::make_shared<size_t>(0);
        bool hooked = false;
        QTimer hook;
        QObject::connect(&hook, &QTimer::timeout, [&] {
            TSensorForm* f = b.form.get();
            if (hooked || !f || !f->Sensor)
                return;
            hooked = true;
            f->Sensor->OnTxEvent = [f, sent, throwAt](QObject* sender) {
                if (f->StatusTxt->text().startsWith("Sending Updated") && (*sent)++ == throwAt)
                    throw Exception(LineBroke);
                f->TxActivityEvent(sender);
            };
        });
        hook.start(0);
        b.form = std::make_unique<TSensorForm>(nullptr, "COM3", nullptr);
        b.form->show();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return MainWindowFixture::sequenceEnded(b.form.get()); }, 90000))
            << "the connection sequence did not end";
        hook.stop();
        EXPECT_TRUE(hooked);
    }
};

TEST_P(UpgradeAtConnect, SettlesAndSaysWhatTheSensorHolds)
{
    const UpgradeRow& r = GetParam();
    const uint8_t put = r.calibration ? cmd::PutCalibration : cmd::PutConfiguration;
    // The clean connection: where the upgrade's frames fall, and the
    // upgraded images.
    Images images;
    size_t putAt = 0, firstAt = 0, endAt = 0;
    {
        Bench b;
        images.earlier = makeOld(b);
        connect(b, std::nullopt);
        ASSERT_TRUE(MainWindowFixture::ready(b.form.get()));
        images.intended = b.sensor.images();
        const std::vector<standin::Request> requests = b.sensor.requests();
        for (size_t i = 0; i < requests.size(); ++i) {
            if (isCommand(requests[i].frame, put) && !putAt)
                putAt = i;
            if (putAt && !firstAt && requests[i].frame.content == FirstBlock)
                firstAt = i;
            if (putAt && !endAt && requests[i].frame.content == EndFrame)
                endAt = i;
        }
        ASSERT_TRUE(putAt && firstAt && endAt);
        ASSERT_FALSE(sameImage(images.intended.cal, images.earlier.cal) &&
                     sameImage(images.intended.conf, images.earlier.conf));
    }

    Bench b;
    makeOld(b);
    // The upgrade's frames start with the null command ahead of its command.
    std::optional<size_t> throwAt;
    if (r.at == UpgradeRow::ErrorAtFirstBlock)
        throwAt = firstAt - (putAt - 1);
    if (r.at == UpgradeRow::ErrorAtEnd)
        throwAt = endAt - (putAt - 1);
    if (r.at == UpgradeRow::LostAtCommand || r.at == UpgradeRow::LostAtEnd) {
        standin::Responses script(r.at == UpgradeRow::LostAtEnd ? endAt : putAt, standin::Response::byHandler());
        script.push_back(standin::Response::hangUp());
        b.sensor.script(script);
    }
    if (r.at == UpgradeRow::AnswerLostThenLost) {
        std::vector<standin::Responses> answers(endAt, {standin::Response::byHandler()});
        answers.push_back({standin::Response::taken()});
        b.sensor.scriptAnswers(answers);
        // The connection's own fetch of the configuration is answered.
        b.sonde.model->update([](standin::SensorState& s) { s.hangUpAfter[cmd::GetConfiguration] = 1; });
    }
    connect(b, throwAt);
    b.sensor.clearScript();

    const Held end = b.now();
    const bool error = r.at == UpgradeRow::ErrorAtFirstBlock || r.at == UpgradeRow::ErrorAtEnd;
    EXPECT_EQ(end.stopped, !error);
    if (error) {
        EXPECT_TRUE(std::any_of(b.shown.begin(), b.shown.end(),
                                [](const std::string& m) { return m.find(LineBroke) != std::string::npos; }))
            << "the error is said";
    }
    // With the end and the read-back unanswered, what the sensor holds is
    // not known: that is said, and memory is not compared.
    const bool unknown = r.at == UpgradeRow::LostAtEnd;
    if (unknown) {
        EXPECT_TRUE(std::any_of(b.shown.begin(), b.shown.end(),
                                [](const std::string& m) { return m.find(Unknown) != std::string::npos; }))
            << "not said that what the sensor holds is unknown";
    }
    // Memory settles on what the stand-in holds (the calibration is
    // fetched after the configuration's upgrade).
    if (!unknown && r.calibration) {
        EXPECT_TRUE(standin::imageBytes(b.form->Sensor->CalData) == standin::imageBytes(end.images.cal))
            << "calibration in memory differs from the stand-in's";
    }
    if (!unknown) {
        EXPECT_TRUE(standin::imageBytes(b.form->Sensor->ConfData) == standin::imageBytes(end.images.conf))
            << "configuration in memory differs from the stand-in's";
    }
    checkClaims(b.said, images, false, unknown);
    // A sensor that kept the earlier format is said so, and not worked with.
    const bool keptEarlier = r.calibration ? sameImage(end.images.cal, images.earlier.cal)
                                           : sameImage(end.images.conf, images.earlier.conf);
    if (keptEarlier && !unknown) {
        const std::string& sentence = r.calibration ? EarlierCalFormat : EarlierConfFormat;
        EXPECT_TRUE(std::any_of(b.shown.begin(), b.shown.end(),
                                [&](const std::string& m) { return m.find(sentence) != std::string::npos; }))
            << "not said that the sensor keeps the earlier format";
        EXPECT_NE(b.form->ModalResult(), mrNone) << "the window goes on with an image of the earlier format";
    }
    // One that took the update and then stopped answering is said to hold it.
    if (!keptEarlier && !unknown && end.stopped) {
        const std::string sentence =
            std::string("The sensor holds its ") + (r.calibration ? "calibration" : "configuration") +
            " in the updated format.";
        EXPECT_TRUE(std::any_of(b.shown.begin(), b.shown.end(),
                                [&](const std::string& m) { return m.find(sentence) != std::string::npos; }))
            << "not said that the sensor holds the update";
    }
    if (end.stopped) {
        EXPECT_NE(b.form->ModalResult(), mrNone) << "the window goes on without the sensor";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, UpgradeAtConnect,
    ::testing::Values(UpgradeRow{"ConfigurationErrorAtFirstBlock", false, UpgradeRow::ErrorAtFirstBlock},
                      UpgradeRow{"ConfigurationErrorAtEnd", false, UpgradeRow::ErrorAtEnd},
                      UpgradeRow{"ConfigurationLostAtCommand", false, UpgradeRow::LostAtCommand},
                      UpgradeRow{"CalibrationErrorAtFirstBlock", true, UpgradeRow::ErrorAtFirstBlock},
                      UpgradeRow{"CalibrationErrorAtEnd", true, UpgradeRow::ErrorAtEnd},
                      UpgradeRow{"CalibrationLostAtCommand", true, UpgradeRow::LostAtCommand},
                      // The end goes unanswered and so does the read-back:
                      // what the sensor holds is unknown, no success.
                      UpgradeRow{"ConfigurationLostAtEnd", false, UpgradeRow::LostAtEnd},
                      UpgradeRow{"CalibrationLostAtEnd", true, UpgradeRow::LostAtEnd},
                      // The calibration is read back updated; the sensor is
                      // gone at the configuration's read-back.
                      UpgradeRow{"CalibrationAnswerLostThenLostAtReadBack", true, UpgradeRow::AnswerLostThenLost}),
    [](const ::testing::TestParamInfo<UpgradeRow>& each) { return std::string(each.param.name); });

} // namespace
