// Unit conversions: every unit code into its family's base unit and back,
// the units-conversion record a channel's unit keeps its coefficients in, and
// the coefficients written there, byte for byte in the stand-in's image.
#include "Unitsconversion.h"

#include "ImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One code: its conversions of 10 units, the slot look-up and the
// coefficients (offset, scale) written for it.
struct Unit {
    int code;
    double toBase;   // ToBaseUnit(10, code)
    double fromBase; // FromBaseUnit(10, code)
    bool slot;
    bool coefficients;
    float offset;
    float scale;
};

const Unit Units[] = {
    // depth, level and pressure: metres of water
    {0, 10, 10, true, true, 0, 1},
    {1, 10 / 3.2808, 10 * 3.2808, true, true, 0, 3.2808399f},
    {2, 10 / 100.0, 10 * 100.0, true, true, 0, 100},
    {3, 10 / 1000.0, 10 * 1000.0, true, true, 0, 1000},
    {4, 10 / 0.0978903, 10 * 0.0978903, true, true, 0, 0.0978903f},
    {5, 10 / 97.8903, 10 * 97.8903, true, true, 0, 97.8903f},
    {6, 10 / 0.09982033, 10 * 0.09982033, true, true, 0, 0.09982033f},
    {7, 10 / 1.41978, 10 * 1.41978, true, true, 0, 1.41978f},
    {8, 10 / 0.09661, 10 * 0.09661, true, true, 0, 0.09661f},
    {9, 10 / 2.890703, 10 * 2.890703, true, true, 0, 2.890703f},
    {10, 10 / 73.42385, 10 * 73.42385, true, true, 0, 73.42385f},
    {11, 10 / 9789.03, 10 * 9789.03, true, true, 0, 9789.03f},
    {12, 10 / 73.423762269, 10 * 73.423762269, true, true, 0, 73.423762269f},
    {13, 10 / 9.78903, 10 * 9.78903, true, true, 0, 9.78903f},
    // temperature: Celsius
    {20, 10, 10, true, true, 0, 1},
    {21, (10 - 32) * 5 / 9.0, 10 * 9 / 5.0 + 32, true, true, 32, 1.8f},
    {22, 10 - 273.15, 10 + 273.15, false, false, 0, 0},
    {23, (10 - 32 - 459.67) * 5 / 9, 10 * 9 / 5.0 + 32 + 459.67, false, false, 0, 0},
    // voltage: Volts
    {28, 10, 10, true, true, 0, 1},
    {29, 10 / 1000.0, 10 * 1000.0, true, true, 0, 1000},
    // their own base
    {31, 10, 10, false, true, 0, 1},
    {33, 10, 10, false, true, 0, 1},
    {38, 10, 10, false, true, 0, 1},
    {39, 10, 10, false, true, 0, 1},
    {40, 10, 10, false, true, 0, 1},
    {45, 10, 10, false, true, 0, 1},
    // suspended solids: a slot, but no coefficients
    {46, 10, 10, true, false, 0, 0},
    {47, 10, 10, true, false, 0, 0},
    // conductivity: uS/cm, and the unnamed factors
    {51, 10 * 1000000.0, 10 * 0.000001, false, true, 0, 0.000001f},
    {52, 10 * 1000.0, 10 * 0.001, false, true, 0, 0.001f},
    {53, 10, 10, true, true, 0, 1},
    {54, 10 / 0.67, 10 * 0.67, false, true, 0, 0.67f},
    {55, 10 / 0.04, 10 * 0.04, false, true, 0, 0.04f},
    {56, 10 / 0.67, 10 * 0.67, false, true, 0, 0.67f},
    {57, 10 / 670.0, 10 * 670.0, false, true, 0, 670},
    {59, 10, 10, false, true, 0, 1},
    // salinity: psu
    {60, 10, 10, true, true, 0, 1},
    {61, 10 / 1000.0, 10 * 1000.0, true, true, 0, 1000},
    {62, 10 / 1000.0, 10 * 1000.0, true, true, 0, 1000},
    {63, 10, 10, true, true, 0, 1},
    {65, 0, 0, false, true, 0, 1},
    {66, 0, 0, false, true, 0, 2.54f},
    {67, 10, 10, false, true, 0, 1},
};

bool listed(int code)
{
    for (const Unit& u : Units)
        if (u.code == code)
            return true;
    return false;
}

