/*
 * Converts a value between a unit code and the base unit of its family, in both directions, and
 * writes a unit's offset and scale into a calibration compensation record. toBase and fromBase are
 * parallel switches over the same codes: a reading goes through the unit's offset and factor,
 * while a change goes through the factor alone. ConvertChange chains the two through the base
 * unit. GetUnitCoefficientSlot picks the record that holds a channel's unit coefficients, and
 * SetUnitCoefficients fills it from the coefficientsOf table; no state is kept between calls.
 */
#include "Unitsconversion.h"

namespace {

// Division by a unit's factor: multiplication by its reciprocal, taken at
// extended precision.
double divide(double value, long double factor)
{
    // The factor is inverted and multiplied as long double before narrowing back to double; for
    // example, divide(250, 100.0L) gives 2.5.
    return static_cast<double>(static_cast<long double>(value) * (1.0L / factor));
}

// present is false for a code without coefficients, and SetUnitCoefficients then leaves the record
// untouched.
struct Coefficients {
    bool present;
    float offset;
    float scale;
};

// The pair reads as value in unit = offset + scale × base value; for Fahrenheit, 20 Celsius gives
// 32 + 1.8 × 20 = 68.
Coefficients coefficientsOf(uint8_t code)
{
    switch (code) {
    case ucMetres: return {true, 0.0f, 1.0f};
    case ucFeet: return {true, 0.0f, 3.2808399f};
    case ucCm: return {true, 0.0f, 100.0f};
    case ucMm: return {true, 0.0f, 1000.0f};
    case ucBar: return {true, 0.0f, 0.0978903f};
    case ucMBar: return {true, 0.0f, 97.8903f};
    case ucKgCm2: return {true, 0.0f, 0.09982033f};
    case ucPsi: return {true, 0.0f, 1.41978f};
    case ucAtm: return {true, 0.0f, 0.09661f};
    case ucInHg: return {true, 0.0f, 2.890703f};
    case ucMmHg: return {true, 0.0f, 73.42385f};
    case ucPa: return {true, 0.0f, 9789.03f};
    case ucTorr: return {true, 0.0f, 73.423762269f};
    case ucKPa: return {true, 0.0f, 9.78903f};
    case ucCelsius: return {true, 0.0f, 1.0f};
    case ucFahrenheit: return {true, 32.0f, 1.8f};
    case ucVolts: return {true, 0.0f, 1.0f};
    case ucMV: return {true, 0.0f, 1000.0f};
    case ucPH:
    case ucMVolt:
    case ucDoPercentSat:
    case ucDoMgL:
    case ucDoPpm:
    case ucNtu: return {true, 0.0f, 1.0f};
    case ucUnnamed51: return {true, 0.0f, 0.000001f};
    case ucMSCm: return {true, 0.0f, 0.001f};
    case ucUSCm: return {true, 0.0f, 1.0f};
    case ucUnnamed54:
    case ucUnnamed56: return {true, 0.0f, 0.67f};
    case ucUnnamed55: return {true, 0.0f, 0.04f};
    case ucUnnamed57: return {true, 0.0f, 670.0f};
    case ucTdsMgL: return {true, 0.0f, 1.0f};
    case ucSalinityPsu: return {true, 0.0f, 1.0f};
    case ucSalinityMgL:
    case ucSalinityPpm: return {true, 0.0f, 1000.0f};
    case ucSalinityPpt: return {true, 0.0f, 1.0f};
    case ucUnnamed65: return {true, 0.0f, 1.0f};
    case ucUnnamed66: return {true, 0.0f, 2.54f};
    case ucSaUl: return {true, 0.0f, 1.0f};
    default: return {false, 0.0f, 0.0f}; // Kelvin, Rankin, 46, 47 and codes without a unit
    }
}

// A reading carries its unit's offset (0 Celsius is 32 Fahrenheit and
// 273.15 Kelvin); a change of a reading does not, so it converts by the
// scale alone.
enum class Quantity { Reading, Change };

// Units that are their own base return the value unchanged, and every factor is divided out
// through divide. For example, 68 Fahrenheit as a Reading gives (68 − 32) × 5 / 9 = 20, but as a
// Change it gives 68 × 5 / 9 ≈ 37.78.
double toBase(double value, uint8_t code, Quantity quantity)
{
    const bool reading = quantity == Quantity::Reading;
    switch (code) {
    case ucMetres: return value;
    case ucFeet: return divide(value, 3.2808L);
    case ucCm: return divide(value, 100.0L);
    case ucMm: return divide(value, 1000.0L);
    case ucBar: return divide(value, 0.0978903L);
    case ucMBar: return divide(value, 97.8903L);
    case ucKgCm2: return divide(value, 0.09982033L);
    case ucPsi: return divide(value, 1.41978L);
    case ucAtm: return divide(value, 0.09661L);
    case ucInHg: return divide(value, 2.890703L);
    case ucMmHg: return divide(value, 73.42385L);
    case ucPa: return divide(value, 9789.03L);
    case ucTorr: return divide(value, 73.423762269L);
    case ucKPa: return divide(value, 9.78903L);
    case ucCelsius: return value;
    case ucFahrenheit: return (reading ? value - 32.0 : value) * 5.0 / 9.0;
    case ucKelvin: return reading ? value - 273.15 : value;
    // As a reading, both constants come off before scaling, so 491.67 Rankin gives (491.67 −
    // 491.67) × 5 / 9 = 0 Celsius.
    case ucRankin: return (reading ? value - 32.0 - 459.67 : value) * 5.0 / 9.0;
    case ucVolts: return value;
    case ucMV: return divide(value, 1000.0L);
    case ucPH:
    case ucMVolt:
    case ucDoPercentSat:
    case ucDoMgL:
    case ucDoPpm:
    case ucNtu:
    case ucTssMgL:
    case ucTssPpm: return value;
    // This multiplies rather than divides: 1e6 is the inverse of the 0.000001 scale that
    // coefficientsOf gives this code, and the same holds for mS/cm and its 0.001.
    case ucUnnamed51: return value * 1000000.0;
    case ucMSCm: return value * 1000.0;
    case ucUSCm: return value;
    case ucUnnamed54:
    case ucUnnamed56: return divide(value, 0.67L);
    case ucUnnamed55: return divide(value, 0.04L);
    case ucUnnamed57: return divide(value, 670.0L);
    case ucTdsMgL:
    case ucSalinityPsu: return value;
    case ucSalinityMgL:
    case ucSalinityPpm: return divide(value, 1000.0L);
    case ucSalinityPpt: return value;
    case ucUnnamed65:
    // These two codes give 0 here, the same as an unlisted code, even though coefficientsOf has a
    // scale for them.
    case ucUnnamed66: return 0.0;
    case ucSaUl: return value;
    default: return 0.0;
    }
}

// This mirrors toBase case for case, multiplying by the same factors; for example, 20 Celsius as a
// Kelvin reading gives 293.15, and as a Change it stays 20.
double fromBase(double value, uint8_t code, Quantity quantity)
{
    const bool reading = quantity == Quantity::Reading;
    switch (code) {
    case ucMetres: return value;
    case ucFeet: return value * 3.2808;
    case ucCm: return value * 100.0;
    case ucMm: return value * 1000.0;
    case ucBar: return value * 0.0978903;
    case ucMBar: return value * 97.8903;
    case ucKgCm2: return value * 0.09982033;
    case ucPsi: return value * 1.41978;
    case ucAtm: return value * 0.09661;
    case ucInHg: return value * 2.890703;
    case ucMmHg: return value * 73.42385;
    case ucPa: return value * 9789.03;
    case ucTorr: return value * 73.423762269;
    case ucKPa: return value * 9.78903;
    case ucCelsius: return value;
    // 20 Celsius gives 68 as a reading but 36 as a change, because the 32 belongs only to
    // readings.
    case ucFahrenheit: return reading ? value * 9.0 / 5.0 + 32.0 : value * 9.0 / 5.0;
    case ucKelvin: return reading ? value + 273.15 : value;
    case ucRankin: return reading ? value * 9.0 / 5.0 + 32.0 + 459.67 : value * 9.0 / 5.0;
    case ucVolts: return value;
    case ucMV: return value * 1000.0;
    case ucPH:
    case ucMVolt:
    case ucDoPercentSat:
    case ucDoMgL:
    case ucDoPpm:
    case ucNtu:
    case ucTssMgL:
    case ucTssPpm: return value;
    case ucUnnamed51: return value * 0.000001;
    case ucMSCm: return value * 0.001;
    case ucUSCm: return value;
    case ucUnnamed54:
    case ucUnnamed56: return value * 0.67;
    case ucUnnamed55: return value * 0.04;
    case ucUnnamed57: return value * 670.0;
    case ucTdsMgL:
    case ucSalinityPsu: return value;
    case ucSalinityMgL:
    case ucSalinityPpm: return value * 1000.0;
    case ucSalinityPpt: return value;
    case ucUnnamed65:
    case ucUnnamed66: return 0.0;
    case ucSaUl: return value;
    default: return 0.0;
    }
}

} // namespace

