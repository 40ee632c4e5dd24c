/*
 * Tests for the platform helpers: text-to-number conversion and the range check for an image's
 * float, the folder name derived from a sensor, wrap-safe tick deadlines, and the COM port map
 * that turns a port number into a device path. The map tests also cover opening a TVaComm, the
 * port list in TVaConfigDialog, and the port closing itself when its device goes away. The
 * ComPortMap fixture clears the map after each test. FreshConfigFolder and OwnDeviceFolder swap a
 * folder for their lifetime and restore it when destroyed. standin::Standin supplies a terminal
 * whose slavePath can be mapped and opened like a sensor's port.
 */
#include "ComPorts.h"
#include "Folders.h"
#include "Standin.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "VaComm.h"
#include "VaConfigDialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>

using namespace testsupport;

// StrToInt takes optional spaces around the number and a leading sign. It refuses empty text,
// trailing junk, an inner space, a lone sign, and anything outside int32: "2147483648" is one past
// INT32_MAX. Each refusal raises EConvertError with the text quoted in the message.
TEST(StrToInt, ConvertsDecimalOrRaises)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Each case holds the text, whether it converts, and the value expected when it does.
    const Case cases[] = {
        {"5", true, 5},           {"254", true, 254},     {" 12", true, 12},    {"12 ", true, 12},
        {"-3", true, -3},         {"+7", true, 7},        {"0", true, 0},       {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"", false, 0},           {"X", false, 0},        {"1X", false, 0},     {"1 2", false, 0},
        {"-", false, 0},          {"2147483648", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.ok) {
            EXPECT_EQ(StrToInt(c.text), c.value);
        } else {
            // ADD_FAILURE records a missing throw without ending the test, so the remaining cases
            // still run.
            try {
                StrToInt(c.text);
                ADD_FAILURE() << "no conversion error";
            } catch (const EConvertError& e) {
                EXPECT_EQ(std::string(e.what()), std::string("'") + c.text + "' is not a valid integer value");
            }
        }
    }
}

// StrToFloat takes a point as the decimal separator and accepts exponents. A comma, hex, "nan",
// "inf", a dangling exponent and "1e999" are refused; "1e999" is refused because it overflows a
// double.
TEST(StrToFloat, ConvertsDecimalWithPointOrRaises)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"3", true, 3.0},     {"3.0", true, 3.0},   {"3.10", true, 3.1},  {" 2.9 ", true, 2.9},
        {"-1.5", true, -1.5}, {"+2", true, 2.0},    {".5", true, 0.5},    {"3.", true, 3.0},
        {"1e3", true, 1000},  {"2.5E-1", true, 0.25},
        {"", false, 0},       {" ", false, 0},      {"abc", false, 0},    {"3,0", false, 0},
        {"3.0x", false, 0},   {"1e", false, 0},     {"e5", false, 0},     {".", false, 0},
        {"-", false, 0},      {"3..0", false, 0},   {"1e999", false, 0},  {"nan", false, 0},
        {"inf", false, 0},    {"0x10", false, 0},   {"3 .0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.ok) {
            // EXPECT_DOUBLE_EQ allows a difference of a few ULPs, so "3.10" matches 3.1 even if
            // parsing rounds the last bit differently.
            EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.value);
        } else {
            try {
                StrToFloat(c.text);
                ADD_FAILURE() << "no conversion error";
            } catch (const EConvertError& e) {
                EXPECT_EQ(std::string(e.what()), std::string("'") + c.text + "' is not a valid floating point value");
            }
        }
    }
}