TEST(UnitsConversion, EveryCodeToItsBaseAndBack)
{
    for (const Unit& u : Units) {
        SCOPED_TRACE("code " + std::to_string(u.code));
        // The conversions take the code as a byte, so each table entry is narrowed to uint8_t the
        // same way callers would pass it.
        const auto code = static_cast<uint8_t>(u.code);
        EXPECT_DOUBLE_EQ(ToBaseUnit(10, code), u.toBase);
        EXPECT_DOUBLE_EQ(FromBaseUnit(10, code), u.fromBase);
        // Codes 65 and 66 convert 10 to 0 in both directions, so a round trip gives 0 and not 10;
        // every other entry must come back to within 1e-9.
        if (u.code != 65 && u.code != 66) {
            EXPECT_NEAR(FromBaseUnit(ToBaseUnit(10, code), code), 10, 1e-9);
        }
    }
}

TEST(UnitsConversion, CodesWithoutAConversionGiveZero)
{
    // Every byte value not in the table is swept, so any code added to the conversions without a
    // table row fails here.
    for (int code = 0; code < 256; ++code) {
        if (listed(code))
            continue;
        SCOPED_TRACE("code " + std::to_string(code));
        EXPECT_EQ(ToBaseUnit(5, static_cast<uint8_t>(code)), 0.0);
        EXPECT_EQ(FromBaseUnit(5, static_cast<uint8_t>(code)), 0.0);
    }
    // Code 65 is listed and so skipped above, yet its conversion of 5 is still 0, matching its
    // table row; 14 is unlisted and falls inside the gap between the depth and temperature codes.
    EXPECT_EQ(ToBaseUnit(5, 65), 0.0);
    EXPECT_EQ(ToBaseUnit(5, 14), 0.0);
}

TEST(UnitsConversion, KnownValues)
{
    // Feet divide by 3.2808: 1 / 3.2808 = 0.30480370641306998 metres, and dividing back by the
    // same factor returns exactly 1.
    EXPECT_DOUBLE_EQ(ToBaseUnit(1, 1), 0.30480370641306998);
    EXPECT_DOUBLE_EQ(FromBaseUnit(ToBaseUnit(1, 1), 1), 1.0);
    EXPECT_EQ(ToBaseUnit(100, 53), 100.0);
    EXPECT_DOUBLE_EQ(FromBaseUnit(100, 52), 0.1);
    EXPECT_DOUBLE_EQ(ToBaseUnit(0.1, 52), 100.0);
    EXPECT_DOUBLE_EQ(ToBaseUnit(212, 21), 100.0);
    EXPECT_NEAR(ToBaseUnit(671.67, 23), 100.0, 1e-12);
    EXPECT_DOUBLE_EQ(FromBaseUnit(100, 23), 671.67);
    EXPECT_DOUBLE_EQ(FromBaseUnit(0, 22), 273.15);
    // Feet: the coefficient written is not the conversions' factor.
    EXPECT_DOUBLE_EQ(FromBaseUnit(1, ucFeet), 3.2808);
    CalibrationData cal = standin::buildCalibration();
    // Index 4 of a channel's CompensationNumbers is taken here, as in the fixture tests, to be
    // that channel's units-conversion record.
    const int record = cal.Channels[standin::channels::Depth].CompensationNumbers[4];
    SetUnitCoefficients(&cal, record, ucFeet);
    float scale = 0;
    // The coefficient is read back through memcpy into a float, so the comparison below sees the
    // exact bits stored in Coeffs[1].
    std::memcpy(&scale, &cal.CompensationTable[record].Coeffs[1], sizeof scale);
    EXPECT_EQ(scale, 3.2808399f);
    // 3.2808399f and (float)3.2808 differ in their stored bits, so the written scale is shown not
    // to be derived from the conversion factor.
    EXPECT_NE(scale, float(FromBaseUnit(1, ucFeet)));
}

