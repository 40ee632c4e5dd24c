// The Collect page against the stand-in, driven through the window: the three
// kinds of download with their file names, the records in the download,
// graph and CSV files, a cancelled download and a sensor that hangs up, bad
// names and the failures that must lose nothing; then opening the listed
// files, the viewer and the folder.
#include "OperationsFixture.h"
#include "QtPrinters.h"

#include "DlProgress.h"
#include "ExtCtrls.h"
#include "FileCtrl.h"
#include "SysUtils.h"
#include "sonderecordcmd.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <unistd.h>

using namespace ops;

namespace {

// Reads the whole file in binary mode and splits it on '\n' only, so a '\r' stays at the end of
// its line and the comparisons that use this stay exact. A file that cannot be opened gives an
// empty vector, because the first getline already fails. A last line with no newline after it is
// still returned.
std::vector<std::string> readLines(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Year is stored as years since 2000, so 2024 goes in as 24. Every part is narrowed to uint8_t,
// which means a year outside 2000 to 2255 wraps instead of failing.
Timestamp stampOf(int year, int month, int day, int hour, int minute, int second)
{
    return Timestamp{uint8_t(year - 2000), uint8_t(month), uint8_t(day), uint8_t(hour), uint8_t(minute),
                     uint8_t(second)};
}

// A fixed layout lets two Timestamps be compared as strings, and gives readable failure output.
// For example, Year 24, Month 6, Day 26, 14:30:05 becomes "2024-06-26 14:30:05". That is 19
// characters plus the terminator, well inside the 32-byte buffer.
std::string stampText(const Timestamp& t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", 2000 + t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second);
    return buf;
}

// Extends the operations fixture with helpers that drive the Collect page through the window and
// check the files that land in the sensor's downloads folder. `aside` is a scratch folder where
// the tests' own decoder writes reference conversions.
class Collect : public OperationsFixture {
protected:
    void SetUp() override
    {
        OperationsFixture::SetUp();
        // A burst cut short is given up after this much quiet.
        aside.reset(new QTemporaryDir);
    }

    // Connected, on the Collect page, with `name` as the download's name.
    void openCollect(const QString& name)
    {
        // The connection comes first because the next line sets the quiet time on the window's
        // link. Pressing the Data button then opens the Collect page.
        connect();
        form->Sensor->Comms->QuietTimeMs = 300;
        press(form->DataBtn);
        ASSERT_EQ(form->ActivePage(), form->Collect);
        // Selecting all first makes the typing replace the default name (sensor name plus date)
        // instead of being added to it. The assertion confirms the box holds exactly `name`.
        form->DlFileNameEditBox->selectAll();
        typeThroughWindow(form->DlFileNameEditBox, name);
        ASSERT_EQ(form->DlFileNameEditBox->text(), name);
    }
    void choose(int option)
    {
        // On the button's circle, left of its caption.
        QRadioButton* button = form->DlCollectionOptions->Button(option);
        clickThroughWindow(button, QPoint(8, button->height() / 2));
        // Confirms the click really selected that option. A click that missed the button's circle
        // fails the helper here, not in a later download check.
        ASSERT_EQ(form->DlCollectionOptions->ItemIndex(), option);
    }
    // Presses "Start Data Download"; the download and conversion run inside.
    void start()
    {
        // Marked before the click, so the command and message checks after start() see this
        // download's traffic only. For example, the checks that expect the list to begin with the
        // status check {0, 19} rely on this.
        mark();
        clickThroughWindow(form->CollectDataBtn);
        // The Start button and the bar's Data button are checked after every start(). So every
        // caller expects the page to have left its busy state, whether the download succeeded or
        // failed.
        EXPECT_TRUE(form->CollectDataBtn->isEnabled());
        EXPECT_TRUE(form->DataBtn->isEnabled()) << "the button bar is back to normal";
    }
    // downloads() ends in '/', so file("Weir.bin") is the path of Weir.bin inside the sensor's own
    // folder.
    std::string file(const std::string& name) const { return downloads() + name; }
    bool exists(const std::string& name) const { return QFile::exists(QString::fromStdString(file(name))); }

    // The download file that holds `stream` after the images the window's
    // device model holds.
    Bytes expectedDownload(const Bytes& stream) const
    {
        return standin::downloadFile(form->Sensor->CalData, form->Sensor->ConfData, stream);
    }
    // The graph and CSV files of `base` are what a decoder of its own makes
    // of the download file.
    void expectConverted(const std::string& base)
    {
        // The download is copied into the scratch folder and decoded there by a command object
        // with no owner. The reference output therefore depends only on the .bin bytes, not on any
        // state of the window.
        const std::string in = aside->path().toStdString() + "/aside.bin";
        writeFile(in, readFile(file(base + ".bin")));
        TSondeRecordCmd cmd(nullptr);
        ASSERT_TRUE(cmd.CreateTessaloomFile(in, aside->path().toStdString() + "/aside.dat", nullptr, nullptr, false));
        ASSERT_TRUE(cmd.CreateCSVFile(in, aside->path().toStdString() + "/aside.csv", nullptr, nullptr, false));
        const auto graph = readLines(file(base + ".dat"));
        const auto csv = readLines(file(base + ".csv"));
        // At least two lines are required in each file. Otherwise two empty conversions would pass
        // the comparison with each other.
        EXPECT_GE(graph.size(), 2u);
        EXPECT_GE(csv.size(), 2u);
        EXPECT_EQ(graph, readLines(aside->path().toStdString() + "/aside.dat"));
        EXPECT_EQ(csv, readLines(aside->path().toStdString() + "/aside.csv"));
    }
    // The list's item of that name, clicked (or double-clicked) through the
    // window.
    void clickItem(TFileListBox* list, const QString& name, bool twice = false)
    {
        // Exactly one exact match is required, so a name listed twice, or not at all, stops the
        // helper instead of clicking the wrong row.
        const auto items = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        // Scrolling first makes sure the item's rectangle is on screen. The centre of that
        // rectangle is in viewport coordinates, which is what the click below expects.
        list->scrollToItem(items[0]);
        const QPoint at = list->visualItemRect(items[0]).center();
        if (twice)
            doubleClickThroughWindow(list->viewport(), at);
        else
            QTest::mouseClick(list->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              list->viewport()->mapTo(list->window(), at));
    }
    // Stream offsets [first, end) of the stand-in's records whose time lies
    // in [from, to].
    std::pair<size_t, size_t> rangeOf(const Timestamp& from, const Timestamp& to) const
    {
        // Both bounds start at the stream's size, so a range past every record gives the empty
        // [size, size). The scan relies on the index being in time order. For example, with
        // records at seconds 100, 200 and 300 at offsets 0, 50 and 90, and from=150, to=250:
        // first=50 and end=90, so only the record at 200 is taken.
        const size_t size = logger.stream().size();
        size_t first = size, end = size;
        for (const auto& e : logger.index()) {
            if (e.seconds >= standin::secondsOf(from) && first == size)
                first = e.offset;
            if (e.seconds > standin::secondsOf(to)) {
                end = e.offset;
                break;
            }
        }
        return {first, end};
    }
    // The file list after the clock has seen the folder.
    QStringList listed()
    {
        // Waits up to three seconds for the visible list and its hidden twin to agree. The result
        // of the wait is not checked: if they never agree, the test goes on and the items returned
        // are compared anyway.
        testsupport::pumpUntil([&] { return form->DlFileListBox->Items() == form->FileListBox1->Items(); }, 3000);
        QApplication::processEvents();
        // The clock's tick is called directly, so the list is refreshed once without waiting for
        // the timer.
        form->ClockTimerTimer();
        return form->DlFileListBox->Items();
    }
    std::string status() const { return form->StatusTxt->text().toStdString(); }

    std::unique_ptr<QTemporaryDir> aside;
};

TEST_F(Collect, AllDataNeverOverwritesAndHoldsTheStandinsRecords)
{
    log(30000); // the multi-frame protocol
    connect();
    press(form->DataBtn);
    // The page opens with the sensor's name and today's date, "All data".
    EXPECT_EQ(form->DlFileNameEditBox->text(),
              QStringLiteral("Weir Sonde 4") + QLocale::system().toString(QDateTime::currentDateTime(), "_yyyyMMMdd"));
    // Option 0 is "All data", the page's default. The date pickers are only shown for the
    // between-dates option.
    EXPECT_EQ(form->DlCollectionOptions->ItemIndex(), 0);
    EXPECT_FALSE(form->DlDatePickerPanel->isVisible());
    form->DlFileNameEditBox->selectAll();
    typeThroughWindow(form->DlFileNameEditBox, "Weir");
    // The quiet time is set here, not through openCollect, because this test first checks the name
    // the page proposes before replacing it.
    form->Sensor->Comms->QuietTimeMs = 300;

    // A file of that name exists already: it is left alone.
    const Bytes earlier = {1, 2, 3};
    // A three-byte file with the chosen name already exists. After the download, the new data is
    // expected in Weir_1.bin.
    writeFile(file("Weir.bin"), earlier);
    start();
    EXPECT_EQ(status(), "Download complete");
    const Bytes stream = logger.stream();
    EXPECT_TRUE(readFile(file("Weir_1.bin")) == expectedDownload(stream)) << "the stand-in's records, byte for byte";
    expectConverted("Weir_1");
    // The earlier file keeps its three bytes, and no Weir.dat is made: the conversion follows the
    // name the download actually took.
    EXPECT_TRUE(readFile(file("Weir.bin")) == earlier);
    EXPECT_FALSE(exists("Weir.dat"));
    EXPECT_TRUE(shown.empty()) << messages().front();

    // Logged range asked for, after the guard's status and a fresh bound.
    const std::vector<int> codes = commandCodes();
    // Only the first six codes are pinned, so the number of data requests after them does not
    // matter to this check.
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 6), std::vector<int>({0, 19, 0, 1, 0, 2}));
    // The last request asked for exactly the first to the last logged record, which is the whole
    // logged range.
    const auto q = logger.requests().back();
    const auto index = logger.index();
    EXPECT_EQ(stampText(q.from), stampText(standin::timestampOf(index.front().seconds)));
    EXPECT_EQ(stampText(q.to), stampText(standin::timestampOf(index.back().seconds)));

