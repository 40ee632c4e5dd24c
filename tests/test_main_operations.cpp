// The Logging page, backup and restore of the images and the monitor file,
// against the stand-in and driven through the window: the exact commands
// each sends, what the stand-in holds afterwards, and the failures.
#include "OperationsFixture.h"

#include "ExtCtrls.h"
#include "Shape.h"
#include "StdCtrls.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

using namespace ops;

namespace {

// Builds a request's expected bytes: the code bytes in `head`, then the characters of `text`, then
// a closing 0 when `zero` is set. For example, command({8}, "EKM_____retrieved", true) gives the
// code 8, the 17 characters and a 0, 19 bytes in all.
Bytes command(std::initializer_list<uint8_t> head, const std::string& text = std::string(), bool zero = false)
{
    Bytes b(head);
    b.insert(b.end(), text.begin(), text.end());
    if (zero)
        b.push_back(0);
    return b;
}

// The one-byte null request. In every expected sequence below, each request is preceded by one of
// these.
const Bytes Null = {0};
// The one-byte status request. Together with the null ahead of it, it opens every click's sequence
// as the check of the sensor, and it ends a successful start or stop.
const Bytes Status = {19};

// The exact text of the question shown when the clearing box is ticked. It is compared whole, line
// break included.
const char* const ClearQuestion =
    "Proceeding with this command will clear all logged data in the sensor.\nDo you want to continue?";

// Drives the Logging page: it opens the page and clicks its start/stop button through the window.
class Logging : public OperationsFixture {
protected:
    void openLogging(bool logging = false)
    {
        model->update([logging](standin::SensorState& s) { s.logging = logging; });
        connect();
        press(form->StartStopBtn);
        ASSERT_EQ(form->ActivePage(), form->Logging);
    }
    // mark() comes before the click, so commands() and messages() hold only what this click
    // caused. Afterwards the button must be usable again, and the window must be back on the
    // Status page with its button checked.
    void startStop()
    {
        mark();
        clickThroughWindow(form->StartStopBtn2);
        EXPECT_TRUE(form->StartStopBtn2->isEnabled());
        EXPECT_EQ(form->ActivePage(), form->Status);
        EXPECT_TRUE(form->StatusBtn->isChecked());
    }
};

TEST_F(Logging, StartSendsTheStartAndTheCommentOfTheInitials)
{
    struct Case {
        const char* name;
        bool tick;
        int answer; // to the clearing question
        QString initials, comment;
        std::string logged;
    };
    // The initials fill a seven-character field: "AB" becomes "AB_____". In "ABCD,EFG" the comma
    // is dropped, which leaves exactly seven letters. Commas are also dropped from the comment:
    // "on, site" becomes "on site". The whole comment is prefixed with "S" for a start.
    const Case cases[] = {
        {"initials and comment", false, mrNone, "AB", "x", "SAB_____x"},
        {"no initials", false, mrNone, "", "x", "S_______x"},
        {"seven initials, comma dropped", false, mrNone, "ABCD,EFG", "on, site", "SABCDEFGon site"},
        {"clearing answered Yes", true, mrYes, "JS", "new season", "SJS_____new season"},
        {"clearing answered No", true, mrNo, "JS", "", "SJS_____"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openLogging();
        EXPECT_TRUE(form->ClearMemoryCheckBox->isVisible());
        const uint32_t usedBefore = model->state().memoryUsed;
        typeThroughWindow(form->InitialsEditBox, c.initials);
        typeThroughWindow(form->CommentsMemo, c.comment);
        if (c.tick)
            clickThroughWindow(form->ClearMemoryCheckBox, QPoint(8, form->ClearMemoryCheckBox->height() / 2));
        ASSERT_EQ(form->ClearMemoryCheckBox->isChecked(), c.tick);
        answer = [&](const ShownMessage&) { return c.answer; };
        startStop();

        // Only a Yes sends the clear (code 3 with its text) and re-reads the status. Then come the
        // start with its mode byte 3 and the zero-terminated comment (code 8), followed by a
        // closing null and status read.
        std::vector<Bytes> expected = {Null, Status};
        if (c.answer == mrYes)
            expected.insert(expected.end(), {Null, command({3}, "Testing Memory cleared"), Null, Status});
        expected.insert(expected.end(), {Null, command({16, 3}), Null, command({8}, c.logged, true), Null, Status});
        EXPECT_EQ(commands(), expected);
        if (c.tick) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, ClearQuestion);
            EXPECT_EQ(shown[0].type, mtWarning);
            EXPECT_EQ(shown[0].buttons, mbYesNo);
        } else {
            EXPECT_TRUE(shown.empty());
        }
        EXPECT_FALSE(form->ClearMemoryCheckBox->isChecked());

        const standin::SensorState s = model->state();
        EXPECT_TRUE(s.logging);
        EXPECT_EQ(s.startMode, 3);
        EXPECT_EQ(s.comments, std::vector<std::string>({c.logged}));
        EXPECT_EQ(s.clearTexts.size(), c.answer == mrYes ? 1u : 0u);
        // The memory counter reads 0 only after a clearing that found something to clear. The end
        // of each case sets it nonzero again for the next one.
        EXPECT_EQ(s.memoryUsed == 0, c.answer == mrYes && usedBefore != 0);
        // The window follows the logger.
        EXPECT_EQ(form->StartStopBtn->text(), "Stop Logging");
        EXPECT_EQ(form->StartStopBtn2->text(), "Stop Logging");
        EXPECT_EQ(form->StatusTxt->text(), "Sensor status: Logging");
        EXPECT_FALSE(form->SetupSensorBtn->isEnabled());
        EXPECT_TRUE(form->DataBtn->isEnabled());

        form.reset();
        model->update([](standin::SensorState& next) {
            next.comments.clear();
            next.clearTexts.clear();
            next.memoryUsed = 123456;
        });
        shown.clear();
    }
}

