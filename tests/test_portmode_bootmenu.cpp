// The settings page of the comms-mode utility and its walk through the
// sensor's boot-code menu: reading, writing and verifying the options,
// restoring the defaults, leaving the boot code; a sensor that stops
// answering; no second operation inside a running one. End to end against
// the stand-in's boot code, with clicks through the window system.
#include "PortModeFixture.h"

using standin::SerialOptions;
using Mode = standin::BootCode::Mode;

namespace {

// Drives the settings page of the comms-mode utility against bootCode with clicks. Each test
// checks what an operation sends as keys, what options the sensor ends up holding, and which
// status texts and messages appear. Most tests first call connectTo to reach the settings page
// with the sensor in its boot-code menu, then click one control and compare bootCode.keys() with
// sequences built by walk. The four strings at the top are the exact texts shown for a failed
// exit, a failed update, a failed verification and a verified update. Tests that must act
// mid-operation use during, whose callback runs while a click is still in progress, and a checked
// flag proves it ran.
const QString ExitFailed = "An error has occured. Please power cycle sensor and verify correct communications.";
const QString UpdateFailed = "Failed to update communictation options";
const QString VerifyFailed = "Failed to update verify communictation options";
const QString Verified = "Sensor communication options updated and verified successfully";

class BootMenu : public PortModeFixture {
protected:
    // The controls an operation disables, all enabled again.
    void expectControlsEnabled()
    {
        // Every control in this list, plus the File menu and the About item below, must be enabled
        // again after any operation, whether it succeeded, failed or timed out; IsBusy being false
        // shows the busy state was released too.
        for (QWidget* w : std::initializer_list<QWidget*>{form->UpdateSensorBtn, form->CancelBtn, form->BaudRateCB,
                                                          form->CommsModeGB, form->ModBusRG, form->ModbusAddressEB,
                                                          form->RestoreDefaultsBtn, form->ConnectBtn, form->ConnectPCBtn,
                                                          form->RefreshComportList, form->HelpBtn})
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(form->File1->menuAction()->isEnabled());
        EXPECT_TRUE(form->About1->isEnabled());
        EXPECT_FALSE(form->IsBusy());
    }

    // Builds the keys the boot-code menu sees in one pass over the three options: baud, comms
    // mode, then address closed by a carriage return. For {4, 4, 5} it gives "CB4CC4CM5\r". A read
    // and a write both produce this pass, so a write followed by its verification expects it
    // twice.
    static std::string walk(const SerialOptions& o)
    {
        return "CB" + std::to_string(o.baudSelection) + "CC" + std::to_string(o.commsMode) + "CM" +
               std::to_string(o.modbusAddress) + "\r";
    }
};

} // namespace

TEST_F(BootMenu, ReadFillsTheSettingsPage)
{
    struct Case {
        SerialOptions sensor;
        const char* baudText;
        int line, modbus;
    };
    const Case cases[] = {
        {{1, 1, 1}, "1200", 0, 0},
        {{4, 4, 5}, "9600", 1, 1},
        {{5, 2, 247}, "19200 (Default)", 0, 1},
        {{3, 3, 23}, "4800", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baudText);
        // Each case clears the log and restarts bootCode in its boot code, so keys() holds only
        // this connect's keys; the leading "b" is the connect's check for the boot code.
        bootCode.clearLog();
        bootCode.setOptions(c.sensor);
        bootCode.startInBootCode();
        click(form->ConnectPCBtn);
        ASSERT_EQ(page(), form->TabSheet2);
        EXPECT_EQ(form->BaudRateCB->currentText(), c.baudText);
        EXPECT_EQ(form->CommsModeGB->ItemIndex(), c.line);
        EXPECT_EQ(form->ModBusRG->ItemIndex(), c.modbus);
        EXPECT_EQ(form->ModbusAddressEB->text(), QString::number(c.sensor.modbusAddress));
        // Each value went back as it was read: the sensor is unchanged.
        EXPECT_EQ(bootCode.keys(), "b" + walk(c.sensor));
        EXPECT_EQ(bootCode.options(), c.sensor);
        EXPECT_EQ(progressTexts.mid(progressTexts.size() - 3),
                  QStringList({"Retrieving baudrate", "Retrieving communications mode", "Retrieving modbus address"}));
        // One progress step per option read, so three after a full read.
        EXPECT_EQ(form->ProgressBar1->value(), 3);
        // Close returns to the connect page so the next case connects afresh.
        click(form->CancelBtn);
        ASSERT_EQ(page(), form->TabSheet1);
    }
}

