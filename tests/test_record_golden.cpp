// The streaming graph and CSV writers against the reference conversion
// (tests/RecordReference.cpp), byte for byte: a long generated logging run
// read from disk in blocks, every record type, hundreds of damaged streams,
// random header images and short files; each through files, through
// memory, and into an output that cannot be rewritten (as a FIFO). Built
// once per locale (tests/CMakeLists.txt): dates, times and the decimal
// separator come from the system locale.
#include "ImageBuilder.h"
#include "RecordExportFixture.h"
#include "RecordGenerator.h"
#include "RecordReference.h"
#include "sonderecordcmd.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#ifndef RECORD_TEST_LOCALE
// This is the fallback locale when the build defines no RECORD_TEST_LOCALE.
#define RECORD_TEST_LOCALE "en_US.UTF-8"
#endif

using exportfixture::join;
using standin::Bytes;
namespace record = standin::record;

namespace {

// LC_ALL is set during static initialisation, before any test or conversion runs; the value is
// always true.
const bool LocalePinned = (setenv("LC_ALL", RECORD_TEST_LOCALE, 1), true);

// The year is given in two digits.
const Timestamp T0{24, 6, 26, 14, 30, 5};

// Where two texts part, with the lines around it.
std::string firstDifference(const std::string& mine, const std::string& theirs)
{
    // The loop leaves i at the first differing byte, or at the shorter length when one text is a
    // prefix of the other.
    size_t i = 0;
    while (i < mine.size() && i < theirs.size() && mine[i] == theirs[i])
        ++i;
    // start is the beginning of the reference's line holding byte i. For mine "ab\ncd" and theirs
    // "ab\nce", i is 4, the search from 3 finds the newline at 2, start is 3, and both excerpts
    // begin with "c". Because start never exceeds i and i never exceeds either size, both substr
    // calls stay in range.
    const size_t from = theirs.rfind('\n', i == 0 ? 0 : i - 1);
    const size_t start = from == std::string::npos ? 0 : from + 1;
    return "at byte " + std::to_string(i) + " of " + std::to_string(theirs.size()) + " (got " +
        std::to_string(mine.size()) + "):\n  written:   " + mine.substr(start, 160) + "\n  reference: " +
        theirs.substr(start, 160);
}

// Each test gets its own temporary folder, and fileChecks counts the conversions that went through
// disk.
class Golden : public ::testing::Test {
protected:
    QTemporaryDir dir;
    int fileChecks = 0;

    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }

    // The whole file is read as bytes; a file that cannot be opened gives an empty string.
    static std::string read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Converts `file` every way and compares each with the reference;
    // false after the first difference.
    bool same(const Bytes& file, const std::string& what, bool throughFiles)
    {
        SCOPED_TRACE(what);
        // The reference conversion is computed once, and every way below must match it byte for
        // byte.
        const reference::Conversion ref = reference::convert(file);
        // The check returns false after reporting where the texts part, so `same` can stop at the
        // first difference.
        auto check = [&](const std::string& mine, const std::string& theirs, const char* way) {
            if (mine == theirs)
                return true;
            ADD_FAILURE() << way << " differs " << firstDifference(mine, theirs);
            return false;
        };

        TSondeRecordCmd cmd(nullptr);
        // One input over the bytes serves both writers in turn, so each writer must read it from
        // the start.
        RecordInput memory(file.data(), file.size());
        // These are default sinks; the ones below are built with false and labelled as written
        // onward only, like a FIFO, and both kinds must end with the same text.
        StringSink graph;
        StringSink csv;
        cmd.writeTessaloom(memory, graph);
        cmd.writeCSV(memory, csv);
        if (!check(graph.text, ref.graph, "graph file from memory") || !check(csv.text, ref.csv, "CSV file from memory"))
            return false;
        // The last record's date and time, set by the memory pass, must also match the reference.
        EXPECT_EQ(cmd.LastRecordDate, ref.lastRecordDate);
        EXPECT_EQ(cmd.LastRecordTime, ref.lastRecordTime);

        // A fresh object ensures that no state from the first pass reaches this one.
        TSondeRecordCmd other(nullptr);
        StringSink onward(false);
        StringSink onwardCsv(false);
        other.writeTessaloom(memory, onward);
        other.writeCSV(memory, onwardCsv);
        if (!check(onward.text, ref.graph, "graph file written onward only")
            || !check(onwardCsv.text, ref.csv, "CSV file written onward only"))
            return false;

        // Going through disk is the slow way, so callers ask for it only on some inputs.
        if (throughFiles) {
            ++fileChecks;
            const std::string in = path("data.bin");
            // data.bin is overwritten on every call, and the writers then rewrite data.dat and
            // data.csv from it.
            std::ofstream(in, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            TSondeRecordCmd onDisk(nullptr);
            EXPECT_TRUE(onDisk.CreateTessaloomFile(in, path("data.dat"), nullptr, nullptr, false));
            EXPECT_TRUE(onDisk.CreateCSVFile(in, path("data.csv"), nullptr, nullptr, false));
            if (!check(read(path("data.dat")), ref.graph, "graph file on disk")
                || !check(read(path("data.csv")), ref.csv, "CSV file on disk"))
                return false;
        }
        return true;
    }
};

// The generator starts at T0, takes its logger state from the default configuration image, and is
// asked for `bytes` of stream.
standin::RecordGenerator loggingRun(size_t bytes)
{
    const standin::SensorImages images = standin::defaultImages();
    const standin::LoggerState state = standin::loggerStateFrom(images.conf, T0);
    standin::RecordGenerator gen(T0);
    gen.run(state, bytes);
    return gen;
}

// The stream is wrapped in a download file headed by the default calibration and configuration
// images.
Bytes download(const Bytes& stream)
{
    const standin::SensorImages images = standin::defaultImages();
    return standin::downloadFile(images.cal, images.conf, stream);
}

// Every record type, escapes in every field, values at the edges.
Bytes everyType()
{
    // These are rain tip bits. The graph test's rain case reads 0x80 in byte 0 as a tip at the
    // base time, and 0x01 in byte 12 as a tip 103 seconds later.
    std::array<uint8_t, 13> tips{};
    tips[0] = 0x80;
    tips[5] = 0x24;
    tips[12] = 0x01;
    standin::RecordGenerator g(T0);
    g.add(record::Null, {});
    // Edge values: channel 0, -0.0, 1e10 and NoValue.
    g.add(record::ScheduleData, record::scheduleData(1, {0, 1, 2, 3, 4, 5}, {1.5f, -2.0f, 0.0f, -0.0f, 1e10f, record::NoValue}));
    // Channel 3 appears twice and, from the trailing 2, there are two value sets of three values
    // each.
    g.add(record::ScheduleData, record::scheduleData(2, {3, 3, 7}, {1, 2, 3, 4, 5, 6}, 2));
    // Channel 35 is used because the graph tests treat channel 36 as faulty.
    g.add(record::ScheduleData, record::scheduleData(9, {35}, {0.125f}));
    // Schedules 0 through 8, each with a channel of its own number.
    for (uint8_t s = 0; s <= 8; ++s)
        g.add(record::ScheduleData, record::scheduleData(s, {s}, {float(s) / 3}));
    g.startLogging("JS", "Deployed, at \"weir\"", 42);
    g.add(record::TriggerEvent, record::triggerEvent(3, {1}, {21.5f}));
    g.add(record::SamplerEvent, record::samplerEvent(30, 3.25f));
    g.add(record::SamplerEvent, record::samplerEvent(1, record::NoValue));
    g.add(record::AlarmEvent, record::alarmEvent(4, {2}, {-1.0f}));
    // In the graph tests, 26 is the last named event and 27 an unknown one; 0 and 200 sit at the
    // ends.
    for (uint8_t e : std::initializer_list<uint8_t>{0, 9, 26, 27, 200})
        g.add(record::SystemLog, record::systemLog(e));
    g.add(record::DataVariation, record::dataVariation(5, 7.25f));
    g.add(record::DataVariation, record::dataVariation(30, -0.5f));
    // The base time is 23:59:30 on 31 December, so tips late in the bitmap fall into the next
    // year.
    g.add(record::RainEvent, record::rainEvent(1, 1, Timestamp{24, 12, 31, 23, 59, 30}, tips));
    // These are the signed extremes of an 8-bit count.
    g.add(record::RainMissingEvent, record::rainMissingEvent(-128));
    g.add(record::RainMissingEvent, record::rainMissingEvent(127));
    g.add(record::UnnamedCB, record::unnamedCB(1, 2));
    g.add(record::SboxStatus, record::sboxStatus({1, 0, 0xFF, 0x2A, 0, 0, 0, 0, 0, 0, 0, 3}));
    g.add(record::Notify, record::notify("Battery low"));
    g.visit("AB", "Sampled at bridge\r\nflow low");
    // Comments of several lines, ended every way, in every part.
    g.startLogging("JS", "Deployed\r\nat weir\r\n", 43);
    g.stopLogging("AB", "one\ntwo\rthree\n\r\r\n");
    g.add(record::Comment, record::comment("V\r\nA\r_\n_x\r"));
    g.add(record::Comment, record::comment("Z\nfree\r\ntext"));
    g.add(record::Comment, record::comment("S\r\n"));
    // Notify texts of several lines.
    g.add(record::Notify, record::notify("Alarm high\r\nC5\r\n20240626143005,1.0"));
    g.add(record::Notify, record::notify("\n#N5_ Temp\r\rL 2.S000\n"));
    // Bytes FE and FD inside the text and in the extra argument need escaping in the frame.
    g.add(record::Comment, record::comment("V\xFD\xFE_____\xFE\xFD"), {0xFE, 0xFD, 0xFE});
    // One kind letter followed by 246 text bytes.
    g.add(record::Comment, record::comment("X" + std::string(246, 'c')));
    // A tiny negative value, with FE and FD again in the extra argument.
    g.add(record::ScheduleData, record::scheduleData(1, {2}, {-1.1754942e-38f}), {0xFD, 0, 0});
    // Faulty frames are added raw: a bad CRC, 30 February, hour 24 on the last day of a year, and
    // an unknown type.
    g.addRaw(record::frame(record::SystemLog, T0, {1}, {}, true));
    g.addRaw(record::frame(record::Null, Timestamp{24, 2, 30, 0, 0, 0}, {}));
    g.addRaw(record::frame(record::SystemLog, Timestamp{23, 12, 31, 24, 0, 0}, {5}));
    g.addRaw(record::frame(0xCE, T0, {}));
    g.stopLogging("AB", "Recovered");
    const Bytes cut = record::frame(record::Comment, T0, record::comment("SJS_____cut"));
    // Only the first 14 bytes of the frame are kept, so the stream ends mid-frame.
    g.addRaw(Bytes(cut.begin(), cut.begin() + 14));
    return g.stream();
}

// A few random edits: bytes changed, markers and escapes put in, pieces
// left out, doubled or added.
Bytes damaged(Bytes s, std::mt19937& random)
{
    // There are between 1 and 24 edits, and the loop stops early if the stream is emptied.
    const int edits = 1 + static_cast<int>(random() % 24);
    for (int e = 0; e < edits && !s.empty(); ++e) {
        // at is always a valid index, since s is not empty here.
        const size_t at = random() % s.size();
        switch (random() % 7) {
        case 0: s[at] = static_cast<uint8_t>(random()); break;
        case 1: s[at] = 0xFE; break;
        case 2: s[at] = 0xFD; break;
        // This removes 1 to 40 bytes starting at at, never past the end.
        case 3: s.erase(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(std::min(s.size(), at + 1 + random() % 40))); break;
        case 4: {
            // The piece is copied first, because inserting a range taken from s into s itself
            // would use iterators that the insert invalidates.
            const size_t n = std::min(s.size() - at, size_t(1 + random() % 60));
            const Bytes piece(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + n));
            s.insert(s.begin() + static_cast<long>(random() % s.size()), piece.begin(), piece.end());
            break;
        }
        case 5: {
            // The noise is 1 to 600 bytes, about a quarter of them FE markers.
            Bytes noise(1 + random() % 600);
            for (auto& b : noise)
                b = static_cast<uint8_t>(random() % 4 == 0 ? 0xFE : random());
            s.insert(s.begin() + static_cast<long>(at), noise.begin(), noise.end());
            break;
        }
        // The remaining two of the seven outcomes truncate the stream at `at`.
        default: s.resize(at); break;
        }
    }
    return s;
}

} // namespace