TEST_F(Logging, CommentOfManyShortLinesIsLoggedWholeAndReadBack)
{
    // A line break counts as the CR LF it is sent as: the box stops at 200
    // characters as sent, and the logger keeps the note whole.
    enum Way { Typed, Pasted };
    // 50 lines of "ab" are what the box keeps. Each is sent as "ab\r\n", 4 bytes, so the kept text
    // is 50 × 4 = 200 characters as sent, the box's limit, although it shows only 150 characters.
    const QString kept = QString("ab\n").repeated(50);
    // "S", then "JS" padded to seven characters: an 8-character head ahead of the note.
    std::string sent = "SJS_____";
    for (int i = 0; i < 50; ++i)
        sent += "ab\r\n";
    for (const Way way : {Typed, Pasted}) {
        const char* const name = way == Typed ? "typed" : "pasted";
        SCOPED_TRACE(name);
        log(2000);
        openLogging();
        typeThroughWindow(form->InitialsEditBox, "JS");
        clickThroughWindow(form->CommentsMemo);
        if (way == Typed) {
            // 100 lines are typed (400 bytes as sent), twice what fits, so the box has to stop at
            // the 50th line.
            for (int line = 0; line < 100; ++line) {
                for (const char key : {'a', 'b'})
                    QTest::keyClick(form->windowHandle(), key);
                QTest::keyClick(form->windowHandle(), Qt::Key_Return);
            }
        } else {
            // The paste also offers 100 lines, so both ways of entering text must end at the same
            // 200-byte limit.
            QApplication::clipboard()->setText(QString("ab\n").repeated(100));
            QTest::keyClick(form->windowHandle(), Qt::Key_V, Qt::ControlModifier);
        }
        EXPECT_EQ(form->CommentsMemo->toPlainText(), kept);
        startStop();
        ASSERT_EQ(model->state().comments, std::vector<std::string>({sent}));

        // The logger writes the note into its records; a download gives it
        // back, each line of it a comment line of the graph file.
        logger.update([&](standin::RecordGenerator& g) {
            g.add(standin::record::Comment, standin::record::comment(model->state().comments[0]));
        });
        form->Sensor->Comms->QuietTimeMs = 300;
        press(form->DataBtn);
        form->DlFileNameEditBox->setText(QString::fromLatin1(name));
        clickThroughWindow(form->CollectDataBtn);
        ASSERT_EQ(form->StatusTxt->text(), "Download complete");
        const Bytes graph = readFile(downloads() + name + ".dat");
        // The graph file gives the 8-character head a comment line of its own, then each of the 50
        // lines as "# ab". The note's final CR LF leaves an empty "# " line, followed by a bare
        // "#".
        std::string expected = "\r\n# SJS_____\r\n";
        for (int i = 0; i < 50; ++i)
            expected += "# ab\r\n";
        expected += "# \r\n#\r\n";
        EXPECT_NE(std::string(graph.begin(), graph.end()).find(expected), std::string::npos);
        const Bytes csv = readFile(downloads() + name + ".csv");
        // The CSV holds the whole note in one quoted field: the head, three spaces, then the note
        // after its first 8 characters, CR LFs included.
        EXPECT_NE(std::string(csv.begin(), csv.end()).find("\"Start Logging: SJS_____   " + sent.substr(8) + "\""),
                  std::string::npos);
        EXPECT_TRUE(shown.empty());

        form.reset();
        model->update([](standin::SensorState& next) { next.comments.clear(); });
    }
}

TEST_F(Logging, StopSendsTheStopAndTheEndComment)
{
    openLogging(true);
    EXPECT_EQ(form->StartStopBtn2->text(), "Stop Logging");
    // The clearing box is hidden while the sensor logs; clearing is offered only ahead of a start.
    EXPECT_FALSE(form->ClearMemoryCheckBox->isVisible());
    typeThroughWindow(form->InitialsEditBox, "KM");
    typeThroughWindow(form->CommentsMemo, "retrieved");
    startStop();
    // A stop is code 17 with no mode byte, unlike the start's {16, 3}. Its comment is prefixed "E"
    // instead of "S".
    EXPECT_EQ(commands(), std::vector<Bytes>({Null, Status, Null, command({17}), Null,
                                              command({8}, "EKM_____retrieved", true), Null, Status}));
    EXPECT_FALSE(model->state().logging);
    EXPECT_EQ(form->StartStopBtn->text(), "Start Logging");
    EXPECT_EQ(form->StartStopBtn2->text(), "Start Logging");
    EXPECT_TRUE(form->SetupSensorBtn->isEnabled());
    EXPECT_TRUE(shown.empty());
}

