/*
 * A dialog for choosing how one pressure channel's readings are referenced: as depth, as a level
 * above a datum below, or as a distance down from a datum above. It writes the matching datum
 * coefficients into the sensor's calibration. The constructor finds the channel and builds the
 * widgets, then picks the starting mode from the coefficients the sensor holds now. "Take reading"
 * fetches a live value through the channel's place among the monitor channels. "Apply Reference"
 * checks the input, then opens a progress window under an OperationScope and runs applyDatum
 * inside a TImageTransaction, which sends a neutral datum, reads, and sends the computed one.
 */
#include "SetPressureReferenceUnit.h"

#include "Dialogs.h"
#include "DlProgress.h"
#include "ExtCtrls.h"
#include "Folders.h"
#include "HvSensor_Quarn.h"
#include "ImageTransaction.h"
#include "KeyFilter.h"
#include "OperationScope.h"
#include "SensorStatus.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "Unitsconversion.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace {

constexpr const char* Caption = "Datum Configuration";
// Marks "no reading" in Reading: takeReading sets it first and replaces it only on success, and a
// live value equal to it (as a float) counts as missing.
constexpr double NoValue = -1e10;
// Side in pixels of every mode picture and the fixed size of Image1; all drawing coordinates below
// assume this 256-pixel square.
constexpr int PictureSize = 256;

// The help lines of each mode, trailing blanks included.
const QStringList DepthHelp = {
    QStringLiteral("Sensor reads the length of the column of water above the sensor."),
    QStringLiteral("The <Take reading> button will get the current value of the Pressure channel."),
    QStringLiteral("To remove settings applied by Surface Level or Top of case. -"),
    QStringLiteral("1  Press the <Restore Default> button to remove any settings.  "),
    QStringLiteral("2  Press the <Commit changes> button to complete. "),
    QStringLiteral(" "),
};
const QStringList SurfaceLevelHelp = {
    QStringLiteral("Sensor reads the distance from a datum (e.g. sea level, bottom of river) up to the water surface."),
    QStringLiteral("To set up once the sensor is installed. \u2013"),
    QStringLiteral("1. Enter the height of the water level in displayed units from the datum (i.e. what you want the "
                   "sensor to read), into the Reference value input box."),
    QStringLiteral("2. Press the <Apply Reference> button."),
    QStringLiteral("3. Press the <Commit changes> button to complete."),
};
const QStringList TopOfCaseHelp = {
    QStringLiteral("Sensor reads the distance from a datum (e.g. top of a bore casing) that is above the water down "
                   "to the water level. As the water level rises the sensor readings will get smaller."),
    QStringLiteral("To set up once the sensor is installed. \u2013"),
    QStringLiteral("1. Enter the distance in displayed units from the datum (e.g. top of bore casing) down to the "
                   "water surface into the Reference value input box."),
    QStringLiteral("2. Press the <Apply Reference> button."),
    QStringLiteral("3. Press the <Commit changes> button to complete."),
};

// --- the pictures of the three modes --------------------------------------

void drawArrow(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    // Puts the head's base on the side facing from: going down (to.y greater) dir is -1, so the
    // base sits 10 px above the tip and the head points down.
    const double dir = to.y() > from.y() ? -1 : 1;
    QPainterPath head;
    head.moveTo(to);
    head.lineTo(to.x() - 6, to.y() + dir * 10);
    head.lineTo(to.x() + 6, to.y() + dir * 10);
    head.closeSubpath();
    p.fillPath(head, p.pen().color());
}

// Draws the body with a yellow band near its top and a cable from the body's top up to y 18,
// whatever the body's height.
void drawSensor(QPainter& p, QRectF body)
{
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(90, 90, 100));
    p.drawRoundedRect(body, 4, 4);
    p.setBrush(QColor(230, 180, 40));
    p.drawRect(QRectF(body.left() + 3, body.top() + 4, body.width() - 6, 4));
    // The cable up to the logger.
    p.setPen(QPen(QColor(30, 30, 30), 2));
    p.drawLine(QPointF(body.center().x(), body.top()), QPointF(body.center().x(), 18));
}

