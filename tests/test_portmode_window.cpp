// The comms-mode utility's window as the user meets it: the port list and
// its settings file, the Modbus address input, the lamps, the information
// and wiring pages, About, the single-instance start; and the pieces the
// boot-code dialogue reads with (prompt values, the settings page's
// selections, the information file's rich text).
#include "ABOUT.h"
#include "IniFiles.h"
#include "PortListFixture.h"
#include "PortModeFixture.h"
#include "PortModeTool.h"
#include "RtfReader.h"
#include "Shell.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

using namespace testsupport;

namespace {

// Tests the comms-mode utility's main window by clicking and typing into the live window with
// QTest and reading back the state of its controls, and also tests the two free helpers the
// boot-code dialogue reads with. Window builds on PortModeFixture, whose form, dir, shown, line
// and bootCode the tests use. It adds the settings-file path inside dir and a typing helper that
// gives a control focus before its keys are sent. The PromptValue and RtfReader tests at the end
// call their functions directly and build no window.
class Window : public PortModeFixture {
protected:
    // The settings file sits in the fixture's dir, the same folder where later tests place
    // Information.rtf and the wiring pictures for the window to find.
    QString iniPath() const { return dir.filePath("PortModeTool.ini"); }
    QString savedPort() const { return savedPortIn(iniPath()); }

    void typeInto(QWidget* control, const QString& keys)
    {
        // Keys go to the window handle, which hands them to the focused widget, so the click is
        // needed to make the keys land on this control; toLatin1 limits the helper to Latin-1
        // text.
        click(control);
        for (const QChar c : keys)
            QTest::keyClick(control->window()->windowHandle(), c.toLatin1());
    }
};

} // namespace

TEST_F(Window, StartsOnTheConnectPage)
{
    EXPECT_EQ(form->windowTitle(), "Corvane KT Sensor CommsMode Utility Version 1.0");
    EXPECT_EQ(page(), form->TabSheet1);
    EXPECT_EQ(form->centralWidget()->size(), QSize(649, 395));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form->Sensor, nullptr);
    EXPECT_FALSE(form->inBootCode);
    // The settings page before any reading.
    EXPECT_EQ(form->BaudRateCB->currentIndex(), -1);
    // With no item chosen, the box still shows the text "BaudRateCB", so this text cannot be taken
    // as a sign that a rate was read.
    EXPECT_EQ(form->BaudRateCB->currentText(), "BaudRateCB");
    EXPECT_EQ(form->CommsModeGB->ItemIndex(), -1);
    EXPECT_EQ(form->ModBusRG->ItemIndex(), -1);
    EXPECT_EQ(form->ModbusAddressEB->text(), "1");
    EXPECT_EQ(form->ModbusAddressEB->maxLength(), 3);
}

TEST_F(Window, PortListAndSettingsFile)
{
    struct Case {
        const char* saved; // nullptr: no settings file
        const char* selected;
    };
    // A saved "COM7" matches the listed Com7 whatever its case and is shown in the list's
    // spelling; an unlisted Com9, an empty name or no file at all falls back to the first port,
    // Com3.
    const Case cases[] = {{"Com7", "Com7"}, {"COM7", "Com7"}, {"Com9", "Com3"}, {"", "Com3"}, {nullptr, "Com3"}};
    // A second pseudo-terminal, mapped as port 7, makes the list hold two ports, so a true match
    // can be told apart from the fallback to the first.
    Pty seven;
    mapComPort(7, seven.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved ? c.saved : "(no file)");
        QFile::remove(iniPath());
        if (c.saved)
            TIniFile(iniPath()).WriteString("Defaults", "Comport", c.saved);
        click(form->RefreshComportList);
        EXPECT_EQ(items(form->AvailComportComboBox), QStringList({"Com3", "Com7"}));
        EXPECT_EQ(form->AvailComportComboBox->currentText(), c.selected);
        // Only choosing a port writes the file: refreshing the list leaves a missing file missing.
        EXPECT_EQ(QFile::exists(iniPath()), c.saved != nullptr) << "listing saves nothing";
    }
    // The first item's tooltip is the device path behind Com3, which is the fixture's own line.
    EXPECT_EQ(form->AvailComportComboBox->itemData(0, Qt::ToolTipRole).toString(),
              QString::fromStdString(line.slavePath()));

    // Choosing a port writes it at once, before any connection.
    QFile::remove(iniPath());
    click(form->RefreshComportList);
    click(form->AvailComportComboBox);
    // Escape closes the open list without choosing anything; Down on the focused box then moves to
    // Com7, which must reach both the file and SavedPort.
    QTest::keyClick(form->windowHandle(), Qt::Key_Escape); // close the list the click opened
    form->AvailComportComboBox->setFocus();
    QTest::keyClick(form->windowHandle(), Qt::Key_Down);
    EXPECT_EQ(form->AvailComportComboBox->currentText(), "Com7");
    EXPECT_EQ(savedPort(), "Com7");
    EXPECT_EQ(form->SavedPort, "Com7");
}