TEST_F(Logging, RefusedStartOrStopSaysSoAndWritesNoComment)
{
    struct Case {
        bool logging;
        uint8_t refused;
        std::string message;
        QString caption;
    };
    const Case cases[] = {
        {false, 16, "The sensor did not start logging. Please check sensor connectivity and try again.",
         "Start Logging"},
        {true, 17, "The sensor did not stop logging. Please check sensor connectivity and try again.",
         "Stop Logging"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        openLogging(c.logging);
        model->update([&](standin::SensorState& s) { s.refuse[c.refused] = 0x85; });
        startStop();
        // Nothing follows the refused command: no comment, and no re-read of the status. Only the
        // start carries its mode byte 3.
        EXPECT_EQ(commands(), std::vector<Bytes>({Null, Status, Null, command({c.refused}, c.refused == 16 ? "\x03" : "")}));
        EXPECT_EQ(messages(), std::vector<std::string>({c.message}));
        EXPECT_EQ(model->state().logging, c.logging);
        EXPECT_TRUE(model->state().comments.empty());
        EXPECT_EQ(form->StartStopBtn2->text(), c.caption);
        EXPECT_TRUE(form->DataBtn->isEnabled()) << "the bar is back to normal";
        form.reset();
        shown.clear();
        model->update([](standin::SensorState& s) { s.refuse.clear(); });
    }
}

TEST_F(Logging, SensorGoneSendsNothingMoreAfterTheFailedCheck)
{
    openLogging();
    // The line is hung up before the click, so the check ahead of the start is what fails.
    sensor.hangUp();
    clickThroughWindow(form->StartStopBtn2);
    EXPECT_EQ(messages(), std::vector<std::string>({"Communictations with the Sensor failed, Please check connections "
                                                    "and verify correct power to the Sensor."}));
    EXPECT_EQ(form->StartStopBtn2->text(), "Start Logging");
    EXPECT_EQ(form->ActivePage(), form->Status);
    // Nothing can start again; the status line says why.
    EXPECT_FALSE(form->StartStopBtn2->isEnabled());
    EXPECT_FALSE(form->StartStopBtn->isEnabled());
    EXPECT_TRUE(form->DisconnectBtn->isEnabled());
    EXPECT_EQ(form->StatusTxt->text(), "The sensor does not answer: please Disconnect and connect again.");
}

// --- what follows an accepted start or stop ---------------------------------

// Once the sensor has taken the start or the stop, a comment it refuses or a
// comment or status request it leaves unanswered is said, and the window
// goes on showing what the sensor last said about its logging. A request
// left unanswered ends the connection as any other does.
struct AfterStartStop {
    // Names the case in the test's generated name and in failure output.
    const char* name;
    bool start;
    // CommentRefused: the comment gets 0x85. CommentUnanswered: the sensor is silent from the
    // comment request on. StatusUnanswered: the comment is taken, then the sensor falls silent, so
    // the status check after it goes unanswered.
    enum Fault { CommentRefused, CommentUnanswered, StatusUnanswered } fault;
    // The one message expected in a box after the click.
    std::string said;
    std::string status; // the status line
};

// Lets the test framework print a parameter by its name instead of its bytes.
void PrintTo(const AfterStartStop& c, std::ostream* out)
{
    *out << c.name;
}

// Runs one test body for each start/stop follow-up fault listed below.
class LoggingFollowUp : public Logging, public ::testing::WithParamInterface<AfterStartStop> {};

TEST_P(LoggingFollowUp, IsSaidAndTheWindowShowsWhatTheSensorSaid)
{
    const AfterStartStop& c = GetParam();
    // A start needs a sensor that is not logging, and a stop one that is.
    openLogging(!c.start);
    typeThroughWindow(form->InitialsEditBox, "KM");
    typeThroughWindow(form->CommentsMemo, "site visit");
    switch (c.fault) {
    // A refusal is an answer, so the connection stays up.
    case AfterStartStop::CommentRefused:
        model->update([](standin::SensorState& s) { s.refuse[standin::cmd::LogComment] = 0x85; });
        break;
    case AfterStartStop::CommentUnanswered:
        // The comment request itself goes unanswered; its retries are the only requests that
        // follow.
        muteOn(standin::cmd::LogComment);
        break;
    case AfterStartStop::StatusUnanswered:
        muteAfter(standin::cmd::LogComment);
        break;
    }
    mark();
    clickThroughWindow(form->StartStopBtn2);
    EXPECT_EQ(messages(), std::vector<std::string>({c.said}));
    EXPECT_EQ(form->StatusTxt->text().toStdString(), c.status);

    // The sensor did what it said; the comment is there only when it took it.
    const standin::SensorState s = model->state();
    EXPECT_EQ(s.logging, c.start);
    if (c.fault == AfterStartStop::StatusUnanswered)
        EXPECT_EQ(s.comments, std::vector<std::string>({(c.start ? "S" : "E") + std::string("KM_____site visit")}));
    else
        EXPECT_TRUE(s.comments.empty());

    // Lamp and captions agree with the sensor's last word on its logging.
    const char* const caption = c.start ? "Stop Logging" : "Start Logging";
    EXPECT_EQ(form->StartStopBtn->text(), caption);
    EXPECT_EQ(form->StartStopBtn2->text(), caption);
    EXPECT_EQ(form->LoggingStatus->text(), c.start ? " Logging" : " Not Logging");
    EXPECT_EQ(form->LoggingLed->BrushColor(), c.start ? TSensorForm::LampGreen() : TSensorForm::LampRed());
    EXPECT_EQ(form->ActivePage(), form->Status);

    // Only the requests after the comment are looked at; those before it are the check, the null
    // and the start or stop.
    std::vector<int> codes = commandCodes();
    const auto comment = std::find(codes.begin(), codes.end(), int(standin::cmd::LogComment));
    ASSERT_NE(comment, codes.end());
    const std::vector<int> after(comment + 1, codes.end());
    if (c.fault == AfterStartStop::CommentRefused) {
        // The status is read as usual and the bar is back.
        EXPECT_EQ(after, std::vector<int>({standin::cmd::Null, standin::cmd::Status}));
        EXPECT_FALSE(form->ClosingDown);
        EXPECT_TRUE(form->DataBtn->isEnabled());
        EXPECT_TRUE(form->StartStopBtn2->isEnabled());
        // Sensor setup is offered only once logging has stopped.
        EXPECT_EQ(form->SetupSensorBtn->isEnabled(), !c.start);
        return;
    }
    // Nothing goes to the silent sensor after the request it left
    // unanswered (but that request's own tries), and only Disconnect is left.
    const int unanswered = c.fault == AfterStartStop::CommentUnanswered ? standin::cmd::LogComment : standin::cmd::Null;
    for (const int code : after)
        EXPECT_EQ(code, unanswered);
    EXPECT_TRUE(form->ClosingDown);
    for (QWidget* control : {static_cast<QWidget*>(form->StatusBtn), static_cast<QWidget*>(form->DataBtn),
                             static_cast<QWidget*>(form->AddNoteBtn), static_cast<QWidget*>(form->StartStopBtn),
                             static_cast<QWidget*>(form->StartStopBtn2)})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(form->DisconnectBtn->isEnabled());
}

// Appended to the message box's text after a sentence, hence the leading space.
const std::string Lost = " The sensor does not answer. Please check connections and verify correct power to the Sensor.";
// The shorter ending the status line gets instead, telling the user to disconnect.
const std::string LostLine = " The sensor does not answer: please Disconnect and connect again.";
const std::string StartNoComment = "Logging started, but the comment was not written to the sensor's log.";
const std::string StopNoComment = "Logging stopped, but the comment was not written to the sensor's log.";
const std::string StartNoStatus = "Logging started. The sensor's status was not read.";
const std::string StopNoStatus = "Logging stopped. The sensor's status was not read.";

// Six cases: start or stop, each with the three follow-up faults. The name generator makes each
// case's name that of its parameter.
INSTANTIATE_TEST_SUITE_P(
    StartOrStop, LoggingFollowUp,
    ::testing::Values(
        AfterStartStop{"StartCommentRefused", true, AfterStartStop::CommentRefused,
                       StartNoComment + " Please check sensor connectivity.", "Sensor status: Logging"},
        AfterStartStop{"StartCommentUnanswered", true, AfterStartStop::CommentUnanswered, StartNoComment + Lost,
                       StartNoComment + LostLine},
        AfterStartStop{"StartStatusUnanswered", true, AfterStartStop::StatusUnanswered, StartNoStatus + Lost,
                       StartNoStatus + LostLine},
        AfterStartStop{"StopCommentRefused", false, AfterStartStop::CommentRefused,
                       StopNoComment + " Please check sensor connectivity.", "Sensor status: Not Logging"},
        AfterStartStop{"StopCommentUnanswered", false, AfterStartStop::CommentUnanswered, StopNoComment + Lost,
                       StopNoComment + LostLine},
        AfterStartStop{"StopStatusUnanswered", false, AfterStartStop::StatusUnanswered, StopNoStatus + Lost,
                       StopNoStatus + LostLine}),
    [](const ::testing::TestParamInfo<AfterStartStop>& c) { return std::string(c.param.name); });

// The clearing asked for before a start: a refusal is said and logging
// still starts; a sensor that stops answering after it gets nothing more.
TEST_F(Logging, ClearingTheSensorDoesNotCarryOutIsSaid)
{
    // `said` lists the messages in the order shown. `sentAfterClearing` lists the request codes
    // after the clear.
    struct Case {
        const char* name;
        bool silentAfterClearing;
        std::vector<std::string> said;
        std::vector<int> sentAfterClearing;
        bool logging;
    };
    const std::string notCleared = "The sensor did not clear its memory. Please check sensor connectivity.";
    const std::string notRead = "The sensor cleared its memory, but its status was not read.";
    // After a refused clear, the start (16), the comment (8) and the status read (19) still go
    // out, each after a null, and logging begins. A sensor silent after the clear gets only the
    // unanswered null, and logging never starts.
    const Case cases[] = {
        {"clearing refused", false, {ClearQuestion, notCleared}, {0, 16, 0, 8, 0, 19}, true},
        {"no answer after clearing", true,
         {ClearQuestion, notRead + " The sensor does not answer. Please check connections and verify correct power "
                                   "to the Sensor."},
         {0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openLogging();
        if (c.silentAfterClearing)
            muteAfter(standin::cmd::ClearMemory);
        else
            model->update([](standin::SensorState& s) { s.refuse[standin::cmd::ClearMemory] = 0x85; });
        clickThroughWindow(form->ClearMemoryCheckBox, QPoint(8, form->ClearMemoryCheckBox->height() / 2));
        // Yes to the clearing question, OK to any other message, so every message box ends without
        // blocking the test.
        answer = [](const ShownMessage& m) { return m.buttons == mbYesNo ? int(mrYes) : int(mrOk); };
        mark();
        clickThroughWindow(form->StartStopBtn2);
        EXPECT_EQ(messages(), c.said);
        std::vector<int> codes = commandCodes();
        const auto clearing = std::find(codes.begin(), codes.end(), int(standin::cmd::ClearMemory));
        ASSERT_NE(clearing, codes.end());
        std::vector<int> after(clearing + 1, codes.end());
        // Only the unanswered request's own tries.
        if (c.silentAfterClearing)
            after.erase(std::unique(after.begin(), after.end()), after.end());
        EXPECT_EQ(after, c.sentAfterClearing);
        EXPECT_EQ(model->state().logging, c.logging);
        EXPECT_EQ(form->ClosingDown != 0, c.silentAfterClearing);
        if (c.silentAfterClearing) {
            EXPECT_EQ(form->StatusTxt->text().toStdString(),
                      notRead + " The sensor does not answer: please Disconnect and connect again.");
        }
        form.reset();
        shown.clear();
        unmute();
        model->update([](standin::SensorState& s) { s.refuse.clear(); });
    }
}

// --- a start or stop without its answer ---------------------------------------

// A start or stop the stand-in refused, took without its answer reaching the
// program, or never took: the message says what is known of its logging,
// never that a start or stop it may have carried out was not; a sensor that
// stopped answering ends the connection with nothing more sent.
struct StartStopEnd {
    const char* name;
    bool start;
    // Refused: an answer of 0x85. TakenUnheard: carried out, then the line hangs up.
    // TakenThenSilent: carried out, then the line mutes without an answer. LostBeforeTaking:
    // hang-up at the command. LostAtNull: hang-up at the null ahead of it.
    enum Fault { Refused, TakenUnheard, TakenThenSilent, LostBeforeTaking, LostAtNull } fault;
    bool loggingAfter; // the stand-in's logging once it is over
    std::string said;
    // Whether the connection has to end, leaving only Disconnect.
    bool lost;
};

void PrintTo(const StartStopEnd& c, std::ostream* out)
{
    *out << c.name;
}

class StartStopUnanswered : public Logging, public ::testing::WithParamInterface<StartStopEnd> {};

TEST_P(StartStopUnanswered, SaysWhatIsKnownOfTheLogging)
{
    const StartStopEnd& c = GetParam();
    openLogging(!c.start);
    typeThroughWindow(form->InitialsEditBox, "KM");
    const uint8_t code = c.start ? standin::cmd::StartLogging : standin::cmd::StopLogging;
    const auto m = model;
    standin::Standin* line = &sensor;
    switch (c.fault) {
    case StartStopEnd::Refused:
        model->update([&](standin::SensorState& s) { s.refuse[code] = 0x85; });
        break;
    case StartStopEnd::TakenUnheard:
        // The model carries out the start or stop and updates the logging flag, but the reply
        // never reaches the program because the line hangs up instead.
        sensor.onCommand(code, [m](const standin::Frame& f) {
            m->answer(f);
            return standin::Responses{standin::Response::hangUp()};
        });
        break;
    case StartStopEnd::TakenThenSilent:
        // Same as above, except the line goes silent: the request and its retries get nothing
        // back.
        sensor.onCommand(code, [m, line](const standin::Frame& f) {
            m->answer(f);
            line->setMuted(true);
            return standin::Responses{};
        });
        break;
    case StartStopEnd::LostBeforeTaking:
        // A hang-up counter of 0 ends the line at this command. The cases' expected logging shows
        // the command was not carried out.
        model->update([&](standin::SensorState& s) { s.hangUpAfter[code] = 0; });
        break;
    case StartStopEnd::LostAtNull:
        // The status check's null and status request, then the null ahead of
        // the start or stop.
        sensor.scriptAnswers({{standin::Response::byHandler()}, {standin::Response::byHandler()},
                              {standin::Response::hangUp()}});
        break;
    }
    mark();
    clickThroughWindow(form->StartStopBtn2);

    EXPECT_EQ(messages(), std::vector<std::string>({c.said}));
    EXPECT_EQ(model->state().logging, c.loggingAfter);
    EXPECT_TRUE(model->state().comments.empty());
    EXPECT_EQ(form->ClosingDown != 0, c.lost);
    if (c.lost) {
        // The status line opens with the same words.
        const std::string line0 = form->StatusTxt->text().toStdString();
        // Only the first sentence is compared, because the message box and the status line end
        // differently (see Lost and LostLine).
        EXPECT_EQ(line0.substr(0, line0.find('.') + 1), c.said.substr(0, c.said.find('.') + 1));
        EXPECT_FALSE(form->StartStopBtn2->isEnabled());
        EXPECT_FALSE(form->StatusBtn->isEnabled());
        EXPECT_TRUE(form->DisconnectBtn->isEnabled());
        // Nothing after the unanswered request but its own tries.
        const std::vector<int> codes = commandCodes();
        // Skipping the first two codes (the check's null and status) finds the null ahead of the
        // start or stop that went unanswered. In every other case the start or stop itself is the
        // unanswered one.
        const auto unanswered = c.fault == StartStopEnd::LostAtNull
                                    ? std::find(codes.begin() + 2, codes.end(), int(standin::cmd::Null))
                                    : std::find(codes.begin(), codes.end(), int(code));
        ASSERT_NE(unanswered, codes.end());
        // Every code from the unanswered request to the end must equal it, meaning only its own
        // retries went out.
        for (auto sent = unanswered; sent != codes.end(); ++sent)
            EXPECT_EQ(*sent, *unanswered);
    } else {
        EXPECT_TRUE(form->StartStopBtn2->isEnabled());
        EXPECT_TRUE(form->DataBtn->isEnabled());
    }
}

const std::string MayHaveStarted = "The sensor did not confirm the start of logging and may have started logging.";
const std::string MayHaveStopped = "The sensor did not confirm the stop of logging and may have stopped logging.";
const std::string SeeAgain = " Connect again to see whether it is logging.";
const std::string TryAgain = " Please check sensor connectivity and try again.";

// Ten cases. Only when the null is lost can the message say the command was not carried out, since
// the command never went out. Every other lost case says the sensor may have done it.
INSTANTIATE_TEST_SUITE_P(
    StartOrStop, StartStopUnanswered,
    ::testing::Values(
        StartStopEnd{"StartRefused", true, StartStopEnd::Refused, false, "The sensor did not start logging." + TryAgain,
                     false},
        StartStopEnd{"StartTakenUnheard", true, StartStopEnd::TakenUnheard, true, MayHaveStarted + Lost + SeeAgain,
                     true},
        StartStopEnd{"StartTakenThenSilent", true, StartStopEnd::TakenThenSilent, true,
                     MayHaveStarted + Lost + SeeAgain, true},
        StartStopEnd{"StartLostBeforeTaking", true, StartStopEnd::LostBeforeTaking, false,
                     MayHaveStarted + Lost + SeeAgain, true},
        StartStopEnd{"StartLostAtTheNullCommand", true, StartStopEnd::LostAtNull, false,
                     "The sensor did not start logging." + Lost, true},
        StartStopEnd{"StopRefused", false, StartStopEnd::Refused, true, "The sensor did not stop logging." + TryAgain,
                     false},
        StartStopEnd{"StopTakenUnheard", false, StartStopEnd::TakenUnheard, false, MayHaveStopped + Lost + SeeAgain,
                     true},
        StartStopEnd{"StopTakenThenSilent", false, StartStopEnd::TakenThenSilent, false,
                     MayHaveStopped + Lost + SeeAgain, true},
        StartStopEnd{"StopLostBeforeTaking", false, StartStopEnd::LostBeforeTaking, true,
                     MayHaveStopped + Lost + SeeAgain, true},
        StartStopEnd{"StopLostAtTheNullCommand", false, StartStopEnd::LostAtNull, true,
                     "The sensor did not stop logging." + Lost, true}),
    [](const ::testing::TestParamInfo<StartStopEnd>& c) { return std::string(c.param.name); });

// --- backup and restore ------------------------------------------------------

class Backups : public OperationsFixture {
protected:
    // Backup and Restore are reached through the calibration page.
    void openCalibration()
    {
        connect();
        press(form->UserCalibrationBtn);
        ASSERT_EQ(form->ActivePage(), form->Calibration);
    }
    // The backup files are named by the sensor's identity text in the backup folder, one with each
    // extension.
    std::string backup(const char* extension) const
    {
        return form->Sensor->BackupFolder + standin::SensorIdText + extension;
    }
};

TEST_F(Backups, BackupStoresTheSensorsImagesAndRestoreSendsThemBack)
{
    openCalibration();
    mark();
    clickThroughWindow(form->BackupBtn);
    EXPECT_EQ(form->StatusTxt->text(), "Calibration and configuration files are backed up");
    const standin::SensorImages held = sensor.images();
    EXPECT_TRUE(readFile(backup(".cal")) == standin::imageBytes(held.cal));
    EXPECT_TRUE(readFile(backup(".cfg")) == standin::imageBytes(held.conf));
    // A null precedes each of the backup's two image fetches, after the usual check.
    EXPECT_EQ(commandCodes(), std::vector<int>({0, 19, 0, 6, 0, 4}));
    EXPECT_TRUE(form->BackupBtn->isEnabled());
    EXPECT_TRUE(form->RestoreBtn->isEnabled());
    EXPECT_TRUE(shown.empty());

    // Someone changes the sensor; the restore puts the backup back and ends
    // the connection.
    standin::SensorImages changed = held;
    SetImageText(changed.cal.SensorName, "Changed");
    changed.conf.Schedules[1].ScanTime = 6000;
    standin::setImageCrc(changed.cal);
    standin::setImageCrc(changed.conf);
    sensor.setImages(changed);
    mark();
    clickThroughWindow(form->RestoreBtn);
    // The second image is sent straight after the first, with no null between them, and nothing is
    // read back.
    EXPECT_EQ(commandCodes(), std::vector<int>({0, 19, 0, 7, 5}));
    const standin::SensorImages now = sensor.images();
    EXPECT_TRUE(standin::imageBytes(now.cal) == standin::imageBytes(held.cal));
    EXPECT_TRUE(standin::imageBytes(now.conf) == standin::imageBytes(held.conf));
    EXPECT_EQ(form->StatusTxt->text(), "Calibration and configuration files are restored");
    EXPECT_EQ(messages(), std::vector<std::string>(
                              {"Closing sensor connection. Please re-connect to contimue with restored values."}));
    // A successful restore closes the window, making the user reconnect.
    EXPECT_EQ(form->ModalResult(), mrOk) << "the window closes";
}

TEST_F(Backups, FailuresSaySoAndLeaveTheBackupAlone)
{
    openCalibration();
    // No backup of this sensor yet: nothing is sent.
    mark();
    clickThroughWindow(form->RestoreBtn);
    // With no backup file only the check goes out; the restore is given up before any image is
    // sent.
    EXPECT_EQ(commandCodes(), std::vector<int>({0, 19}));
    EXPECT_EQ(messages(), std::vector<std::string>({"Failed to restore the calibration and configuration files "
                                                    "from the backup of this sensor."}));
    EXPECT_EQ(form->ModalResult(), mrNone);

    // A good backup, then one the sensor refuses half-way: the good one stays.
    clickThroughWindow(form->BackupBtn);
    const Bytes goodCal = readFile(backup(".cal"));
    const Bytes goodConf = readFile(backup(".cfg"));
    // The good backup must be a whole calibration image before it can serve as the baseline.
    ASSERT_EQ(goodCal.size(), sizeof(CalibrationData));
    shown.clear();
    form->StatusTxt->setText("before");
    // The calibration fetch is answered but the configuration fetch is refused. Neither file may
    // change, so nothing is written until both are in.
    model->update([](standin::SensorState& s) { s.refuse[standin::cmd::GetConfiguration] = 0x85; });
    clickThroughWindow(form->BackupBtn);
    EXPECT_EQ(messages(), std::vector<std::string>({"Failed to back up the calibration and configuration files. "
                                                    "Please check sensor connectivity."}));
    EXPECT_TRUE(readFile(backup(".cal")) == goodCal);
    EXPECT_TRUE(readFile(backup(".cfg")) == goodConf);
    EXPECT_TRUE(form->BackupBtn->isEnabled());
    EXPECT_TRUE(form->RestoreBtn->isEnabled());
    // The rest of the window is back after the failure too.
    for (QWidget* control : {static_cast<QWidget*>(form->StatusBtn), static_cast<QWidget*>(form->SetupSensorBtn),
                             static_cast<QWidget*>(form->DisconnectBtn),
                             static_cast<QWidget*>(form->UcStartCalibrationBtn)})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
}

// The restore against a backup that differs from the sensor: whichever image
// the stand-in takes or refuses, memory ends holding byte for byte what the
// stand-in holds, and the message says what was restored.
TEST_F(Backups, PartialRestoreLeavesMemoryAsTheSensorAndSaysWhatWasRestored)
{
    namespace cmd = standin::cmd;
    openCalibration();
    clickThroughWindow(form->BackupBtn);
    const standin::SensorImages held = sensor.images();
    standin::SensorImages backedUp = held;
    SetImageText(backedUp.cal.SensorName, "Restored");
    backedUp.conf.Schedules[1].ScanTime = 6000;
    standin::setImageCrc(backedUp.cal);
    standin::setImageCrc(backedUp.conf);

    // Expected when the calibration goes in but the configuration does not.
    const std::string partly = "The calibration file was restored from the backup of this sensor, the "
                               "configuration file was not.";
    struct Case {
        const char* name;
        bool confBackup;
        uint8_t refused; // 0: none
        std::vector<int> sent;
        std::string message;
        bool calibrationRestored;
    };
    const Case cases[] = {
        // A refused image is followed by reading both back from the sensor.
        {"calibration refused", true, cmd::PutCalibration, {0, 19, 0, 7, 0, 6, 0, 4},
         "Failed to restore the calibration and configuration files from the backup of this sensor. The sensor "
         "keeps its earlier calibration and configuration.",
         false},
        {"no configuration backup", false, 0, {0, 19, 0, 7}, partly, true},
        {"configuration refused", true, cmd::PutConfiguration, {0, 19, 0, 7, 5, 0, 6, 0, 4}, partly, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sensor.setImages(held);
        form->Sensor->CalData = held.cal;
        form->Sensor->ConfData = held.conf;
        writeFile(backup(".cal"), standin::imageBytes(backedUp.cal));
        if (c.confBackup)
            writeFile(backup(".cfg"), standin::imageBytes(backedUp.conf));
        else
            std::remove(backup(".cfg").c_str());
        model->update([&](standin::SensorState& s) {
            s.refuse.clear();
            if (c.refused)
                s.refuse[c.refused] = 0x85;
        });
        shown.clear();
        mark();
        clickThroughWindow(form->RestoreBtn);
        EXPECT_EQ(commandCodes(), c.sent);
        EXPECT_EQ(messages(), std::vector<std::string>({c.message}));
        const standin::SensorImages now = sensor.images();
        EXPECT_TRUE(standin::imageBytes(now.cal) == standin::imageBytes(c.calibrationRestored ? backedUp.cal : held.cal));
        // The configuration never changes in any of these cases, whether it was refused or never
        // sent.
        EXPECT_TRUE(standin::imageBytes(now.conf) == standin::imageBytes(held.conf));
        EXPECT_TRUE(standin::imageBytes(form->Sensor->CalData) == standin::imageBytes(now.cal));
        EXPECT_TRUE(standin::imageBytes(form->Sensor->ConfData) == standin::imageBytes(now.conf));
        // The window title follows the calibration image's sensor name, so it changes only when
        // that image was restored.
        EXPECT_TRUE(form->windowTitle().endsWith(c.calibrationRestored ? "  Sensor: Restored" : "  Sensor: Weir Sonde 4"));
        // Unlike a full restore, a partial one leaves the window open.
        EXPECT_EQ(form->ModalResult(), mrNone) << "the window stays open";
        EXPECT_TRUE(form->BackupBtn->isEnabled());
        EXPECT_TRUE(form->RestoreBtn->isEnabled());
    }
}

// What a backup leaves in the backup folder when one of the two files cannot
// be replaced (a folder holds its name, which no write of the program can
// take, whoever runs it): the earlier pair stays as it was, never a new file
// beside an earlier one, and the message names the file with the system's
// reason instead of the sensor's connectivity. The clean run replaces both.
TEST_F(Backups, PairIsReplacedWholeOrNotAtAll)
{
    struct Case {
        const char* name;
        // A directory takes the file's name, so writing that file fails with EISDIR.
        const char* blocked; // the backup file a folder stands in for; null: none
    };
    const Case cases[] = {
        {"clean", nullptr},
        {"configuration cannot be replaced", ".cfg"},
        {"calibration cannot be replaced", ".cal"},
    };
    openCalibration();
    const standin::SensorImages earlier = sensor.images();
    standin::SensorImages changed = earlier;
    SetImageText(changed.cal.SensorName, "Changed");
    changed.conf.Schedules[1].ScanTime = 6000;
    standin::setImageCrc(changed.cal);
    standin::setImageCrc(changed.conf);
    const QString folder = QString::fromLocal8Bit(form->Sensor->BackupFolder.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier pair, from the stand-in's earlier images.
        for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            ASSERT_TRUE(QFile::remove(folder + entry) || QDir(folder + entry).removeRecursively());
        sensor.setImages(earlier);
        clickThroughWindow(form->BackupBtn);
        ASSERT_TRUE(readFile(backup(".cal")) == standin::imageBytes(earlier.cal));
        ASSERT_TRUE(readFile(backup(".cfg")) == standin::imageBytes(earlier.conf));
        // The old file is replaced by a directory of the same name after the good backup, so only
        // the next backup's write of that file fails.
        if (c.blocked) {
            std::remove(backup(c.blocked).c_str());
            ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(backup(c.blocked).c_str())));
        }
        sensor.setImages(changed);
        shown.clear();
        clickThroughWindow(form->BackupBtn);

        // Only the two backup names may remain, so a failed run must leave no other file behind in
        // the folder.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        left.sort();
        EXPECT_EQ(left, QStringList({QString(standin::SensorIdText) + ".cal", QString(standin::SensorIdText) + ".cfg"}))
            << "nothing else is left beside the backups";
        if (!c.blocked) {
            EXPECT_TRUE(shown.empty()) << messages().front();
            EXPECT_EQ(form->StatusTxt->text(), "Calibration and configuration files are backed up");
            EXPECT_TRUE(readFile(backup(".cal")) == standin::imageBytes(changed.cal));
            EXPECT_TRUE(readFile(backup(".cfg")) == standin::imageBytes(changed.conf));
        } else {
            // The message names the blocked path and gives the system's text for EISDIR, instead
            // of pointing at the sensor.
            EXPECT_EQ(messages(), std::vector<std::string>(
                                      {"Failed to back up the calibration and configuration files. Cannot write "
                                       "file \"" +
                                       backup(c.blocked) + "\". " + std::strerror(EISDIR) +
                                       ". The backup files of this sensor are as they were."}));
            EXPECT_NE(form->StatusTxt->text(), "Calibration and configuration files are backed up");
            // The file that could be written keeps the earlier image.
            if (std::string(c.blocked) == ".cfg")
                EXPECT_TRUE(readFile(backup(".cal")) == standin::imageBytes(earlier.cal));
            else
                EXPECT_TRUE(readFile(backup(".cfg")) == standin::imageBytes(earlier.conf));
        }
        EXPECT_FALSE(form->ClosingDown);
        EXPECT_TRUE(form->BackupBtn->isEnabled());
        EXPECT_TRUE(form->RestoreBtn->isEnabled());
    }
}

// A backup whose sensor stops answering, at either image's command or in
// the middle of either image's transfer, ends as every operation's lost
// sensor does: its message, only "Disconnect" left, nothing more sent; the
// earlier backup stays as it was.
enum class BackupStop { AtCommand, InTransfer, Silent };

struct BackupLost {
    const char* name;
    uint8_t command; // the image's get command
    BackupStop stop;
};

void PrintTo(const BackupLost& c, std::ostream* out)
{
    *out << c.name;
}

class BackupSensorLost : public Backups, public ::testing::WithParamInterface<BackupLost> {};

TEST_P(BackupSensorLost, EndsTheConnectionAndKeepsTheEarlierBackup)
{
    const BackupLost& c = GetParam();
    openCalibration();
    clickThroughWindow(form->BackupBtn);
    const Bytes earlierCal = readFile(backup(".cal"));
    const Bytes earlierConf = readFile(backup(".cfg"));
    // An earlier backup of full size has to exist so that the test can show it survives.
    ASSERT_EQ(earlierCal.size(), sizeof(CalibrationData));
    // A new backup would differ from the earlier one.
    standin::SensorImages changed = sensor.images();
    SetImageText(changed.cal.SensorName, "Changed");
    changed.conf.Schedules[1].ScanTime = 6000;
    standin::setImageCrc(changed.cal);
    standin::setImageCrc(changed.conf);
    sensor.setImages(changed);
    switch (c.stop) {
    case BackupStop::AtCommand:
        model->update([&](standin::SensorState& s) { s.hangUpAfter[c.command] = 0; });
        break;
    case BackupStop::InTransfer:
        // Data bytes counted from the calibration's first block on.
        transfer.hangUpAfter(c.command == standin::cmd::GetCalibration
                                 ? 100
                                 : standin::wrapFile(standin::imageBytes(changed.cal)).size() + 100);
        break;
    case BackupStop::Silent:
        muteOn(c.command);
        break;
    }
    shown.clear();
    mark();
    clickThroughWindow(form->BackupBtn);

    EXPECT_EQ(messages(), std::vector<std::string>({"Failed to back up the calibration and configuration files. The "
                                                    "sensor does not answer any more; the connection to it ends. "
                                                    "Please check sensor connectivity and connect again."}));
    EXPECT_EQ(form->StatusTxt->text(), "The sensor does not answer: please Disconnect and connect again.");
    EXPECT_TRUE(form->ClosingDown);
    for (QWidget* control :
         {static_cast<QWidget*>(form->StatusBtn), static_cast<QWidget*>(form->DataBtn),
          static_cast<QWidget*>(form->SetupSensorBtn), static_cast<QWidget*>(form->UserCalibrationBtn),
          static_cast<QWidget*>(form->BackupBtn), static_cast<QWidget*>(form->RestoreBtn),
          static_cast<QWidget*>(form->UcStartCalibrationBtn)})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(form->DisconnectBtn->isEnabled());
    EXPECT_TRUE(readFile(backup(".cal")) == earlierCal);
    EXPECT_TRUE(readFile(backup(".cfg")) == earlierConf);

    // Nothing went out after the unanswered request but its own tries, nor
    // does anything once the sensor answers again.
    const std::vector<int> codes = commandCodes();
    const auto unanswered = std::find(codes.begin(), codes.end(), int(c.command));
    ASSERT_NE(unanswered, codes.end());
    // Every code from the unanswered fetch on must equal it: only its retries.
    for (auto code = unanswered; code != codes.end(); ++code)
        EXPECT_EQ(*code, c.command);
    // Once the sensor answers again, neither Backup nor Restore may send anything; the 200 ms wait
    // gives any such request time to arrive.
    if (c.stop == BackupStop::Silent) {
        unmute();
        const size_t before = sensor.requestCount();
        clickThroughWindow(form->BackupBtn);
        clickThroughWindow(form->RestoreBtn);
        QTest::qWait(200);
        EXPECT_EQ(sensor.requestCount(), before);
    }
}

// Five cases: a hang-up at each fetch's command or during its transfer, and silence from the
// configuration fetch.
INSTANTIATE_TEST_SUITE_P(
    EachFetch, BackupSensorLost,
    ::testing::Values(
        BackupLost{"HangUpAtCalibrationCommand", standin::cmd::GetCalibration, BackupStop::AtCommand},
        BackupLost{"HangUpInCalibrationTransfer", standin::cmd::GetCalibration, BackupStop::InTransfer},
        BackupLost{"HangUpAtConfigurationCommand", standin::cmd::GetConfiguration, BackupStop::AtCommand},
        BackupLost{"HangUpInConfigurationTransfer", standin::cmd::GetConfiguration, BackupStop::InTransfer},
        BackupLost{"SilentFromConfigurationCommand", standin::cmd::GetConfiguration, BackupStop::Silent}),
    [](const ::testing::TestParamInfo<BackupLost>& c) { return std::string(c.param.name); });

// --- the monitor file ----------------------------------------------------------

class MonitorFile : public OperationsFixture {
protected:
    // The monitor file lives in the data folder under a fixed name.
    std::string monitorFile() const { return form->DataFolder + "Monitor.csv"; }
};

TEST_F(MonitorFile, SavedWholeAndOpenedWithTheDesktopsProgram)
{
    connect();
    press(form->MonitorBtn);
    // Waits up to 10 s for at least four monitor lines before the view button is used.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return form->MonitorLines.size() >= 4; }, 10000));
    ASSERT_TRUE(form->ViewMonitorDataBtn->isVisible());
    // The earlier file is longer than anything written here. A size under 5000 therefore shows the
    // file was replaced rather than overwritten in place.
    writeFile(monitorFile(), Bytes(5000, 'z')); // an earlier, longer file
    press(form->ViewMonitorDataBtn);
    // Monitoring may go on adding lines after the click. The file therefore only has to match the
    // start of these lines, each joined with CR LF.
    const std::vector<std::string> lines = form->MonitorLines;
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\r\n";
    // The lines up to the click, each ending as in the other CSV files; the
    // earlier file is gone.
    const Bytes got = readFile(monitorFile());
    ASSERT_GE(got.size(), 20u);
    EXPECT_LT(got.size(), 5000u);
    EXPECT_EQ(std::string(got.begin(), got.end()), expected.substr(0, got.size()));
    EXPECT_EQ(got[got.size() - 2], '\r');
    EXPECT_EQ(got.back(), '\n');
    EXPECT_EQ(std::string(got.begin(), got.begin() + 10), "Date/time,");
    // The saved file is handed to the desktop's opener exactly once.
    EXPECT_EQ(opened, std::vector<QString>({QString::fromStdString(monitorFile())}));
    EXPECT_FALSE(form->ViewMonitorDataBtn->isDown());
    EXPECT_TRUE(shown.empty());
    press(form->StatusBtn);
}

TEST_F(MonitorFile, NoLinesWriteNothingAndAnUnwritableFileSaysSo)
{
    connect();
    // With no lines, the click creates no file and opens nothing.
    form->MonitorLines.clear();
    form->ViewMonitorDataBtnClick();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(monitorFile())));
    EXPECT_TRUE(opened.empty());

    // The file cannot be replaced (a folder holds its name).
    QDir().mkpath(QString::fromStdString(monitorFile()));
    form->MonitorLines = {"Date/time,Depth,", ",Metres,"};
    // The button is held down before the click so that the test can show a failed save still
    // releases it.
    form->ViewMonitorDataBtn->setDown(true);
    form->ViewMonitorDataBtnClick();
    EXPECT_EQ(messages(), std::vector<std::string>({"Unable to open/create Monitor data file. If file is in use please "
                                                    "close it before trying again."}));
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(form->ViewMonitorDataBtn->isDown());
}

} // namespace
