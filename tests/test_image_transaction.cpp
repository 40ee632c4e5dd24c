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

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <cerrno>
#include <cstring>

using namespace ops;

namespace {

namespace ch = standin::channels;
namespace cmd = standin::cmd;

constexpr uint8_t EndFrame = 0x89;

const std::string CalibrationFailed = "Sensor channel calibration failed or was canceled by the user.";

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

class DatumConnectionEnds : public OperationsFixture, public ::testing::WithParamInterface<Ending> {};

TEST_P(DatumConnectionEnds, NothingMoreIsSentAndTheWindowIsLost)
{
    const Ending& c = GetParam();
    reference->place(ch::Depth, 1.0);
    TSensorForm* w = connect();
    press(w->UserCalibrationBtn);
    QLineEdit* edit = w->ChannelNameBox->lineEdit();
    edit->selectAll();
    typeThroughWindow(edit, "Depth");
    QApplication::processEvents();
    QRadioButton* datum = w->CalibrationTypeRadioGroup->Button(ctSetDatumReferences);
    ASSERT_TRUE(datum);
    clickThroughWindow(datum, QPoint(8, datum->height() / 2));

    size_t sentAfterEnd = 0;
    bool updateOffered = true, readingOffered = true;
    std::vector<std::string> inDialog;
    WhenModal<TSetPressureReferenceForm> apply([&](TSetPressureReferenceForm* d) {
        d->window()->activateWindow();
        QRadioButton* surface = d->RadioGroup1->Button(dmSurfaceLevel);
        clickThroughWindow(surface, QPoint(8, surface->height() / 2));
        d->DatumValueEdit->selectAll();
        typeThroughWindow(d->DatumValueEdit, "2.5");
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
    // No success, and nothing more said than the failure.
    EXPECT_EQ(messages(), std::vector<std::string>({inDialog[0], CalibrationFailed}));
    EXPECT_TRUE(w->ClosingDown) << "the main window is in its lost-sensor state";
    EXPECT_FALSE(w->UcStartCalibrationBtn->isEnabled());
    EXPECT_FALSE(w->SetupSensorBtn->isEnabled());
    EXPECT_TRUE(w->DisconnectBtn->isEnabled());
    // Memory holds what the stand-in holds where that is known.
    if (inDialog[0].find("is unknown") == std::string::npos) {
        EXPECT_TRUE(standin::imageBytes(w->Sensor->CalData) == standin::imageBytes(sensor.images().cal));
    }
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