    // The next one goes to "_2"; the list shows the graph and CSV files.
    start();
    // Nothing was logged in between, so the second file holds the same stream as Weir_1.bin.
    EXPECT_TRUE(readFile(file("Weir_2.bin")) == expectedDownload(stream));
    expectConverted("Weir_2");
    // Weir.bin, Weir_1.bin and Weir_2.bin are not listed: the list shows graph and CSV files only.
    EXPECT_EQ(listed(), QStringList({"Weir_1.csv", "Weir_1.dat", "Weir_2.csv", "Weir_2.dat"}));
}

// A sensor name with a byte beyond ASCII must give one folder, named as the window shows the
// sensor, for both the downloads and the backups.
TEST_F(Collect, SensorNamedBeyondAsciiDownloadsConvertsAndBacksUpInItsOneFolder)
{
    // "Café" as the image holds it: 8-bit text with one byte 0xE9.
    standin::SensorImages images = sensor.images();
    SetImageText(images.cal.SensorName, "Caf\xE9");
    SetImageText(images.cal.SensorID, "QS\xE9" "4217");
    // The checksum is set again after the text is changed, so the edited image still checks out
    // when the window reads it.
    standin::setImageCrc(images.cal);
    // The images are replaced before connecting, so the window reads the new name and ID.
    sensor.setImages(images);
    log(4000);
    connect();
    const QString name = QStringLiteral("Caf\u00E9");
    // The title shows the byte as the character U+00E9, so the test compares against the decoded
    // name, not the raw byte.
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral("  Sensor: ") + name));
    press(form->DataBtn);
    const QString base = form->DlFileNameEditBox->text();
    EXPECT_TRUE(base.startsWith(name + QLatin1Char('_'))) << base.toStdString();
    form->Sensor->Comms->QuietTimeMs = 300;
    start();
    EXPECT_EQ(status(), "Download complete");
    EXPECT_TRUE(shown.empty()) << messages().front();

    // One folder, named as the windows show the sensor, holds the files and
    // is the one the lists show.
    const QString data = QString::fromLocal8Bit(form->DataFolder.c_str()) + QStringLiteral("data");
    // Exactly one subfolder is under data, so no second folder spelled from the raw bytes was
    // made.
    EXPECT_EQ(QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({name}));
    EXPECT_EQ(QString::fromLocal8Bit(downloads().c_str()), data + QLatin1Char('/') + name + QLatin1Char('/'));
    // The QString name goes through the local 8-bit encoding to build the path, the same way the
    // data folder path is read.
    EXPECT_TRUE(readFile(file(base.toLocal8Bit().toStdString() + ".bin")) == expectedDownload(logger.stream()));
    expectConverted(base.toLocal8Bit().toStdString());
    EXPECT_EQ(listed(), QStringList({base + ".csv", base + ".dat"}));

    // Backed up under the ID as the windows show it, and restored from there.
    press(form->UserCalibrationBtn);
    // The backup is written under the sensor ID, with the byte shown as U+00E9 in the file name.
    clickThroughWindow(form->BackupBtn);
    EXPECT_EQ(form->StatusTxt->text(), "Calibration and configuration files are backed up");
    EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(form->Sensor->BackupFolder.c_str()) +
                              QStringLiteral("QS\u00E94217.cal")));
    const standin::SensorImages held = sensor.images();
    standin::SensorImages changed = held;
    SetImageText(changed.cal.SensorName, "Changed");
    standin::setImageCrc(changed.cal);
    sensor.setImages(changed);
    clickThroughWindow(form->RestoreBtn);
    EXPECT_EQ(form->StatusTxt->text(), "Calibration and configuration files are restored");
    EXPECT_TRUE(standin::imageBytes(sensor.images().cal) == standin::imageBytes(held.cal));
}

