// Operations that change the sensor or its images: starting and stopping
// logging, the set-up dialog, channel calibration and the pressure datum,
// backup and restore of both images, and the monitor file.
#include "SensorFormUnit.h"

#include "Dialogs.h"
#include "DlProgress.h"
#include "ExtCtrls.h"
#include "HvSensor_Quarn.h"
#include "ImagesHeld.h"
#include "LogText.h"
#include "OperationScope.h"
#include "SensorSetupUnit.h"
#include "SetPressureReferenceUnit.h"
#include "Shell.h"
#include "StdCtrls.h"
#include "SysUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QSaveFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

void TSensorForm::SetupSensor()
{
    SetActivePage(Status);
    if (!Sensor || !CheckSensorStatus())
        return;
    SetButtonStates(bmBusyTransfer);
    const ConfigurationData savedConf = Sensor->ConfData;
    const CalibrationData savedCal = Sensor->CalData;
    bool accepted = false;
    HeldImages held;
    std::exception_ptr error;
    {
        // Every way out, an exception too, brings the window back.
        OperationScope scope;
        scope.atEnd([this] {
            show();
            SetButtonStates(bmNormal);
            SetActivePage(Status);
            StatusBtn->setChecked(true);
        });
        hide();
        try {
            {
                std::unique_ptr<TSensorSetupForm> dialog(
                    new TSensorSetupForm(this, &Sensor->ConfData, &Sensor->CalData, &Sensor->Status, Sensor.get()));
                accepted = dialog->ShowModal() == mrOk;
            }
            if (accepted)
                sendSetup(savedCal, savedConf, held);
        } catch (...) {
            error = std::current_exception();
        }
        // Edits that were never sent go; what was sent is settled.
        if (!accepted) {
            Sensor->ConfData = savedConf;
            Sensor->CalData = savedCal;
        }
        ProcessMessages();
    }
    showImagesHeld();
    if (error && !accepted)
        std::rethrow_exception(error);
    // The error is said; a failure only where the sensor did not take the
    // set-up all the same.
    if (error || (accepted && !held.holdsNew()))
        ShowOutcome(error, Latin1Text((held.holdsNew() ? std::string()
                                                       : "Failed to update sensor, Please check sensor connectivity. ") +
                                      HeldImagesSentence(held)));
    if (Sensor->ImagesUncertain())
        imagesNotReadBack();
}

void TSensorForm::sendSetup(const CalibrationData& savedCal, const ConfigurationData& savedConf, HeldImages& held)
{
    const CalibrationData newCal = Sensor->CalData;
    const ConfigurationData newConf = Sensor->ConfData;
    bool calTried = false;
    bool confTried = false;
    bool confSent = false;
    OperationScope sending;
    TDlProgForm::Open(sending, this, InitProgress, "Sensor Configuration", "Configuring Sensor");
    // Every way out, an exception too: unless the configuration went
    // through, the saved calibration goes back, since the new one does not
    // belong with the earlier configuration. Then memory is settled against
    // what the sensor holds.
    sending.atEnd([&] {
        // A configuration whose acknowledgement was lost may have gone
        // through: the sensor is asked before the calibration is put back.
        if (confTried && !confSent) {
            try {
                confSent = Sensor->SensorTookImage(newConf);
            } catch (...) {
                // Not known: put back as for a failure.
            }
        }
        if (!confSent) {
            Sensor->ConfData = savedConf;
            Sensor->CalData = savedCal;
            if (calTried) {
                try {
                    Sensor->sendCalibrationData();
                } catch (...) {
                    // Left uncertain: the settling reads the images back.
                }
            }
        }
        held = Sensor->SettleImages(savedCal, savedConf, newCal, newConf);
    });
    calTried = true;
    if (Sensor->sendCalibrationData()) {
        InitProgress->SetProgressText("Sensor Configuration", "Configuring Sensor", 50);
        ProcessMessages();
        confTried = true;
        confSent = Sensor->sendConfigurationData();
        if (confSent)
            InitProgress->SetProgressText("Sensor Configuration", "Configuring Sensor", 100);
    }
}

void TSensorForm::showImagesHeld()
{
    ShowSchedulesStatus();
    BuildMonitorChannelTable();
    setWindowTitle(SensorCaption());
    // The sensor's name, and with it its folder, may have changed.
    CheckDownloadFolder();
}

void TSensorForm::imagesNotReadBack()
{
    // Nothing more may be written from images that may not be the
    // sensor's: the connection ends as with a lost sensor.
    SensorLost(QStringLiteral("The sensor did not answer the reading back of its calibration and configuration: "
                              "please Disconnect and connect again."));
}