TEST_F(Window, NoPortsListedSelectsNothing)
{
    clearComPortMap();
    // The map folder is recreated empty, so the listing runs over an existing folder that has no
    // ports.
    QDir().mkpath(ComPorts::mapFolder());
    click(form->RefreshComportList);
    EXPECT_EQ(form->AvailComportComboBox->count(), 0);
    EXPECT_EQ(form->AvailComportComboBox->currentIndex(), -1);
}

TEST_F(Window, ModbusAddressInput)
{
    const QString tooLarge = "Invalid value entered for modbus address, enter a value in the range of 1 to 247";
    const QString empty = "Modbus address can not be empty... Please enter a value between 1 and 247";
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    QLineEdit* edit = form->ModbusAddressEB;
    struct Case {
        const char* typed;
        const char* text;
        int messages;
    };
    // "300" is accepted up to "30", and the third digit raises the out-of-range message, after
    // which the field reads "1"; a lone "0" draws the same message and also ends as "1".
    const Case cases[] = {
        {"300", "1", 1},  // the message as the third digit passes 247
        {"0", "1", 1},    // zero alone
        {"247", "247", 0},
        {"2a-b.4\r", "24", 0}, // letters, minus, point and Enter are discarded
        {"12345", "123", 0},   // at most three characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        edit->clear();
        shown.clear();
        typeInto(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text(), c.text);
        EXPECT_EQ(shown.size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(shown.first(), tooLarge);
        }
    }

    // Pasted text is held to the same rule.
    edit->clear();
    shown.clear();
    click(edit);
    // A paste containing any rejected character is dropped whole: "2a", "-2" and "2\r" add
    // nothing, and only "24" lands, so the field reads "24" and not digits gathered from every
    // paste.
    for (const char* pasted : {"2a", "-2", "2\r", "24"}) {
        QApplication::clipboard()->setText(QString::fromLatin1(pasted));
        QTest::keyClick(form->windowHandle(), Qt::Key_V, Qt::ControlModifier);
    }
    EXPECT_EQ(edit->text(), "24");
    EXPECT_TRUE(shown.isEmpty());

    // Clearing the field says nothing until the focus leaves it; then the
    // message shows and the focus comes back.
    edit->setText("5");
    shown.clear();
    click(edit);
    // The cursor is moved to the end so that Backspace removes the "5" and leaves the field empty.
    edit->end(false);
    QTest::keyClick(form->windowHandle(), Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "");
    EXPECT_TRUE(shown.isEmpty());
    // Clicking the baud-rate box takes the focus away, and Escape closes the list the click
    // opened; the empty-field message comes on a later event, so it is polled for, as is the focus
    // returning.
    click(form->BaudRateCB);
    QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_EQ(shown, QStringList({empty}));
    EXPECT_TRUE(pumpUntil([&] { return edit->hasFocus(); }, 10000));
}

TEST_F(Window, SettingsPageSelections)
{
    struct Case {
        int line, modbus, index;
    };
    // Each comms-mode index splits into the line group (0 for RS232, 1 for RS422/485) and the
    // Modbus group (0 for RTU, 1 for ASCII), and CommsModeIndex joins them again.
    const Case cases[] = {{0, 0, cmRs232Rtu}, {0, 1, cmRs232Ascii}, {1, 0, cmRs422_485Rtu}, {1, 1, cmRs422_485Ascii}};
    for (const Case& c : cases) {
        form->SetCommsModeIndex(c.index);
        EXPECT_EQ(form->CommsModeGB->ItemIndex(), c.line);
        EXPECT_EQ(form->ModBusRG->ItemIndex(), c.modbus);
        EXPECT_EQ(form->CommsModeIndex(), c.index);
    }
    // Other values change nothing.
    form->SetCommsModeIndex(4);
    form->SetCommsModeIndex(-1);
    EXPECT_EQ(form->CommsModeIndex(), cmRs422_485Ascii);
    // A group without a selection counts as RS232 with Modbus RTU.
    form->ModBusRG->SetItemIndex(-1);
    EXPECT_EQ(form->CommsModeIndex(), cmRs232Rtu);

    // A rate typed into the baud-rate box selects its item.
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    const struct {
        const char* typed;
        int index;
    } typed[] = {{"9600", 3}, {"19200", 4}, {"19200 (default)", 4}, {"14400", -1}, {"", -1}};
    for (const auto& t : typed) {
        SCOPED_TRACE(t.typed);
        form->BaudRateCB->setCurrentIndex(0);
        form->BaudRateCB->lineEdit()->selectAll();
        click(form->BaudRateCB->lineEdit());
        // The text is selected again after the click, because the click may drop the first
        // selection; Backspace then empties the line before each rate is typed.
        form->BaudRateCB->lineEdit()->selectAll();
        QTest::keyClick(form->windowHandle(), Qt::Key_Backspace);
        for (const char* k = t.typed; *k; ++k)
            QTest::keyClick(form->windowHandle(), *k);
        EXPECT_EQ(form->BaudRateCB->currentIndex(), t.index);
        EXPECT_EQ(form->BaudRateCB->currentText(), t.typed);
    }
}

