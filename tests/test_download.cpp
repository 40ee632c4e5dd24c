// The logger download end to end through a pseudo-terminal: the download file
// (header of both images, then the record stream), downloads into existing
// files, the refusal of another sensor's file, the "New data" cut, Cancel, a
// sensor that stops answering, fault injection, and the conversion into the
// graph file and the CSV file.
#include "Dialogs.h"
#include "DlProgress.h"
#include "FileTransfer.h"
#include "HvSensor_Quarn.h"
#include "ImageBuilder.h"
#include "Logger.h"
#include "RecordGenerator.h"
#include "SensorFixture.h"
#include "SysUtils.h"
#include "sonderecordcmd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using standin::Bytes;
namespace record = standin::record;

namespace {

// Dates and numbers of the CSV file in a fixed form.
const bool LocalePinned = (setenv("LC_ALL", "en_GB.UTF-8", 1), true);

// Size of the download file's header: the raw calibration image followed by the raw configuration
// image. The record stream begins at this offset, so every expected file is the header plus a
// slice of the stream, and each count of bytes received subtracts it from the file size.
constexpr size_t Header = sizeof(CalibrationData) + sizeof(ConfigurationData);

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector rather than an
// error.
Bytes readFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& name, const Bytes& bytes)
{
    // The temporary stream is destroyed at the end of this statement, so the file is closed and
    // complete before the caller reads or downloads into it. Any existing content is truncated.
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> readLines(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // One trailing carriage return is dropped, so lines written with CRLF compare equal to
        // lines written with LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

Bytes slice(const Bytes& bytes, size_t from, size_t to)
{
    // Copies the half-open range [from, to). The iterators are not checked, so `to` must not
    // exceed the size.
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string stampText(const Timestamp& t)
{
    char buf[32];
    // Fourteen digits, year first. Year is held as years since 2000, so a Year of 7 prints as
    // 2007. expectConverted compares the last 14 characters of the graph file's second line
    // against this text.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", 2000 + t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second);
    return buf;
}

std::string csvDate(const Timestamp& t)
{
    char buf[32];
    // Day/month/year with seconds: 19 characters. This is exactly the prefix of a CSV row that
    // expectConverted cuts off and compares.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.Day, t.Month, 2000 + t.Year, t.Hour, t.Minute,
                  t.Second);
    return buf;
}

// A device model talking to the logger through the fixture's sensor. Each test gets fresh images,
// a temporary directory, and a record of every message box.
class DownloadRun : public SensorFixture {
protected:
    void SetUp() override
    {
        // Referencing the flag ties the setenv in its static initialiser to this fixture. LC_ALL
        // is therefore set before the device model formats any CSV date or number.
        ASSERT_TRUE(LocalePinned);
        SensorFixture::SetUp();
        // Images are rebuilt for every test, so edits made by one test (wipe minutes, calibration
        // text) never reach another.
        device->CalData = standin::buildCalibration();
        device->ConfData = standin::buildConfiguration();
        // The header carries the images as held, CRC field included, even
        // one that no longer fits.
        device->CalData.CRC = 0x0000BEEF;
        // A burst that ends short is given up after this much quiet: short,
        // to keep the runs quick.
        device->Comms->QuietTimeMs = 300;
        // Each message is recorded word for word and answered with OK, so a test can assert on the
        // exact text and no modal box halts the run.
        Dialogs::setHook([this](const ShownMessage& m) {
            messages.push_back(m.text.toStdString());
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        // The hook is cleared before the base fixture tears the device down, so nothing shown
        // during teardown reaches a dead fixture.
        Dialogs::setHook(nullptr);
        SensorFixture::TearDown();
    }

    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

    // One schedule of schedule data every minute on five channels.
    standin::LoggerState minutely() const
    {
        // Schedule number 1 logs these five channels every 60 seconds. The CSV header checked in
        // expectConverted names the same five channels in this order.
        standin::LoggerState state;
        state.schedules.push_back({1, {standin::channels::Temperature, standin::channels::Depth,
                                       standin::channels::Cond, standin::channels::PH, standin::channels::Turbidity},
                                   60});
        return state;
    }
    // Adds about `bytes` of records to the logger's memory, from `gapSeconds`
    // after its last record.
    void log(size_t bytes, int64_t gapSeconds = 60)
    {
        // The generator's clock moves by the gap first, so each later call leaves a hole in time
        // between batches. run takes a target total size, hence the current size plus `bytes`.
        logger.update([&](standin::RecordGenerator& g) {
            g.advance(gapSeconds);
            g.run(minutely(), g.stream().size() + bytes);
        });
    }
    TDateTime timeOf(int64_t seconds) const
    {
        // Uses the device model's own encoder, so a bound built here matches the model's own
        // bounds to the second.
        TDateTime t = 0;
        TSensor_Quarn::encodeTDateTime(standin::timestampOf(seconds), &t);
        return t;
    }
    // The whole logged range, as the main window would ask for it.
    enDownloadResult downloadAll(const std::string& file)
    {
        // Fills Status.FirstLoggedTime and Status.LastLoggedTime, which then serve as the
        // requested range.
        EXPECT_TRUE(device->GetDateTimeBounds());
        return device->RetrieveData(file, device->Status.FirstLoggedTime, device->Status.LastLoggedTime, true);
    }
    Bytes header() const
    {
        // Both images as held right now, with no records. This is what a file must equal when the
        // download fails after writing its header.
        return standin::downloadFile(device->CalData, device->ConfData, {});
    }
    // The graph and CSV lines of a download file converted by a decoder of
    // its own, as the reference for what the device model wrote.
    std::pair<std::vector<std::string>, std::vector<std::string>> convertAside(const Bytes& downloadBytes)
    {
        // The expected bytes go to a file of their own and are converted by a separate
        // TSondeRecordCmd into both graph and CSV. The device model's output is then judged
        // against this independent conversion.
        const std::string in = path("aside.bin");
        writeFile(in, downloadBytes);
        TSondeRecordCmd cmd(nullptr);
        EXPECT_TRUE(cmd.CreateTessaloomFile(in, path("aside.dat"), nullptr, nullptr, false));
        EXPECT_TRUE(cmd.CreateCSVFile(in, path("aside.csv"), nullptr, nullptr, false));
        return {readLines(path("aside.dat")), readLines(path("aside.csv"))};
    }
    // Checks the converted files of `file` (graph `base`.dat, CSV `base`.csv):
    // what a decoder of its own makes of `expectedBytes`, and the records
    // themselves.
    void expectConverted(const std::string& base, const Bytes& expectedBytes, const Bytes& stream)
    {
        const auto graph = readLines(path(base + ".dat"));
        const auto csv = readLines(path(base + ".csv"));
        const auto aside = convertAside(expectedBytes);
        EXPECT_EQ(graph, aside.first);
        EXPECT_EQ(csv, aside.second);

        // The records of the stream, counted from the generator's index.
        std::vector<Timestamp> scheduleTimes;
        Timestamp last{};
        // Index offsets count from the start of the logger's memory. Only entries that fall inside
        // `stream` contribute to the expected rows and the last time.
        const size_t start = streamStart(stream);
        for (const auto& e : logger.index()) {
            if (e.offset < start || e.offset >= start + stream.size())
                continue;
            if (e.type == record::ScheduleData)
                scheduleTimes.push_back(standin::timestampOf(e.seconds));
            // Every record type except UnnamedCB moves the last time forward. Only schedule
            // records become CSV rows.
            if (e.type != record::UnnamedCB)
                last = standin::timestampOf(e.seconds);
        }
        ASSERT_FALSE(scheduleTimes.empty());
        ASSERT_GE(graph.size(), 2u);
        EXPECT_EQ(graph[1].substr(graph[1].size() - 14), stampText(last)) << "the graph file names the last record";
        ASSERT_GE(csv.size(), 2u);
        EXPECT_EQ(csv[0], "Date/Time, Schedule No, Schedule Name,Temperature,Depth,Cond,pH,Turbidity,Comments,");
        std::vector<std::string> rows;
        for (const std::string& line : csv)
            if (line.find(",1,Hourly,") != std::string::npos)
                rows.push_back(line.substr(0, 19));
        ASSERT_EQ(rows.size(), scheduleTimes.size()) << "one row per schedule record";
        EXPECT_EQ(rows.front(), csvDate(scheduleTimes.front()));
        EXPECT_EQ(rows.back(), csvDate(scheduleTimes.back()));
    }
    // Offset in the logger's memory of the first byte of `stream`, a piece of it.
    size_t streamStart(const Bytes& piece) const
    {
        const Bytes all = logger.stream();
        // If the piece is not found, the result is the memory size, every index entry is skipped,
        // and the ASSERT on scheduleTimes fails.
        const auto it = std::search(all.begin(), all.end(), piece.begin(), piece.end());
        return static_cast<size_t>(it - all.begin());
    }
    std::vector<uint8_t> commandsSent() const
    {
        std::vector<uint8_t> out;
        // Keeps the first data byte of each frame with content 0x80 and data: the command codes
        // the device model sent, in request order.
        for (const auto& r : sensor.requests())
            if (r.frame.content == 0x80 && !r.frame.data.empty())
                out.push_back(r.frame.data[0]);
        return out;
    }

    // Declared in dependency order: the transfer is built on the sensor, and the logger needs both
    // the transfer and the model.
    standin::FileTransfer transfer{sensor};
    standin::Logger logger{sensor, transfer, model};
    QTemporaryDir dir;
    std::vector<std::string> messages;
};

TEST_F(DownloadRun, NewFileHoldsTheImagesAndThenExactlyTheStream)
{
    log(30000); // the multi-frame protocol
    const std::string file = path("Weir.bin");
    ASSERT_EQ(downloadAll(file), drComplete);

    const Bytes stream = logger.stream();
    const Bytes got = readFile(file);
    // The size is compared first, so a length mismatch reads plainly before the byte-for-byte
    // comparison.
    EXPECT_EQ(got.size(), Header + stream.size());
    EXPECT_TRUE(got == standin::downloadFile(device->CalData, device->ConfData, stream));
    EXPECT_EQ(got[3601], 0xEF) << "the CRC field as held";
    EXPECT_TRUE(messages.empty());
    // The progress window and the download timer are both gone, and their pointers reset, by the
    // time RetrieveData returns.
    EXPECT_EQ(device->ProgressForm, nullptr);
    EXPECT_EQ(device->DownloadTimer, nullptr);

    // The address-range command carried the logged range, after a null command.
    ASSERT_EQ(logger.requests().size(), 1u);
    const auto q = logger.requests()[0];
    const auto index = logger.index();
    // Compared as text, so a mismatch prints readable times. The requested range runs from the
    // first indexed record to the last.
    EXPECT_EQ(stampText(q.from), stampText(standin::timestampOf(index.front().seconds)));
    EXPECT_EQ(stampText(q.to), stampText(standin::timestampOf(index.back().seconds)));
    EXPECT_EQ(device->DownloadStartAddress, int32_t(standin::Logger::BaseAddress));
    // The whole stream is asked for from the base address, so the end address is the base plus the
    // stream's length.
    EXPECT_EQ(device->DownloadEndAddress, int32_t(standin::Logger::BaseAddress + stream.size()));
    const auto sent = commandsSent();
    ASSERT_GE(sent.size(), 2u);
    // The last two codes sent are 0 and then 2: the null command, then the address-range command.
    EXPECT_EQ(std::vector<uint8_t>(sent.end() - 2, sent.end()), std::vector<uint8_t>({0, 2}));

    // Returns 1 on success. The conversion object and its timer are released before it returns.
    EXPECT_EQ(device->CreateTessaloomFile(file, path("Weir.dat"), false), 1);
    EXPECT_EQ(device->RecordCmd, nullptr);
    EXPECT_EQ(device->ConversionTimer, nullptr);
    expectConverted("Weir", got, stream);
}

TEST_F(DownloadRun, SmallStreamUsesTheSingleFrameProtocol)
{
    // 3000 bytes keeps the stream under the 20000 asserted below, where the single-frame protocol
    // is in use.
    log(3000);
    const std::string file = path("Small.bin");
    ASSERT_EQ(downloadAll(file), drComplete);
    const Bytes stream = logger.stream();
    ASSERT_LT(stream.size(), 20000u);
    EXPECT_TRUE(readFile(file) == standin::downloadFile(device->CalData, device->ConfData, stream));
    bool singleFrame = false;
    for (const auto& r : sensor.requests())
        singleFrame |= r.frame.content == 0x8B;
    EXPECT_TRUE(singleFrame);
}

TEST_F(DownloadRun, StrayBytesAheadOfTheFramesOfASmallDownload)
{
    // A range between two dates, below the multi-frame size, at the line's
    // rate with a stray byte ahead of the answer to every new request: each
    // exchange is repeated once and the download is whole.
    log(12000);
    const auto index = logger.index();
    ASSERT_GT(index.size(), 40u);
    // From a quarter to halfway through the index. The size checks below confirm the slice lies
    // between 1000 and 20000 bytes.
    const TDateTime from = timeOf(index[index.size() / 4].seconds);
    const TDateTime to = timeOf(index[index.size() / 2].seconds);
    sensor.setLineRate(19200);
    sensor.setNoise({{0x00}, {}, true, {}});
    const std::string file = path("Between.bin");
    ASSERT_EQ(device->RetrieveData(file, from, to, true), drComplete);
    EXPECT_TRUE(messages.empty()) << messages.front();
    expectEveryExchangeRepeatedOnce();

    // The range command went out twice; the logger answered both alike.
    ASSERT_EQ(logger.requests().size(), 2u);
    // The second request is the repeat caused by the stray byte. Its addresses must match the
    // first, and the file must hold that slice once.
    const auto range = logger.requests()[1];
    EXPECT_EQ(logger.requests()[0].start, range.start);
    EXPECT_EQ(logger.requests()[0].end, range.end);
    const Bytes stream = logger.stream();
    // Logger addresses minus BaseAddress give offsets into the stream. For example, an answer of
    // base+2000 to base+9000 expects stream bytes 2000 to 9000 after the header.
    const size_t first = range.start - standin::Logger::BaseAddress;
    const size_t end = range.end - standin::Logger::BaseAddress;
    ASSERT_LT(end - first, 20000u);
    ASSERT_GT(end - first, 1000u);
    EXPECT_TRUE(readFile(file) == standin::downloadFile(device->CalData, device->ConfData, slice(stream, first, end)));
}

TEST_F(DownloadRun, ExistingFileOfTheSameSensorGetsANewHeaderAndTheNewRecordsAppended)
{
    log(25000);
    const std::string file = path("Weir.bin");
    ASSERT_EQ(downloadAll(file), drComplete);
    const Bytes first = logger.stream();

    // The sensor logs on; its images change meanwhile.
    log(22000, 3600);
    // The images change in memory between the downloads. The file is compared below against a
    // header built from the changed images, so the header is rewritten and not kept.
    device->ConfData.WipeMinutes = 45;
    SetImageText(device->CalData.Text48, "Moved to the lower weir");
    int64_t resume = 0;
    // Finds the record that starts exactly where the first download ended. Its time begins the
    // second range. 0 means no record starts there, and the ASSERT stops the test.
    for (const auto& e : logger.index())
        if (e.offset == first.size())
            resume = e.seconds;
    ASSERT_NE(resume, 0);
    ASSERT_TRUE(device->GetDateTimeBounds());
    ASSERT_EQ(device->RetrieveData(file, timeOf(resume), device->Status.LastLoggedTime, true), drComplete);

    const Bytes all = logger.stream();
    // The current header plus the entire stream: old records kept, new ones appended, none twice.
    EXPECT_TRUE(readFile(file) == standin::downloadFile(device->CalData, device->ConfData, all));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(device->CreateTessaloomFile(file, path("Weir.dat"), true), 1);
    expectConverted("Weir", readFile(file), all);
}

TEST_F(DownloadRun, AnotherSensorsFileIsLeftAlone)
{
    log(5000);
    struct Case {
        const char* name;
        // Offset of the byte that is flipped. 0 leaves the bytes as built and only the size
        // differs.
        size_t idByte; // byte of the file's sensor ID that differs
        size_t size;   // of the existing file
    };
    const Case cases[] = {
        {"first character", 102, Header + 500},
        {"after the terminating zero", 117, Header + 500},
        {"too short to hold an ID", 0, 117},
        {"empty", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a valid file of this very sensor, with 500 filler bytes after the header, then
        // is cut to the case's size and altered.
        Bytes bytes = standin::downloadFile(device->CalData, device->ConfData, Bytes(500, 0x5A));
        bytes.resize(c.size);
        if (c.idByte)
            bytes[c.idByte] ^= 0x01;
        const std::string file = path(std::string("other-") + std::to_string(c.size) + ".bin");
        writeFile(file, bytes);
        messages.clear();
        sensor.clearLog();
        // The download is refused before any range is asked of the logger. The existing file stays
        // byte for byte as written.
        EXPECT_EQ(downloadAll(file), drFailed);
        EXPECT_EQ(messages, std::vector<std::string>({"Currently connected Sensor ID does not match with selected file"}));
        EXPECT_TRUE(readFile(file) == bytes);
        EXPECT_TRUE(logger.requests().empty()) << "the logger is not asked for anything";
    }
}

TEST_F(DownloadRun, NewDataCutsTheLastRecordAndAppendsFromItsTime)
{
    log(24000);
    const std::string file = path("Weir.bin");
    ASSERT_EQ(downloadAll(file), drComplete);
    const Bytes first = logger.stream();
    const auto lastEntry = logger.index().back();

    TDateTime last = 0;
    // Gives the time of the file's last record and, as checked below, leaves the file cut before
    // that record.
    ASSERT_TRUE(device->retrieveLastTimeRecord(file, &last, true));
    EXPECT_EQ(last, timeOf(lastEntry.seconds));
    EXPECT_EQ(device->RecordCmd, nullptr);
    EXPECT_EQ(device->ConversionTimer, nullptr);
    // The file ends before the last record.
    const Bytes cut = readFile(file);
    ASSERT_LE(cut.size(), Header + lastEntry.offset);
    // What remains after the header is an unchanged prefix of the first stream.
    EXPECT_TRUE(slice(cut, Header, cut.size()) == slice(first, 0, cut.size() - Header));

    log(21000);
    ASSERT_TRUE(device->GetDateTimeBounds());
    // The range starts at the cut record's time, so that record arrives again with the new ones.
    // The file ends up holding the stream exactly once.
    ASSERT_EQ(device->RetrieveData(file, last, device->Status.LastLoggedTime, true), drComplete);
    // Each record once: the cut one came again with the new ones.
    const Bytes all = logger.stream();
    EXPECT_TRUE(readFile(file) == standin::downloadFile(device->CalData, device->ConfData, all));
    EXPECT_EQ(device->CreateTessaloomFile(file, path("Weir.dat"), true), 1);
    expectConverted("Weir", readFile(file), all);
}

TEST_F(DownloadRun, CancelKeepsWhatArrivedAndSaysHowMuch)
{
    log(200000);
    // 200000 bytes at 20 kB/s. The watcher clicks Cancel once more than 30000 bytes have arrived,
    // well before the end.
    sensor.setLineRate(200000); // 20 kB/s: the download would take ten seconds
    std::vector<QString> lines;
    QString caption;
    bool cancelShown = false;
    int32_t receivedAtClick = -1;
    QTimer watch;
    watch.setInterval(20);
    // Runs inside the download's event loop every 20 ms. It samples the caption, whether Cancel is
    // showing, and each new progress label.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TDlProgForm* form = device->ProgressForm;
        if (!form)
            return;
        caption = form->windowTitle();
        cancelShown = form->isVisible() && form->CancelBtn->isVisible();
        if (lines.empty() || lines.back() != form->Label1->text())
            lines.push_back(form->Label1->text());
        // CancelRequested stops repeated clicks on the same window. receivedAtClick keeps the byte
        // count at the first click only.
        if (device->Comms->BytesReceived > 30000 && !form->CancelRequested) {
            if (receivedAtClick < 0)
                receivedAtClick = device->Comms->BytesReceived;
            QTest::mouseClick(form->CancelBtn, Qt::LeftButton);
        }
    });
    watch.start();
    const std::string file = path("Weir.bin");
    EXPECT_EQ(downloadAll(file), drPartial);
    watch.stop();

    const Bytes stream = logger.stream();
    const Bytes got = readFile(file);
    ASSERT_GT(got.size(), Header + 30000);
    const size_t received = got.size() - Header;
    ASSERT_LT(received, stream.size());
    // Cancel ends the download within moments: what came after the click is
    // a small part of what was still to come.
    ASSERT_GT(receivedAtClick, 0);
    const size_t atClick = static_cast<size_t>(receivedAtClick);
    // For example, a 200000-byte stream and 35000 bytes at the click allow fewer than 41250 bytes
    // after it.
    EXPECT_LT(received - atClick, (stream.size() - atClick) / 4) << "the download went on after Cancel";
    EXPECT_TRUE(got == standin::downloadFile(device->CalData, device->ConfData, slice(stream, 0, received)));
    const size_t expected = stream.size();
    // Counts are plain integers and the percentage is truncated. For example, 50000 of 200000
    // reads "Diff - 150000  25 %".
    EXPECT_EQ(messages, std::vector<std::string>({"FileSize= " + std::to_string(expected) + " Downloaded- " +
                                                  std::to_string(received) + " Diff - " +
                                                  std::to_string(expected - received) + "  " +
                                                  std::to_string(received * 100 / expected) + " %"}));

    EXPECT_EQ(caption, "Data Download");
    EXPECT_TRUE(cancelShown);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Download Progress 0 KB  0%  0Secs");
    const QRegularExpression progress("^Download Progress (\\d+) KB  (\\d+)%  (\\d+)Secs$");
    const auto m = progress.match(lines.back());
    ASSERT_TRUE(m.hasMatch()) << lines.back().toStdString();
    EXPECT_GE(m.captured(1).toInt(), 20);
    // The percentage belongs to the kilobytes shown.
    const long kb = m.captured(1).toLong();
    const long percent = m.captured(2).toLong();
    // With kilobytes of 1000 bytes, the percentage must lie between the values for kb and kb+1.
    // For a 200000-byte stream, 35 KB allows 17 or 18.
    EXPECT_GE(percent, kb * 1000 * 100 / long(expected));
    EXPECT_LE(percent, (kb + 1) * 1000 * 100 / long(expected));
    EXPECT_EQ(device->ProgressForm, nullptr);
}

// An error in the middle of a download (here from the activity hook the
// windows set) goes on to the caller, and takes the progress window and its
// timer with it.
// Whether this process holds a file descriptor on `file`.
static bool isOpenHere(const std::string& file)
{
    // canonicalFilePath is empty for a file that does not exist, and then no descriptor matches.
    const QString wanted = QFileInfo(QString::fromStdString(file)).canonicalFilePath();
    // On Linux each entry here is a symbolic link to a file this process holds open.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (!wanted.isEmpty() && QFileInfo(fds.filePath(fd)).symLinkTarget() == wanted)
            return true;
    return false;
}

TEST_F(DownloadRun, ErrorMidDownloadLeavesNoProgressWindowOrTimer)
{
    struct Case {
        const char* protocol;
        size_t logged; // more records logged before the case
        int32_t after; // bytes received before the error
    };
    // The second case logs more on top of the first's records. The error comes after 500 bytes in
    // the single-frame run and after 20000 in the multi-frame run.
    for (const Case c : {Case{"single-frame", 3000, 500}, Case{"multi-frame", 30000, 20000}}) {
        SCOPED_TRACE(c.protocol);
        log(c.logged);
        bool progressShown = false;
        // Called as bytes arrive. It notes whether the progress window was visible, then throws
        // once the count passes `after`.
        device->OnRxEvent = [&](QObject*) {
            progressShown |= device->ProgressForm && device->ProgressForm->isVisible();
            if (device->Comms->BytesReceived > c.after)
                throw Exception("the line broke");
        };
        EXPECT_THROW(downloadAll(path("Broken.bin")), Exception);
        device->OnRxEvent = nullptr;
        EXPECT_TRUE(progressShown);
        EXPECT_FALSE(isOpenHere(path("Broken.bin"))) << "the download file is left open";
        EXPECT_EQ(device->ProgressForm, nullptr);
        EXPECT_EQ(device->DownloadTimer, nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<TDlProgForm*>(w)) << "a progress window is left";
        // Let the rest of the stream pass before the next case.
        QTest::qWait(500);
        device->Comms->FlushInBuffer();
    }
}

TEST_F(DownloadRun, SensorThatStopsAnsweringLeavesAPartialDownload)
{
    struct Case {
        const char* name;
        bool hangUp;
    };
    for (const Case c : {Case{"goes silent", false}, Case{"unplugged", true}}) {
        SCOPED_TRACE(c.name);
        // The stream is logged once and serves both cases.
        if (logger.stream().empty())
            log(120000);
        device->Comms->QuietTimeMs = 200;
        const size_t cutAt = 50000;
        // Unplugged: the transfer stops at cutAt. Silent: the timer scripts 200 silent responses
        // once cutAt bytes have arrived.
        if (c.hangUp)
            transfer.hangUpAfter(cutAt);
        QTimer watch;
        watch.setInterval(5);
        bool silenced = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // From some way into the stream on, nothing more is answered.
            if (!c.hangUp && !silenced && device->Comms->BytesReceived > int32_t(cutAt)) {
                silenced = true;
                sensor.script(standin::Responses(200, standin::Response::silence()));
            }
        });
        watch.start();
        messages.clear();
        const std::string file = path(std::string("Weir-") + (c.hangUp ? "gone" : "silent") + ".bin");
        EXPECT_EQ(downloadAll(file), drPartial);
        watch.stop();
        // The script is cleared so the next case is answered normally.
        sensor.clearScript();

        const Bytes stream = logger.stream();
        const Bytes got = readFile(file);
        ASSERT_GT(got.size(), Header);
        const size_t received = got.size() - Header;
        // The unplugged case may lose part of what was in flight, so half of cutAt is accepted
        // there.
        EXPECT_GE(received, c.hangUp ? cutAt / 2 : cutAt);
        ASSERT_LT(received, stream.size());
        EXPECT_TRUE(got == standin::downloadFile(device->CalData, device->ConfData, slice(stream, 0, received)));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "FileSize= " + std::to_string(stream.size()) + " Downloaded- " +
                                   std::to_string(received) + " Diff - " + std::to_string(stream.size() - received) +
                                   "  " + std::to_string(received * 100 / stream.size()) + " %");
    }
}