std::string TSensorForm::loggingComment(char kind, const QLineEdit* initials, const TMemo* comment)
{
    // Kind letter, seven initials characters (underscores where none were
    // typed), then the comment as typed, line breaks included: a comment's
    // lines end in CR LF in the log.
    QString text = initials->text().left(LogText::InitialsLength).leftJustified(LogText::InitialsLength, u'_');
    QString lines = comment->toPlainText();
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    text += lines;
    return std::string(1, kind) + TextToLatin1(text);
}

void TSensorForm::StartStopBtn2Click()
{
    OperationScope scope;
    scope.atEnd([this] {
        SetActivePage(Status);
        StatusBtn->setChecked(true);
        SetButtonStates(bmNormal);
    });
    scope.disable({StartStopBtn2});

    if (!Sensor || !CheckSensorStatus())
        return;
    SetButtonStates(bmBusyTransfer);

    if (ClearMemoryCheckBox->isChecked()) {
        ClearMemoryCheckBox->setChecked(false);
        // The answer decides the clearing only; logging is started either way.
        if (clearMemoryConfirmed()) {
            if (Sensor->ClearLoggerMemory("Testing Memory cleared"))
                UpdateLoggerStatus();
            else
                ShowMessage(std::string("The sensor did not clear its memory. Please check sensor connectivity."));
        }
    }

    if (StartStopBtn2->text() == QLatin1String("Start Logging")) {
        if (Sensor->StartScheduler(3)) {
            StartStopBtn->setText(QStringLiteral("Stop Logging"));
            StartStopBtn2->setText(QStringLiteral("Stop Logging"));
            Sensor->LogComment(loggingComment('S', InitialsEditBox, CommentsMemo));
            UpdateLoggerStatus();
        } else {
            // A sensor left in the field believed to be logging loses the
            // season's data: say so.
            ShowMessage(std::string("The sensor did not start logging. Please check sensor connectivity and try "
                                    "again."));
        }
    } else {
        if (Sensor->StopScheduler()) {
            StartStopBtn->setText(QStringLiteral("Start Logging"));
            StartStopBtn2->setText(QStringLiteral("Start Logging"));
            Sensor->LogComment(loggingComment('E', InitialsEditBox, CommentsMemo));
            UpdateLoggerStatus();
        } else {
            ShowMessage(std::string("The sensor did not stop logging. Please check sensor connectivity and try "
                                    "again."));
        }
    }
}

int TSensorForm::calibrationChannel(std::string* name) const
{
    const std::string text = ChannelNameBox->currentText().toLatin1().toStdString();
    if (name)
        *name = text;
    if (!Sensor)
        return -1;
    const uint8_t channel = Sensor->findDerivedChannelNumber(text);
    // Only the channels the list offers: a name typed into the box may name
    // no channel, or one that cannot be calibrated.
    if (channel >= ImageChannelCount || !Sensor->zz_isCalChannel(channel))
        return -1;
    return channel;
}

void TSensorForm::ChannelNameBoxChange()
{
    const int channel = calibrationChannel(nullptr);
    QStringList types;
    if (channel >= 0) {
        types = QStringList({QStringLiteral("1 Point Offset"), QStringLiteral("1 Point Span"),
                             QStringLiteral("2 Points: Span and Offset"), QStringLiteral("Restore factory default")});
        if (TSensor_Quarn::GetBaseUnitType(Sensor->CalData.Channels[channel].UnitsCode) == 0)
            types << QStringLiteral("Set Datum References");
    }
    // The box also reports its text when it merely loses the focus: the
    // same channel keeps the type the user chose.
    if (channel == calibrationTypesChannel_ && types == CalibrationTypeRadioGroup->Items())
        return;
    calibrationTypesChannel_ = channel;
    CalibrationTypeRadioGroup->ClearItems();
    if (types.isEmpty())
        return;
    CalibrationTypeRadioGroup->SetItems(types);
    CalibrationTypeRadioGroup->SetItemIndex(0);
}