TEST_F(Window, Lamps)
{
    // With the timer stopped, each LedTimerTimer call is one tick under the test's control. Three
    // receive events before a tick still light the lamp red for that single tick only.
    form->LedTimer->stop();
    for (int i = 0; i < 3; ++i)
        form->RxActivityEvent(nullptr);
    form->LedTimerTimer();
    EXPECT_EQ(form->RxLed->BrushColor(), QColor(Qt::red));
    EXPECT_EQ(form->TxLed->BrushColor(), QColor(Qt::green));
    form->LedTimerTimer();
    EXPECT_EQ(form->RxLed->BrushColor(), QColor(Qt::green)) << "red for exactly one tick";

    form->TxActivityEvent(nullptr);
    form->LedTimerTimer();
    EXPECT_EQ(form->TxLed->BrushColor(), QColor(Qt::red));
    EXPECT_EQ(form->RxLed->BrushColor(), QColor(Qt::green));

    // The link's debug texts go to the status line.
    form->DebugTextEvent(nullptr, "Port closed: gone");
    EXPECT_EQ(form->StatusTxt->Caption(), "Port closed: gone");
    // A file they name is shown as the file system names it.
    form->DebugTextEvent(nullptr, "Cannot read /tmp/Caf\xC3\xA9.hex: No such file or directory");
    EXPECT_EQ(form->StatusTxt->Caption(), QStringLiteral("Cannot read /tmp/Caf\u00E9.hex: No such file or directory"));
}

TEST_F(Window, LampsMoveDuringAConnection)
{
    bootCode.startInBootCode();
    int txRed = 0, rxRed = 0;
    // Counts the ticks on which each lamp is red. The connection runs inside the click, so the
    // counts can only grow if the lamp timer fires during the link's waits.
    QObject::connect(form->LedTimer, &QTimer::timeout, [&] {
        txRed += form->TxLed->BrushColor() == QColor(Qt::red);
        rxRed += form->RxLed->BrushColor() == QColor(Qt::red);
    });
    click(form->ConnectPCBtn);
    ASSERT_EQ(page(), form->TabSheet2);
    // The lamp timer ran inside the waits and showed both directions.
    EXPECT_GT(txRed, 0);
    EXPECT_GT(rxRed, 0);
}