TEST_F(Golden, LongLoggingRunReadInBlocks)
{
    ASSERT_TRUE(LocalePinned);
#ifdef __SANITIZE_ADDRESS__
    // Under AddressSanitizer the run is smaller but still crosses read blocks.
    const auto gen = loggingRun(1u << 20); // crosses read blocks
#else
    const auto gen = loggingRun(3u << 20); // crosses many read blocks
#endif
    EXPECT_TRUE(same(download(gen.stream()), "3 MiB logging run", true));
}

TEST_F(Golden, EveryRecordTypeAndFaultyFrames)
{
    EXPECT_TRUE(same(download(everyType()), "every type", true));
}

TEST_F(Golden, DamagedStreams)
{
    // A fixed seed means every run damages the streams the same way.
    std::mt19937 random(11);
    const Bytes run = loggingRun(24000).stream();
    const Bytes every = everyType();
    for (int i = 0; i < 300; ++i) {
        // Every third stream starts from everyType and the rest from the logging run.
        Bytes stream = damaged(i % 3 == 0 ? every : run, random);
        // Every 50th stream also goes through disk, and the loop stops at the first difference so
        // that one fault is not reported 300 times.
        if (!same(download(stream), "damaged stream " + std::to_string(i), i % 50 == 0))
            break;
    }
    // Runs of markers and runs longer than any frame, and frames cut at
    // every length.
    Bytes runs(3000, 0xFE);
    runs.insert(runs.end(), 1200, 0x11);
    runs.push_back(0xFE);
    runs.insert(runs.end(), 517, 0x22);
    runs.push_back(0xFE);
    runs.insert(runs.end(), 518, 0x33);
    EXPECT_TRUE(same(download(runs), "runs", true));
    const Bytes one = record::frame(record::ScheduleData, T0, record::scheduleData(1, {1, 2}, {1.5f, 2.5f}));
    // Every prefix of one frame, from empty to whole, is converted through memory only.
    for (size_t n = 0; n <= one.size(); ++n)
        if (!same(download(Bytes(one.begin(), one.begin() + static_cast<long>(n))), "cut at " + std::to_string(n), false))
            break;
}

