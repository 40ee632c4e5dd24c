// Operations that change the sensor or its images: starting and stopping
// logging, the set-up dialog, channel calibration and the pressure datum,
// backup and restore of both images, and the monitor file.
#include "SensorFormUnit.h"

#include "Dialogs.h"
#include "DlProgress.h"
#include "ExtCtrls.h"
#include "Folders.h"
#include "HvSensor_Quarn.h"
#include "ImageTransaction.h"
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
    TImageOutcome outcome;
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
            std::unique_ptr<TSensorSetupForm> dialog(
                new TSensorSetupForm(this, &Sensor->ConfData, &Sensor->CalData, &Sensor->Status, Sensor.get()));
            accepted = dialog->ShowModal() == mrOk;
        } catch (...) {
            error = std::current_exception();
        }
        if (accepted)
            outcome = sendSetup(savedCal, savedConf);
        else {
            // Edits that were never sent go.
            Sensor->ConfData = savedConf;
            Sensor->CalData = savedCal;
        }
        ProcessMessages();
    }
    showImagesHeld();
    if (error)
        std::rethrow_exception(error);
    if (accepted && (outcome.Error || !outcome.Message.empty()))
        ShowOutcome(outcome.Error, PathText(outcome.Message));
    if (outcome.Ends)
        connectionEnds();
}

TImageOutcome TSensorForm::sendSetup(const CalibrationData& savedCal, const ConfigurationData& savedConf)
{
    OperationScope sending;
    TDlProgForm::Open(sending, this, InitProgress, "Sensor Configuration", "Configuring Sensor");
    // Both images, or neither: unless the configuration went through, the
    // earlier calibration goes back, since the new one does not belong with
    // the earlier configuration.
    const CalibrationData newCal = Sensor->CalData;
    const ConfigurationData newConf = Sensor->ConfData;
    return TImageTransaction::Run(*Sensor, ioSetup, [&](TImageTransaction& t) {
        t.Earlier(savedCal, savedConf);
        t.PutBack(true, true);
        if (!t.SendCal(newCal))
            return false;
        InitProgress->SetProgressText("Sensor Configuration", "Configuring Sensor", 50);
        ProcessMessages();
        if (!t.SendConf(newConf))
            return false;
        InitProgress->SetProgressText("Sensor Configuration", "Configuring Sensor", 100);
        return true;
    });
}

void TSensorForm::showImagesHeld()
{
    ShowSchedulesStatus();
    BuildMonitorChannelTable();
    setWindowTitle(SensorCaption());
    // The sensor's name, and with it its folder, may have changed. A folder
    // that cannot be made is said here, so that the operation's own outcome
    // (and a connection that ends) still follows.
    try {
        CheckDownloadFolder();
    } catch (...) {
        ShowException(ExceptionText(std::current_exception()));
    }
}

void TSensorForm::connectionEnds()
{
    // The device model says why; it sends nothing more either way.
    const std::string why = Sensor ? Sensor->ConnectionEndText() : std::string();
    SensorLost(why.empty() ? QStringLiteral("The sensor does not answer: please Disconnect and connect again.")
                           : QString::fromStdString(why));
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
    QString refused = QStringLiteral("Please check sensor connectivity.");
    QString afterLost;
    QString notDone;
    {
        OperationScope scope;
        beginStatusCommand(scope);
        if (Sensor && CheckSensorStatus())
            notDone = startOrStopLogging(refused, afterLost);
    }
    // Said once the window is back, as every command's failure is.
    if (!notDone.isEmpty())
        commandFailed(notDone, refused, afterLost);
}

QString TSensorForm::startOrStopLogging(QString& refused, QString& afterLost)
{
    if (ClearMemoryCheckBox->isChecked()) {
        ClearMemoryCheckBox->setChecked(false);
        // The answer decides the clearing only; logging is started either
        // way, unless the sensor stopped answering.
        if (clearMemoryConfirmed()) {
            if (!Sensor->ClearLoggerMemory("Testing Memory cleared"))
                commandFailed(QStringLiteral("The sensor did not clear its memory."), refused);
            else if (!UpdateLoggerStatus() && lastCommandUnanswered())
                return QStringLiteral("The sensor cleared its memory, but its status was not read.");
        }
        // A lost sensor, or another one answering, gets nothing more.
        if (ClosingDown)
            return QString();
    }

    const bool start = StartStopBtn2->text() == QLatin1String("Start Logging");
    if (!(start ? Sensor->StartScheduler(3) : Sensor->StopScheduler())) {
        // A sensor left in the field believed to be logging loses the
        // season's data, and one believed not to be logging fills its
        // memory: what is not known is said as such.
        if (Sensor->LoggingChangeUnconfirmed()) {
            afterLost = QStringLiteral("Connect again to see whether it is logging.");
            refused = afterLost;
        } else {
            refused = QStringLiteral("Please check sensor connectivity and try again.");
        }
        return QString::fromStdString(Sensor->LoggingNotChangedSentence(start));
    }
    // The window shows what the sensor just said, whatever comes next.
    showLoggingState();
    const QString done = start ? QStringLiteral("Logging started") : QStringLiteral("Logging stopped");
    QString notDone;
    if (!Sensor->LogComment(loggingComment(start ? 'S' : 'E', InitialsEditBox, CommentsMemo))) {
        notDone = done + QStringLiteral(", but the comment was not written to the sensor's log.");
        // Nothing more goes to a sensor that has stopped answering.
        if (lastCommandUnanswered())
            return notDone;
    }
    if (!UpdateLoggerStatus())
        notDone = (notDone.isEmpty() ? done + QLatin1Char('.') : notDone) +
                  QStringLiteral(" The sensor's status was not read.");
    return notDone;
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
    TImageOutcome outcome;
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
                result = calibrate(channel, name, static_cast<uint8_t>(type), outcome);
            } catch (...) {
                error = std::current_exception();
            }
        }
    }
    if (ran)
        showImagesHeld();
    // Said once the window is back, with what the sensor holds whenever the
    // calibration had something to tell of it.
    std::string text = outcome.Message;
    // An outcome that is not known is said as such, neither done nor failed.
    if (!error && (result || !outcome.Unknown))
        text = (result ? std::string("Sensor channel calibration completed successfully.")
                       : std::string("Sensor channel calibration failed or was canceled by the user.")) +
               (text.empty() ? std::string() : " " + text);
    ShowOutcome(error, PathText(text));
    if (Sensor && (outcome.Ends || (ran && Sensor->ConnectionEnded() && !ClosingDown)))
        connectionEnds();
}