void TSensorForm::UcStartCalibrationBtnClick()
{
    std::string name;
    const int channel = calibrationChannel(&name);
    const int type = CalibrationTypeRadioGroup->ItemIndex();
    if (channel < 0) {
        ShowMessage(QStringLiteral("\"%1\" is not a channel that can be calibrated. Please choose a channel from the "
                                   "list.")
                        .arg(Latin1Text(name)));
        return;
    }
    if (type < 0) {
        ShowMessage(std::string("Please choose a calibration type."));
        return;
    }

    bool result = false;
    bool ran = false;
    std::optional<OxygenOutcome> oxygen;
    std::exception_ptr error;
    {
        OperationScope scope;
        scope.atEnd([this] {
            SetButtonStates(bmNormal);
            SetActivePage(Status);
            StatusBtn->setChecked(true);
        });
        scope.disable({UcStartCalibrationBtn});
        if (CheckSensorStatus()) {
            SetButtonStates(bmBusyCalibration);
            scope.disable({BackupBtn, RestoreBtn});
            ran = true;
            try {
                result = calibrate(channel, name, static_cast<uint8_t>(type), oxygen);
            } catch (...) {
                error = std::current_exception();
            }
        }
    }
    if (ran)
        showImagesHeld();
    // Said once the window is back. The datum says its own outcome; the
    // other calibrations say what the sensor holds whenever that had to be
    // asked, or an error cut them short.
    std::string held;
    if (oxygen) {
        // The oxygen sensor's commands leave no image: what they did is the
        // device model's to say.
        held = oxygen->sentence;
    } else if (ran && type == ctSetDatumReferences) {
        held = datumOutcome_;
    } else if (ran && (error || Sensor->CalibrationHeld.readBack)) {
        held = HeldImagesSentence(Sensor->CalibrationHeld, "the neutral calibration used for the readings",
                                  "the one-channel monitor schedule used for the readings");
    }
    datumOutcome_.clear();
    if (!error)
        held = (result ? std::string("Sensor channel calibration completed successfully.")
                       : std::string("Sensor channel calibration failed or was canceled by the user.")) +
               (held.empty() ? std::string() : " " + held);
    ShowOutcome(error, Latin1Text(held));
    if (oxygen && oxygen->lost)
        oxygenNotAnswered();
    if (Sensor && Sensor->ImagesUncertain())
        imagesNotReadBack();
}

void TSensorForm::oxygenNotAnswered()
{
    SensorLost(QStringLiteral("The sensor did not answer the oxygen calibration: please Disconnect and connect "
                              "again."));
}

bool TSensorForm::calibrate(int channel, const std::string& name, uint8_t calibration,
                            std::optional<OxygenOutcome>& oxygen)
{
    Sensor->CalibrationHeld = HeldImages{};
    bool result = false;
    if (Sensor->CalData.Channels[channel].UnitsCode == ucOdoCalChannel) {
        switch (calibration) {
        case ctOnePointOffset:
        case ctOnePointSpan:
            oxygen.emplace();
            result = Sensor->zz_doODO_Calibration(channel, name, calibration, &*oxygen);
            break;
        case ctRestoreFactoryDefault:
            oxygen.emplace();
            result = Sensor->zz_SetDefaultsUserCalValues(channel, name, ctRestoreFactoryDefault, &*oxygen);
            break;
        default:
            // The oxygen sensor calibrates one point at a time.
            result = false;
            break;
        }
    } else {
        switch (calibration) {
        case ctOnePointOffset:
        case ctOnePointSpan:
        case ctTwoPoint:
            result = Sensor->zz_doCalibration(channel, name, calibration);
            break;
        case ctRestoreFactoryDefault:
            result = Sensor->zz_SetDefaultsUserCalValues(channel, name, ctRestoreFactoryDefault);
            break;
        case ctSetDatumReferences:
            result = ConfigureDatum();
            break;
        default:
            result = false;
            break;
        }
    }
    return result;
}

bool TSensorForm::ConfigureDatum()
{
    SetButtonStates(bmBusyTransfer);
    const ConfigurationData savedConf = Sensor->ConfData;
    const CalibrationData savedCal = Sensor->CalData;
    int result = mrCancel;
    bool applyFailed = false;
    CalibrationData sensorCal = savedCal; // what the sensor holds as far as the dialog knows
    std::exception_ptr error;
    std::string failure;
    bool committed = false;
    {
        OperationScope scope;
        // The calibration page shows the images once the datum has ended.
        scope.atEnd([this] {
            show();
            SetButtonStates(bmNormal);
            SetActivePage(Status);
        });
        hide();
        std::unique_ptr<TSetPressureReferenceForm> dialog;
        try {
            dialog.reset(new TSetPressureReferenceForm(this, &Sensor->ConfData, &Sensor->CalData, &Sensor->Status,
                                                       Sensor.get(),
                                                       ChannelNameBox->currentText().toLatin1().toStdString()));
            result = dialog->ShowModal();
        } catch (...) {
            error = std::current_exception();
        }
        if (dialog) {
            applyFailed = dialog->ApplyFailed;
            sensorCal = dialog->SensorCal;
            dialog.reset();
        }
        // Kept only when committed after a last apply that reached the
        // sensor; otherwise the saved images go back, to the sensor too.
        committed = !error && result == mrOk && !applyFailed;
        if (!committed)
            failure = putBackDatum(savedCal, savedConf, sensorCal);
        ProcessMessages();
    }
    if (error) {
        // The calibration page shows the error with what the sensor holds.
        datumOutcome_ = failure;
        std::rethrow_exception(error);
    }
    if (!failure.empty())
        ShowMessage(failure);
    return committed;
}