// Each case sets a name and an ID, then checks the download folder, the default file name and the
// backup name.
TEST_F(Collect, SensorTextNamesAFolderOfItsOwnTheDownloadAndTheBackupAlike)
{
    struct Case {
        const char* name;
        const char* id;
        QString folder; // and the download's default name before its date
        QString backup;
    };
    // '/' and '\' become '_' in names and IDs. For example, the ID "QS/.." gives "QS_.." plus
    // ".cal", which is "QS_...cal". Names that leave nothing usable fall back to the ID. A leading
    // dot becomes '_', so ".Weir" gives "_Weir".
    const Case cases[] = {
        {"Lake/2", "QS/4217", "Lake_2", "QS_4217.cal"},
        {"Lake\\2", "QS\\4217", "Lake_2", "QS_4217.cal"},
        {"Up/..", "QS/..", "Up_..", "QS_...cal"},
        {"Caf\xE9/2", "QS4217", QStringLiteral("Caf\u00E9_2"), "QS4217.cal"},
        // A name that gives no folder of its own gives way to the ID.
        {"", "QS4301", "QS4301", "QS4301.cal"},
        {".", "QS4302", "QS4302", "QS4302.cal"},
        {"..", "QS4303", "QS4303", "QS4303.cal"},
        {"...", "QS/4304", "QS_4304", "QS_4304.cal"},
        {"/", "QS4305", "QS4305", "QS4305.cal"},
        {"./\\", "QS4306", "QS4306", "QS4306.cal"},
        // A leading dot would hide the folder and make the default name one
        // that cannot be saved.
        {".Weir", "QS4307", "_Weir", "QS4307.cal"},
        {"..2", "QS4308", "__2", "QS4308.cal"},
    };
    // The date suffix is worked out once, in the same locale format the page uses for its default
    // name.
    const QString today = QLocale::system().toString(QDateTime::currentDateTime(), "_yyyyMMMdd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::SensorImages images = sensor.images();
        SetImageText(images.cal.SensorName, c.name);
        SetImageText(images.cal.SensorID, c.id);
        standin::setImageCrc(images.cal);
        sensor.setImages(images);
        // Fresh records for each case, so every download in the loop has something to fetch.
        log(2000);
        connect();
        form->Sensor->Comms->QuietTimeMs = 300;
        EXPECT_EQ(QString::fromLocal8Bit(downloads().c_str()),
                  QString::fromLocal8Bit(form->DataFolder.c_str()) + "data/" + c.folder + "/");
        press(form->DataBtn);
        const QString base = form->DlFileNameEditBox->text();
        EXPECT_EQ(base, c.folder + today);
        start();
        EXPECT_EQ(status(), "Download complete");
        EXPECT_TRUE(shown.empty()) << messages().front();
        EXPECT_TRUE(exists(base.toLocal8Bit().toStdString() + ".dat"));

        press(form->UserCalibrationBtn);
        clickThroughWindow(form->BackupBtn);
        EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(form->Sensor->BackupFolder.c_str()) + c.backup));
        // The window is dropped, so the next case connects a new one that reads that case's
        // images.
        form.reset();
    }
}

