// The CSV table: header, columns, rows of every record type that makes one,
// empty cells, quoting, and re-conversion after an appending download. Runs
// under a pinned locale with a decimal point (the comma-decimal case is in
// test_record_csv_comma.cpp).
#include "RecordExportFixture.h"

#include <QFile>

#include <cstdlib>

using namespace exportfixture;
namespace record = standin::record;

namespace {

// The comma expression calls setenv during static initialisation, before any test runs, and yields
// true whatever setenv returns; with LC_ALL fixed, the dates and decimal points expected below do
// not depend on the machine.
const bool LocalePinned = (setenv("LC_ALL", "en_GB.UTF-8", 1), true);

// Two-digit year 24, then month, day, hour, minute and second; D0 is how this moment is expected
// to appear in the Date/Time column under the pinned locale.
const Timestamp T0{24, 6, 26, 14, 30, 5};
const std::string D0 = "26/06/2024 14:30:05";

// An empty fixture: frame, join, csv, images and path, used unqualified below, come from
// ExportTest.
class CsvFile : public ExportTest {};

} // namespace

// With no value-bearing records, the header keeps only the fixed columns and Comments. Comment
// kinds map to labels: V to Visit, S to Start Logging and E to Stop Logging. Kind X, system log
// event 40 and the Null record give no row. Each label is followed by the eight-byte initials
// field, three spaces and the text, so "EAB_____" with no text still ends in three spaces.
TEST_F(CsvFile, OnlyTextRowsGiveTheBareHeader)
{
    // This can only pass, since LocalePinned is always true; it ties the test to the variable
    // whose initialiser sets the locale.
    ASSERT_TRUE(LocalePinned);
    const auto lines = csv(join({frame(record::Comment, T0, record::comment("VJS_____Sampled at bridge")),
                                 frame(record::SystemLog, T0, record::systemLog(9)),
                                 frame(record::SystemLog, T0, record::systemLog(40)),
                                 frame(record::Comment, T0, record::comment("XJS_____not a kind")),
                                 frame(record::Comment, T0, record::comment("SAB_____Deployed")),
                                 frame(record::Comment, T0, record::comment("EAB_____")),
                                 frame(record::Null, T0, {})}));
    // The first line is the header and the second the units row; with no value columns, the units
    // row is three empty cells.
    const std::vector<std::string> expected = {
        "Date/Time, Schedule No, Schedule Name,Comments,",
        ",,,",
        D0 + ",,,Visit: VJS_____   Sampled at bridge",
        D0 + ",,,SYS - MEMORY_FULL",
        D0 + ",,,Start Logging: SAB_____   Deployed",
        D0 + ",,,Stop Logging: EAB_____   ",
    };
    EXPECT_EQ(lines, expected);
}

// Value columns come from the channels of schedule data records and are ordered by channel number,
// not by first appearance. Schedule 1 lists channel 2 before channel 1, yet Level (1) precedes
// Temp (2) and pH (5). Each value takes its channel's precision: 21.456 on channel 2 gives 21.46,
// and 0.5 on channel 1 gives 0.500.
TEST_F(CsvFile, ValueColumnsAreTheChannelsOfAllScheduleRecords)
{
    const Timestamp t1{24, 6, 26, 15, 0, 0};
    // Trigger, alarm and sampler records write no row, and channel 3, named only by the trigger
    // and alarm records, gets no column.
    const auto lines = csv(join({
        frame(record::ScheduleData, T0, record::scheduleData(1, {2, 1}, {21.456f, 0.5f})),
        frame(record::ScheduleData, t1, record::scheduleData(2, {2, 5}, {-0.004f, 7.0f})),
        frame(record::DataVariation, t1, record::dataVariation(12, 3.25f)), // channel 12 has no column
        frame(record::DataVariation, t1, record::dataVariation(5, 7.125f)),
        frame(record::ScheduleData, t1, record::scheduleData(6, {1}, {record::NoValue})),
        frame(record::ScheduleData, t1, record::scheduleData(9, {5}, {1.0f})), // no such schedule record
        frame(record::TriggerEvent, t1, record::triggerEvent(3, {3}, {1.0f})), // no row, no column
        frame(record::AlarmEvent, t1, record::alarmEvent(3, {3}, {1.0f})),
        frame(record::SamplerEvent, t1, record::samplerEvent(1, 1.0f)),
    }));
    const std::string D1 = "26/06/2024 15:00:00";
    // Data variation rows show schedule 7 named "Data Variation". Channel 12 has no column, so its
    // row is all empty, while 7.125 on channel 5 rounds to 7.13. The value -0.004 prints as 0.00
    // without a sign, NoValue leaves its cell empty, and schedules 6 and 9 get no name.
    const std::vector<std::string> expected = {
        "Date/Time, Schedule No, Schedule Name,Level,Temp,pH,Comments,",
        ",,,Metres,Celsius,pH,",
        D0 + ",1,Hourly,0.500,21.46,,",
        D1 + ",2,Fast,,0.00,7.00,",
        D1 + ",7,Data Variation,,,,",
        D1 + ",7,Data Variation,,,7.13,",
        D1 + ",6,,,,,",
        D1 + ",9,,,,1.00,",
    };
    EXPECT_EQ(lines, expected);
}

