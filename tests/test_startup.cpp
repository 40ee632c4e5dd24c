// The main application's start: the single-instance guard, the start-up
// window's port list from the COM map, the remembered port, and Connect.
#include "Brindlecot.h"
#include "BrindlecotProject.h"
#include "ComPorts.h"
#include "Dialogs.h"
#include "Forms.h"
#include "IniFiles.h"
#include "PortListFixture.h"
#include "SensorFormUnit.h"
#include "QtPrinters.h"
#include "SingleInstance.h"
#include "Standin.h"
#include "TestSupport.h"
#include "VaComm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <signal.h>

using namespace testsupport;

namespace {

// SetUp gives each test a private directory for the settings file and a recorder for message boxes
// that answers OK at once. TearDown undoes both and empties the COM map.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The settings file is expected beside this name, at iniPath().
        setExeName(dir_.filePath("BrindlecotProject"));
        // Records every message and returns mrOk, so no message box waits for a user.
        Dialogs::setHook([this](const ShownMessage& m) {
            shown.push_back(m);
            return int(mrOk);
        });
        // Creates the COM map's folder before any test maps a port.
        QDir().mkpath(ComPorts::mapFolder());
    }
    void TearDown() override
    {
        Dialogs::setHook(nullptr);
        setExeName(QString());
        // The next test starts with no ports mapped.
        clearComPortMap();
    }

    QString iniPath() const { return dir_.filePath("BrindlecotProject.ini"); }
    QString savedPort() const { return savedPortIn(iniPath()); }
    // Writes the port under section "Defaults", key "Comport".
    void saveIni(const QString& port) const { TIniFile(iniPath()).WriteString("Defaults", "Comport", port); }

    // Maps COM3 and COM5 to pseudo-terminals.
    void mapTwoPorts()
    {
        mapComPort(3, pty3_.path());
        mapComPort(5, pty5_.path());
    }

    QTemporaryDir dir_;
    Pty pty3_, pty5_;
    // Every message the code tried to show, in order.
    std::vector<ShownMessage> shown;
};

TEST_F(StartUp, ListsThePortsThatCanBeOpened)
{
    standin::Standin sensor;  // holds its slave open itself, as a sensor line does not
    Pty held, locked, spare;
    mapComPort(3, pty3_.path());
    mapComPort(5, sensor.slavePath());
    // A mapped path that does not exist.
    mapComPort(7, "/nonexistent/ttyX");
    mapComPort(9, held.path());
    mapComPort(11, locked.path());
    const QString plainFile = dir_.filePath("not-a-tty");
    // A regular file, not a terminal.
    QFile(plainFile).open(QIODevice::WriteOnly);
    mapComPort(12, plainFile.toStdString());
    mapComPort(254, spare.path());

    // Another program's serial port object holds COM9; another process holds
    // COM11 with flock.
    TVaComm other;
    other.PortNum = 9;
    other.Open();
    QProcess flocker;
    // "flock --no-fork" keeps a lock on COM11's terminal for up to 30 seconds.
    flocker.start("flock", {"--no-fork", QString::fromStdString(locked.path()), "sleep", "30"});
    ASSERT_TRUE(flocker.waitForStarted(5000));
    // Waits until the lock is in effect, so the form's scan cannot run before it.
    ASSERT_TRUE(pumpUntil([] { return !ComPorts::canOpen(11); }, 5000));

    TStartUpForm form;
    form.show();
    // COM7 (missing), COM9 (held), COM11 (locked) and COM12 (not a terminal) are left out. The
    // rest are listed in port-number order.
    EXPECT_EQ(items(form.AvailComportComboBox), QStringList({"COM3", "COM5", "COM254"}));
    // Each item's tooltip holds the path the number is mapped to.
    EXPECT_EQ(form.AvailComportComboBox->itemData(0, Qt::ToolTipRole).toString(),
              QString::fromStdString(pty3_.path()));
    EXPECT_EQ(form.windowTitle(), "Halvorine Brindlecot Version 2.2");

    other.Close();
    flocker.kill();
    flocker.waitForFinished(5000);
    // With the holder closed and the lock released, the refresh lists COM9 and COM11 again, while
    // COM7 and COM12 stay out.
    QTest::mouseClick(form.RefreshComportList, Qt::LeftButton);
    EXPECT_EQ(items(form.AvailComportComboBox), QStringList({"COM3", "COM5", "COM9", "COM11", "COM254"}));
    // Ports that cannot be opened are skipped silently, with no message.
    EXPECT_TRUE(shown.empty());
}