// Leaves the bold 13-pixel font and the pen set on the painter; later drawing sets its own pen.
void drawLabel(QPainter& p, QRectF box, const QString& text, QColor colour)
{
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

// Depth and Surface Level share one river scene; Top of Case draws a casing and returns early.
// Water surface is at y 92 and the bed at y 214.
QPixmap modePicture(enDatumMode mode)
{
    QPixmap pixmap(PictureSize, PictureSize);
    pixmap.fill(QColor(235, 244, 252));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor water(70, 140, 210);
    const QColor ground(150, 115, 70);
    const QColor arrow(200, 30, 30);
    const double surface = 92;
    const double bed = 214;

    if (mode == dmTopOfCase) {
        // A bore casing standing above the ground, water inside it.
        p.fillRect(QRectF(0, 60, PictureSize, PictureSize - 60), ground);
        const QRectF casing(96, 30, 64, 220);
        p.fillRect(casing, QColor(210, 210, 215));
        p.fillRect(QRectF(casing.left() + 6, 30, casing.width() - 12, 220), QColor(245, 245, 245));
        // The water inside the casing starts 40 px below the river's surface line, y 132, and
        // fills to the casing's foot at 30 + 220 = 250.
        p.fillRect(QRectF(casing.left() + 6, surface + 40, casing.width() - 12, 250 - surface - 40), water);
        p.setPen(QPen(QColor(90, 90, 90), 2));
        p.drawRect(casing);
        drawSensor(p, QRectF(118, 222, 20, 26));
        p.setPen(QPen(arrow, 2, Qt::DashLine));
        p.drawLine(QPointF(70, 30), QPointF(214, 30));
        p.drawLine(QPointF(casing.right(), surface + 40), QPointF(214, surface + 40));
        p.setPen(QPen(arrow, 3));
        // The reading arrow runs from the datum line at the casing top (y 30) down to the water in
        // the casing (y 132).
        drawArrow(p, QPointF(209, 30), QPointF(209, surface + 40));
        drawLabel(p, QRectF(4, 12, 90, 16), QStringLiteral("Datum"), arrow);
        drawLabel(p, QRectF(162, surface + 46, 94, 18), QStringLiteral("Reading"), Qt::white);
        return pixmap;
    }

    // A river: water over its bed, the sensor lying on the bed.
    p.fillRect(QRectF(0, surface, PictureSize, bed - surface), water);
    p.fillRect(QRectF(0, bed, PictureSize, PictureSize - bed), ground);
    p.setPen(QPen(QColor(30, 90, 160), 2));
    p.drawLine(QPointF(0, surface), QPointF(PictureSize, surface));
    drawSensor(p, QRectF(70, bed - 26, 20, 26));
    if (mode == dmDepth) {
        p.setPen(QPen(arrow, 3));
        // Two arrows pointing opposite ways form one double-headed span between the sensor's
        // middle (214 - 13 = 201) and the surface at 92.
        drawArrow(p, QPointF(150, bed - 13), QPointF(150, surface));
        drawArrow(p, QPointF(150, surface + 20), QPointF(150, bed - 13));
        drawLabel(p, QRectF(160, 130, 90, 20), QStringLiteral("Depth"), Qt::white);
        return pixmap;
    }
    // Surface level: from a datum below up to the surface.
    const double datum = 244;
    p.setPen(QPen(arrow, 2, Qt::DashLine));
    p.drawLine(QPointF(0, datum), QPointF(PictureSize, datum));
    p.setPen(QPen(arrow, 3));
    // The datum line at y 244 lies below the bed, and the arrow rises from it to the surface.
    drawArrow(p, QPointF(170, datum), QPointF(170, surface));
    drawLabel(p, QRectF(4, datum - 22, 80, 18), QStringLiteral("Datum"), Qt::white);
    drawLabel(p, QRectF(176, 130, 80, 20), QStringLiteral("Level"), Qt::white);
    return pixmap;
}

} // namespace