// Frames with a bad CRC, an impossible date, channel 40, an unknown type or a missing tail add
// neither a row nor a column, so only the system log row follows the bare header.
TEST_F(CsvFile, FaultyFramesMakeNoRow)
{
    Bytes cut = frame(record::ScheduleData, T0, record::scheduleData(1, {1}, {2.0f}));
    // Dropping the last three bytes makes the stream end inside this frame.
    cut.resize(cut.size() - 3);
    const auto lines = csv(join({
        record::frame(record::ScheduleData, T0, record::scheduleData(1, {2}, {1.0f}), {}, true),
        frame(record::ScheduleData, Timestamp{24, 2, 30, 0, 0, 0}, record::scheduleData(1, {3}, {1.0f})),
        frame(record::ScheduleData, T0, record::scheduleData(1, {40}, {1.0f})),
        frame(0xCF, T0, {}),
        frame(record::SystemLog, T0, record::systemLog(1)),
        cut,
    }));
    const std::vector<std::string> expected = {
        "Date/Time, Schedule No, Schedule Name,Comments,",
        ",,,",
        D0 + ",,,SYS - HARDWARE_RESET",
    };
    EXPECT_EQ(lines, expected);
}

// A field holding a comma or a quote is wrapped in quotes, with inner quotes doubled, in the
// header as well as in rows. A comment's CR LF stays inside its quoted cell, which is why the last
// cell runs onto a second line here.
TEST_F(CsvFile, FieldsWithCommasOrQuotesAreQuoted)
{
    // setText is given the field's byte size, so the name is written within the fixed name field
    // of channel 1 in the calibration image.
    setText(images.cal.Channels[1].Name, sizeof images.cal.Channels[1].Name, "Level, raw");
    setText(images.conf.Schedules[1].Name, sizeof images.conf.Schedules[1].Name, "Hourly \"A\"");
    const auto lines = csv(join({
        frame(record::ScheduleData, T0, record::scheduleData(1, {1}, {1.0f})),
        frame(record::Comment, T0, record::comment("VJS_____Cloudy, windy\r\nlow flow")),
    }));
    const std::vector<std::string> expected = {
        "Date/Time, Schedule No, Schedule Name,\"Level, raw\",Comments,",
        ",,,Metres,",
        D0 + ",1,\"Hourly \"\"A\"\"\",1.000,",
        D0 + ",,,,\"Visit: VJS_____   Cloudy, windy",
        "low flow\"",
    };
    EXPECT_EQ(lines, expected);
}