TEST_F(BootMenu, UpdateWritesAndVerifies)
{
    connectTo({5, 1, 1});
    setPage(3, 1, 1, "5");
    click(form->UpdateSensorBtn);

    const SerialOptions wanted{4, 4, 5};
    EXPECT_EQ(bootCode.options(), wanted);
    EXPECT_EQ(bootCode.keys(), walk(wanted) + walk(wanted));
    EXPECT_EQ(shown, QStringList({Verified}));
    // The write reports three Setting texts and one Set; the verification then reports one result
    // per option, with a Receiving step before the address, and the status line is cleared last.
    EXPECT_EQ(statusTexts, QStringList({"Setting baud rate", "Setting communications mode", "Setting modbus address",
                                        "Set modbus address", "Verified baud rate", "Verified communications mode",
                                        "Receiving modbus address", "Verified modbus address", ""}));
    EXPECT_EQ(page(), form->TabSheet2);
    EXPECT_TRUE(form->inBootCode) << "the sensor stays in its boot code until Close";
    EXPECT_EQ(bootCode.mode(), Mode::MainMenu);
    expectControlsEnabled();
    EXPECT_TRUE(portIsFree());
}

TEST_F(BootMenu, RestoreDefaults)
{
    connectTo({2, 3, 100});
    click(form->RestoreDefaultsBtn);
    const SerialOptions defaults{5, 1, 1};
    EXPECT_EQ(bootCode.options(), defaults);
    EXPECT_EQ(bootCode.keys(), walk(defaults) + walk(defaults));
    EXPECT_EQ(shown, QStringList({Verified}));
    EXPECT_EQ(form->BaudRateCB->currentText(), "19200 (Default)");
    EXPECT_EQ(form->CommsModeIndex(), cmRs232Rtu);
    EXPECT_EQ(form->ModbusAddressEB->text(), "1");
    expectControlsEnabled();
}

TEST_F(BootMenu, VerifyReportsWhatDiffers)
{
    // A sensor that shows what it is told but keeps its old options.
    connectTo({4, 4, 6});
    bootCode.setReadOnly(true);
    setPage(3, 1, 1, "5");
    click(form->UpdateSensorBtn);
    EXPECT_EQ(bootCode.options(), (SerialOptions{4, 4, 6}));
    // mid(4) skips the four write texts. Baud 4 and comms 4 already equal what was written, so
    // they verify; the kept address 6 differs from the written 5 and gives "Error modbus address".
    EXPECT_EQ(statusTexts.mid(4), QStringList({"Verified baud rate", "Verified communications mode",
                                               "Receiving modbus address", "Error modbus address", ""}));
    // A failed verification shows two messages in this order: the general update failure, then
    // VerifyFailed.
    EXPECT_EQ(shown, QStringList({"Sensor communication options update failed", VerifyFailed}));
    expectControlsEnabled();
}

TEST_F(BootMenu, NoBaudRateSelectedWritesZero)
{
    connectTo({4, 1, 1});
    // With nothing selected the combo index is -1, and index plus one writes selection 0 as "CB0".
    form->BaudRateCB->setCurrentIndex(-1);
    click(form->UpdateSensorBtn);
    EXPECT_EQ(bootCode.keys().substr(0, 3), "CB0");
    EXPECT_EQ(bootCode.options().baudSelection, 4) << "the boot code refuses 0";
    EXPECT_TRUE(statusTexts.contains("Error baud rate"));
    EXPECT_EQ(shown, QStringList({"Sensor communication options update failed", VerifyFailed}));
}