// Leaves the dialog showing the mode the sensor's stored coefficients imply, with its picture and
// help already in place.
TSetPressureReferenceForm::TSetPressureReferenceForm(QWidget* owner, ConfigurationData* conf, CalibrationData* cal,
                                                     SensorStatusData* status, TSensor_Quarn* sensor,
                                                     const std::string& channelName)
    : TForm(owner, NoBorderIcons), Conf(conf), Cal(cal), Status(status), Sensor(sensor), ChannelName(channelName)
{
    setWindowTitle(QStringLiteral("Custom Pressure Reference"));
    const int found = Sensor->findDepChannelNumber(ChannelName);
    // An unknown channel name gets 0xFFFF; the steps that index Cal->Channels first compare
    // ChannelNumber with ImageChannelCount.
    ChannelNumber = static_cast<uint16_t>(found >= 0 ? found : 0xFFFF);
    Datum.Channel = ChannelNumber;
    // Holds the calibration as it was when the dialog opened; it is passed to ApplyDatum and to
    // DatumSentence.
    Datum.Opening = *Cal;

    // Pictures are indexed by the radio item index, which RadioGroup1Click also compares with the
    // enDatumMode values, so this order must follow the radio items.
    for (enDatumMode mode : {dmDepth, dmSurfaceLevel, dmTopOfCase})
        ImageList1.push_back(modePicture(mode));

    RadioGroup1 = Named(new TRadioGroup(QString(),
                                        {QStringLiteral("Depth"), QStringLiteral("Surface Level"),
                                         QStringLiteral("Top of Case")},
                                        this),
                        "RadioGroup1");
    // The three items side by side.
    if (auto* row = qobject_cast<QBoxLayout*>(RadioGroup1->layout()))
        row->setDirection(QBoxLayout::LeftToRight);
    Image1 = Named(new QLabel(this), "Image1");
    Image1->setFixedSize(PictureSize, PictureSize);
    Image1->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    DatumValueLabel = Named(new QLabel(QStringLiteral("Reference value"), this), "DatumValueLabel");
    DatumValueEdit = Named(new QLineEdit(QStringLiteral("0.0"), this), "DatumValueEdit");
    UnitLabel1 = Named(new QLabel(this), "UnitLabel1");
    UpdateBtn = Named(MakeButton(QStringLiteral("Apply Reference")), "UpdateBtn");
    GCVLabel = Named(new QLabel(QStringLiteral("Pressure reading"), this), "GCVLabel");
    GCVEdit = Named(new QLineEdit(this), "GCVEdit");
    GCVEdit->setReadOnly(true);
    UnitLabel2 = Named(new QLabel(this), "UnitLabel2");
    GCV_Btn = Named(MakeButton(QStringLiteral("Take reading")), "GCV_Btn");
    Memo1 = Named(new TMemo(this), "Memo1");
    Memo1->setReadOnly(true);
    OkBtn = Named(MakeButton(QStringLiteral("Commit changes"), mrOk), "OkBtn");
    CancelBtn = Named(MakeButton(QStringLiteral("Cancel"), mrCancel), "CancelBtn");
    for (QLabel* unit : {UnitLabel1, UnitLabel2})
        unit->setMinimumWidth(60);
    for (QLineEdit* edit : {DatumValueEdit, GCVEdit})
        edit->setMaximumWidth(120);
    for (QPushButton* b : {UpdateBtn, GCV_Btn})
        b->setMinimumWidth(130);

    auto* values = new QGridLayout;
    values->addWidget(DatumValueLabel, 0, 0);
    values->addWidget(DatumValueEdit, 0, 1);
    values->addWidget(UnitLabel1, 0, 2);
    values->addWidget(UpdateBtn, 0, 3);
    values->addWidget(GCVLabel, 1, 0);
    values->addWidget(GCVEdit, 1, 1);
    values->addWidget(UnitLabel2, 1, 2);
    values->addWidget(GCV_Btn, 1, 3);
    // Only the unit column stretches, so the edits and buttons keep their set widths.
    values->setColumnStretch(2, 1);
    // The reference row keeps its place while hidden (mode Depth).
    for (QWidget* w : {static_cast<QWidget*>(DatumValueLabel), static_cast<QWidget*>(DatumValueEdit),
                       static_cast<QWidget*>(UnitLabel1)}) {
        // Hiding the reference row in Depth mode then leaves a gap instead of moving the reading
        // row up.
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    auto* right = new QVBoxLayout;
    right->addWidget(Memo1, 1);
    right->addLayout(values);
    auto* middle = new QHBoxLayout;
    middle->addWidget(Image1, 0, Qt::AlignTop);
    middle->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroup1);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    resize(720, 380);

    // The mode the sensor's datum coefficients show.
    float coeffs[5] = {0, 0, 0, 0, 0};
    // The returned result is not checked: if the datum cannot be read the coefficients stay all
    // zero, and ModeOf decides from those.
    Sensor->GetPressureChannelDatum(ChannelNumber, coeffs);
    RadioGroup1->SetItemIndex(ModeOf(coeffs));
    // Called directly, before the handler is connected, so the first picture, help text and button
    // caption are set without a click.
    RadioGroup1Click();
    ConnectHandler(RadioGroup1, &TRadioGroup::Click, this, &TSetPressureReferenceForm::RadioGroup1Click);
    ConnectHandler(GCV_Btn, &QPushButton::clicked, this, &TSetPressureReferenceForm::GCV_BtnClick);
    ConnectHandler(UpdateBtn, &QPushButton::clicked, this, &TSetPressureReferenceForm::UpdateBtnClick);
    // Keystrokes the decimal rule refuses never reach the edit (see DatumValueEditKeyPress).
    TKeyFilter::Install(DatumValueEdit, KeyRules::Decimal,
                        KeyPressHandler(this, &TSetPressureReferenceForm::DatumValueEditKeyPress, DatumValueEdit));

    // With no valid channel the unit labels stay empty.
    if (ChannelNumber < ImageChannelCount) {
        const QString unit = Latin1Text(ImageText(Cal->Channels[ChannelNumber].UnitsText));
        UnitLabel1->setText(unit);
        UnitLabel2->setText(unit);
    }
}