TEST_F(Window, InformationPage)
{
    click(form->HelpBtn);
    EXPECT_EQ(page(), form->TabSheet4);
    EXPECT_EQ(form->PageControl2->count(), 5);
    EXPECT_EQ(form->PageControl3->count(), 3);
    // Without the information file beside the program, the page says so.
    EXPECT_TRUE(form->RichEdit1->toPlainText().contains("\"Information.rtf\" was not found"));
    EXPECT_TRUE(form->RichEdit1->isReadOnly());
    click(form->HelpOkBtn);
    EXPECT_EQ(page(), form->TabSheet1);

    QFile rtf(dir.filePath("Information.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::WriteOnly));
    // The file sets bold and uses \'93 and \'94 code-page escapes, which must come out as curly
    // quotes. A new TMainForm is built because the first window was built before this file
    // existed.
    rtf.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\b Wiring\\b0\\par Use the \\'93RS232\\'94 cable.\\par}");
    rtf.close();
    TMainForm withFile;
    EXPECT_EQ(withFile.RichEdit1->toPlainText(), QString::fromUtf8("Wiring\nUse the \u201CRS232\u201D cable.\n"));
    // Bold may be held either on the block's character format or on its first fragment, so either
    // place is accepted.
    EXPECT_TRUE(withFile.RichEdit1->document()->firstBlock().charFormat().fontWeight() == QFont::Bold ||
                withFile.RichEdit1->document()->firstBlock().begin().fragment().charFormat().fontWeight() ==
                    QFont::Bold);
}

TEST_F(Window, WiringPicturesOpenTheirFiles)
{
    QStringList opened;
    // The hook records each target a double-click would open, so nothing is actually launched
    // during the test.
    Shell::setHook([&](const QString& target) { opened << target; });
    struct Case {
        TImage* image;
        int tab;       // of PageControl2
        int wiringTab; // of PageControl3, or -1
        const char* file;
    };
    const Case cases[] = {
        {form->Image2, 2, -1, "RS232.jpg"},        {form->Image1, 3, -1, "RS422_HD.jpg"},
        {form->Image4, 4, -1, "RS485_HD.jpg"},     {form->Image3, 1, 0, "Wiring Table.jpg"},
        {form->Image5, 1, 1, "Wiring Table.jpg"},  {form->Image6, 1, 2, "Wiring Table.jpg"},
    };
    click(form->HelpBtn);
    // In the first pass no picture files exist, so each double-click opens nothing and shows a
    // not-found status. In the second pass each empty file is created, and the same click opens
    // its full path; Wiring Table.jpg is shared by the three inner wiring tabs.
    for (const bool present : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + (present ? " present" : " absent"));
            const QString path = dir.filePath(c.file);
            if (present) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            }
            opened.clear();
            form->StatusTxt->SetCaption(QString());
            form->PageControl2->setCurrentIndex(c.tab);
            if (c.wiringTab >= 0)
                form->PageControl3->setCurrentIndex(c.wiringTab);
            // The short wait lets the tab switch take effect, so the image is on screen at the
            // point that is double-clicked.
            QTest::qWait(10);
            EXPECT_FALSE(c.image->Picture().isNull()) << "the window holds its own picture";
            QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                               c.image->mapTo(form.get(), c.image->rect().center()));
            if (present) {
                EXPECT_EQ(opened, QStringList({path}));
                EXPECT_EQ(form->StatusTxt->Caption(), "");
            } else {
                EXPECT_TRUE(opened.isEmpty());
                EXPECT_TRUE(form->StatusTxt->Caption().contains(QString("\"%1\" was not found").arg(c.file)))
                    << form->StatusTxt->Caption().toStdString();
            }
        }
    }
    Shell::setHook(nullptr);
}

TEST_F(Window, AboutBox)
{
    {
        TAboutBox about(form.get());
        EXPECT_EQ(about.windowTitle(), "About");
        EXPECT_EQ(about.ProductName->text(), "Corvane KT Sensor CommsMode Utility");
        EXPECT_EQ(about.Version->text(), "Version 1.0");
        EXPECT_TRUE(about.ProductName->font().bold());
    }

    // From the menu: shown modally, deleted afterwards.
    bool met = false;
    // trigger() returns only once the modal box closes, so a timer polls for the visible box,
    // checks its type and ends it with mrOk; afterwards no TAboutBox is left as a child of the
    // form.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        met = qobject_cast<TAboutBox*>(modal) != nullptr;
        modal->done(mrOk);
    });
    timer.start(5);
    form->About1->trigger();
    EXPECT_TRUE(met);
    EXPECT_TRUE(form->findChildren<TAboutBox*>().isEmpty());
}

TEST_F(Window, SecondInstanceIsRefused)
{
    // The test holds the instance lock itself, so WinMain must refuse with the message, return 0
    // and add no top-level window.
    const TSingleInstance running("PortModeTool");
    ASSERT_FALSE(running.AlreadyRunning());
    const int before = static_cast<int>(QApplication::topLevelWidgets().size());
    EXPECT_EQ(WinMain(), 0);
    EXPECT_EQ(shown, QStringList({"Application is already running"}));
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), before);
}

TEST_F(Window, ProgramStartsItsWindowAndEnds)
{
    // The fixture's window is dropped so that the only visible TMainForm is the one WinMain makes.
    // The single shot runs inside WinMain's event loop and quits through Exit1, after which the
    // lock must be free.
    form.reset();
    bool checked = false;
    QTimer::singleShot(0, [&] {
        TMainForm* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TMainForm*>(w); f && f->isVisible())
                window = f;
        ASSERT_NE(window, nullptr);
        checked = true;
        EXPECT_EQ(QApplication::applicationName(), "Corvane KT Sensor CommsMode Utility");
        EXPECT_EQ(window->windowTitle(), "Corvane KT Sensor CommsMode Utility Version 1.0");
        EXPECT_TRUE(TSingleInstance("PortModeTool").AlreadyRunning());
        window->Exit1->trigger();
    });
    EXPECT_EQ(WinMain(), 0);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(TSingleInstance("PortModeTool").AlreadyRunning());
}

