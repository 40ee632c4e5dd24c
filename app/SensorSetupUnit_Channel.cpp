// The set-up dialog's channel page: unit, unit name, precision, data
// variation and the page of the channel's unit family (battery source,
// specific gravity, oxygen and solids factors, turbidity wipe), renaming a
// channel, and the sensor name of the "Sensor Info" page.
#include "SensorSetupUnit.h"

#include "CSpin.h"
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "HvSensor_Quarn.h"
#include "KeyFilter.h"
#include "MessageFormUnit.h"
#include "OperationScope.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "Unitsconversion.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

namespace {

// Compensation roles of a channel record.
constexpr int FactorRole = 0;
// Role 0 is read and written through coefficients 0 and 1 (the oxygen, TDS and TSS factors). Role
// 2 keeps the specific gravity as its reciprocal in coefficient 1, which is why GravityText and
// the density handlers divide 1 by the stored value.
constexpr int GravityRole = 2;

// The shortest digits that read back as `value`, in fixed notation with at
// least one decimal: "330000000000000000000000000000000000000.0" for 3.3e38,
// never the long tail of the binary value.
template <typename Number>
QString shortestFixed(Number value)
{
    // Holds the longest shortest-form scientific text of a float or double (sign, 17 digits, point
    // and a three-digit exponent), which is well under 64 characters.
    char buffer[64];
    // With no precision given, to_chars writes the fewest digits that read back as the same value.
    // For a float that means float precision, so 0.1f gives "1e-01" and not the longer tail of its
    // double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // Only the characters to_chars wrote, up to result.ptr; the buffer is not terminated.
    const std::string text(buffer, result.ptr);
    // Everything before the 'e' is the mantissa, and everything after it is the signed exponent.
    const size_t e = text.find('e');
    const bool negative = text[0] == '-';
    std::string digits;
    // Collects the mantissa digits without sign or point. For "3.3e+38" the result is "33".
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.')
            digits += text[i];
    // stoi accepts the leading '+' or '-', so "+38" gives 38 and "-03" gives -3.
    const int exponent = std::stoi(text.substr(e + 1));
    std::string whole, fraction;
    if (exponent >= 0) {
        // With exponent n the first n + 1 digits lie before the point. For 3.3e38 that is 39 whole
        // digits: "33" padded with 37 zeros.
        const size_t wholeDigits = static_cast<size_t>(exponent) + 1;
        whole = digits.substr(0, std::min(wholeDigits, digits.size()));
        // When the mantissa is shorter than the whole part, zeros make up the rest, so the value
        // is never shown in scientific form.
        whole.append(wholeDigits > digits.size() ? wholeDigits - digits.size() : 0, '0');
        // Mantissa digits beyond the whole part become the fraction. For 12.5 ("1.25e+01") that
        // gives whole "12" and fraction "5".
        fraction = digits.size() > wholeDigits ? digits.substr(wholeDigits) : std::string();
    } else {
        // Below 1 the point comes first, and -exponent - 1 zeros precede the digits. For 0.00125
        // ("1.25e-03") that gives "0." + "00" + "125".
        whole = "0";
        fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    // A whole number still gets one decimal, so 5 becomes "5.0", as the edits show it.
    if (fraction.empty())
        fraction = "0";
    // Negative zero prints as "-0e+00". Its digits are all '0', so the sign is dropped and the
    // result is "0.0".
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    return QString::fromLatin1((negative && !zero ? "-" : "") + whole + "." + fraction);
}

// Counts the characters after the first '.'. Every text shortestFixed makes contains one, so
// "0.00125" gives 5.
qsizetype decimalsOf(const QString& text)
{
    return text.size() - text.indexOf(QLatin1Char('.')) - 1;
}

// `value` rounded to `decimals` decimals, keeping at least one ("0.0###").
QString roundedText(double value, int decimals)
{
    // Fixed notation with exactly `decimals` places. 2.5 with 7 gives "2.5000000" before trimming.
    QString text = QString::number(value, 'f', decimals);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        qsizetype end = text.size();
        // Trailing zeros are dropped but one digit after the point is kept, so "2.5000000" becomes
        // "2.5" and "3.0000000" becomes "3.0".
        while (end > point + 2 && text.at(end - 1) == QLatin1Char('0'))
            --end;
        text.truncate(end);
    }
    // A tiny negative value such as -1e-9 rounds to "-0.0000000" and trims to "-0.0". That text is
    // shown as plain "0.0".
    if (text == QLatin1String("-0.0"))
        text = QStringLiteral("0.0");
    return text;
}

// A value worked out from the image (a gravity from its reciprocal), with at
// most `decimals` decimals.
QString formatDecimals(double value, int decimals)
{
    // A double from a division, such as 1 / 0.3f, has a long shortest form, so it is cut to the
    // page's 7 decimals ("3.3333333"). A short one such as 1.25 is shown exactly.
    const QString text = shortestFixed(value);
    return decimalsOf(text) <= decimals ? text : roundedText(value, decimals);
}

// A value the image holds as a 32-bit float, in the page's picture ("0.0"
// and at most `decimals` decimals) where that reads back as the same float;
// otherwise with the decimals it takes, so that the edit never shows a value
// the image does not hold (0.0 for 1e-10).
QString formatDecimals(float value, int decimals)
{
    // The shortest text that reads back as this float. When it already has no more decimals than
    // the page allows, it is shown as is.
    const QString text = shortestFixed(value);
    if (decimalsOf(text) <= decimals)
        return text;
    const QString rounded = roundedText(static_cast<double>(value), decimals);
    // The rounded text is kept only if it converts back to the very same float. For 1e-10 with 7
    // decimals the rounded "0.0" would read back as 0, so the long exact text is shown instead.
    return static_cast<float>(rounded.toDouble()) == value ? rounded : text;
}

// Read-only explanation shown in PressureMemo on the pressure page.
const char* const PressureText =
    "The pressure measured under a column of fluid depends on the density of the fluid. Specific gravity is "
    "the ratio of the density of a material to the density of water. A specific gravity conversion factor can "
    "be applied so that level measurements are correct in fluids other than water. The default specific "
    "gravity of 1.0 is for water.";

} // namespace

// --- building the page ------------------------------------------------------------