TSetPressureReferenceForm::~TSetPressureReferenceForm() = default;

enDatumMode TSetPressureReferenceForm::ModeOf(const float coeffs[5])
{
    return DatumModeOf(coeffs);
}

void TSetPressureReferenceForm::RadioGroup1Click()
{
    // Any index other than Surface Level or Top of Case, including -1 for no selection, gets the
    // Depth help; the picture changes only for an index within ImageList1.
    const int mode = RadioGroup1->ItemIndex();
    Memo1->clear();
    if (mode >= 0 && mode < static_cast<int>(ImageList1.size()))
        Image1->setPixmap(ImageList1[static_cast<size_t>(mode)]);
    const QStringList& help = mode == dmTopOfCase ? TopOfCaseHelp : mode == dmSurfaceLevel ? SurfaceLevelHelp
                                                                                           : DepthHelp;
    for (const QString& line : help)
        Memo1->appendPlainText(line);
    Memo1->moveCursor(QTextCursor::Start);
    // In Depth mode the button restores the default datum, so the reference row is hidden and its
    // value forced to "0".
    const bool depth = mode == dmDepth;
    UpdateBtn->setText(depth ? QStringLiteral("Restore Default") : QStringLiteral("Apply Reference"));
    DatumValueEdit->setVisible(!depth);
    DatumValueLabel->setVisible(!depth);
    UnitLabel1->setVisible(!depth);
    if (depth)
        DatumValueEdit->setText(QStringLiteral("0"));
}

void TSetPressureReferenceForm::DatumValueEditKeyPress(QObject* /*Sender*/, QChar& Key)
{
    // Setting Key to a null character drops the keystroke.
    if (!KeyRules::Decimal(KeyRules::TextForKey(DatumValueEdit), Key))
        Key = QChar(0);
}

void TSetPressureReferenceForm::SetAllButtonsEnabled(bool enabled)
{
    // Once the connection has ended nothing more is offered that would talk
    // to the sensor: only the buttons that close the dialog.
    const bool ended = Sensor->ConnectionEnded();
    // Only direct child buttons are affected. With enabled false every one is disabled; with true,
    // UpdateBtn and GCV_Btn stay disabled once the connection has ended.
    const QList<QPushButton*> buttons = findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
        (*it)->setEnabled(enabled && !(ended && (*it == UpdateBtn || *it == GCV_Btn)));
}

// Clears the shown value, then succeeds only if the channel has a monitor position, the sensor
// answers, the status holds a value at that position, and the value is finite and not NoValue.
// Every failure leaves Reading at NoValue.
TSetPressureReferenceForm::ReadingResult TSetPressureReferenceForm::takeReading()
{
    Reading = NoValue;
    GCVEdit->clear();
    int position = 0;
    if (!monitorPosition(position))
        return rrNotMonitored;
    if (!Sensor->GetCurrentValues())
        return Sensor->SensorDidNotAnswer() ? rrNoAnswer : rrNoValue;
    if (position >= Status->CurrentValueCount)
        return rrNoValue;
    const float value = Status->CurrentValues[position].Value;
    if (value == static_cast<float>(NoValue) || !std::isfinite(value))
        return rrNoValue;
    Reading = value;
    GCVEdit->setText(QString::number(static_cast<double>(value), 'g', 7));
    return rrOk;
}