// The messages about files of a sensor whose name goes beyond ASCII must show that name as the
// system decodes it.
TEST_F(Collect, MessagesNameTheFilesOfASensorBeyondAsciiAsTheSystemDoes)
{
    standin::SensorImages images = sensor.images();
    SetImageText(images.cal.SensorName, "Caf\xE9");
    standin::setImageCrc(images.cal);
    sensor.setImages(images);
    log(4000);
    connect();
    form->Sensor->Comms->QuietTimeMs = 300;
    press(form->DataBtn);
    const std::string base = form->DlFileNameEditBox->text().toLocal8Bit().toStdString();
    const QString folder = QString::fromLocal8Bit(downloads().c_str());
    ASSERT_TRUE(folder.endsWith(QStringLiteral("/Caf\u00E9/")));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int option;
        std::string message; // the whole text, or its start when `leading`
        bool leading;
    };
    // Each fails for root as well: no case rests on permission bits.
    const Case cases[] = {
        {"download file that cannot be created", [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); }, 0,
         "Cannot create file \"" + file(base + ".bin") + "\". No such file or directory", false},
        {"download file held by another program",
         [&] { ASSERT_EQ(::symlink("/proc/version", file(base + ".bin").c_str()), 0); }, 1,
         "Unable to open/create file " + base + ".bin, Please close the file and press OK.", false},
        {"graph file that cannot be created",
         [&] { ASSERT_TRUE(QDir().mkpath(folder + QString::fromLocal8Bit(base.c_str()) + ".dat")); }, 0,
         "Cannot create file \"" + file(base + ".dat") + "\".", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an existing, empty folder, so one case's leftovers cannot decide
        // the next case.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        c.arrange();
        shown.clear();
        // Any OK/Cancel prompt is answered Cancel and anything else OK. So the question about the
        // held file appears once, not in a loop.
        answer = [](const ShownMessage& m) { return m.buttons == mbOKCancel ? int(mrCancel) : int(mrOk); };
        // The name is set again in each case, because a failed case may leave other text in the
        // box.
        form->DlFileNameEditBox->setText(QString::fromLocal8Bit(base.c_str()));
        choose(c.option);
        start();
        answer = nullptr;
        ASSERT_EQ(shown.size(), 1u);
        // The decoded character is looked for in the message, in addition to the exact text
        // checked below.
        EXPECT_TRUE(shown[0].text.contains(QStringLiteral("Caf\u00E9"))) << messages()[0];
        if (c.leading)
            EXPECT_EQ(messages()[0].substr(0, c.message.size()), c.message);
        else
            EXPECT_EQ(messages()[0], c.message);
    }
    // The link's texts in the status line name files the same way.
    form->DebugTextEvent(nullptr, "Cannot write to " + file(base + ".bin"));
    EXPECT_EQ(status(), "Cannot write to " + file(base + ".bin"));
    // The folder is left existing and empty, as the fixture had it.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

TEST_F(Collect, NewDataGoesIntoTheClickedFileFromItsLastRecord)
{
    openCollect("Weir");
    start();
    ASSERT_EQ(status(), "Download complete");
    ASSERT_TRUE(readFile(file("Weir.bin")) == expectedDownload(logger.stream()));
    // The time of the last record in the first download. The next download in this file must ask
    // from this time.
    const int64_t lastBefore = logger.index().back().seconds;

    // The sensor logs on; the user clicks the file in the list.
    log(25000);
    // The box is given other text. Clicking the list item must put the file's base name back in
    // the box and choose "New data".
    form->DlFileNameEditBox->setText("Something else");
    ASSERT_TRUE(listed().contains("Weir.dat"));
    clickItem(form->DlFileListBox, "Weir.dat");
    EXPECT_EQ(form->DlFileNameEditBox->text(), "Weir");
    // Option 1 is "New data". Clicking a file picks it, and the date pickers stay hidden.
    EXPECT_EQ(form->DlCollectionOptions->ItemIndex(), 1);
    EXPECT_FALSE(form->DlDatePickerPanel->isVisible());

    start();
    EXPECT_EQ(status(), "Download complete");
    // Every record once: the file's last second was cut and came again.
    const Bytes stream = logger.stream();
    EXPECT_TRUE(readFile(file("Weir.bin")) == expectedDownload(stream));
    expectConverted("Weir");
    EXPECT_FALSE(exists("Weir_1.bin"));
    // From the time of the file's last record on.
    EXPECT_EQ(stampText(logger.requests().back().from), stampText(standin::timestampOf(lastBefore)));
    EXPECT_TRUE(shown.empty()) << messages().front();
}

// "New data" with no file of that name yet downloads everything into Fresh.bin itself, not into
// Fresh_1.bin.
TEST_F(Collect, NewDataWithoutAFileDownloadsEverythingUnderThatName)
{
    openCollect("Fresh");
    choose(1);
    start();
    EXPECT_EQ(status(), "Download complete");
    EXPECT_TRUE(readFile(file("Fresh.bin")) == expectedDownload(logger.stream()));
    expectConverted("Fresh");
    EXPECT_FALSE(exists("Fresh_1.bin"));
}