// Several hundred kilobytes under every kind of fault the stand-in injects
// arrive byte-exact and convert to the same files as a clean download.
TEST_F(DownloadRun, FaultsDoNotChangeAByte)
{
    log(300000);
    const Bytes stream = logger.stream();
    device->Comms->QuietTimeMs = 150;
    using standin::Fault;
    transfer.setFaults({{Fault::Noise, Fault::DroppedByte, Fault::BadCrc, Fault::RepeatedBlock, Fault::CutShort,
                         Fault::WaitFrame, Fault::Silence},
                        15000,
                        7});
    const std::string file = path("Faulty.bin");
    ASSERT_EQ(downloadAll(file), drComplete);
    const auto stats = transfer.stats();
    // At least ten faults were actually injected, so the byte-exact result below was reached
    // through them.
    EXPECT_GE(stats.totalFaults(), 10);
    const Bytes got = readFile(file);
    EXPECT_EQ(got.size(), Header + stream.size());
    EXPECT_TRUE(got == standin::downloadFile(device->CalData, device->ConfData, stream));

    transfer.clearFaults();
    const std::string clean = path("Clean.bin");
    ASSERT_EQ(downloadAll(clean), drComplete);
    std::vector<std::tuple<long, long, long>> progress;
    // Progress during conversion. Percent is the truncated ratio: 150000 read of 400000 gives 37.
    device->OnTessaloomEvent = [&](QObject* sender, long size, long read, long percent, long) {
        EXPECT_EQ(sender, device.get());
        progress.emplace_back(size, read, percent);
    };
    EXPECT_EQ(device->CreateTessaloomFile(file, path("Faulty.dat"), false), 1);
    EXPECT_EQ(device->CreateTessaloomFile(clean, path("Clean.dat"), false), 1);
    // The file downloaded under faults and the clean one convert to identical graph and CSV lines.
    EXPECT_EQ(readLines(path("Faulty.dat")), readLines(path("Clean.dat")));
    EXPECT_EQ(readLines(path("Faulty.csv")), readLines(path("Clean.csv")));
    expectConverted("Faulty", got, stream);
    for (const auto& [size, read, percent] : progress) {
        EXPECT_EQ(size, long(got.size()));
        EXPECT_LE(read, size);
        EXPECT_EQ(percent, long(double(read) / double(size) * 100));
    }
}