void TSensorSetupForm::BuildChannelPage()
{
    // The channel page fills the whole of SS_ChannelsTab. Every control below is a child of
    // Chan_Panel or of one of the unit-family pages.
    Chan_Panel = Named(new QWidget(SS_ChannelsTab), "Chan_Panel");
    FillWith(SS_ChannelsTab, Chan_Panel);

    Chan_ChanNameEdfit = Named(new QLineEdit(Chan_Panel), "Chan_ChanNameEdfit");
    // The name cannot be typed here. Renaming goes through RenameChannelClick, which checks
    // length, Latin-1 characters and uniqueness before writing the image.
    Chan_ChanNameEdfit->setReadOnly(true);
    Chan_ChanNameEdfit->setToolTip(
        QStringLiteral("To change the channel name, right click the channel in the tree view and choose "
                       "RenameChannel."));
    Chan_UnitTypeComboBox = Named(new QComboBox(Chan_Panel), "Chan_UnitTypeComboBox");
    Chan_UnitNameEdit = Named(new QLineEdit(Chan_Panel), "Chan_UnitNameEdit");
    // Matches the 11-character limit that UnitNameKey applies to typed keys, so pasted or set text
    // is cut at the same length.
    Chan_UnitNameEdit->setMaxLength(11);
    Chan_PresisionEdit = Named(new TCSpinEdit(Chan_Panel), "Chan_PresisionEdit");
    // The 0 to 6 range is checked again by SpinNumber against MinValue and MaxValue when the user
    // types a value.
    Chan_PresisionEdit->SetMinValue(0);
    Chan_PresisionEdit->SetMaxValue(6);
    Chan_PresisionEdit->setFixedWidth(80);
    Chan_DataVariationCheckBox =
        Named(new QCheckBox(QStringLiteral(" Enable Data Variation"), Chan_Panel), "Chan_DataVariationCheckBox");
    Chan_DataVariationValueEdit = Named(new QLineEdit(Chan_Panel), "Chan_DataVariationValueEdit");
    // Kept as a member so ShowChannel and the data variation check box can hide the label together
    // with its edit.
    dataVariationLabel_ = new QLabel(QStringLiteral("Data Variation Value"), Chan_Panel);

    auto* fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->addRow(QStringLiteral("Channel Name"), Chan_ChanNameEdfit);
    fields->addRow(QStringLiteral("Unit Type"), Chan_UnitTypeComboBox);
    fields->addRow(QStringLiteral("Unit Name"), Chan_UnitNameEdit);
    fields->addRow(QStringLiteral("Channel Precision"), Chan_PresisionEdit);
    fields->addRow(QString(), Chan_DataVariationCheckBox);
    fields->addRow(dataVariationLabel_, Chan_DataVariationValueEdit);

    // Holds one page per unit family. ShowChannelKindPage picks the page from the channel's base
    // unit code, or hides the whole stack when the family has none.
    ChannelsPageControl = Named(new QStackedWidget(Chan_Panel), "ChannelsPageControl");
    BatteryTab = AddPage(ChannelsPageControl, "BatteryTab");
    PressureTab = AddPage(ChannelsPageControl, "PressureTab");
    DOppmTab = AddPage(ChannelsPageControl, "DOppmTab");
    DOmglTab = AddPage(ChannelsPageControl, "DOmglTab");
    TDSTab = AddPage(ChannelsPageControl, "TDSTab");
    TSSTab = AddPage(ChannelsPageControl, "TSSTab");
    TurbidityTab = AddPage(ChannelsPageControl, "TurbidityTab");
    UD1Tab = AddPage(ChannelsPageControl, "UD1Tab");
    UD2Tab = AddPage(ChannelsPageControl, "UD2Tab");

    auto* panelLayout = new QVBoxLayout(Chan_Panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addLayout(fields);
    panelLayout->addSpacing(6);
    // The family page takes all space left below the fields.
    panelLayout->addWidget(ChannelsPageControl, 1);

    // MakeButton takes no parent, so each button is given the page it sits on. Every button made
    // here has the same "Set default value" caption.
    const auto button = [this](QWidget* parent, const char* name) {
        QPushButton* b = Named(MakeButton(QStringLiteral("Set default value")), name);
        b->setParent(parent);
        return b;
    };
    // Every edit made here gets the digits-and-one-point key filter, in which Enter is dropped,
    // because all of them hold image floats.
    const auto decimalEdit = [this](QWidget* parent, const char* name) {
        auto* edit = Named(new QLineEdit(parent), name);
        edit->setFixedWidth(120);
        SetKeyFilter(edit, &TSensorSetupForm::Chan_DataVariationValueEditKeyPress);
        return edit;
    };
    const auto note = [](QWidget* parent, const char* text) {
        auto* label = new QLabel(QString::fromLatin1(text), parent);
        label->setWordWrap(true);
        return label;
    };

    // Battery
    Chan_BatteryRadioGroup =
        Named(new TRadioGroup(QStringLiteral("Battery"),
                              {QStringLiteral("Internal battery pack"), QStringLiteral("External battery (9-30 Volts)")},
                              BatteryTab),
              "Chan_BatteryRadioGroup");
    {
        // The battery page shows only the radio group: index 0 is the internal pack and index 1
        // the external supply.
        auto* l = new QVBoxLayout(BatteryTab);
        l->addWidget(Chan_BatteryRadioGroup);
        l->addStretch();
    }

    // Pressure
    DensityCheckBox = Named(new QCheckBox(QStringLiteral("Use Specific Gravity  Conversion Factor"), PressureTab),
                            "DensityCheckBox");
    DensityConversionEdit = decimalEdit(PressureTab, "DensityConversionEdit");
    DensityConversionDefaulBtn = button(PressureTab, "DensityConversionDefaulBtn");
    PressureMemo = Named(new TMemo(PressureTab), "PressureMemo");
    PressureMemo->setReadOnly(true);
    PressureMemo->setPlainText(QString::fromLatin1(PressureText));
    {
        // Label, edit and default button share one row widget, so DensityCheckBox shows or hides
        // all three together.
        densityRow_ = new QWidget(PressureTab);
        auto* row = new QHBoxLayout(densityRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QLabel(QStringLiteral("Specific Gravity  "), densityRow_));
        row->addWidget(DensityConversionEdit);
        row->addWidget(DensityConversionDefaulBtn);
        row->addStretch();
        DensityConversionEdit->setParent(densityRow_);
        DensityConversionDefaulBtn->setParent(densityRow_);
        auto* l = new QVBoxLayout(PressureTab);
        l->addWidget(DensityCheckBox);
        l->addWidget(densityRow_);
        l->addWidget(PressureMemo, 1);
    }

    // DO ppm
    DO_PPM_BPEdit = decimalEdit(DOppmTab, "DO_PPM_BPEdit");
    DO_PPM_BAromatricPressureDefaultBtn = button(DOppmTab, "DO_PPM_BAromatricPressureDefaultBtn");
    {
        auto* g = new QGridLayout(DOppmTab);
        g->addWidget(new QLabel(QStringLiteral("Estimated Barometric Pressure"), DOppmTab), 0, 0);
        g->addWidget(DO_PPM_BPEdit, 0, 1);
        g->addWidget(DO_PPM_BAromatricPressureDefaultBtn, 0, 2);
        g->addWidget(note(DOppmTab, "Default value for Baromatric Pressure = 1.0 Atm"), 1, 0, 1, 3);
        g->setColumnStretch(3, 1);
        g->setRowStretch(2, 1);
    }

    // DO mg/l
    DO_MGL_BPEdit = decimalEdit(DOmglTab, "DO_MGL_BPEdit");
    // Button2 and Button3 put the defaults 1.0 and 5.0 into the pressure and salinity edits. Their
    // change handlers then store those values.
    Button2 = button(DOmglTab, "Button2");
    DO_MGL_ECEdit = decimalEdit(DOmglTab, "DO_MGL_ECEdit");
    Button3 = button(DOmglTab, "Button3");
    {
        auto* g = new QGridLayout(DOmglTab);
        g->addWidget(new QLabel(QStringLiteral("Estimated Barometric Pressure"), DOmglTab), 0, 0);
        g->addWidget(DO_MGL_BPEdit, 0, 1);
        g->addWidget(Button2, 0, 2);
        g->addWidget(note(DOmglTab, "Default value for Baromatric Pressure = 1.0 Atm"), 1, 0, 1, 3);
        g->addWidget(new QLabel(QStringLiteral("Estimated Salinity"), DOmglTab), 2, 0);
        g->addWidget(DO_MGL_ECEdit, 2, 1);
        g->addWidget(Button3, 2, 2);
        g->addWidget(note(DOmglTab, "Default value for Salinity = 5.0"), 3, 0, 1, 3);
        g->setColumnStretch(3, 1);
        g->setRowStretch(4, 1);
    }

    // TDS and TSS
    TDS_ConversionFactor = decimalEdit(TDSTab, "TDS_ConversionFactor");
    TDS_Btn = button(TDSTab, "TDS_Btn");
    TSS_ConversionFactor = decimalEdit(TSSTab, "TSS_ConversionFactor");
    TSS_DefaultBtn = button(TSSTab, "TSS_DefaultBtn");
    // TDS and TSS pages share one layout; only the edit, button and default note differ.
    for (auto [tab, edit, btn, text] :
         {std::make_tuple(TDSTab, TDS_ConversionFactor, TDS_Btn, "Default value for TDS = 0.666667"),
          std::make_tuple(TSSTab, TSS_ConversionFactor, TSS_DefaultBtn, "Default value for TSS = 1.0")}) {
        auto* g = new QGridLayout(tab);
        g->addWidget(new QLabel(QStringLiteral("Conversion factor"), tab), 0, 0);
        g->addWidget(edit, 0, 1);
        g->addWidget(btn, 0, 2);
        g->addWidget(note(tab, text), 1, 0, 1, 3);
        g->setColumnStretch(3, 1);
        g->setRowStretch(2, 1);
    }

    // Turbidity
    Chan_Turbidity_WipeCountGB = Named(new QRadioButton(QStringLiteral("Wipe interval number of scans"), TurbidityTab),
                                       "Chan_Turbidity_WipeCountGB");
    Chan_Turbidity_WipeIntervalGB = Named(new QRadioButton(QStringLiteral("Wipe interval in minutes"), TurbidityTab),
                                          "Chan_Turbidity_WipeIntervalGB");
    Chan_TurbidityEditBox = Named(new TCSpinEdit(TurbidityTab), "Chan_TurbidityEditBox");
    Chan_TurbidityEditBox->SetMinValue(0);
    // 1440 suits the minutes mode. Chan_Turbidity_WipeCountGBClick raises it to 65500 when the
    // scan-count radio is on.
    Chan_TurbidityEditBox->SetMaxValue(1440);
    Chan_TurbidityEditBox->setFixedWidth(100);
    Chan_WipeNowBtn = Named(MakeButton(QStringLiteral("Wipe lens now")), "Chan_WipeNowBtn");
    Chan_WipeNowBtn->setParent(TurbidityTab);
    {
        auto* l = new QVBoxLayout(TurbidityTab);
        l->addWidget(Chan_Turbidity_WipeCountGB);
        l->addWidget(Chan_Turbidity_WipeIntervalGB);
        auto* row = new QHBoxLayout;
        row->addWidget(Chan_TurbidityEditBox);
        row->addWidget(note(TurbidityTab, "A value of 0 will disable lens cleaning. "), 1);
        l->addLayout(row);
        l->addSpacing(8);
        l->addWidget(Chan_WipeNowBtn, 0, Qt::AlignLeft);
        l->addStretch();
    }

    // Key filters and handlers.
    SetKeyFilter(Chan_PresisionEdit, &TSensorSetupForm::Chan_PresisionEditKeyPress);
    // The wipe interval is a whole number, so it shares the digits-only filter of the precision
    // spin.
    SetKeyFilter(Chan_TurbidityEditBox, &TSensorSetupForm::Chan_PresisionEditKeyPress);
    SetKeyFilter(Chan_DataVariationValueEdit, &TSensorSetupForm::Chan_DataVariationValueEditKeyPress);
    SetKeyFilter(Chan_UnitNameEdit, &TSensorSetupForm::Chan_UnitNameEditKeyPress);

    ConnectHandler(Chan_PresisionEdit, &TCSpinEdit::Changed, this, &TSensorSetupForm::Chan_PresisionEditChange);
    ConnectHandler(Chan_DataVariationCheckBox, &QCheckBox::toggled, this,
                   &TSensorSetupForm::Chan_DataVariationCheckBoxClick);
    ConnectHandler(Chan_DataVariationValueEdit, &QLineEdit::textChanged, this,
                   &TSensorSetupForm::Chan_DataVariationValueEditChange);
    ConnectHandler(Chan_UnitTypeComboBox, &QComboBox::currentIndexChanged, this,
                   &TSensorSetupForm::Chan_UnitTypeComboBoxChange);
    // textEdited fires only for user edits, not for setText. So ShowChannel and
    // Chan_UnitTypeComboBoxChange can set the unit name without triggering
    // Chan_UnitNameEditChange, which has no Updating check.
    ConnectHandler(Chan_UnitNameEdit, &QLineEdit::textEdited, this, &TSensorSetupForm::Chan_UnitNameEditChange);
    ConnectHandler(Chan_BatteryRadioGroup, &TRadioGroup::Click, this, &TSensorSetupForm::Chan_BatteryRadioGroupClick);
    // toggled fires for the radio switched off as well as the one switched on. Only the one turned
    // on runs the handler, and it passes itself so the handler can read its name.
    for (QRadioButton* radio : {Chan_Turbidity_WipeCountGB, Chan_Turbidity_WipeIntervalGB})
        connect(radio, &QRadioButton::toggled, this, [this, radio](bool on) {
            if (on)
                RunHandler([&] { Chan_Turbidity_WipeCountGBClick(radio); });
        });
    ConnectHandler(Chan_TurbidityEditBox, &TCSpinEdit::Changed, this, &TSensorSetupForm::Chan_TurbidityEditBoxChange);
    ConnectHandler(Chan_WipeNowBtn, &QPushButton::clicked, this, &TSensorSetupForm::Chan_WipeNowBtnClick);
    ConnectHandler(DensityCheckBox, &QCheckBox::toggled, this, &TSensorSetupForm::DensityCheckBoxClick);
    ConnectHandler(DensityConversionEdit, &QLineEdit::textChanged, this,
                   &TSensorSetupForm::DensityConversionEditChange);
    // editingFinished reports a gravity of 0 that was left standing; the change handler lets it
    // pass while the user is still typing.
    ConnectHandler(DensityConversionEdit, &QLineEdit::editingFinished, this,
                   &TSensorSetupForm::DensityConversionEditExit);
    ConnectHandler(DensityConversionDefaulBtn, &QPushButton::clicked, this,
                   &TSensorSetupForm::DensityConversionDefaulBtnClick);
    ConnectHandler(DO_PPM_BPEdit, &QLineEdit::textChanged, this, &TSensorSetupForm::DO_PPM_BPEditChange);
    ConnectHandler(DO_PPM_BAromatricPressureDefaultBtn, &QPushButton::clicked, this,
                   &TSensorSetupForm::DO_PPM_BAromatricPressureDefaultBtnClick);
    ConnectHandler(DO_MGL_BPEdit, &QLineEdit::textChanged, this, &TSensorSetupForm::DO_MGL_BPEditChange);
    ConnectHandler(Button2, &QPushButton::clicked, this, &TSensorSetupForm::Button2Click);
    ConnectHandler(DO_MGL_ECEdit, &QLineEdit::textChanged, this, &TSensorSetupForm::DO_MGL_ECEditChange);
    ConnectHandler(Button3, &QPushButton::clicked, this, &TSensorSetupForm::Button3Click);
    ConnectHandler(TDS_ConversionFactor, &QLineEdit::textChanged, this,
                   &TSensorSetupForm::TDS_ConversionFactorChange);
    ConnectHandler(TDS_Btn, &QPushButton::clicked, this, &TSensorSetupForm::TDS_BtnClick);
    ConnectHandler(TSS_ConversionFactor, &QLineEdit::textChanged, this,
                   &TSensorSetupForm::TSS_ConversionFactorChange);
    ConnectHandler(TSS_DefaultBtn, &QPushButton::clicked, this, &TSensorSetupForm::TSS_DefaultBtnClick);
}

TSensorSetupForm::~TSensorSetupForm()
{
    // Closing takes the focus from the gravity edit while its widgets still
    // live; the handler must not run on a dialog half destroyed.
    QObject::disconnect(DensityConversionEdit, &QLineEdit::editingFinished, this, nullptr);
}

// --- filling the page ---------------------------------------------------------------

void TSensorSetupForm::ShowChannel()
{
    // With no channel shown (ChannelIndex out of range) nothing is filled.
    if (!ChannelSelected())
        return;
    // Filling writes nothing, also when called after a battery change.
    UpdatingScope updating(Updating);
    // A channel is split across both images: name, units and unit text in the calibration image,
    // precision and data variation in the configuration image, both under the same index.
    const CalChannelData& ch = Cal->Channels[ChannelIndex];
    const ChannelSetupData& setup = Conf->ChannelSetup[ChannelIndex];
    Chan_ChanNameEdfit->setText(Latin1Text(ImageText(ch.Name)));
    Chan_PresisionEdit->SetValue(setup.Precision);
    Chan_UnitNameEdit->setText(Latin1Text(ImageText(ch.UnitsText)));

    const bool variation = setup.DataVariationEnabled != 0;
    Chan_DataVariationCheckBox->setChecked(variation);
    Chan_DataVariationValueEdit->setEnabled(variation);
    Chan_DataVariationValueEdit->setVisible(variation);
    dataVariationLabel_->setVisible(variation);
    // The variation value is shown with up to 9 decimals, the same picture used when a refused
    // edit is restored.
    Chan_DataVariationValueEdit->setText(formatDecimals(float(setup.DataVariationValue), 9));

    // The base unit code is the family's first code, and each list item stands for the code that
    // many steps after it.
    const uint8_t family = TSensor_Quarn::GetBaseUnitType(ch.UnitsCode);
    std::vector<std::string> units;
    TSensor_Quarn::GetDefaultUnitsStringList(family, units);
    Chan_UnitTypeComboBox->clear();
    for (const std::string& unit : units)
        Chan_UnitTypeComboBox->addItem(Latin1Text(unit));
    // The item at the code's distance from its family's base: a code whose
    // list starts elsewhere ("mS/cm" after "uS/cm") shows no item.
    const int index = int(ch.UnitsCode) - int(family);
    // For example, a code two steps above its base selects item 2. An index outside the list
    // clears the selection, and Chan_UnitTypeComboBoxChange ignores a current index below 0.
    Chan_UnitTypeComboBox->setCurrentIndex(index >= 0 && index < Chan_UnitTypeComboBox->count() ? index : -1);
}

void TSensorSetupForm::ShowChannelKindPage()
{
    if (!ChannelSelected())
        return;
    UpdatingScope updating(Updating);
    const CalChannelData& ch = Cal->Channels[ChannelIndex];
    const uint8_t family = TSensor_Quarn::GetBaseUnitType(ch.UnitsCode);
    // Reads coefficient `index` of compensation record `role`. It sets `valid` to false and
    // returns 0 when the channel names no valid record, which also disables the page below.
    const auto coeff = [this, &ch](int role, int index, bool& valid) -> float {
        const int n = ch.CompensationNumbers[role];
        valid = Sensor->zz_isValidCompensation(n);
        return valid ? Cal->CompensationTable[n].Coeffs[index] : 0.0f;
    };
    bool valid = false;
    QWidget* page = nullptr;
    switch (family) {
    case ucMetres: {
        page = PressureTab;
        const float g = coeff(GravityRole, 1, valid);
        // The gravity box starts checked only when a record exists and holds something other than
        // 1.0. A reciprocal of 1.0 is water, the same as no conversion.
        const bool checked = valid && g != 1.0f;
        DensityCheckBox->setChecked(checked);
        densityRow_->setVisible(checked);
        DensityConversionEdit->setText(GravityText());
        break;
    }
    case ucVolts:
        page = BatteryTab;
        valid = true;
        // Record 0 enabled means the external supply is in use, which is radio item 1.
        Chan_BatteryRadioGroup->SetItemIndex(Cal->Channels[0].Enabled == 1 ? 1 : 0);
        // Switching needs both battery records; another layout keeps its
        // channels as they are.
        Chan_BatteryRadioGroup->setEnabled(BatteryPairPresent());
        break;
    case ucDoMgL:
        page = DOmglTab;
        DO_MGL_BPEdit->setText(formatDecimals(coeff(FactorRole, 0, valid), 7));
        DO_MGL_ECEdit->setText(formatDecimals(coeff(FactorRole, 1, valid), 7));
        break;
    case ucDoPpm:
        page = DOppmTab;
        DO_PPM_BPEdit->setText(formatDecimals(coeff(FactorRole, 0, valid), 7));
        break;
    case ucNtu:
        page = TurbidityTab;
        valid = true;
        // A nonzero scan count selects scan mode. Otherwise minutes are shown, and that includes
        // both values being zero.
        if (Conf->WipeScans != 0) {
            Chan_Turbidity_WipeCountGB->setChecked(true);
            // Called directly while Updating is set, so the handler only sets the spin's limit
            // (65500 scans or 1440 minutes) without clearing the image. The limit is set before
            // SetValue puts the stored value in.
            Chan_Turbidity_WipeCountGBClick(Chan_Turbidity_WipeCountGB);
            Chan_TurbidityEditBox->SetValue(Conf->WipeScans);
        } else {
            Chan_Turbidity_WipeIntervalGB->setChecked(true);
            Chan_Turbidity_WipeCountGBClick(Chan_Turbidity_WipeIntervalGB);
            Chan_TurbidityEditBox->SetValue(Conf->WipeMinutes);
        }
        break;
    case ucTssMgL:
        page = TSSTab;
        TSS_ConversionFactor->setText(formatDecimals(coeff(FactorRole, 1, valid), 7));
        break;
    case ucTdsMgL:
        page = TDSTab;
        TDS_ConversionFactor->setText(formatDecimals(coeff(FactorRole, 1, valid), 7));
        break;
    default:
        break;
    }
    // Families without a page, and the UD pages, which nothing here selects, leave the stack
    // hidden.
    if (!page) {
        ChannelsPageControl->hide();
        return;
    }
    // A channel whose record names no valid compensation record shows its
    // page but offers nothing to change there.
    page->setEnabled(valid);
    ChannelsPageControl->setCurrentWidget(page);
    ChannelsPageControl->show();
}

// --- helpers --------------------------------------------------------------------------

int TSensorSetupForm::ChannelCompensation(int role)
{
    if (!ChannelSelected())
        return -1;
    // The channel's compensation record number, checked by the device model before it is used as
    // an index into CompensationTable.
    const int n = Cal->Channels[ChannelIndex].CompensationNumbers[role];
    if (Sensor->zz_isValidCompensation(n))
        return n;
    ShowMessage(QStringLiteral("The calibration image holds no record for this setting of channel ")
                + Latin1Text(ImageText(Cal->Channels[ChannelIndex].Name)) + QStringLiteral("; nothing was changed."));
    return -1;
}

double TSensorSetupForm::EditNumber(QLineEdit* edit, const QString& stored)
{
    // Only a successful conversion returns a value, so callers write the image only when the text
    // is a number that fits.
    try {
        return StrToImageFloat(edit->text().toStdString());
    } catch (const ERangeError&) {
        // Refused: the edit shows what the image still holds.
        ShowStored(edit, stored);
        // The error goes on to the handler's caller after the edit was reset. A text that is no
        // number raises a conversion error that passes through untouched, leaving the text as
        // typed.
        throw;
    }
}

void TSensorSetupForm::ShowStored(QLineEdit* edit, const QString& stored)
{
    // Setting the text would fire the edit's change handler; with Updating set it stores nothing.
    UpdatingScope updating(Updating);
    edit->setText(stored);
}

QString TSensorSetupForm::GravityText() const
{
    // The record holds 1 / specific gravity.
    const int n = Cal->Channels[ChannelIndex].CompensationNumbers[GravityRole];
    const float g = Sensor->zz_isValidCompensation(n) ? Cal->CompensationTable[n].Coeffs[1] : 0.0f;
    // No record, or a reciprocal of 0, shows water's "1.0". A stored reciprocal of 0.8 shows 1 /
    // 0.8 = "1.25".
    return g == 0.0f ? QStringLiteral("1.0") : formatDecimals(1.0 / double(g), 7);
}

void TSensorSetupForm::StoreFactor(QLineEdit* edit, int role, int coeff)
{
    // An emptied edit stores nothing, so the user can clear it and type a new number.
    if (Updating || edit->text().isEmpty() || !ChannelSelected())
        return;
    const int n = ChannelCompensation(role);
    if (n < 0)
        return;
    // The image's records are packed: their floats are read and written by
    // value.
    const float stored = Cal->CompensationTable[n].Coeffs[coeff];
    // For example, "0.75" typed in the TDS edit becomes 0.75f in coefficient 1 of the channel's
    // factor record.
    Cal->CompensationTable[n].Coeffs[coeff] = static_cast<float>(EditNumber(edit, formatDecimals(stored, 7)));
}

bool TSensorSetupForm::SpinNumber(TCSpinEdit* spin, int stored, const QString& message, int& value)
{
    const QString text = spin->Text();
    // Only up to nine plain digits pass, so toInt cannot overflow an int. A sign, point or space
    // fails.
    bool ok = text.size() <= 9;
    for (QChar c : text)
        ok = ok && c.isDigit();
    value = ok ? text.toInt() : -1;
    // For example, "7" in the precision spin is a number but above its maximum of 6, so the
    // message is shown and the spin goes back to the stored precision.
    if (ok && value >= spin->MinValue() && value <= spin->MaxValue())
        return true;
    ShowMessage(message);
    // Resetting the spin must not fire its change handler and store the value again.
    UpdatingScope updating(Updating);
    spin->SetValue(stored);
    return false;
}

bool TSensorSetupForm::BatteryPairPresent() const
{
    return TSensor_Quarn::GetBaseUnitType(Cal->Channels[0].UnitsCode) == ucVolts
           && TSensor_Quarn::GetBaseUnitType(Cal->Channels[1].UnitsCode) == ucVolts;
}

bool TSensorSetupForm::IsChannelNameUnique(const std::string& name) const
{
    // Every record is checked, enabled or not and the one being renamed included, so renaming a
    // channel to its own name is refused.
    for (const CalChannelData& ch : Cal->Channels)
        if (ImageText(ch.Name) == name)
            return false;
    return true;
}

// --- handlers ---------------------------------------------------------------------------

void TSensorSetupForm::Chan_PresisionEditChange()
{
    // An emptied spin is skipped so a new value can be typed. Each complete value is then checked
    // by SpinNumber.
    if (Updating || Chan_PresisionEdit->Text().isEmpty() || !ChannelSelected())
        return;
    ChannelSetupData& setup = Conf->ChannelSetup[ChannelIndex];
    int value = 0;
    if (!SpinNumber(Chan_PresisionEdit, setup.Precision,
                    QStringLiteral("Channel precision must be a whole number from 0 to 6."), value))
        return;
    // The value is already within 0 to 6, so it fits the byte.
    setup.Precision = static_cast<uint8_t>(value);
}

void TSensorSetupForm::Chan_DataVariationCheckBoxClick()
{
    // A disabled box changes nothing.
    if (Updating || !Chan_DataVariationCheckBox->isEnabled() || !ChannelSelected())
        return;
    // Turning variation on or off both write 0 as the value, so a variation is never kept from an
    // earlier setting.
    const bool checked = Chan_DataVariationCheckBox->isChecked();
    Conf->ChannelSetup[ChannelIndex].DataVariationEnabled = checked ? 1 : 0;
    Chan_DataVariationValueEdit->setEnabled(checked);
    Chan_DataVariationValueEdit->setVisible(checked);
    dataVariationLabel_->setVisible(checked);
    // The value starts again from 0.0 either way (stored by the edit).
    if (Chan_DataVariationValueEdit->text() == QLatin1String("0.0"))
        Chan_DataVariationValueEditChange();
    else
        Chan_DataVariationValueEdit->setText(QStringLiteral("0.0"));
}

void TSensorSetupForm::Chan_DataVariationValueEditChange()
{
    if (Updating || Chan_DataVariationValueEdit->text().isEmpty() || !ChannelSelected())
        return;
    ChannelSetupData& setup = Conf->ChannelSetup[ChannelIndex];
    // The stored value is captured first so a refused entry can be shown again with 9 decimals.
    const float stored = setup.DataVariationValue;
    setup.DataVariationValue = static_cast<float>(EditNumber(Chan_DataVariationValueEdit, formatDecimals(stored, 9)));
}

void TSensorSetupForm::Chan_UnitTypeComboBoxChange()
{
    // Items are only chosen by the user. Filling the list happens under Updating, and an index
    // below 0 means no item is shown.
    if (Updating || !Chan_UnitTypeComboBox->isEnabled() || !ChannelSelected()
        || Chan_UnitTypeComboBox->currentIndex() < 0)
        return;
    const int ch = ChannelIndex;
    CalChannelData& channel = Cal->Channels[ch];
    const uint8_t old = channel.UnitsCode;
    const bool variation = Chan_DataVariationCheckBox->isChecked();

    const QString text = Chan_UnitTypeComboBox->currentText();
    // The item text is both the unit name stored in the image and the key GetUnitTypeFromString
    // turns into the new unit code.
    const std::string unit = text.toLatin1().toStdString();
    const uint8_t code = TSensor_Quarn::GetUnitTypeFromString(unit);

    // The variation in the new unit must fit the image before anything of
    // the unit changes. It is the amount a reading must move to be logged,
    // so it converts as a change, without the units' offsets.
    float converted = 0;
    if (variation) {
        ChannelSetupData& setup = Conf->ChannelSetup[ch];
        try {
            // The typed variation is converted from the old code to the new one as a difference. A
            // change of 1 in a unit with an offset converts to its scaled size only, with no
            // offset added.
            const double value = ConvertChange(
                EditNumber(Chan_DataVariationValueEdit, formatDecimals(setup.DataVariationValue, 9)), old, code);
            const ImageFloatFit fit = ImageFloatRange(value);
            // A converted value the image float cannot hold raises a range error naming the value
            // with the new unit. The unit itself is never changed in that case.
            if (fit != ImageFloatFit::Fits)
                throw ERangeError(fit, QByteArray::number(value, 'g', 9).toStdString() + " " + unit,
                                  ". The unit was not changed.");
            // The converted value is held until the unit has been written, then stored with it.
            converted = static_cast<float>(value);
        } catch (const EConvertError&) {
            // The unit stays as it was: the list shows it again.
            ShowChannel();
            throw;
        }
    }

    // Only now does the image take the new unit. The unit name is replaced by the unit's own text
    // in the edit and in the image, since setText does not fire the edit's textEdited handler.
    channel.UnitsCode = code;
    Chan_UnitNameEdit->setText(text);
    SetImageText(channel.UnitsText, unit);

    // The coefficient slot for this channel and its new unit. A negative slot means there are no
    // coefficients to set, and the record is left as it was.
    const int slot = GetUnitCoefficientSlot(Cal, static_cast<int16_t>(ch), channel.UnitsCode);
    if (slot >= 0)
        SetUnitCoefficients(Cal, slot, channel.UnitsCode);

    if (variation) {
        Conf->ChannelSetup[ch].DataVariationValue = converted;
        // Shows the converted value without its change handler converting or storing it again.
        ShowStored(Chan_DataVariationValueEdit, formatDecimals(converted, 9));
        ShowMessage(
            QStringLiteral("The value for Data Variation has been updated. Please verify calculated value is suitable."));
    }
}

void TSensorSetupForm::Chan_UnitNameEditKeyPress(QObject*, QChar& Key)
{
    // Enter moves the focus on only while the name is shorter than 11 characters. At 11 it falls
    // to UnitNameKey, which refuses it.
    if (Key.unicode() == 13 && Chan_UnitNameEdit->text().size() < 11) {
        FocusNext();
        Key = QChar();
        return;
    }
    // The rule is applied to the text the key would go into, so a selection that the key replaces
    // is not counted against the length.
    if (!UnitNameKey(KeyRules::TextForKey(Chan_UnitNameEdit), Key))
        Key = QChar();
}

bool TSensorSetupForm::UnitNameKey(const QString& text, QChar key)
{
    const char16_t code = key.unicode();
    // The name holds at most 11 characters; backspace still shortens it.
    if (code == 8)
        return true;
    if (text.size() >= 11)
        return false;
    const bool letter = (code >= u'A' && code <= u'Z') || (code >= u'a' && code <= u'z');
    // Only letters A to Z and a to z, digits, underscore and character 12 can be typed. For
    // example, '/' in "mg/L" is refused, although the combo box can put such a unit name in.
    return code == 12 || (code >= u'0' && code <= u'9') || code == u'_' || letter;
}

void TSensorSetupForm::Chan_UnitNameEditChange()
{
    // Whatever the user's key did to the text (typed, erased, deleted) is
    // the unit name now.
    if (!ChannelSelected())
        return;
    // Written for every user edit, emptied text included, because the image keeps exactly what the
    // edit shows.
    SetImageText(Cal->Channels[ChannelIndex].UnitsText, Chan_UnitNameEdit->text().toLatin1().toStdString());
}

void TSensorSetupForm::Chan_BatteryRadioGroupClick()
{
    if (Updating || !Chan_BatteryRadioGroup->isEnabled() || !ChannelSelected() || !BatteryPairPresent())
        return;
    // Record 0 is the external battery, record 1 the internal one; exactly
    // one of them is enabled, and the monitor selection follows it.
    ScheduleSetupData& monitor = Conf->Schedules[MonitorScheduleRecord];
    // The monitor selection holds at most 25 places; a larger count is capped.
    const int count = monitor.ChannelCount < 25 ? monitor.ChannelCount : 25;
    // Item 0 (internal) moves the selection from record 0 to record 1. A selection of {0, 5, 7}
    // becomes {1, 5, 7}, and item 1 does the reverse.
    const bool internal = Chan_BatteryRadioGroup->ItemIndex() == 0;
    const uint8_t from = internal ? 0 : 1;
    const uint8_t to = internal ? 1 : 0;
    for (int i = 0; i < count; ++i)
        if (monitor.Channels[i] == from)
            monitor.Channels[i] = to;
    Cal->Channels[from].Enabled = 0;
    Cal->Channels[to].Enabled = 1;
    // The page goes on editing the newly enabled record, and the selected tree node takes that
    // record's name.
    ChannelIndex = to;
    if (QTreeWidgetItem* node = Treeview->Selected())
        node->setText(0, Latin1Text(ImageText(Cal->Channels[to].Name)));
    // Refills the page from the new record under Updating.
    ShowChannel();
}

void TSensorSetupForm::Chan_Turbidity_WipeCountGBClick(QObject* Sender)
{
    auto* button = qobject_cast<QRadioButton*>(Sender);
    // Only a user's switch of mode clears both stored intervals and the spin, so only one of scans
    // and minutes can be nonzero. While filling, only the spin's limit changes.
    if (!Updating && button && button->isEnabled()) {
        Conf->WipeScans = 0;
        Conf->WipeMinutes = 0;
        Chan_TurbidityEditBox->SetValue(0);
    }
    // The scan-count radio allows 65500; the minutes radio, or a call with no sender, allows 1440.
    Chan_TurbidityEditBox->SetMaxValue(Sender && Sender->objectName() == QLatin1String("Chan_Turbidity_WipeCountGB")
                                           ? 65500
                                           : 1440);
}

void TSensorSetupForm::Chan_TurbidityEditBoxChange()
{
    // The wipe settings belong to the whole sensor, so no channel needs to be selected.
    if (Updating || Chan_TurbidityEditBox->Text().isEmpty())
        return;
    const bool scans = Chan_Turbidity_WipeCountGB->isChecked();
    // The field that is not in use stays 0, as the mode switch left it. ShowChannelKindPage relies
    // on this to tell the modes apart.
    const uint16_t stored = scans ? Conf->WipeScans : Conf->WipeMinutes;
    int value = 0;
    if (!SpinNumber(Chan_TurbidityEditBox, stored,
                    scans ? QStringLiteral("The wipe interval must be a whole number of scans from 0 to 65500.")
                          : QStringLiteral("The wipe interval must be a whole number of minutes from 0 to 1440."),
                    value))
        return;
    if (scans)
        Conf->WipeScans = static_cast<uint16_t>(value);
    else
        Conf->WipeMinutes = static_cast<uint16_t>(value);
}

void TSensorSetupForm::Chan_WipeNowBtnClick()
{
    bool wiped = false;
    {
        // One wipe at a time: the dialog stays usable while the sensor works.
        OperationScope scope;
        scope.disable({Chan_WipeNowBtn});
        TMessageForm* message = scope.own(std::make_unique<TMessageForm>(this));
        message->setWindowTitle(QStringLiteral("Wiping turbidity lens, Please wait."));
        message->ProgressLabel->setText(QStringLiteral("Wiping progress"));
        message->Timer1->start();
        message->show();
        // With no device model, the wipe counts as not confirmed.
        wiped = Sensor && Sensor->TurbidityWipeNow();
    }
    if (!wiped)
        ShowMessage(QStringLiteral("The sensor did not confirm the lens wipe. Check the connection and try again."));
}

void TSensorSetupForm::DensityCheckBoxClick()
{
    if (Updating || !ChannelSelected())
        return;
    const int n = ChannelCompensation(GravityRole);
    if (n < 0)
        return;
    // Checking or unchecking both reset the gravity to 1.0, whose reciprocal is also 1.0.
    // Unchecking therefore removes the conversion, and checking starts from water.
    Cal->CompensationTable[n].Coeffs[1] = 1.0f;
    {
        UpdatingScope updating(Updating);
        DensityConversionEdit->setText(QStringLiteral("1.0"));
    }
    // The gravity row is shown only while the box is checked.
    densityRow_->setVisible(DensityCheckBox->isChecked());
}

void TSensorSetupForm::DensityConversionEditChange()
{
    if (Updating || DensityConversionEdit->text().isEmpty() || !ChannelSelected())
        return;
    // The text as typed, which the range error names.
    const std::string text = DensityConversionEdit->text().toStdString();
    const double value = EditNumber(DensityConversionEdit, GravityText());
    // A gravity of 0 stores nothing: typed on the way to "0.5" it is no
    // refusal yet; one left standing is said when the edit is left.
    if (value == 0.0)
        return;
    // The record holds the reciprocal: a gravity is too small when its
    // reciprocal is too large, and the other way round.
    const ImageFloatFit fit = ImageFloatRange(1.0 / value);
    if (fit != ImageFloatFit::Fits) {
        ShowStored(DensityConversionEdit, GravityText());
        throw ERangeError(fit == ImageFloatFit::TooLarge ? ImageFloatFit::TooSmall : ImageFloatFit::TooLarge, text);
    }
    const int n = ChannelCompensation(GravityRole);
    if (n < 0)
        return;
    // The image holds the reciprocal: a gravity of 1.25 is stored as 0.8f.
    Cal->CompensationTable[n].Coeffs[1] = static_cast<float>(1.0 / value);
}

void TSensorSetupForm::DensityConversionEditExit()
{
    // A hidden row (box unchecked) is not checked when it loses focus.
    if (Updating || !ChannelSelected() || !DensityConversionEdit->isVisible())
        return;
    const std::string text = DensityConversionEdit->text().toStdString();
    double value = 1.0;
    try {
        // A text that is no number was already reported by the change handler, so it is left here.
        value = StrToFloat(text);
    } catch (const EConvertError&) {
        return;
    }
    if (value != 0.0)
        return;
    // Any value that reads as zero ("0", "0.0", "00") is the standing zero the change handler let
    // through. It is shown as the stored gravity again and reported as too small.
    ShowStored(DensityConversionEdit, GravityText());
    throw ERangeError(ImageFloatFit::TooSmall, text);
}

void TSensorSetupForm::DensityConversionDefaulBtnClick()
{
    // The edit's change handler stores it as a reciprocal of 1.0.
    DensityConversionEdit->setText(QStringLiteral("1.0"));
}

void TSensorSetupForm::DO_PPM_BPEditChange()
{
    // Barometric pressure goes into coefficient 0 of the channel's factor record.
    StoreFactor(DO_PPM_BPEdit, FactorRole, 0);
}

void TSensorSetupForm::DO_PPM_BAromatricPressureDefaultBtnClick()
{
    DO_PPM_BPEdit->setText(QStringLiteral("1.0"));
}

void TSensorSetupForm::DO_MGL_BPEditChange()
{
    StoreFactor(DO_MGL_BPEdit, FactorRole, 0);
}

void TSensorSetupForm::Button2Click()
{
    DO_MGL_BPEdit->setText(QStringLiteral("1.0"));
}

void TSensorSetupForm::DO_MGL_ECEditChange()
{
    // Salinity goes into coefficient 1 of the same factor record that holds the DO mg/l pressure
    // in coefficient 0.
    StoreFactor(DO_MGL_ECEdit, FactorRole, 1);
}

void TSensorSetupForm::Button3Click()
{
    DO_MGL_ECEdit->setText(QStringLiteral("5.0"));
}

void TSensorSetupForm::TDS_ConversionFactorChange()
{
    // TDS and TSS keep their factor in coefficient 1, set through their edits' change handlers, as
    // the default buttons do.
    StoreFactor(TDS_ConversionFactor, FactorRole, 1);
}

void TSensorSetupForm::TDS_BtnClick()
{
    TDS_ConversionFactor->setText(QStringLiteral("0.666667"));
}

void TSensorSetupForm::TSS_ConversionFactorChange()
{
    StoreFactor(TSS_ConversionFactor, FactorRole, 1);
}

void TSensorSetupForm::TSS_DefaultBtnClick()
{
    TSS_ConversionFactor->setText(QStringLiteral("1.0"));
}

// --- names ---------------------------------------------------------------------------------

void TSensorSetupForm::RenameChannelClick()
{
    // Renaming works only while the channel page is shown, so ChannelIndex is the record the user
    // is looking at.
    if (!ChannelSelected() || PropertiesPageControl->currentWidget() != SS_ChannelsTab)
        return;
    QString name;
    if (!QueryName(QStringLiteral("Enter a unique channel name less then 12 characters long"), 12, name))
        return;
    // The prompt limit should already hold the name under 12 characters; the length is checked
    // again before the image is written.
    if (name.size() > 11) {
        ShowMessage(QStringLiteral("Channel name contains 12 or more characters"));
        return;
    }
    const QByteArray bytes = name.toLatin1();
    // toLatin1 replaces characters it cannot encode. A name that does not read back unchanged
    // holds characters the image text cannot store.
    if (QString::fromLatin1(bytes) != name) {
        ShowMessage(QStringLiteral("Channel name contains characters that the sensor cannot store"));
        return;
    }
    if (!IsChannelNameUnique(bytes.toStdString())) {
        ShowMessage(QStringLiteral("Channel name entered is not unique"));
        return;
    }
    // Only a name that passed every check reaches the image.
    SetImageText(Cal->Channels[ChannelIndex].Name, bytes.toStdString());
    Chan_ChanNameEdfit->setText(name);
    // The renamed channel's node stays selected, so the page goes on
    // editing this channel.
    RebuildTree();
}

void TSensorSetupForm::SensorNameEditKeyPress(QObject*, QChar& Key)
{
    if (!SensorNameKey(KeyRules::TextForKey(SensorNameEdit), Key))
        Key = QChar();
}

bool TSensorSetupForm::SensorNameKey(const QString& text, QChar key)
{
    const char16_t code = key.unicode();
    // Backspace, character 12 and Enter always pass, whatever the length.
    if (code == 8 || code == 12 || code == 13)
        return true;
    const bool letter = (code >= u'A' && code <= u'Z') || (code >= u'a' && code <= u'z');
    const bool allowed =
        code == u' ' || code == u'-' || (code >= u'0' && code <= u'9') || code == u'_' || letter;
    // Letters, digits, space, '-' and '_' can be typed only while the name is shorter than 19
    // characters. A name longer than that from the image can be shortened but not lengthened.
    return allowed && text.size() < SensorNameTypingLimit;
}

void TSensorSetupForm::SensorNameEditChange()
{
    // An emptied edit keeps the last name: a sensor always has one.
    if (Updating || SensorNameEdit->text().isEmpty())
        return;
    // The whole text, as far as the field holds it: a longer name from the
    // image stays whole when the user shortens it.
    SetImageText(Cal->SensorName, SensorNameEdit->text().toLatin1().toStdString());
}