QString TSetPressureReferenceForm::noReadingText(ReadingResult result) const
{
    // rrNoAnswer and rrNoValue share the general message; only rrNotMonitored names the channel.
    if (result == rrNotMonitored)
        return QStringLiteral("The sensor reports no reading of %1: it is not among the monitor channels of the "
                              "sensor set-up.")
            .arg(Latin1Text(ChannelName));
    return QStringLiteral("No pressure reading was received from the sensor.");
}

bool TSetPressureReferenceForm::monitored() const
{
    int position = 0;
    return monitorPosition(position);
}

bool TSetPressureReferenceForm::monitorPosition(int& position) const
{
    // The live values come in the order of the monitor selection's enabled
    // channels; a channel outside it, or disabled, has none.
    position = 0;
    // A disabled channel is never monitored, even when it is listed.
    if (ChannelNumber >= ImageChannelCount || !Cal->Channels[ChannelNumber].Enabled)
        return false;
    const ScheduleSetupData& monitor = Conf->Schedules[MonitorScheduleRecord];
    // Takes the smaller of ChannelCount and sizeof monitor.Channels as the number of entries to
    // scan.
    const int count = std::min<int>(monitor.ChannelCount, sizeof monitor.Channels);
    for (int j = 0; j < count; ++j) {
        const uint8_t c = monitor.Channels[j];
        if (c == ChannelNumber)
            return true;
        // Example: monitor list [3, 5, 2], channel 3 disabled, 5 enabled, ChannelNumber 2: only 5
        // is counted, so the result is true with position 1.
        if (c < ImageChannelCount && Cal->Channels[c].Enabled)
            ++position;
    }
    return false;
}

void TSetPressureReferenceForm::GCV_BtnClick()
{
    ReadingResult result = rrNoValue;
    {
        OperationScope scope;
        scope.busy([this](bool busy) { SetAllButtonsEnabled(!busy); });
        result = takeReading();
        // A sensor that stopped answering ends the connection.
        if (result == rrNoAnswer)
            Sensor->ConnectionEnds();
    }
    // The sensor's calibration is the one in memory: nothing is under way.
    if (result == rrNoAnswer)
        ShowMessage(noReadingText(result) + QLatin1Char(' ') +
                    QString::fromStdString(DatumSentence(*Cal, Datum) + " " + LostSensorSentence()));
    else if (result != rrOk)
        ShowMessage(noReadingText(result));
}

void TSetPressureReferenceForm::setProgress(const char* text, int position)
{
    // Does nothing when no progress window is open, for example when takeReading runs from the
    // Take reading button.
    if (ProgressForm)
        ProgressForm->SetProgressText(Caption, text, position);
}

void TSetPressureReferenceForm::UpdateBtnClick()
{
    // Checks run in this order, and each refusal shows a message and returns before anything is
    // sent: a number was entered, the channel has a datum record, the channel is monitored, and
    // the reference fits a float in the base unit.
    const int mode = RadioGroup1->ItemIndex();
    // The reference is checked before anything is sent.
    double entered = 0;
    QString text;
    // In Depth mode no text is read: entered stays 0 and text stays empty.
    if (mode != dmDepth) {
        text = DatumValueEdit->text().trimmed();
        bool number = !text.isEmpty();
        if (number) {
            try {
                // A number beyond the datum's float gets the range message.
                entered = StrToImageFloat(text.toLatin1().toStdString());
            } catch (const ERangeError&) {
                // A range error is passed on to the caller unchanged; only a conversion error
                // counts as "not a number".
                throw;
            } catch (const EConvertError&) {
                number = false;
            }
        }
        if (!number) {
            ShowMessage(QStringLiteral("Please enter the reference value as a number, for example 2.5."));
            return;
        }
    }
    float before[5] = {0, 0, 0, 0, 0};
    // The bound check comes first so GetPressureChannelDatum never gets the unknown-channel
    // marker.
    if (ChannelNumber >= ImageChannelCount || !Sensor->GetPressureChannelDatum(ChannelNumber, before)) {
        ShowMessage(QStringLiteral("%1 has no datum record in the sensor's calibration.").arg(Latin1Text(ChannelName)));
        return;
    }
    // A reference needs a reading of the channel, which the sensor gives only
    // for the monitor channels.
    if (mode != dmDepth && !monitored()) {
        ShowMessage(noReadingText(rrNotMonitored) + QStringLiteral(" The datum was not changed."));
        return;
    }

    // The reference must fit the datum's float in the base unit too (it was
    // checked as typed); refused, it is named as typed, nothing is sent and
    // nothing changes.
    const uint8_t unit = Cal->Channels[ChannelNumber].UnitsCode;
    // Example: 250 entered in a unit whose base conversion divides by 100 becomes 2.5. The typed
    // text, not the converted value, is what a refusal names.
    const double reference = ToBaseUnit(entered, unit);
    CheckImageFloat(reference, text.toStdString());

    GCVEdit->clear();
    // The progress window goes and the buttons come back on every way out.
    OperationScope scope;
    scope.busy([this](bool busy) { SetAllButtonsEnabled(!busy); });

    // The progress window is opened into ProgressForm and tied to the scope, so setProgress can
    // update it during applyDatum.
    TDlProgForm::Open(scope, this, ProgressForm, Caption, "Configuring Sensor");
    applyDatum(mode, reference, unit);
}