// The bound is a float's own range: its largest value and its tiniest one
// pass, and so does 0; the next double past the largest, anything not finite
// and a value the float would hold as 0 raise.
TEST(ImageFloat, TakesWhatAFloatHoldsAndRaisesOnTheRest)
{
    struct Case {
        double value;
        const char* refused; // the value as the message shows it; nullptr when taken
        bool small = false;  // refused as too small
    };
    // flt is FLT_MAX widened to double, so that nextafter can step just past it.
    const double flt = static_cast<double>(FLT_MAX);
    // tiniest is the smallest subnormal float, about 1.4e-45.
    const double tiniest = static_cast<double>(std::numeric_limits<float>::denorm_min());
    // tiniest / 2.5 is about 5.6e-46, below half the smallest subnormal (about 7e-46), so a float
    // would round it to 0 and it is refused as too small. The messages print nine significant
    // digits, so the next double past FLT_MAX reads the same as FLT_MAX itself.
    const Case cases[] = {
        {0.8, nullptr},
        {flt, nullptr},
        {-flt, nullptr},
        {0.0, nullptr},
        {tiniest, nullptr},
        {-tiniest, nullptr},
        {1e-60, "1e-60", true},
        {-1e-60, "-1e-60", true},
        {tiniest / 2.5, "5.60519386e-46", true},
        {std::nextafter(flt, HUGE_VAL), "3.40282347e+38"},
        {std::nextafter(-flt, -HUGE_VAL), "-3.40282347e+38"},
        {1e41, "1e+41"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
        {std::nan(""), "nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // FitsImageFloat must agree with whether ImageFloat throws, so a caller can test a value
        // before converting it.
        EXPECT_EQ(FitsImageFloat(c.value), c.refused == nullptr);
        if (!c.refused) {
            // A value that is taken comes back as the plain float cast, with no rounding of its
            // own.
            EXPECT_EQ(ImageFloat(c.value), static_cast<float>(c.value));
            continue;
        }
        try {
            ImageFloat(c.value);
            ADD_FAILURE() << "no range error";
        } catch (const ERangeError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("'") + c.refused + (c.small ? "' is too small a value" : "' is too large a value"));
            // ERangeError carries fit, which tells a caller which bound was crossed without
            // parsing the message.
            EXPECT_EQ(e.fit, c.small ? ImageFloatFit::TooSmall : ImageFloatFit::TooLarge);
        }
    }
    // A value the user typed is named as typed.
    const std::string typed(40, '9');
    try {
        // Forty nines is about 1e40, above FLT_MAX. The message quotes the typed text rather than
        // the number reformatted, and it is caught as EConvertError, which ERangeError must derive
        // from.
        CheckImageFloat(std::stod(typed), typed);
        ADD_FAILURE() << "no range error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + typed + "' is too large a value");
    }
}

// Typed or pasted text for an image's float: a number outside the float's
// range, also one beyond a double's, gets the range message named as typed;
// only text that is no number gets the conversion message.
TEST(ImageFloat, TextIsReadAndHeldToTheRange)
{
    struct Case {
        std::string text;
        const char* outcome; // nullptr: taken as `value`
        double value = 0;
    };
    // large and small lie beyond a double's range, so they cannot be parsed to a double first and
    // then checked.
    const std::string large = "1" + std::string(400, '0');          // 1e400
    const std::string small = "0." + std::string(399, '0') + "1";   // 1e-400
    // tiny fits a double but would be 0 as a float.
    const std::string tiny = "0." + std::string(49, '0') + "1";     // 1e-50, a double but no float
    // beyond is 3.4e39, ten times past FLT_MAX.
    const std::string beyond = "34" + std::string(38, '0');         // 3.4e39
    // "0.001e-399" is 1e-402 and "0.00001e400" is 1e395, so mantissa and exponent are judged
    // together and not one at a time.
    const Case cases[] = {
        {"2.5", nullptr, 2.5},
        {"0", nullptr, 0},
        {"0.0", nullptr, 0},
        {"0." + std::string(44, '0') + "1", nullptr, 1e-45}, // held as the tiniest float
        {large, "' is too large a value"},
        {small, "' is too small a value"},
        {"1e400", "' is too large a value"},
        {"1e-400", "' is too small a value"},
        {"0.001e-399", "' is too small a value"},
        {"0.00001e400", "' is too large a value"},
        {tiny, "' is too small a value"},
        {beyond, "' is too large a value"},
        {".", "' is not a valid floating point value"},
        {"", "' is not a valid floating point value"},
        {"1e", "' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        // The trace is cut to 20 characters so the 400-digit texts do not flood the output.
        SCOPED_TRACE(c.text.substr(0, 20));
        if (!c.outcome) {
            EXPECT_DOUBLE_EQ(StrToImageFloat(c.text), c.value);
            continue;
        }
        try {
            StrToImageFloat(c.text);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + c.text + c.outcome);
            // Only range refusals are ERangeError. Text that is no number gives a plain
            // EConvertError, told apart here by the word "valid" in its message.
            EXPECT_EQ(dynamic_cast<const ERangeError*>(&e) != nullptr,
                      std::string(c.outcome).find("valid") == std::string::npos);
        }
    }
}

// A sensor's folder: its name without separators, or its ID when the name
// gives no folder of its own; never hidden, never one that leads out.
TEST(SensorFolderName, NameOrElseIdNeverHiddenNorLeadingOut)
{
    struct Case {
        const char* name;
        const char* id;
        QString folder;
    };
    // "/" and "\" become "_", and a leading dot becomes "_" so the folder is not hidden. "../up"
    // becomes "___up" because each of its first three characters is replaced. A name of only dots
    // and separators falls back to the ID, which is cleaned the same way. When both give nothing,
    // the result is empty. The byte E9 must come out as U+00E9.
    const Case cases[] = {
        {"Weir Sonde 4", "SIM00042", "Weir Sonde 4"},
        {"Lake/2", "SIM00042", "Lake_2"},
        {"Lake\\2", "SIM00042", "Lake_2"},
        {"Caf\xE9", "SIM00042", QStringLiteral("Caf\u00E9")},
        {"_", "SIM00042", "_"},
        {"Up/..", "SIM00042", "Up_.."},
        {"", "SIM00042", "SIM00042"},
        {".", "SIM00042", "SIM00042"},
        {"..", "SIM00042", "SIM00042"},
        {"...", "SIM00042", "SIM00042"},
        {"/", "SIM00042", "SIM00042"},
        {"\\/./", "SIM00042", "SIM00042"},
        {"..", "QS/..", "QS_.."},
        {".hidden", "SIM00042", "_hidden"},
        {"../up", "SIM00042", "___up"},
        {"", ".5", "_5"},
        {"", "", ""},
        {"..", "/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.id);
        // PathText turns the result into a QString so it can be compared with the expected folder.
        EXPECT_EQ(PathText(SensorFolderName(c.name, c.id)), c.folder);
    }
}

// tickReached(now, deadline) is true once now has reached the deadline, judged modulo 2^32.
TEST(TickCounter, DeadlinesHoldAcrossTheWrap)
{
    EXPECT_TRUE(tickReached(1000, 1000));
    EXPECT_FALSE(tickReached(999, 1000));
    // A deadline set just before the counter wraps lies after it.
    const uint32_t now = 0xFFFFFF00u;
    // 0xFFFFFF00 + 3000 wraps to 2744. Both 0xFFFFFF00 and 16 count as before it, because the
    // deadline is taken as 3000 ticks ahead and not as a small number far in the past.
    const uint32_t deadline = now + 3000u; // wrapped to a small number
    EXPECT_FALSE(tickReached(now, deadline));
    EXPECT_FALSE(tickReached(0x10u, deadline));
    EXPECT_TRUE(tickReached(deadline, deadline));
    EXPECT_TRUE(tickReached(deadline + 5, deadline));
}

class ComPortMap : public ::testing::Test {
protected:
    // Clearing after every test keeps mapComPort entries from leaking into the next test.
    void TearDown() override { clearComPortMap(); }
};

namespace {

// While it lives, the user's configuration folder is a fresh one, so the
// program has never seen a port map there.
class FreshConfigFolder {
public:
    // The old value is read before the variable is pointed at dir_, and the destructor puts it
    // back.
    FreshConfigFolder() : saved_(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    }
    ~FreshConfigFolder() { qputenv("XDG_CONFIG_HOME", saved_); }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
};

// While it lives, the built-in map's devices are looked for in a folder of
// the test's own instead of the test program's empty one.
class OwnDeviceFolder {
public:
    // Saves the built-in device folder and points the built-in map at dir_ until destruction.
    OwnDeviceFolder() : saved_(ComPorts::builtInDeviceFolder()) { ComPorts::setBuiltInDeviceFolder(dir_.path()); }
    ~OwnDeviceFolder() { ComPorts::setBuiltInDeviceFolder(saved_); }
    // A device name in it ("ttyS0"); a path ("/dev/pts/7") and "" stay as they are.
    std::string path(const char* name) const
    {
        // "ttyS0" becomes dir_/ttyS0, while "/dev/pts/7" and "" come back unchanged, so expected
        // paths can be written as bare names.
        return *name && *name != '/' ? dir_.filePath(name).toStdString() : name;
    }

private:
    QTemporaryDir dir_;
    QString saved_;
};

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // A failed ASSERT here returns only from writeText. The calling test goes on with the file
    // unwritten.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

// Built-in map: COM1–32 are ttyS0–31, COM33–64 are ttyUSB0–31, and COM65–96 are ttyACM0–31, so
// COM33 gives ttyUSB(33−33) = ttyUSB0. Numbers from 97 up, 0, 255 and −1 give "".
TEST_F(ComPortMap, BuiltInMapWithoutFolder)
{
    const FreshConfigFolder fresh;
    const OwnDeviceFolder devices;
    struct Case {
        int number;
        const char* name;
    };
    const Case cases[] = {{1, "ttyS0"},    {32, "ttyS31"},   {33, "ttyUSB0"}, {64, "ttyUSB31"},
                          {65, "ttyACM0"}, {96, "ttyACM31"}, {97, ""},        {254, ""},
                          {0, ""},         {255, ""},        {-1, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ComPorts::devicePath(c.number).toStdString(), devices.path(c.name)) << "COM" << c.number;

    // Opened where the map says: a terminal there can be opened, anything
    // else cannot.
    standin::Standin sensor;
    ASSERT_TRUE(QFile::link(QString::fromStdString(sensor.slavePath()), QString::fromStdString(devices.path("ttyUSB0"))));
    writeText(QString::fromStdString(devices.path("ttyS1")), "not a terminal");
    EXPECT_TRUE(ComPorts::canOpen(33));
    EXPECT_FALSE(ComPorts::canOpen(2));
    EXPECT_FALSE(ComPorts::canOpen(1));
}

// In a test program no port number resolves to a device under /dev, whichever way the map was set
// up.
TEST_F(ComPortMap, TestProgramsReachNoDeviceOfTheMachine)
{
    // Whatever a test does to the map (removes it, or looks in a folder the
    // program never saw), no number names a device under /dev.
    for (const bool freshFolder : {false, true}) {
        SCOPED_TRACE(freshFolder ? "a configuration folder never seen" : "the map removed");
        clearComPortMap();
        // The optional swaps the configuration folder only on the second pass, and it is destroyed
        // at the end of that pass.
        std::optional<FreshConfigFolder> fresh;
        if (freshFolder)
            fresh.emplace();
        for (int n = 1; n <= ComPorts::MaxPortNumber; ++n)
            EXPECT_FALSE(ComPorts::devicePath(n).startsWith("/dev/")) << "COM" << n;
    }
}

TEST_F(ComPortMap, AnythingAtTheMapsPlaceKeepsTheBuiltInMapAway)
{
    // What is at the map's path, once and then later while the program runs;
    // with a map folder, COM3 is mapped to /dev/pts/77. Built-in devices are
    // named without their folder.
    struct Case {
        const char* what;
        std::function<void(const QString& map)> first, later;
        const char* com1;
        const char* com3;
    };
    const auto folder = [](const QString& map) {
        // The com3 link's target need not exist, because devicePath only reports where the link
        // points.
        QDir().mkpath(map);
        QFile::link("/dev/pts/77", map + "/com3");
    };
    const auto nothing = [](const QString&) {};
    const auto removed = [](const QString& map) {
        QDir(map).removeRecursively();
        // Removes whatever is at the map's path, whether a folder or a file.
        QFile::remove(map);
    };
    const Case cases[] = {
        {"nothing", nothing, nothing, "ttyS0", "ttyS2"},
        {"a folder", folder, nothing, "", "/dev/pts/77"},
        {"a file", [](const QString& map) { writeText(map, "com3 /dev/pts/77\n"); }, nothing, "", ""},
        {"a dangling link", [](const QString& map) { QFile::link(map + "-missing", map); }, nothing, "", ""},
        {"a link to a folder",
         [&](const QString& map) {
             folder(map + "-real");
             QFile::link(map + "-real", map);
         },
         nothing, "", "/dev/pts/77"},
        {"a folder that vanishes", folder, removed, "", ""},
        {"a folder replaced by a file", folder,
         [&](const QString& map) {
             removed(map);
             writeText(map, "");
         },
         "", ""},
        {"a folder that appears", nothing, folder, "", "/dev/pts/77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FreshConfigFolder fresh;
        const OwnDeviceFolder devices;
        const QString map = ComPorts::mapFolder();
        c.first(map);
        // This first lookup fixes the choice: once anything has been seen at the map's path, the
        // built-in map stays off, even after the thing vanishes or turns into a file. A folder
        // that appears only later is still read.
        ComPorts::devicePath(1); // the program looks at the map
        c.later(map);
        EXPECT_EQ(ComPorts::devicePath(1).toStdString(), devices.path(c.com1));
        EXPECT_EQ(ComPorts::devicePath(3).toStdString(), devices.path(c.com3));
        // COM33 follows COM1: it gets ttyUSB0 only while the built-in map is still in use.
        EXPECT_EQ(ComPorts::devicePath(33).toStdString(), devices.path(*c.com1 ? "ttyUSB0" : ""));
    }
}

// An entry's first line, trimmed of spaces, is the device. A relative entry is taken from /dev and
// cleaned, so "../run/serial" becomes /run/serial. A blank first line gives "" even if a later
// line holds a path.
TEST_F(ComPortMap, TextEntriesAreTakenRelativeToDev)
{
    struct Case {
        QByteArray text;
        const char* path;
    };
    const Case cases[] = {
        {"pts/5", "/dev/pts/5"},
        {"ttyUSB0\n", "/dev/ttyUSB0"},
        {"  /dev/ttyACM1  \nsecond line\n", "/dev/ttyACM1"},
        {"./ttyS4", "/dev/ttyS4"},
        {"../run/serial", "/run/serial"},
        {"", ""},
        {"\n/dev/ttyS1\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The folder is created on each pass and com8 is overwritten, so every case is read fresh.
        QDir().mkpath(ComPorts::mapFolder());
        writeText(ComPorts::mapFolder() + "/com8", c.text);
        EXPECT_EQ(ComPorts::devicePath(8).toStdString(), c.path);
    }
    EXPECT_EQ(ComPorts::deviceFromText(" ttyUSB2 ").toStdString(), "/dev/ttyUSB2");
    EXPECT_EQ(ComPorts::deviceFromText("/tmp/x").toStdString(), "/tmp/x");

    // Listed and opened alike, whatever the current folder is.
    standin::Standin sensor;
    const QString slave = QString::fromStdString(sensor.slavePath());
    ASSERT_TRUE(slave.startsWith("/dev/"));
    // mid(5) strips "/dev/", leaving a relative entry. It must open from any current folder, /dev
    // included, so it is resolved against /dev and not against the current folder.
    writeText(ComPorts::mapFolder() + "/com8", slave.mid(5).toLocal8Bit());
    const QString saved = QDir::currentPath();
    for (const QString& cwd : {QStringLiteral("/"), QStringLiteral("/tmp"), QStringLiteral("/dev")}) {
        SCOPED_TRACE(cwd.toStdString());
        QDir::setCurrent(cwd);
        EXPECT_TRUE(ComPorts::canOpen(8));
        TVaComm port;
        port.PortNum = 8;
        EXPECT_NO_THROW(port.Open());
        EXPECT_TRUE(port.Active());
        port.Close();
    }
    // Restores the current folder so later tests see the one they started with.
    QDir::setCurrent(saved);
}

// The dialog lists only mapped ports whose device exists, which is why COM9's missing device is
// left out. Each item's text is "COMn: path", and its UserRole data is the device path. An empty
// map folder, or a file in its place, gives an empty list.
TEST_F(ComPortMap, PortDialogListsTheDevicesOfTheMapOnly)
{
    standin::Standin first, second;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::pair<std::string, std::string>> items; // text, device
    };
    const Case cases[] = {
        {"map folder",
         [&] {
             mapComPort(3, first.slavePath());
             writeText(ComPorts::mapFolder() + "/com7", QByteArray::fromStdString(second.slavePath()).mid(5));
             mapComPort(9, "/dev/nonexistent-tty");
         },
         {{"COM3: " + first.slavePath(), first.slavePath()}, {"COM7: " + second.slavePath(), second.slavePath()}}},
        {"empty map folder", [] { QDir().mkpath(ComPorts::mapFolder()); }, {}},
        {"a file in the map's place", [] { writeText(ComPorts::mapFolder(), "x"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearComPortMap();
        // Removes a file a previous case left at the map's place, so each case starts from
        // nothing.
        QFile::remove(ComPorts::mapFolder());
        c.arrange();
        TVaConfigDialog dialog;
        std::vector<std::pair<std::string, std::string>> items;
        for (int i = 0; i < dialog.DeviceList->count(); ++i)
            items.emplace_back(dialog.DeviceList->item(i)->text().toStdString(),
                               dialog.DeviceList->item(i)->data(Qt::UserRole).toString().toStdString());
        EXPECT_EQ(items, c.items);
    }
    QFile::remove(ComPorts::mapFolder());

    // A chosen item fills the field; a typed relative path is taken relative
    // to /dev.
    mapComPort(3, first.slavePath());
    TVaComm comm;
    TVaConfigDialog dialog;
    dialog.Comm = &comm;
    // ExecuteHook stands in for running the dialog, and returning true accepts it. Execute then
    // puts the chosen device into Comm->DeviceName.
    TVaConfigDialog::ExecuteHook = [](TVaConfigDialog& d) {
        d.DeviceList->setCurrentRow(0);
        return true;
    };
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(comm.DeviceName.toStdString(), first.slavePath());
    TVaConfigDialog::ExecuteHook = [&](TVaConfigDialog& d) {
        // The typed path has "/dev/" stripped, and Execute must store it with /dev in front again.
        d.DevicePathEdit->setText(QString::fromStdString(second.slavePath()).mid(5));
        return true;
    };
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(comm.DeviceName.toStdString(), second.slavePath());
    // Resetting the hook lets later tests run the real dialog.
    TVaConfigDialog::ExecuteHook = nullptr;
}

TEST_F(ComPortMap, FolderIsTheWholeMap)
{
    // mapComPort creates the map folder, and from then on only its entries exist. COM1 loses its
    // built-in ttyS0.
    mapComPort(3, "/dev/pts/77");
    QFile text(ComPorts::mapFolder() + "/com200");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("  /dev/ttyUSB7  \nignored second line\n");
    text.close();
    EXPECT_EQ(ComPorts::devicePath(3).toStdString(), "/dev/pts/77");
    EXPECT_EQ(ComPorts::devicePath(200).toStdString(), "/dev/ttyUSB7");
    // Ports without an entry do not exist, built-in numbers included.
    EXPECT_EQ(ComPorts::devicePath(1).toStdString(), "");
    EXPECT_EQ(ComPorts::devicePath(4).toStdString(), "");
}

TEST_F(ComPortMap, OpenFailuresCarryTheSystemReason)
{
    QTemporaryDir dir;
    const QString plain = dir.path() + "/not-a-tty";
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    mapComPort(5, plain.toStdString());

    TVaComm missing;
    missing.PortNum = 6;
    try {
        missing.Open();
        FAIL() << "opened a port that is not mapped";
    } catch (const EVaCommError& e) {
        // An unmapped port raises this message and leaves the port inactive.
        EXPECT_EQ(std::string(e.what()), "COM6 does not exist");
    }
    EXPECT_FALSE(missing.Active());

    TVaComm notTty;
    notTty.PortNum = 5;
    try {
        notTty.Open();
        FAIL() << "opened a plain file as a serial port";
    } catch (const EVaCommError& e) {
        // A device that will not open as a terminal gives its COM number, its path, and after the
        // colon the system's reason.
        EXPECT_NE(std::string(e.what()).find("Cannot open COM5 (" + plain.toStdString() + "): "), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(notTty.Active());
}

TEST_F(ComPortMap, PermissionDeniedNamesTheFix)
{
    // Skipped when run as root, since root is not held back by the device's file permissions.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may open any device";
    standin::Standin sensor;
    // The terminal is left readable by its owner only, so opening it for use fails with a
    // permission error. The message must say what the user needs.
    QFile::setPermissions(QString::fromStdString(sensor.slavePath()), QFile::ReadOwner);
    mapComPort(7, sensor.slavePath());
    TVaComm port;
    port.PortNum = 7;
    try {
        port.Open();
        FAIL() << "opened a device without permission";
    } catch (const EVaCommError& e) {
        EXPECT_NE(std::string(e.what()).find("the user must be allowed to use the device"), std::string::npos)
            << e.what();
    }
}

TEST_F(ComPortMap, PortClosesItselfWhenTheDeviceGoesAway)
{
    standin::Standin sensor;
    mapComPort(2, sensor.slavePath());
    TVaComm port;
    port.PortNum = 2;
    port.Open();
    ASSERT_TRUE(port.Active());
    QString reason;
    QObject::connect(&port, &TVaComm::PortLost, [&](const QString& r) { reason = r; });
    sensor.hangUp();
    EXPECT_TRUE(pumpUntil([&] { return !port.Active(); }, 10000));
    EXPECT_FALSE(reason.isEmpty());
    // After the loss, reads and writes return 0, even for a null buffer with length 0.
    EXPECT_EQ(port.ReadBuf(nullptr, 0), 0);
    uint8_t b[4];
    EXPECT_EQ(port.ReadBuf(b, 4), 0);
    EXPECT_EQ(port.WriteBuf(b, 4), 0);
}