TEST_F(StartUp, ScanOfEveryNumberIsQuick)
{
    std::vector<std::unique_ptr<Pty>> ptys;
    // Every number is mapped, but only multiples of 50 point to a real terminal. All the others
    // point to paths that do not exist.
    for (int n = 1; n <= ComPorts::MaxPortNumber; ++n) {
        if (n % 50 == 0) {
            ptys.push_back(std::make_unique<Pty>());
            mapComPort(n, ptys.back()->path());
        } else {
            mapComPort(n, "/nonexistent/tty" + std::to_string(n));
        }
    }
    TStartUpForm form;
    const auto start = std::chrono::steady_clock::now();
    form.RefreshComportListClick();
    // A scan that waited on each of the numbers, even a tenth of a second,
    // would take nearly half a minute.
    EXPECT_LT(secondsSince(start), 10.0);
    // Only the five terminals are listed: 50, 100, 150, 200 and 250.
    EXPECT_EQ(items(form.AvailComportComboBox), QStringList({"COM50", "COM100", "COM150", "COM200", "COM250"}));
}

TEST_F(StartUp, SavedPortChoosesTheSelection)
{
    struct Case {
        const char* saved; // nullptr: no settings file
        const char* selected;
    };
    const Case cases[] = {
        {"com5", "COM5"}, {"COM5", "COM5"}, {"COM8", "COM3"}, {"", "COM3"}, {nullptr, "COM3"},
    };
    mapTwoPorts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved ? c.saved : "(no file)");
        QFile::remove(iniPath());
        if (c.saved)
            saveIni(c.saved);
        // Records whether the file existed before the form was built.
        const QByteArray before = QFile::exists(iniPath()) ? QByteArray("exists") : QByteArray();
        TStartUpForm form;
        form.show();
        EXPECT_EQ(form.AvailComportComboBox->currentText(), c.selected);
        // SavedPort keeps the text exactly as stored, "com5" included.
        EXPECT_EQ(form.SavedPort, c.saved ? c.saved : "");
        // Showing the window chooses an item but saves nothing.
        EXPECT_EQ(QFile::exists(iniPath()), !before.isEmpty());
        if (c.saved) {
            // Nor does it rewrite a file that already existed.
            EXPECT_EQ(savedPort(), c.saved);
        }
    }
}

TEST_F(StartUp, EmptyListSelectsNothing)
{
    // Nothing is mapped, so the saved COM3 matches no item.
    saveIni("COM3");
    TStartUpForm form;
    form.show();
    EXPECT_EQ(form.AvailComportComboBox->count(), 0);
    // With an empty list, index -1 means nothing is selected.
    EXPECT_EQ(form.AvailComportComboBox->currentIndex(), -1);
    EXPECT_EQ(form.AvailComportComboBox->currentText(), "");
}

TEST_F(StartUp, ChosenPortIsSavedAndRememberedAcrossRuns)
{
    mapTwoPorts();
    {
        TStartUpForm form;
        form.show();
        ASSERT_EQ(form.AvailComportComboBox->currentText(), "COM3");
        // Moving the selection saves the new port at once, while the form is still open.
        QTest::keyClick(form.AvailComportComboBox, Qt::Key_Down);
        EXPECT_EQ(form.AvailComportComboBox->currentText(), "COM5");
        EXPECT_EQ(savedPort(), "COM5");
    }
    TStartUpForm next;
    next.show();
    EXPECT_EQ(next.AvailComportComboBox->currentText(), "COM5");
}

TEST_F(StartUp, TypingIntoThePortBoxSavesTheEmptyText)
{
    mapTwoPorts();
    saveIni("COM5");
    TStartUpForm form;
    form.show();
    QLineEdit* field = form.AvailComportComboBox->lineEdit();
    // Puts the cursor at the end, so "x" is appended to "COM5".
    field->setCursorPosition(static_cast<int>(field->text().size()));
    QTest::keyClicks(field, "x");
    // The typed text matches no item, so the selection is cleared.
    EXPECT_EQ(form.AvailComportComboBox->currentIndex(), -1);
    EXPECT_EQ(field->text(), "COM5x");
    EXPECT_EQ(form.SavedPort, "");
    // The saved value follows the selected item, not the edit text, so it becomes empty.
    EXPECT_EQ(savedPort(), "");
    // The list is untouched: typing adds no port.
    EXPECT_EQ(items(form.AvailComportComboBox), QStringList({"COM3", "COM5"}));
}