// The written file is read back as bytes, so both the row ends (CR LF) and the breaks inside the
// cell are checked exactly, where split lines would hide them.
TEST_F(CsvFile, TextsOfSeveralLinesStayOneField)
{
    // A comment's text of several lines is one quoted cell, its line breaks
    // as they came; a notify record with the same text makes no row, so no
    // line of it reaches the table.
    struct Case {
        const char* name;
        std::string text;
        std::string cell; // the Comments cell as written
    };
    const Case cases[] = {
        {"CR LF, lines that look like a channel and a data row", "Alarm high\r\nC5\r\n20240626143005,1.0",
         "\"Visit: VJS_____   Alarm high\r\nC5\r\n20240626143005,1.0\""},
        {"LF alone", "a\nb", "\"Visit: VJS_____   a\nb\""},
        {"CR alone", "a\rb\r", "\"Visit: VJS_____   a\rb\r\""},
        {"a second line that reads as a data row", "seen\r\n" + D0 + ",1,Hourly,1.000,",
         "\"Visit: VJS_____   seen\r\n" + D0 + ",1,Hourly,1.000,\""},
        {"quotes on a second line", "x\n\"C5\"", "\"Visit: VJS_____   x\n\"\"C5\"\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The returned lines are discarded; the call is made for the data.csv it writes, which is
        // read back below.
        csv(join({frame(record::Comment, T0, record::comment("VJS_____" + c.text)),
                  frame(record::Notify, T0, record::notify(c.text))}));
        std::ifstream in(path("data.csv"), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Every row, header and units included, ends in CR LF, while a quoted cell keeps bare CR
        // or LF unchanged and doubles its quotes, as the last case shows.
        EXPECT_EQ(text, "Date/Time, Schedule No, Schedule Name,Comments,\r\n,,,\r\n" + D0 + ",,," + c.cell + "\r\n");
    }
}

TEST_F(CsvFile, LongestCommentIsKeptWhole)
{
    // One kind letter, seven initials and 240 text bytes make a 248-byte comment. The "S" makes it
    // a Start Logging row, and its initials field reads SIIIIIII.
    const std::string text = "S" + std::string(7, 'I') + std::string(240, 'c');
    const auto lines = csv(frame(record::Comment, T0, record::comment(text)));
    // Three lines: the header, the units row and the single comment row.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], D0 + ",,,Start Logging: SIIIIIII   " + std::string(240, 'c'));
}

TEST_F(CsvFile, ReconversionAfterAnAppendingDownloadCoversTheWholeFile)
{
    // The flag makes no difference: the CSV file is written anew from the
    // whole download file every time.
    const Bytes first = frame(record::ScheduleData, T0, record::scheduleData(1, {1}, {1.0f}));
    const Bytes second = frame(record::ScheduleData, Timestamp{24, 6, 26, 15, 30, 5}, record::scheduleData(1, {1}, {2.0f}));
    // The path returned here is used for both conversions; the second writeDownload's result is
    // not kept, and `in` is expected to hold both frames by then.
    const std::string in = writeDownload(first);
    TSondeRecordCmd cmd(nullptr);
    // The first conversion sees only one frame and writes one row.
    ASSERT_TRUE(cmd.CreateCSVFile(in, path("data.csv"), nullptr, nullptr, false));
    writeDownload(join({first, second}));
    // A new object holds nothing from the first conversion, yet the CSV file must list both
    // frames, with the first one appearing only once.
    TSondeRecordCmd again(nullptr);
    ASSERT_TRUE(again.CreateCSVFile(in, path("data.csv"), nullptr, nullptr, true));
    const std::vector<std::string> expected = {
        "Date/Time, Schedule No, Schedule Name,Level,Comments,",
        ",,,Metres,",
        D0 + ",1,Hourly,1.000,",
        "26/06/2024 15:30:05,1,Hourly,2.000,",
    };
    EXPECT_EQ(readLines(path("data.csv")), expected);
}

TEST_F(CsvFile, ColumnsFollowTheFileAsItIsWhenTheCsvIsWritten)
{
    // The graph file's pass finds the columns for the CSV file of the same
    // file; a file changed in between is looked at again.
    const Bytes first = frame(record::ScheduleData, T0, record::scheduleData(1, {1}, {1.0f}));
    const Bytes second = frame(record::ScheduleData, T0, record::scheduleData(2, {5}, {2.0f}));
    const std::string in = writeDownload(first);
    TSondeRecordCmd cmd(nullptr);
    // The graph pass on `cmd` sees only schedule 1 with channel 1.
    ASSERT_TRUE(cmd.CreateTessaloomFile(in, path("data.dat"), nullptr, nullptr, false));
    writeDownload(join({first, second}));
    // By now the file also holds schedule 2 with channel 5, and the header must list pH, so the
    // CSV pass does not reuse the graph pass's columns for a changed file.
    ASSERT_TRUE(cmd.CreateCSVFile(in, path("data.csv"), nullptr, nullptr, false));
    const auto lines = readLines(path("data.csv"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Date/Time, Schedule No, Schedule Name,Level,pH,Comments,");
}

// One object runs both writers on one file. The CSV row still appears with channel 2's two
// decimals, RecordCount counts the single frame, and GraphLines is null afterwards.
TEST_F(CsvFile, GraphThenCsvOnOneObject)
{
    const std::string in = writeDownload(frame(record::ScheduleData, T0, record::scheduleData(1, {2}, {1.5f})));
    TSondeRecordCmd cmd(nullptr);
    ASSERT_TRUE(cmd.CreateTessaloomFile(in, path("data.dat"), nullptr, nullptr, false));
    ASSERT_TRUE(cmd.CreateCSVFile(in, path("data.csv"), nullptr, nullptr, false));
    EXPECT_EQ(readLines(path("data.csv")).back(), D0 + ",1,Hourly,1.50,");
    EXPECT_EQ(cmd.RecordCount, 1);
    EXPECT_EQ(cmd.GraphLines, nullptr);
}