TEST_F(Window, ProgramFileRuns)
{
    // The program itself holds its lock while it runs, beside its own
    // information file.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(PORTMODE_EXE, {});
    ASSERT_TRUE(program.waitForStarted(5000));
    QLockFile lock(TSingleInstance::LockFilePath("PortModeTool"));
    qint64 pid = 0;
    QString host, app;
    // The lock file records its holder's process id, so a match with the child's id shows that the
    // program itself took the lock.
    EXPECT_TRUE(pumpUntil([&] { return lock.getLockInfo(&pid, &host, &app) && pid == program.processId(); }, 20000));
    program.kill();
    program.waitForFinished(5000);
    EXPECT_TRUE(QFile::exists(QFileInfo(PORTMODE_EXE).absolutePath() + "/Information.rtf"));
}

TEST(PromptValue, ReadsWhatFollowsTheEqualsSign)
{
    struct Case {
        std::string received;
        std::string value;
    };
    // The value is the text after the first "=", up to the carriage return or the end of the text,
    // with blanks and control characters dropped; the 23-byte case carries a NUL, which does not
    // become part of "3".
    const Case cases[] = {
        {"\r\nCurrent selection = 4\r\nNew selection (1-5): ", "4"},
        {"Current modbus address = 23\r", "23"},
        {"Current selection = 4", "4"},                // no carriage return: to the end
        {"Current selection =\t 12 \x01\r\n", "12"},   // blanks and control characters go
        {"Current selection = x\r\n a = 5\r\n", "x"},  // the first "=" counts
        {"no equals sign\r\n", ""},
        {"Current selection =\r\n", ""},
        {std::string("Current selection = 3\0\r", 23), "3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PromptValue(c.received), c.value) << c.received;
}

TEST(RtfReader, ShowsTheTextAndItsLook)
{
    struct Case {
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        {"{\\rtf1 Hello\\par World}", "Hello\u2029World"},
        {"{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0 Text}", "Text"},
        {"{\\rtf1{\\*\\generator Writer;}{\\info{\\title T}}Body}", "Body"},
        {"{\\rtf1 a\\tab b\\line c}", "a\tb\u2028c"},
        {"{\\rtf1 caf\\'e9 \\'80 \\{x\\} \\\\}", "caf\u00e9 \u20ac {x} \\"},
        {"{\\rtf1\\uc1 \\u8364?5 and \\u-3850?}", "\u20ac5 and \uf0f6"},
        {"{\\rtf1 \\bullet\\~\\ldblquote q\\rdblquote\\emdash}", "\u2022\u00a0\u201cq\u201d\u2014"},
        {"{\\rtf1 line\r\nbreaks\r\nin the source}", "linebreaksin the source"},
        {"plain text, not RTF", "plain text, not RTF"},
        {"{\\rtf1 unclosed {\\b group", "unclosed group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtf);
        QTextDocument doc;
        LoadRtf(QByteArray(c.rtf), &doc);
        // Paragraphs end with U+2029 in the raw text.
        EXPECT_EQ(doc.toRawText(), QString::fromUtf8(c.text));
    }

    QTextDocument doc;
    // \fs counts half-points, so \fs32 gives 16 points. \pard together with \b0 resets the second
    // paragraph, so it is neither centred nor bold.
    LoadRtf("{\\rtf1{\\colortbl;\\red200\\green0\\blue0;}\\pard\\qc\\b\\fs32 Title\\par\\pard\\b0\\fs20 plain "
            "\\i italic\\i0  \\cf1 red\\cf0  \\ul under\\ulnone\\par}",
            &doc);
    const QTextBlock title = doc.firstBlock();
    EXPECT_EQ(title.text(), "Title");
    EXPECT_EQ(title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(title.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(title.begin().fragment().charFormat().fontPointSize(), 16.0);
    const QTextBlock body = title.next();
    EXPECT_EQ(body.text(), "plain italic red under");
    QStringList looks;
    for (auto it = body.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        looks << it.fragment().text() + (f.fontWeight() == QFont::Bold ? "+b" : "") + (f.fontItalic() ? "+i" : "") +
                     (f.fontUnderline() ? "+u" : "") + (f.foreground().color() == QColor(200, 0, 0) ? "+red" : "");
    }
    EXPECT_EQ(looks, QStringList({"plain ", "italic+i", " ", "red+red", " ", "under+u"}));
    EXPECT_NE(body.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter) << "\\pard resets";
}