TEST_F(BootMenu, SensorThatStopsAnswering)
{
    struct Case {
        const char* name;
        // key and occurrence set when bootCode stops answering. The write sends one 'M', so the
        // second 'M' falls in the verification, while the first 'B' and the first '\r' fall in the
        // write.
        char key;
        int occurrence;
        QStringList messages;
    };
    const Case cases[] = {
        {"after the baud-rate key", 'B', 1, {UpdateFailed}},
        {"after the address", '\r', 1, {UpdateFailed}},
        {"during the verification", 'M', 2, {VerifyFailed}},
    };
    connectTo({5, 1, 1});
    // This page asks for {2, 2, 12}, different from the sensor's {5, 1, 1} in every option, so
    // each one is written.
    setPage(1, 0, 1, "12");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the silence left by the previous one and restarts bootCode in its boot
        // code before arming the next silence.
        bootCode.setSilent(false);
        bootCode.startInBootCode();
        bootCode.fallSilentOnKey(c.key, c.occurrence);
        shown.clear();
        const auto start = std::chrono::steady_clock::now();
        click(form->UpdateSensorBtn);
        // The failure comes only once the reply wait runs out, so the click lasts at least about 3
        // s; the 8 s bound catches a wait repeated or stuck.
        const double seconds = secondsSince(start);
        // A silence during the write gives UpdateFailed, and one during the verification gives
        // VerifyFailed, one message each.
        EXPECT_EQ(shown, c.messages);
        EXPECT_GE(seconds, 2.9) << "the wait lasts its 3 s";
        EXPECT_LT(seconds, 8.0);
        EXPECT_EQ(page(), form->TabSheet2);
        expectControlsEnabled();
        EXPECT_TRUE(portIsFree());
    }
}

TEST_F(BootMenu, CloseLeavesTheBootCode)
{
    connectTo({5, 1, 1});
    click(form->CancelBtn);
    EXPECT_EQ(page(), form->TabSheet1);
    // Close sends the single exit key "e"; bootCode then restarts into its firmware, while the
    // device model is kept for a later connect.
    EXPECT_EQ(bootCode.keys(), "e");
    EXPECT_FALSE(form->inBootCode);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_NE(form->Sensor, nullptr);
    // Waits up to 10000 ms for the restart to reach the firmware.
    EXPECT_TRUE(bootCode.waitFor([](const standin::BootCode& b) { return b.mode() == Mode::Firmware; }, 10000));
    expectControlsEnabled();
    EXPECT_TRUE(portIsFree());
}

TEST_F(BootMenu, CloseWithASilentSensor)
{
    connectTo({5, 1, 1});
    bootCode.setSilent(true);
    const auto start = std::chrono::steady_clock::now();
    click(form->CancelBtn);
    EXPECT_GE(secondsSince(start), 7.9) << "four exits of 2 s";
    // Each failed exit shows ExitFailed; after the fourth the form shows the reboot failure and
    // still returns to the connect page, leaving inBootCode set.
    EXPECT_EQ(shown, QStringList({ExitFailed, ExitFailed, ExitFailed, ExitFailed,
                                  "Failed to reboot sensor. Pleasae power cycle sensor and verify correct operation"}));
    EXPECT_EQ(page(), form->TabSheet1);
    EXPECT_TRUE(form->inBootCode);
    expectControlsEnabled();
    EXPECT_TRUE(portIsFree());
}