// A change (the amount a reading moves) converts by the scales alone: a
// degree Fahrenheit or Rankin is 5/9 of a degree Celsius or Kelvin, whatever
// the scales' zeros (0 Celsius = 32 Fahrenheit = 273.15 Kelvin = 491.67
// Rankin). Expectations from the units' definitions.
TEST(UnitsConversion, ChangeConvertsByTheScaleAlone)
{
    struct Case {
        uint8_t from, to;
        double change, expected;
    };
    const Case cases[] = {
        {ucCelsius, ucFahrenheit, 0.5, 0.9},
        {ucCelsius, ucKelvin, 0.5, 0.5},
        {ucCelsius, ucRankin, 0.5, 0.9},
        {ucFahrenheit, ucCelsius, 0.9, 0.5},
        {ucFahrenheit, ucKelvin, 1.8, 1},
        {ucFahrenheit, ucRankin, 0.9, 0.9},
        {ucKelvin, ucCelsius, 2, 2},
        {ucKelvin, ucFahrenheit, 2, 3.6},
        {ucKelvin, ucRankin, 2, 3.6},
        {ucRankin, ucCelsius, 9, 5},
        {ucRankin, ucFahrenheit, 0.9, 0.9},
        {ucRankin, ucKelvin, 0.9, 0.5},
        {ucFahrenheit, ucFahrenheit, 0.9, 0.9},
        {ucCelsius, ucFahrenheit, -1, -1.8},
        // Far below the offsets' last digits.
        {ucRankin, ucKelvin, 1e-14, 1e-14 * 5 / 9},
        {ucCelsius, ucFahrenheit, 1e-30, 1.8e-30},
        // Units without an offset.
        {ucMetres, ucCm, 0.05, 5},
        {ucMm, ucMetres, 50, 0.05},
        {ucMBar, ucBar, 10, 0.01},
        {ucKPa, ucPa, 1.5, 1500},
        {ucUSCm, ucMSCm, 100, 0.1},
        {ucMV, ucVolts, 250, 0.25},
        {ucSalinityPpt, ucSalinityMgL, 0.5, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.change) + " from code " + std::to_string(c.from) + " to "
                     + std::to_string(c.to));
        // The tolerance is relative, 1e-12 of the expected value, so the 1e-30 case is checked at
        // its own magnitude; no case expects 0, which would demand an exact result.
        EXPECT_NEAR(ConvertChange(c.change, c.from, c.to), c.expected, std::fabs(c.expected) * 1e-12);
    }
}

// Between units without an offset a change converts exactly as a reading;
// a code without a conversion gives 0 either way.
TEST(UnitsConversion, ChangeWithoutOffsetsIsTheReadingsConversion)
{
    // Fahrenheit, Kelvin and Rankin carry offsets and are left out; Celsius stays because its base
    // is itself. The four unlisted codes exercise the zero path.
    std::vector<uint8_t> codes = {14, 24, 205, 255};
    for (const Unit& u : Units)
        if (u.code != ucFahrenheit && u.code != ucKelvin && u.code != ucRankin)
            codes.push_back(static_cast<uint8_t>(u.code));
    for (uint8_t from : codes)
        for (uint8_t to : codes) {
            SCOPED_TRACE("from code " + std::to_string(from) + " to " + std::to_string(to));
            // EXPECT_EQ demands bit-for-bit equality, so for these codes ConvertChange must
            // produce exactly what the two-step reading conversion produces.
            EXPECT_EQ(ConvertChange(0.37, from, to), FromBaseUnit(ToBaseUnit(0.37, from), to));
        }
    // A code without a conversion zeroes the result even when the other side is a unit with an
    // offset.
    EXPECT_EQ(ConvertChange(5, ucCelsius, 14), 0.0);
    EXPECT_EQ(ConvertChange(5, 14, ucKelvin), 0.0);
}

class UnitCoefficients : public ::testing::Test {
protected:
    // cal is declared before before, so before is a copy of the built image; swapping the two
    // declarations would copy an uninitialised cal.
    CalibrationData cal = standin::buildCalibration();
    const CalibrationData before = cal;

    // Returns the byte positions where cal and before differ, in increasing order, across the
    // whole record, so writes outside the coefficients are caught too.
    std::vector<size_t> changedBytes() const
    {
        std::vector<size_t> changed;
        const auto* a = reinterpret_cast<const uint8_t*>(&cal);
        const auto* b = reinterpret_cast<const uint8_t*>(&before);
        for (size_t i = 0; i < sizeof cal; ++i)
            if (a[i] != b[i])
                changed.push_back(i);
        return changed;
    }
};