double ToBaseUnit(double value, uint8_t code)
{
    return toBase(value, code, Quantity::Reading);
}

double FromBaseUnit(double value, uint8_t code)
{
    return fromBase(value, code, Quantity::Reading);
}

// Both steps use Quantity::Change, so 1 Kelvin goes to 1 Celsius and then to 1.8 Fahrenheit. Every
// change conversion is linear with no offset, so a 0 from an unknown `from` code stays 0 whatever
// `to` is.
double ConvertChange(double change, uint8_t from, uint8_t to)
{
    return fromBase(toBase(change, from, Quantity::Change), to, Quantity::Change);
}

int GetUnitCoefficientSlot(const CalibrationData* cal, int16_t channel, uint8_t code)
{
    // The channel is range-checked before Channels is indexed, so an out-of-image number never
    // reads the table.
    if (channel < 0 || channel >= ImageChannelCount)
        return -1;
    switch (code) {
    case ucMetres: case ucFeet: case ucCm: case ucMm: case ucBar: case ucMBar: case ucKgCm2:
    case ucPsi: case ucAtm: case ucInHg: case ucMmHg: case ucPa: case ucTorr: case ucKPa:
    case ucCelsius: case ucFahrenheit:
    case ucVolts: case ucMV:
    case ucTssMgL: case ucTssPpm:
    case ucUSCm:
    case ucSalinityPsu: case ucSalinityMgL: case ucSalinityPpm: case ucSalinityPpt:
        // The compensation number is returned as the image holds it. The list here is separate
        // from coefficientsOf, so a code with coefficients there but absent here, such as ucMSCm,
        // gets -1.
        return cal->Channels[channel].CompensationNumbers[4];
    default:
        return -1;
    }
}

void SetUnitCoefficients(CalibrationData* cal, int record, uint8_t code)
{
    // The record is validated before the table is indexed; an invalid record or a code without
    // coefficients returns before anything is written.
    if (!IsValidCompensation(*cal, record))
        return;
    const Coefficients c = coefficientsOf(code);
    if (!c.present)
        return;
    CompensationData& rec = cal->CompensationTable[record];
    rec.Coeffs[0] = c.offset;
    // Only Coeffs[0] and Coeffs[1] change; for Fahrenheit they become 32 and 1.8, and the record's
    // other coefficients keep their values.
    rec.Coeffs[1] = c.scale;
}