TEST_F(BootMenu, ExitLeavesTheBootCodeFirst)
{
    struct Case {
        const char* name;
        bool silent;
        QStringList messages;
    };
    const Case cases[] = {{"answering", false, {}}, {"silent", true, {ExitFailed}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form per case, because Exit in the previous case closed the old one; assigning
        // the unique_ptr destroys it.
        form = std::make_unique<TMainForm>();
        form->show();
        bootCode.setSilent(false);
        connectTo({5, 1, 1});
        // Silence is switched on only after the connect, so only the exit meets a silent sensor.
        bootCode.setSilent(c.silent);
        form->Exit1->trigger();
        // The silent case expects no key recorded and one ExitFailed; in both cases Exit still
        // ends the program, drops the device model and frees the port.
        EXPECT_EQ(bootCode.keys(), c.silent ? "" : "e");
        EXPECT_EQ(shown, c.messages);
        EXPECT_FALSE(form->isVisible()) << "the program ends";
        EXPECT_EQ(form->Sensor, nullptr);
        EXPECT_TRUE(portIsFree());
    }
}

TEST_F(BootMenu, ExitOutsideTheBootCodeSendsNothing)
{
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
    // Without a boot-code session Exit writes no byte to the line and shows nothing.
    EXPECT_TRUE(line.receivedBytes().empty());
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(BootMenu, NoSecondOperationDuringAnUpdate)
{
    connectTo({5, 1, 1});
    setPage(3, 1, 1, "5");
    bool checked = false;
    // The callback runs 400 ms into the update started below, while that click is still in
    // progress; its clicks and the Exit trigger must all be ignored.
    during(400, [&] {
        checked = true;
        EXPECT_TRUE(form->IsBusy());
        EXPECT_FALSE(form->UpdateSensorBtn->isEnabled());
        EXPECT_FALSE(form->File1->menuAction()->isEnabled());
        EXPECT_FALSE(form->About1->isEnabled());
        click(form->UpdateSensorBtn);
        click(form->RestoreDefaultsBtn);
        click(form->CancelBtn);
        form->Exit1->trigger();
    });
    click(form->UpdateSensorBtn);
    // checked proves the callback fired before the update ended, so its expectations really ran.
    ASSERT_TRUE(checked);
    const SerialOptions wanted{4, 4, 5};
    EXPECT_EQ(bootCode.keys(), walk(wanted) + walk(wanted)) << "one write and one verification only";
    EXPECT_EQ(shown, QStringList({Verified}));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(page(), form->TabSheet2);
    expectControlsEnabled();
}

TEST_F(BootMenu, NoConnectionDuringTheExitAttemptsOfClose)
{
    connectTo({5, 1, 1});
    bootCode.setSilent(true);
    // Kept to show that no connect attempt during Close replaced the device model.
    TSensor_Quarn* const device = form->Sensor.get();
    bool checked = false;
    during(500, [&] {
        checked = true;
        // The connect page shows while the exits are tried.
        EXPECT_EQ(page(), form->TabSheet1);
        EXPECT_FALSE(form->ConnectBtn->isEnabled());
        EXPECT_FALSE(form->ConnectPCBtn->isEnabled());
        click(form->ConnectBtn);
        click(form->ConnectPCBtn);
    });
    click(form->CancelBtn);
    ASSERT_TRUE(checked);
    EXPECT_EQ(form->Sensor.get(), device) << "no attempt replaced the device model in use";
    // No framed request reached the line, so neither connect button started a connection.
    EXPECT_TRUE(line.requests().empty());
    // Five messages are the four exit failures and the reboot failure, as in
    // CloseWithASilentSensor.
    EXPECT_EQ(shown.size(), 5) << "no power-cycle prompt, no connection failure";
    expectControlsEnabled();
}

TEST_F(BootMenu, DesktopCloseRequest)
{
    connectTo({5, 1, 1});
    // During a wait it is refused.
    bool checked = false;
    during(300, [&] {
        checked = true;
        // This close request comes while RestoreDefaults is waiting, so the window stays.
        form->windowHandle()->close(); // as the window manager asks
        EXPECT_TRUE(form->isVisible());
    });
    click(form->RestoreDefaultsBtn);
    ASSERT_TRUE(checked);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(shown, QStringList({Verified}));

    // Otherwise it leaves as File > Exit does: the boot code first.
    bootCode.clearLog();
    form->windowHandle()->close(); // as the window manager asks
    // Leaving takes the exit path first, so events are pumped for up to 5000 ms until the window
    // hides.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(bootCode.keys(), "e");
    EXPECT_FALSE(form->inBootCode);
}

TEST_F(BootMenu, AddressThatIsNoNumberIsASeriousError)
{
    connectTo({5, 1, 1});
    // As a read shows a sensor's address that is no number.
    form->ModbusAddressEB->setText("x1");
    click(form->UpdateSensorBtn);
    // The closing message is the last one: the update's own failure message
    // would come after the program has said it closes.
    EXPECT_EQ(shown, QStringList({"'x1' is not a valid integer value", "Detected a serious error, closing application"}));
    EXPECT_FALSE(form->isVisible()) << "the program ends";
    // Closing for the serious error also releases the device model and the port.
    EXPECT_EQ(form->Sensor, nullptr);
    EXPECT_TRUE(portIsFree());
}

// An emptied address was written as an empty line and then made the
// verification close the program; it is asked for first instead.
TEST_F(BootMenu, EmptyAddressIsAskedForBeforeAnUpdate)
{
    connectTo({5, 1, 1});
    // An emptied address stops the update before anything is sent, so keys stay empty and focus
    // goes to the address edit for a value from 1 to 247.
    form->ModbusAddressEB->clear();
    click(form->UpdateSensorBtn);
    EXPECT_EQ(shown, QStringList({"Modbus address can not be empty... Please enter a value between 1 and 247"}));
    EXPECT_TRUE(bootCode.keys().empty());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->ModbusAddressEB->hasFocus());
}