bool TSensorForm::calibrate(int channel, const std::string& name, uint8_t calibration, TImageOutcome& outcome)
{
    bool result = false;
    if (Sensor->CalData.Channels[channel].UnitsCode == ucOdoCalChannel) {
        switch (calibration) {
        case ctOnePointOffset:
        case ctOnePointSpan:
            result = Sensor->zz_doODO_Calibration(channel, name, calibration, &outcome);
            break;
        case ctRestoreFactoryDefault:
            result = Sensor->zz_SetDefaultsUserCalValues(channel, name, ctRestoreFactoryDefault, &outcome);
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
            result = Sensor->zz_doCalibration(channel, name, calibration, &outcome);
            break;
        case ctRestoreFactoryDefault:
            result = Sensor->zz_SetDefaultsUserCalValues(channel, name, ctRestoreFactoryDefault, &outcome);
            break;
        case ctSetDatumReferences:
            result = ConfigureDatum(&outcome);
            break;
        default:
            result = false;
            break;
        }
    }
    return result;
}

bool TSensorForm::ConfigureDatum(TImageOutcome* outcome)
{
    SetButtonStates(bmBusyTransfer);
    int result = mrCancel;
    std::exception_ptr error;
    TImageOutcome closing;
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
        // What the dialog did decides what its closing keeps; an error
        // closes it as a cancel does.
        TDatumImages datum;
        if (dialog)
            datum = dialog->Datum;
        else
            datum.Opening = Sensor->CalData;
        dialog.reset();
        closing = closeDatum(datum, !error && result == mrOk);
        ProcessMessages();
    }
    if (outcome)
        *outcome = closing;
    // The dialog's own error first; otherwise one that cut the closing.
    if (!error)
        error = closing.Error;
    if (error)
        std::rethrow_exception(error);
    return result == mrOk && closing.Done;
}

TImageOutcome TSensorForm::closeDatum(const TDatumImages& datum, bool commit)
{
    OperationScope sending;
    return TImageTransaction::CloseDatum(*Sensor, datum, commit, [&](int percent) {
        if (percent == 0)
            TDlProgForm::Open(sending, this, InitProgress, "Sensor Configuration", "Configuring Sensor");
        else if (InitProgress)
            InitProgress->SetProgressText("Sensor Configuration", "Configuring Sensor", percent);
        ProcessMessages();
    });
}

void TSensorForm::BackupBtnClick()
{
    TImageOutcome outcome;
    bool ran = false;
    {
        OperationScope scope;
        beginOperation(scope, bmBusyTransfer);
        if (Sensor && CheckSensorStatus()) {
            ran = true;
            if (Sensor->BackupCalConfig(&outcome))
                StatusTxt->setText(QStringLiteral("Calibration and configuration files are backed up"));
        }
    }
    if (!ran || outcome.Done)
        return;
    ShowMessage(PathText(outcome.Message));
    if (outcome.Ends)
        connectionEnds();
}

void TSensorForm::RestoreBtnClick()
{
    TImageOutcome outcome;
    bool restored = false;
    bool ran = false;
    std::exception_ptr error;
    {
        OperationScope scope;
        beginOperation(scope, bmBusyTransfer);
        if (Sensor && CheckSensorStatus()) {
            ran = true;
            try {
                restored = Sensor->RestoreCalConfig(&outcome);
            } catch (...) {
                error = std::current_exception();
            }
        }
    }
    if (!ran)
        return;
    // An error after the sensor took both backups is said, and the restore
    // ends as a whole one.
    if (restored || (error && outcome.Done)) {
        StatusTxt->setText(QStringLiteral("Calibration and configuration files are restored"));
        ShowOutcome(error,
                    QStringLiteral("Closing sensor connection. Please re-connect to contimue with restored values."));
        done(mrOk);
        ProcessMessages();
        return;
    }
    showImagesHeld();
    // A restore that found no backup to send has its own words for it.
    ShowOutcome(error, PathText(outcome.Message.empty()
                                    ? std::string("Failed to restore the calibration and configuration files from "
                                                  "the backup of this sensor.")
                                    : outcome.Message));
    if (outcome.Ends)
        connectionEnds();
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