TEST_F(Collect, BetweenDatesIsCutToWholeDaysAndToTheLoggedRange)
{
    // Five days of records, one every two hours, from 26 June 2024 14:30:05.
    logger.update([](standin::RecordGenerator& g) {
        g.advance(60);
        standin::LoggerState state = minutely();
        // The records are two hours apart, so a single day holds only a few of them.
        state.schedules[0].intervalSeconds = 7200;
        // Records are generated until the stream has grown by 6000 bytes.
        g.run(state, g.stream().size() + 6000);
    });
    const auto index = logger.index();
    const Timestamp first = standin::timestampOf(index.front().seconds);
    const Timestamp last = standin::timestampOf(index.back().seconds);
    // At least three days are needed, so the day two days after the first lies strictly inside the
    // logged range.
    ASSERT_GE(index.back().seconds - index.front().seconds, 3 * 86400) << "the records span several days";

    openCollect("Range");
    choose(2);
    EXPECT_TRUE(form->DlDatePickerPanel->isVisible());
    // The pickers offer the logged days.
    EXPECT_EQ(form->DlFromDatePicker->minimumDate(), QDate(2000 + first.Year, first.Month, first.Day));
    EXPECT_EQ(form->DlTillDatePicker->maximumDate(), QDate(2000 + last.Year, last.Month, last.Day));

    struct Case {
        const char* name;
        QDate from, till;
        Timestamp askFrom, askTill;
    };
    // This chosen day is inside the range, so its whole-day bounds are not clipped by the logged
    // range.
    const QDate day = QDate(2000 + first.Year, first.Month, first.Day).addDays(2);
    // The whole range is asked for exactly as the first and last record times, since the request
    // is cut to the logged range. A single day is asked for from 00:00:01 to 23:59:59.
    const Case cases[] = {
        {"the whole logged range", QDate(2000 + first.Year, first.Month, first.Day),
         QDate(2000 + last.Year, last.Month, last.Day), first, last},
        {"one day", day, day, stampOf(day.year(), day.month(), day.day(), 0, 0, 1),
         stampOf(day.year(), day.month(), day.day(), 23, 59, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed before each case, so every download is written to Range.bin rather
        // than to the next "_n" name.
        QFile::remove(QString::fromStdString(file("Range.bin")));
        form->DlFromDatePicker->setDate(c.from);
        form->DlTillDatePicker->setDate(c.till);
        start();
        EXPECT_EQ(status(), "Download complete");
        const auto q = logger.requests().back();
        EXPECT_EQ(stampText(q.from), stampText(c.askFrom));
        EXPECT_EQ(stampText(q.to), stampText(c.askTill));
        // The records of that range, byte for byte.
        const auto [lo, hi] = rangeOf(c.askFrom, c.askTill);
        ASSERT_LT(lo, hi);
        EXPECT_TRUE(readFile(file("Range.bin")) == expectedDownload(slice(logger.stream(), lo, hi)));
        expectConverted("Range");
    }
}

// A Cancel click on the progress window, made while the main window runs modally, must keep the
// bytes that arrived, say so, and convert them.
TEST_F(Collect, CancelUnderTheModalWindowKeepsWhatArrivedAndSaysSo)
{
    log(200000);
    sensor.setLineRate(200000); // 20 kB/s: the whole download would take ten seconds
    // The window is built directly, without connect(), because it is run below with exec() as a
    // modal window.
    form = std::make_unique<TSensorForm>(nullptr, "COM3", nullptr);
    QString statusAfter;
    bool cancelled = false;
    size_t receivedAtClick = 0;
    // Polls every 20 ms and clicks Cancel once, as soon as more than 30000 bytes have arrived.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TDlProgForm* progress = form->Sensor ? form->Sensor->ProgressForm : nullptr;
        if (progress && progress->isVisible() && form->Sensor->Comms->BytesReceived > 30000 && !cancelled) {
            cancelled = true;
            receivedAtClick = static_cast<size_t>(form->Sensor->Comms->BytesReceived);
            clickThroughWindow(progress->CancelBtn);
        }
    });
    // Runs from inside exec()'s event loop. It waits for the connection, downloads, and then
    // disconnects, and that is what ends exec().
    QTimer::singleShot(0, [&] {
        // The window counts as connected once its clock runs and the start-up progress has gone.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return form->ClockTimer->isActive() && !form->InitProgress; },
                                           60000));
        shown.clear();
        press(form->DataBtn);
        form->DlFileNameEditBox->setText("Weir");
        watch.start(20);
        start();
        watch.stop();
        statusAfter = form->StatusTxt->text();
        clickThroughWindow(form->DisconnectBtn);
    });
    EXPECT_EQ(form->exec(), mrOk);
    EXPECT_TRUE(cancelled) << "the progress window took the click under the modal main window";

    const Bytes stream = logger.stream();
    const Bytes got = readFile(file("Weir.bin"));
    // The file holds the header plus the records received, so the received count is the file size
    // minus HeaderBytes.
    ASSERT_GT(got.size(), HeaderBytes + 30000);
    const size_t received = got.size() - HeaderBytes;
    ASSERT_LT(received, stream.size());
    // Cancel ends the download within moments: what came after the click is
    // a small part of what was still to come.
    EXPECT_LT(received - receivedAtClick, (stream.size() - receivedAtClick) / 4)
        << "the download went on after Cancel";
    EXPECT_TRUE(slice(got, HeaderBytes, got.size()) == slice(stream, 0, received));
    EXPECT_EQ(statusAfter, "Partial download");
    ASSERT_EQ(shown.size(), 1u);
    // The percentage is an integer division. For example, 50000 of 200000 bytes gives "Diff -
    // 150000  25 %".
    EXPECT_EQ(messages()[0], "FileSize= " + std::to_string(stream.size()) + " Downloaded- " +
                                 std::to_string(received) + " Diff - " + std::to_string(stream.size() - received) +
                                 "  " + std::to_string(received * 100 / stream.size()) + " %");
    // What arrived is converted.
    EXPECT_TRUE(exists("Weir.dat"));
    EXPECT_TRUE(exists("Weir.csv"));
}