// Answers modal windows from inside their event loops while it lives: each
// one is handed to `inspect`, then closed with `result`.
class ModalAnswerer {
public:
    // Polls every 5 ms. Only a visible QDialog is answered, and done() hides it, so each dialog is
    // answered once.
    explicit ModalAnswerer(std::function<void(QWidget*)> inspect, int result = mrOk)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, inspect, result] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible())
                return;
            met.push_back(modal);
            inspect(modal);
            // done() ends the dialog's own loop, letting the call that opened it return.
            modal->done(result);
        });
        timer_.start(5);
    }
    // Dialogs answered, in order.
    std::vector<QWidget*> met;

private:
    QTimer timer_;
};

TEST_F(StartUp, ConnectHandsTheChosenPortToTheMainWindow)
{
    struct Case {
        const char* name;
        bool typeFirst;
        const char* port;
    };
    // A selected item passes its text. Typed text clears the selection, so the main window gets,
    // and the file keeps, an empty port.
    const Case cases[] = {{"selected item", false, "COM5"}, {"typed text", true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first, because the previous iteration mapped COM4.
        clearComPortMap();
        mapTwoPorts();
        saveIni("COM5");
        TStartUpForm form;
        form.show();
        if (c.typeFirst)
            QTest::keyClicks(form.AvailComportComboBox->lineEdit(), "9");

        Pty later;
        // Left unchanged if no sensor form reached the answerer.
        std::string portSeen = "<not shown>";
        ModalAnswerer answer([&](QWidget* w) {
            auto* sensorForm = qobject_cast<TSensorForm*>(w);
            // A failure returns only from this lambda, and the answerer still closes the dialog
            // afterwards.
            ASSERT_NE(sensorForm, nullptr);
            portSeen = sensorForm->PortName;
            EXPECT_EQ(sensorForm->StartUpWindow, &form);
            EXPECT_EQ(sensorForm->parent(), &form);
            // A port that appears meanwhile is not listed when the main
            // window closes: the start-up window stayed visible.
            mapComPort(4, later.path());
        });
        // The click blocks inside the sensor form's modal loop until the answerer closes it.
        QTest::mouseClick(form.ConnectBtn, Qt::LeftButton);
        ASSERT_EQ(answer.met.size(), 1u);
        EXPECT_EQ(portSeen, c.port);
        EXPECT_EQ(savedPort(), c.port);
        // The sensor form does not outlive its run.
        EXPECT_TRUE(form.findChildren<TSensorForm*>().isEmpty());
        EXPECT_TRUE(form.isVisible());
        // COM4, mapped while the sensor form was open, is absent: the list is not rescanned after
        // it closes.
        EXPECT_EQ(items(form.AvailComportComboBox), QStringList({"COM3", "COM5"}));
        if (!c.typeFirst) {
            EXPECT_EQ(form.AvailComportComboBox->currentText(), "COM5");
        }
    }
    // Neither case showed a message.
    EXPECT_TRUE(shown.empty());
}

TEST_F(StartUp, UnwritableSettingsFileIsReported)
{
    mapTwoPorts();
    // A directory stands where the settings file should be, so it cannot be written.
    ASSERT_TRUE(QDir().mkdir(iniPath()));
    const QString message = "Unable to write to " + iniPath();
    TStartUpForm form;
    form.show();
    ASSERT_EQ(form.AvailComportComboBox->currentText(), "COM3");

    // The save on selection fails and reports once, as an error.
    QTest::keyClick(form.AvailComportComboBox, Qt::Key_Down);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, message);
    EXPECT_EQ(shown[0].type, mtError);

    // Connect stops before the main window.
    ModalAnswerer answer([](QWidget*) {});
    // Connect tries to save again, reports the same message, and stops there.
    QTest::mouseClick(form.ConnectBtn, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, message);
    EXPECT_TRUE(answer.met.empty()) << "a main window was opened";
    EXPECT_TRUE(form.isVisible());
}