TEST_F(UnitCoefficients, SlotIsTheChannelsUnitsRecordForUnitsThatKeepCoefficients)
{
    const int channel = standin::channels::Pressure;
    const int record = cal.Channels[channel].CompensationNumbers[4];
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        bool slot = false;
        for (const Unit& u : Units)
            if (u.code == code)
                slot = u.slot;
        // A code gets the channel's units record only when its table row says slot; unlisted codes
        // and all others expect -1.
        EXPECT_EQ(GetUnitCoefficientSlot(&cal, channel, static_cast<uint8_t>(code)), slot ? record : -1);
    }
    EXPECT_EQ(GetUnitCoefficientSlot(&cal, channel, ucKelvin), -1);
    EXPECT_EQ(GetUnitCoefficientSlot(&cal, channel, ucPH), -1);
    EXPECT_EQ(GetUnitCoefficientSlot(&cal, channel, ucMSCm), -1);
    // A channel outside the image has no record.
    EXPECT_EQ(GetUnitCoefficientSlot(&cal, -1, ucMetres), -1);
    // Index 36 is expected to lie past the image's last channel, as -1 lies before the first.
    EXPECT_EQ(GetUnitCoefficientSlot(&cal, 36, ucMetres), -1);
}

TEST_F(UnitCoefficients, WritesOffsetAndScaleOfTheUnitAndNothingElse)
{
    const int record = cal.Channels[standin::channels::Depth].CompensationNumbers[4];
    for (const Unit& u : Units) {
        SCOPED_TRACE("code " + std::to_string(u.code));
        // Each unit starts from the unchanged image, so one unit's write cannot satisfy or spoil
        // the next comparison.
        cal = before;
        SetUnitCoefficients(&cal, record, static_cast<uint8_t>(u.code));
        CalibrationData expected = before;
        if (u.coefficients) {
            // Only Coeffs[0] (offset) and Coeffs[1] (scale) of the record may differ; units
            // without coefficients must leave the image identical.
            expected.CompensationTable[record].Coeffs[0] = u.offset;
            expected.CompensationTable[record].Coeffs[1] = u.scale;
        }
        EXPECT_EQ(std::memcmp(&cal, &expected, sizeof cal), 0);
        // Scale 1 and offset 0 leave an identity record as it was.
        if (u.coefficients && (u.offset != 0 || u.scale != 1)) {
            // This also checks that the built image does not already hold these values, or the
            // memcmp above could pass without any write.
            EXPECT_FALSE(changedBytes().empty());
        }
    }
}

TEST_F(UnitCoefficients, InvalidRecordNumbersChangeNoByte)
{
    // With the count raised past the table's size, only the table's bounds can reject records; -1,
    // 0 and the large numbers must all leave every byte as it was.
    cal.CompensationCount = 100; // more than the table holds
    const CalibrationData bogus = cal;
    for (int record : {-1, 0, 91, 100, 255, 65535}) {
        SCOPED_TRACE("record " + std::to_string(record));
        SetUnitCoefficients(&cal, record, ucFeet);
        EXPECT_EQ(std::memcmp(&cal, &bogus, sizeof cal), 0);
    }
    cal = before;
    // One past the image's real count must also be refused, so the count bounds writes as well as
    // the table size.
    const int beyondCount = before.CompensationCount + 1;
    SetUnitCoefficients(&cal, beyondCount, ucFeet);
    EXPECT_TRUE(changedBytes().empty());
    // Kelvin has no slot, so the -1 returned flows straight into the writer and must be ignored
    // there.
    SetUnitCoefficients(&cal, GetUnitCoefficientSlot(&cal, 0, ucKelvin), ucFeet);
    EXPECT_TRUE(changedBytes().empty());
}

TEST_F(UnitCoefficients, FeetCoefficientsLandAtTheRecordsOffsets)
{
    const int record = cal.Channels[standin::channels::Depth].CompensationNumbers[4];
    SetUnitCoefficients(&cal, record, ucFeet);
    // The scale's position is computed as 121 plus 25 bytes per record plus 4 for the offset float
    // before Coeffs[1]; for record 3 that is 121 + 75 + 4 = 200.
    const size_t scale = 121 + 25 * size_t(record) + 4;
    std::vector<size_t> expected;
    float f = 3.2808399f;
    uint8_t bytes[4];
    std::memcpy(bytes, &f, 4);
    const auto* old = reinterpret_cast<const uint8_t*>(&before);
    // Only bytes whose old value differs from the new float's bytes are expected to show up as
    // changed, since rewriting an equal byte leaves no trace.
    for (size_t i = 0; i < 4; ++i)
        if (old[scale + i] != bytes[i])
            expected.push_back(scale + i);
    EXPECT_EQ(changedBytes(), expected);
    // Besides which bytes changed, the four bytes at the computed position must equal 3.2808399f
    // exactly.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&cal) + scale, bytes, 4), 0);
}

} // namespace