TEST_F(Collect, SensorHangingUpMidDownloadLeavesWhatArrived)
{
    log(120000);
    openCollect("Weir");
    transfer.hangUpAfter(50000);
    mark();
    // This clicks directly instead of calling start(), because start() expects the Start button to
    // be enabled again, and after a hang-up it stays disabled.
    clickThroughWindow(form->CollectDataBtn);
    const Bytes stream = logger.stream();
    const Bytes got = readFile(file("Weir.bin"));
    ASSERT_GT(got.size(), HeaderBytes + 20000);
    const size_t received = got.size() - HeaderBytes;
    ASSERT_LT(received, stream.size());
    // The whole file, header included, must equal a download of just the received prefix.
    EXPECT_TRUE(got == expectedDownload(slice(stream, 0, received)));
    ASSERT_EQ(shown.size(), 1u);
    // rfind at position 0 is a starts-with check. The text after the downloaded count is not
    // pinned here.
    EXPECT_EQ(messages()[0].rfind("FileSize= " + std::to_string(stream.size()) + " Downloaded- " +
                                      std::to_string(received) + " ",
                                  0),
              0u)
        << messages()[0];
    expectConverted("Weir");
    // The same figures as for a Cancel; the status line says what cut the
    // download, and what the file holds.
    EXPECT_EQ(status(), "Partial download: the sensor stopped answering. Weir.bin holds " +
                            std::to_string(got.size()) + " bytes.");

    // No further download can start; the files can still be opened.
    EXPECT_FALSE(form->CollectDataBtn->isEnabled());
    EXPECT_FALSE(form->DataBtn->isEnabled());
    EXPECT_TRUE(form->DisconnectBtn->isEnabled());
    EXPECT_TRUE(form->DlOpenFileBtn->isEnabled());
    shown.clear();
    // The button is disabled, so the click brings no message, and the status keeps its
    // partial-download text.
    clickThroughWindow(form->CollectDataBtn);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(status().rfind("Partial download: the sensor stopped answering.", 0), 0u);
}

// An error in the middle of the download reaches the handler's error box
// once the progress window and its timer are gone and the buttons are back;
// the window carries on.
TEST_F(Collect, ErrorMidDownloadShowsOnceEverythingIsBack)
{
    log(30000);
    openCollect("Weir");
    TSensorForm* f = form.get();
    bool progressShown = false;
    // The handler records whether the progress window was ever seen. It throws on every event
    // after 10000 bytes for as long as the progress form exists.
    f->Sensor->OnRxEvent = [f, &progressShown](QObject*) {
        progressShown |= f->Sensor->ProgressForm && f->Sensor->ProgressForm->isVisible();
        if (f->Sensor->ProgressForm && f->Sensor->Comms->BytesReceived > 10000)
            throw Exception("the line broke");
    };
    std::vector<bool> progressAtError;
    // At the moment the message shows, this notes whether the progress form or its download timer
    // still exists.
    answer = [&](const ShownMessage&) {
        progressAtError.push_back(f->Sensor->ProgressForm != nullptr || f->Sensor->DownloadTimer != nullptr);
        return int(mrOk);
    };
    start();
    EXPECT_TRUE(progressShown);
    ASSERT_EQ(shown.size(), 1u) << messages().front();
    EXPECT_EQ(shown[0].type, mtError);
    EXPECT_EQ(messages()[0], "the line broke");
    EXPECT_EQ(progressAtError, std::vector<bool>({false}));
    // Every top-level window is checked, so a progress window left hidden would also fail the
    // test.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TDlProgForm*>(w)) << "a progress window is left";

    // The window's own handler is restored before the next download.
    f->Sensor->OnRxEvent = [f](QObject* s) { f->RxActivityEvent(s); };
    // Half a second passes, longer than the 300 ms quiet time, before the second download starts.
    QTest::qWait(500);
    shown.clear();
    form->DlFileNameEditBox->setText("Again");
    start();
    EXPECT_EQ(status(), "Download complete");
    EXPECT_TRUE(readFile(file("Again.bin")) == expectedDownload(logger.stream()));
}

// Two failures that bring nothing: the logged range cannot be read, and the logger refuses the
// records. In both cases nothing already saved may be lost.
TEST_F(Collect, FailuresThatBringNothingSaySoAndLoseNothing)
{
    openCollect("Weir");
    start();
    ASSERT_EQ(status(), "Download complete");
    const Bytes kept = readFile(file("Weir.bin"));
    const Bytes keptGraph = readFile(file("Weir.dat"));

    // The logged range cannot be had: the message, nothing downloaded.
    model->update([](standin::SensorState& s) { s.refuse[standin::cmd::DateTimeBounds] = 0x85; });
    choose(0);
    start();
    EXPECT_EQ(messages(), std::vector<std::string>({"Failed to retrieve logger data memory boundaries, it may me "
                                                    "neccesary to clear the logger memory if this problem persists"}));
    EXPECT_FALSE(exists("Weir_1.bin"));
    // The commands stop after the range request, so no data is asked for.
    EXPECT_EQ(commandCodes(), std::vector<int>({0, 19, 0, 1}));
    model->update([](standin::SensorState& s) { s.refuse.clear(); });

    // "New data" into the file while the logger refuses the range: the
    // records the cut took go back, the converted files stay.
    shown.clear();
    // With the records refused, "New data" into Weir.bin must leave both the .bin and the .dat
    // byte for byte as they were.
    model->update([](standin::SensorState& s) { s.refuse[standin::cmd::RetrieveData] = 0x85; });
    choose(1);
    start();
    EXPECT_EQ(status(), "Download FAILED");
    EXPECT_TRUE(readFile(file("Weir.bin")) == kept);
    EXPECT_TRUE(readFile(file("Weir.dat")) == keptGraph);
    // This failure shows no message box; only the status line reports it.
    EXPECT_TRUE(shown.empty());
    model->update([](standin::SensorState& s) { s.refuse.clear(); });
}