TEST_F(StartUp, MalformedSettingsFileIsSavedWithoutAComplaint)
{
    // The first has bytes before the section and CRLF line ends. The second has control characters
    // and a line that is not a setting before the section, and a stray line after it. Both still
    // yield COM5.
    const QByteArray contents[] = {"\xEF\xBB\xBF[Defaults]\r\nComport=COM5\r\n",
                                   "\x01\x02 not a setting\n[Defaults]\nComport=COM5\nnonsense\n"};
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(content.toStdString());
        clearComPortMap();
        mapTwoPorts();
        // The fixture's list carries over between iterations.
        shown.clear();
        {
            QFile f(iniPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        TStartUpForm form;
        form.show();
        ASSERT_EQ(form.AvailComportComboBox->currentText(), "COM5");

        // Choosing another port saves it at once.
        QTest::keyClick(form.AvailComportComboBox, Qt::Key_Up);
        // The streamed text is evaluated only when the expectation fails, that is, when shown
        // holds an entry.
        EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
        EXPECT_EQ(savedPort(), "COM3");

        // Connect goes on to the main window the first time.
        ModalAnswerer answer([](QWidget*) {});
        QTest::mouseClick(form.ConnectBtn, Qt::LeftButton);
        EXPECT_EQ(answer.met.size(), 1u);
        EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
        EXPECT_EQ(savedPort(), "COM3");
    }
}

TEST_F(StartUp, AboutAndExit)
{
    TStartUpForm form;
    form.show();
    QString caption;
    ModalAnswerer answer([&](QWidget* w) { caption = w->windowTitle(); });
    // The action opens the about box modally, and the answerer closes it.
    form.About1->trigger();
    ASSERT_EQ(answer.met.size(), 1u);
    EXPECT_EQ(caption, "About");
    // The about box is no longer a child of the form after it closes.
    EXPECT_TRUE(form.findChildren<QDialog*>().isEmpty()) << "the about box is deleted after use";
    form.Exit1->trigger();
    // Exit hides the start-up window.
    EXPECT_FALSE(form.isVisible());
}

TEST_F(StartUp, SecondInstanceIsRefused)
{
    // The test itself holds the lock for this name, so AlreadyRunning is false for its own holder.
    const TSingleInstance running("BrindlecotProject");
    ASSERT_FALSE(running.AlreadyRunning());
    // WinMain shows one message and returns 0 without creating a start-up window.
    EXPECT_EQ(WinMain(), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Application is already running");
    EXPECT_EQ(StartUpForm, nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TStartUpForm*>(w), nullptr);
}

TEST_F(StartUp, CopyUnderAnotherNameRunsBesideTheFirst)
{
    const TSingleInstance running("BrindlecotProject");
    // A different executable name means a different lock, so the one held above does not block
    // this start.
    setExeName(dir_.filePath("BrindlecotCopy"));
    mapTwoPorts();
    bool checked = false;
    // Runs once WinMain's event loop is spinning. Triggering Exit1 afterwards ends that loop, so
    // WinMain returns.
    QTimer::singleShot(0, [&] {
        checked = true;
        ASSERT_NE(StartUpForm, nullptr);
        EXPECT_TRUE(StartUpForm->isVisible());
        EXPECT_EQ(StartUpForm->windowTitle(), "Halvorine Brindlecot Version 2.2");
        EXPECT_EQ(items(StartUpForm->AvailComportComboBox), QStringList({"COM3", "COM5"}));
        EXPECT_EQ(QApplication::applicationName(), "Brindlecot");
        // While the copy runs, its own lock is held.
        EXPECT_TRUE(TSingleInstance("BrindlecotCopy").AlreadyRunning());
        StartUpForm->Exit1->trigger();
    });
    EXPECT_EQ(WinMain(), 0);
    // Proves the checks above actually ran.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(shown.empty());
    // After WinMain, the global is cleared and the copy's lock is released.
    EXPECT_EQ(StartUpForm, nullptr);
    EXPECT_FALSE(TSingleInstance("BrindlecotCopy").AlreadyRunning());
}

TEST_F(StartUp, ProgramHoldsItsLockUntilItEnds)
{
    // The program itself, on an empty port map.
    QProcess program;
    // The program's output appears among the test's own.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(BRINDLECOT_EXE, {});
    ASSERT_TRUE(program.waitForStarted(5000));
    QLockFile lock(TSingleInstance::LockFilePath("BrindlecotProject"));
    qint64 pid = 0;
    QString host, app;
    // Waits up to 20000 until the lock file records the program's process id.
    EXPECT_TRUE(pumpUntil([&] { return lock.getLockInfo(&pid, &host, &app) && pid == program.processId(); }, 20000));
    EXPECT_TRUE(TSingleInstance("BrindlecotProject").AlreadyRunning());
    // A program that died leaves its lock file; the next start takes it over.
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    program.waitForFinished(5000);
    EXPECT_TRUE(QFile::exists(TSingleInstance::LockFilePath("BrindlecotProject")));
    // The leftover file alone does not count as a running program.
    EXPECT_FALSE(TSingleInstance("BrindlecotProject").AlreadyRunning());
}

} // namespace