std::string TSensorForm::putBackDatum(const CalibrationData& savedCal, const ConfigurationData& savedConf,
                                      const CalibrationData& sensorCal)
{
    Sensor->ConfData = savedConf;
    Sensor->CalData = savedCal;
    HeldImages held;
    {
        OperationScope sending;
        TDlProgForm::Open(sending, this, InitProgress, "Sensor Configuration", "Configuring Sensor");
        sending.atEnd([&] { held = Sensor->SettleImages(sensorCal, savedConf, savedCal, savedConf); });
        try {
            if (Sensor->sendCalibrationData())
                InitProgress->SetProgressText("Sensor Configuration", "Configuring Sensor", 50);
        } catch (...) {
            // An error on the way back is not the operation's own: what the
            // sensor holds is settled and said all the same.
        }
        ProcessMessages();
    }
    if (held.known && !held.lost && held.calNew)
        return std::string();
    const std::string datum = held.calNew       ? "The sensor holds its original datum again."
                              : held.calEarlier ? "The sensor keeps the datum it was last sent."
                                                : "The sensor holds a datum that is neither its original one nor "
                                                  "the one it was last sent.";
    return "Failed to update sensor, Please check sensor connectivity. " + HeldStateSentence(held, datum);
}

void TSensorForm::BackupBtnClick()
{
    OperationScope scope;
    scope.disable({BackupBtn, RestoreBtn});
    if (Sensor && CheckSensorStatus()) {
        if (Sensor->BackupCalConfig())
            StatusTxt->setText(QStringLiteral("Calibration and configuration files are backed up"));
        else
            ShowMessage(std::string("Failed to back up the calibration and configuration files. Please check "
                                    "sensor connectivity."));
    }
}

void TSensorForm::RestoreBtnClick()
{
    HeldImages held;
    bool restored = false;
    bool ran = false;
    std::exception_ptr error;
    {
        OperationScope scope;
        scope.disable({BackupBtn, RestoreBtn});
        if (Sensor && CheckSensorStatus()) {
            ran = true;
            try {
                restored = Sensor->RestoreCalConfig(&held);
            } catch (...) {
                error = std::current_exception();
            }
        }
    }
    if (!ran)
        return;
    // An error after the sensor took both backups is said, and the restore
    // ends as a whole one.
    if (restored || (error && held.holdsNew())) {
        StatusTxt->setText(QStringLiteral("Calibration and configuration files are restored"));
        ShowOutcome(error,
                    QStringLiteral("Closing sensor connection. Please re-connect to contimue with restored values."));
        done(mrOk);
        ProcessMessages();
        return;
    }
    showImagesHeld();
    const bool calibrationOnly = held.known && held.calNew && !held.calEarlier && held.confEarlier;
    std::string text;
    if (calibrationOnly)
        // The partial restore's own words say what the sensor holds.
        text = HeldStateSentence(held, "The calibration file was restored from the backup of this sensor, the "
                                       "configuration file was not.");
    else
        text = "Failed to restore the calibration and configuration files from the backup of this sensor." +
               (held.readBack || error ? " " + HeldImagesSentence(held) : std::string());
    ShowOutcome(error, Latin1Text(text));
    if (Sensor->ImagesUncertain())
        imagesNotReadBack();
}

void TSensorForm::ViewMonitorDataBtnClick()
{
    try {
        if (!MonitorLines.empty()) {
            const QString path = QString::fromLocal8Bit(DataFolder.c_str()) + QStringLiteral("Monitor.csv");
            // Written beside the old file and put in its place only when
            // whole, so a full disk keeps the earlier file.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                throw Exception("cannot create " + path.toStdString());
            // Lines end as in the program's other CSV files.
            for (const std::string& line : MonitorLines) {
                const std::string text = line + "\r\n";
                file.write(text.data(), static_cast<qint64>(text.size()));
            }
            if (!file.commit())
                throw Exception("cannot write " + path.toStdString());
            ProcessMessages();
            if (QFile::exists(path))
                ShellOpen(path);
        }
        ViewMonitorDataBtn->setDown(false);
        ViewMonitorDataBtn->setChecked(false);
    } catch (const std::exception&) {
        ViewMonitorDataBtn->setDown(false);
        ViewMonitorDataBtn->setChecked(false);
        ShowMessage(std::string("Unable to open/create Monitor data file. If file is in use please close it before "
                                "trying again."));
    }
}