TEST_F(Collect, FileThatCannotBeCreatedIsNamedWithTheReason)
{
    openCollect("Weir");
    const QString folder = QString::fromStdString(downloads());
    // 260 characters goes beyond the usual file name limit of 255 bytes on Linux, which gives the
    // system's name-too-long error.
    const std::string longName(260, 'w');
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string base;
        std::string reason;
    };
    // Each fails for root as well: no case rests on permission bits.
    const Case cases[] = {
        {"folder removed", [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); }, "Weir",
         "No such file or directory"},
        {"folder is a file",
         [&] {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             // A plain file takes the folder's path (without the trailing '/'), so creating a file
             // inside it fails with "Not a directory".
             writeFile(downloads().substr(0, downloads().size() - 1), {1});
         },
         "Weir", "Not a directory"},
        {"name of 260 characters", [] {}, longName, "File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        c.arrange();
        form->DlFileNameEditBox->setText(QString::fromStdString(c.base));
        start();
        EXPECT_EQ(messages(),
                  std::vector<std::string>({"Cannot create file \"" + file(c.base + ".bin") + "\". " + c.reason}));
        EXPECT_EQ(status(), "Download FAILED");
        // No case may have sent a retrieval command: the file is checked before the logger is
        // asked for anything.
        for (const Bytes& command : commands())
            EXPECT_NE(command[0], standin::cmd::RetrieveData) << "nothing is asked of the logger";
        // The folder as it was.
        std::remove(downloads().substr(0, downloads().size() - 1).c_str());
        ASSERT_TRUE(QDir().mkpath(folder));
    }
}

TEST_F(Collect, FullDiskIsSaidOnceAndKeepsWhatWasWritten)
{
    struct Case {
        const char* what;
        size_t logged;
    };
    // Two amounts of logged data, so the full disk is met both one block at a time and in bursts,
    // as the case names say.
    const Case cases[] = {{"one block at a time", 8000}, {"in bursts", 40000}};
    const long room = 3000; // for records behind the header
    bool connected = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log(c.logged);
        // The page is opened only once; later cases just give the download a new name.
        if (!connected)
            openCollect(c.what);
        connected = true;
        form->DlFileNameEditBox->setText(c.what);
        shown.clear();
        {
            // The limit holds only inside this scope. Writes past the header plus 3000 bytes fail
            // with "File too large".
            testsupport::FileSizeLimit full(static_cast<rlim_t>(DownloadHeaderSize + room));
            start();
        }
        const std::string name = file(std::string(c.what) + ".bin");
        EXPECT_EQ(messages(), std::vector<std::string>({"Cannot write file \"" + name + "\". File too large"}))
            << "no sizes as if the sensor had stopped, no second message from a conversion";
        EXPECT_EQ(status(), "Download FAILED");
        const Bytes got = readFile(name);
        const Bytes whole = expectedDownload(logger.stream());
        ASSERT_GT(got.size(), size_t(DownloadHeaderSize)) << "what fitted is kept";
        ASSERT_LT(got.size(), whole.size());
        // What was kept must be an exact prefix of the whole download.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
        // A write failure means no conversion, so neither a graph file nor a CSV file is made.
        EXPECT_FALSE(exists(std::string(c.what) + ".dat"));
        EXPECT_FALSE(exists(std::string(c.what) + ".csv"));
    }
}

TEST_F(Collect, FileThatStaysInUseCanBeGivenUp)
{
    // A link to a file of the system that takes no writing stays "in use"
    // whatever the user does, for root too.
    struct Case {
        const char* what;
        const char* held; // the file that cannot be opened
        int option;
        // With 0 OKs the question is asked once. With 2 OKs it is asked three times. The held
        // graph file with 1 OK is asked twice.
        int oks;          // OKs before the user gives up
        const char* outcome;
        bool downloaded;
    };
    const Case cases[] = {
        {"New data into a held download file", "Held.bin", 1, 0, "Download FAILED", false},
        {"asked again after each OK", "Held.bin", 1, 2, "Download FAILED", false},
        {"graph file held at the conversion", "Held.dat", 0, 1, "Download complete", true},
    };
    openCollect("Held");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases' files are removed, so only this case's link is in the way.
        for (const char* name : {"Held.bin", "Held.dat", "Held.csv"})
            std::remove(file(name).c_str());
        ASSERT_EQ(::symlink("/proc/version", file(c.held).c_str()), 0);
        shown.clear();
        int asked = 0;
        // Plain messages get OK. OK/Cancel prompts get OK for the first `oks` times, then Cancel.
        answer = [&](const ShownMessage& m) {
            if (m.buttons != mbOKCancel)
                return int(mrOk);
            return ++asked <= c.oks ? int(mrOk) : int(mrCancel);
        };
        form->DlFileNameEditBox->setText("Held");
        choose(c.option);
        start();
        answer = nullptr;
        const std::string question =
            std::string("Unable to open/create file ") + c.held + ", Please close the file and press OK.";
        // The question must appear oks + 1 times: once for each OK and once for the final Cancel.
        EXPECT_EQ(messages(), std::vector<std::string>(size_t(c.oks) + 1, question)) << "asked until given up";
        EXPECT_EQ(status(), c.outcome);
        if (c.downloaded) {
            EXPECT_TRUE(readFile(file("Held.bin")) == expectedDownload(logger.stream())) << "the download is kept";
            // Giving up on the graph file ends the conversion, so the CSV file that would come
            // after it is never made.
            EXPECT_FALSE(exists("Held.csv")) << "the conversion ended there";
        } else {
            for (const Bytes& command : commands())
                EXPECT_NE(command[0], standin::cmd::RetrieveData);
        }
        std::remove(file(c.held).c_str());
    }
}