// Runs as one transaction against the opening calibration; the lambda returns false to stop early.
// Every mode first sends a copy of Cal whose channel datum is the neutral set {0, 1, 0, 0, 0}.
// Depth stops there after a reading for display. The other modes read again with the neutral datum
// in place and send coefficients computed from that reading.
void TSetPressureReferenceForm::applyDatum(int mode, double reference, uint8_t unit)
{
    const TImageOutcome outcome = TImageTransaction::ApplyDatum(*Sensor, Datum, [&](TImageTransaction& t) {
        // A channel outside the monitor selection is refused before an
        // apply that needs its reading; "Restore Default" needs none.
        const auto read = [&] {
            // Besides the result, tells the transaction why no reading came, so its outcome can
            // report it.
            const ReadingResult r = takeReading();
            // A sensor that stopped answering ends the connection.
            if (r == rrNoAnswer)
                t.NoAnswer();
            else if (r == rrNoValue)
                t.NoReading();
            return r == rrOk;
        };
        // An error cuts the apply short even where the sensor took the image.
        const auto send = [&](const CalibrationData& image, int progress) {
            setProgress("Configuring Sensor", progress);
            // A send counts as done only if the sensor took the image and the transaction was not
            // cut.
            return t.SendCal(image) && !t.Cut();
        };
        // The reading is taken without any earlier datum.
        const float neutralCoeffs[5] = {0, 1.0f, 0, 0, 0};
        CalibrationData neutral = *Cal;
        TSensorImageModel::SetPressureChannelDatum(neutral, ChannelNumber, neutralCoeffs);
        if (mode == dmDepth) {
            t.Intend(neutral, *Conf);
            if (!send(neutral, 10))
                return false;
            setProgress("Reading pressure, Please wait", 50);
            // Depth's result does not depend on the reading: its failure is only reported through
            // the transaction.
            read();
            setProgress("Done", 100);
            return true;
        }
        if (!send(neutral, 10))
            return false;
        setProgress("Reading pressure, Please wait", 25);
        // No datum is computed from a missing reading.
        if (!read())
            return false;
        // Reading is now in the base unit, like reference; GCVEdit still shows the value as the
        // sensor gave it.
        Reading = ToBaseUnit(Reading, unit);
        // Known only now, with the reading: an offset beyond a float is no
        // datum either, and is said as the apply's error.
        float coeffs[5] = {ImageFloat(mode == dmTopOfCase ? Reading + reference : reference - Reading), 1.0f, 0, 0,
                           0};
        if (mode == dmTopOfCase)
            coeffs[1] = -1.0f;
        CalibrationData applied = neutral;
        TSensorImageModel::SetPressureChannelDatum(applied, ChannelNumber, coeffs);
        t.Intend(applied, *Conf);
        if (!send(applied, 50))
            return false;
        setProgress("Reading pressure, Please wait", 75);
        // The second reading, with the new datum in place, fills GCVEdit; its failure does not
        // undo the datum already sent.
        read();
        setProgress("Done", 100);
        return true;
    });
    // Nothing is shown when the transaction ends without an error or a message.
    if (outcome.Error || !outcome.Message.empty())
        ShowOutcome(outcome.Error, PathText(outcome.Message));
}