TEST_F(DownloadRun, LoggerRefusingTheRangeFailsAfterTheHeader)
{
    log(5000);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        uint16_t status;
    };
    const Case cases[] = {
        {"range refused", [&] { model->update([](standin::SensorState& s) { s.refuse[2] = 0x85; }); }, 0xFF85},
        {"null command refused", [&] { model->update([](standin::SensorState& s) { s.refuse[0] = 0x86; }); },
         0xFF86},
        {"reply without the addresses",
         [&] { sensor.script({standin::Response::byHandler(), standin::Response::reply(2, {0x00, 0x01})}); },
         lsUnexpectedReply},
        {"range ending before it starts",
         [&] { logger.answerNextRangeWith(standin::Logger::BaseAddress + 100, standin::Logger::BaseAddress); },
         lsUnexpectedReply},
        {"range larger than a download can count", [&] { logger.answerNextRangeWith(0x00000010, 0x90000000); },
         lsUnexpectedReply},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refusals and scripts are reset first, so only the current case's arrangement applies.
        model->update([](standin::SensorState& s) { s.refuse.clear(); });
        sensor.clearScript();
        c.arrange();
        const std::string file = path("refused" + std::to_string(n++) + ".bin");
        const Timestamp t0 = standin::timestampOf(logger.index().front().seconds);
        TDateTime from = 0;
        TSensor_Quarn::encodeTDateTime(t0, &from);
        sensor.clearLog();
        // A range from the first record's time to one unit later. The result depends only on how
        // the logger answers.
        EXPECT_EQ(device->RetrieveData(file, from, from + 1, true), drFailed);
        EXPECT_EQ(device->LastStatus, c.status);
        // The header is written before the range is asked for, so a failure leaves exactly the
        // header.
        EXPECT_TRUE(readFile(file) == header()) << "a fresh header, nothing more";
        for (const auto& r : sensor.requests())
            EXPECT_NE(r.frame.content, 0x8A) << "no transfer";
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(DownloadRun, SizesTheLoggerGetsWrong)
{
    log(40000);
    const uint32_t base = standin::Logger::BaseAddress;
    struct Case {
        const char* name;
        uint32_t size;      // reported
        size_t sent;        // by the transfer
        enDownloadResult result;
        const char* message;
    };
    // The message's percentage is sent*100/size, truncated: 10000 of 30000 gives 33. A zero size
    // shows 0 %. An empty range with nothing sent fails without a message.
    const Case cases[] = {
        {"half", 25000, 12500, drPartial, "FileSize= 25000 Downloaded- 12500 Diff - 12500  50 %"},
        {"more than reported", 1000, 1500, drPartial, "FileSize= 1000 Downloaded- 1500 Diff - -500  150 %"},
        {"empty range", 0, 0, drFailed, nullptr},
        {"bytes for an empty range", 0, 300, drPartial, "FileSize= 0 Downloaded- 300 Diff - -300  0 %"},
        {"a third", 30000, 10000, drPartial, "FileSize= 30000 Downloaded- 10000 Diff - 20000  33 %"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logger.answerNextRangeWith(base, base + c.size, c.sent);
        messages.clear();
        const std::string file = path("sizes" + std::to_string(n++) + ".bin");
        EXPECT_EQ(downloadAll(file), c.result);
        if (c.message)
            EXPECT_EQ(messages, std::vector<std::string>({c.message}));
        else
            EXPECT_TRUE(messages.empty());
        // Whatever size is reported, the file holds the header plus exactly the bytes sent.
        EXPECT_TRUE(readFile(file) == concat({header(), slice(logger.stream(), 0, c.sent)}));
    }
}

TEST_F(DownloadRun, RangeAcrossTheMiddleOfTheAddressSpace)
{
    // The addresses are unsigned: a range from below 0x80000000 to above it
    // is a range like any other.
    log(40000);
    constexpr uint32_t start = 0x7FFFF000, end = 0x800074D2;
    // 0x800074D2 - 0x7FFFF000 = 34002 bytes, within the 40000 logged.
    constexpr size_t size = end - start;
    ASSERT_GE(logger.stream().size(), size);
    logger.answerNextRangeWith(start, end, size, 0);
    const std::string file = path("across.bin");
    EXPECT_EQ(downloadAll(file), drComplete);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(readFile(file) == concat({header(), slice(logger.stream(), 0, size)}));
    // The addresses are stored as int32_t, where the end's top bit makes it read negative.
    // Compared as unsigned, they come back as sent.
    EXPECT_EQ(static_cast<uint32_t>(device->DownloadStartAddress), start);
    EXPECT_EQ(static_cast<uint32_t>(device->DownloadEndAddress), end);
}

TEST_F(DownloadRun, FileThatCannotBeCreatedIsNamedWithTheReason)
{
    log(2000);
    const std::string file = path("no/such/folder/Weir.bin");
    EXPECT_EQ(downloadAll(file), drFailed);
    // The path in quotes, followed by the system's reason.
    EXPECT_EQ(messages, std::vector<std::string>({"Cannot create file \"" + file + "\". No such file or directory"}));
    // The file is created before anything is asked of the logger.
    EXPECT_TRUE(logger.requests().empty());
}

TEST_F(DownloadRun, ConversionThatCannotWriteSaysSo)
{
    log(2000);
    const std::string file = path("Weir.bin");
    ASSERT_EQ(downloadAll(file), drComplete);
    const Bytes before = readFile(file);
    // 0 when the output cannot be written. The message names the path, and the download file stays
    // unchanged.
    EXPECT_EQ(device->CreateTessaloomFile(file, path("no/such/folder/Weir.dat"), false), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("no/such/folder/Weir.dat"), std::string::npos) << messages[0];
    EXPECT_EQ(device->RecordCmd, nullptr);
    EXPECT_EQ(device->ConversionTimer, nullptr);
    EXPECT_TRUE(readFile(file) == before);

    // A download file that is not there converts to nothing.
    EXPECT_EQ(device->CreateTessaloomFile(path("missing.bin"), path("missing.dat"), false), 0);
    // The sentinel value shows that a failed lookup leaves the output untouched.
    TDateTime t = 12345;
    EXPECT_FALSE(device->retrieveLastTimeRecord(path("missing.bin"), &t, true));
    EXPECT_EQ(t, 12345);
}

} // namespace