TEST_F(Golden, RandomHeaderImagesAndShortFiles)
{
    // Any precision byte (up to 255 decimals asked for), names with commas,
    // quotes and line breaks, any sampler channel.
    std::mt19937 random(5);
    const Bytes stream = join({loggingRun(12000).stream(), everyType()});
    for (int i = 0; i < 40; ++i) {
        // In these random header images, one byte in five is random and the rest are drawn from
        // letters, a comma, a quote, CR, LF, a space and a digit.
        Bytes header(DownloadHeaderSize);
        for (auto& b : header)
            b = random() % 5 == 0 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>("ab,\"\r\n 1"[random() % 8]);
        // The file does not go through download, so the random bytes form the whole header.
        Bytes file = header;
        file.insert(file.end(), stream.begin(), stream.end());
        // Only the first image is also converted through disk.
        if (!same(file, "random images " + std::to_string(i), i == 0))
            break;
    }
    const Bytes whole = download(stream);
    // These are prefixes of the whole download, from empty upward, including neighbouring lengths;
    // each must match the reference through all three ways.
    for (size_t size : {size_t(0), size_t(1), size_t(50), size_t(3607), size_t(3608), size_t(6000), size_t(6459),
                        size_t(6460), size_t(6461), size_t(6470)})
        if (!same(Bytes(whole.begin(), whole.begin() + static_cast<long>(size)), "short file of " + std::to_string(size), true))
            break;
}