TEST_F(Collect, NewDataIntoAnotherSensorsFileTouchesNothing)
{
    // Another sensor's images with a different ID, used to build a file the connected sensor did
    // not write.
    CalibrationData other = standin::buildCalibration();
    SetImageText(other.SensorID, "QS999999");
    openCollect("Other");
    // That file's header is built from the other sensor's images, followed by the first 4000 bytes
    // of the stream.
    const Bytes theirs = standin::downloadFile(other, standin::buildConfiguration(), slice(logger.stream(), 0, 4000));
    writeFile(file("Other.bin"), theirs);
    choose(1);
    start();
    EXPECT_EQ(messages(), std::vector<std::string>({"Currently connected Sensor ID does not match with selected file"}));
    EXPECT_EQ(status(), "Download FAILED");
    // A file with a different ID is rejected before anything is changed in it.
    EXPECT_TRUE(readFile(file("Other.bin")) == theirs) << "not even its last record is cut";
    EXPECT_FALSE(exists("Other.dat"));
}

TEST_F(Collect, NamesThatNameNoFileOfTheFolderAreRefusedBeforeAnythingIsSent)
{
    connect();
    press(form->DataBtn);
    struct Case {
        QString name;
        std::string message;
    };
    const Case cases[] = {
        {"", "Please enter a name for the download file."},
        {"../Weir", "The download file name must not contain \"/\": the files are always written to the sensor's "
                    "data folder."},
        {"a/b", "The download file name must not contain \"/\": the files are always written to the sensor's "
                "data folder."},
        {".hidden", "The download file name must not start with \".\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        shown.clear();
        form->DlFileNameEditBox->setText(c.name);
        start();
        EXPECT_EQ(messages(), std::vector<std::string>({c.message}));
        EXPECT_TRUE(commands().empty());
    }
    // Nothing was written into the folder, hidden files included, so even ".hidden" left no file
    // behind.
    EXPECT_TRUE(QDir(QString::fromStdString(downloads())).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// --- opening the listed files --------------------------------------------------

class OpenFiles : public Collect {
protected:
    void SetUp() override
    {
        Collect::SetUp();
        // The program file lives in a folder of the test's own.
        setExeName(programs.path() + "/BrindlecotProject");
        connect();
        press(form->DataBtn);
        // Four one-byte files. Their content does not matter, only their names and extensions do.
        for (const char* name : {"Weir.dat", "Weir.csv", "UPPER.DAT", "two words.dat"})
            writeFile(file(name), {1});
        // The order is case-insensitive: in plain byte order, "UPPER.DAT" and the "Weir" files
        // would come before "two words.dat".
        ASSERT_EQ(listed(), QStringList({"two words.dat", "UPPER.DAT", "Weir.csv", "Weir.dat"}));
    }
    void installViewer()
    {
        // A shell script that only has an interpreter line, made executable, so the viewer exists
        // as a runnable file.
        QFile viewer(programs.path() + "/Tessaloom");
        ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
        viewer.write("#!/bin/sh\n");
        viewer.close();
        viewer.setPermissions(viewer.permissions() | QFile::ExeOwner);
    }
    QString folder() const { return QString::fromStdString(downloads()); }

    QTemporaryDir programs;
};

// Only ".dat" in lower case goes to the viewer. "UPPER.DAT" opens on the desktop, like the CSV
// file does.
TEST_F(OpenFiles, GraphFilesGoToTheViewerOthersToTheDesktop)
{
    installViewer();
    struct Case {
        QString item;
        bool viewer;
    };
    const Case cases[] = {{"Weir.dat", true}, {"two words.dat", true}, {"Weir.csv", false}, {"UPPER.DAT", false}};
    // Every file is tried twice: once clicked and opened with View File, and once double-clicked.
    for (const bool twice : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.item.toStdString() + (twice ? " double-clicked" : " with View File"));
            started.clear();
            opened.clear();
            clickItem(form->DlFileListBox, c.item, twice);
            if (!twice)
                clickThroughWindow(form->DlOpenFileBtn);
            if (c.viewer) {
                ASSERT_EQ(started.size(), 1u);
                EXPECT_EQ(started[0].program, programs.path() + "/Tessaloom");
                // The viewer gets "-" and the file's full path, including a name with a space, as
                // a single argument.
                EXPECT_EQ(started[0].arguments, QStringList({"-", folder() + c.item}));
                EXPECT_EQ(started[0].folder, programs.path() + "/");
                EXPECT_TRUE(opened.empty());
            } else {
                EXPECT_TRUE(started.empty());
                EXPECT_EQ(opened, std::vector<QString>({folder() + c.item}));
            }
        }
    }
    EXPECT_TRUE(shown.empty());

    // The hidden twin of the list opens its own double-clicked item.
    form->FileListBox1->Update();
    form->FileListBox1->setCurrentRow(static_cast<int>(form->FileListBox1->Items().indexOf("Weir.csv")));
    opened.clear();
    form->DlFileListBoxDblClick(form->FileListBox1);
    EXPECT_EQ(opened, std::vector<QString>({folder() + "Weir.csv"}));
}

TEST_F(OpenFiles, MissingViewerIsNamedAndNothingStarts)
{
    // No viewer was installed, so opening a graph file must name the path where the viewer was
    // looked for.
    clickItem(form->DlFileListBox, "Weir.dat");
    clickThroughWindow(form->DlOpenFileBtn);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(messages(), std::vector<std::string>(
                              {("The graph viewer program was not found: " + programs.path() + "/Tessaloom")
                                   .toStdString()}));
}

TEST_F(OpenFiles, ViewFileWithNothingSelectedAsksForAFile)
{
    // With no row selected, View File only asks for a file and opens nothing.
    form->DlFileListBox->clearSelection();
    clickThroughWindow(form->DlOpenFileBtn);
    EXPECT_EQ(messages(), std::vector<std::string>({"Please select a file to open."}));
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(OpenFiles, OpenExplorerShowsTheSensorsFolder)
{
    // The folder that opens is the sensor's data folder, named after the sensor.
    clickThroughWindow(form->DlOpenExplorerBtn);
    EXPECT_EQ(opened, std::vector<QString>({folder()}));
    EXPECT_TRUE(folder().endsWith("/Brindlecot/data/Weir Sonde 4/"));
}

} // namespace
