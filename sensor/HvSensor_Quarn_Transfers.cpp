// Moving the two images between logger and PC, backing them up and restoring
// them, and making sure a file the program is about to write is not held by
// another program.
#include "HvSensor_Quarn.h"

#include "Dialogs.h"
#include "FileHandle.h"
#include "Folders.h"
#include "OperationScope.h"

#include <QString>

#include <cstdio>
#include <cstring>

namespace {

const char* const ConfFile = "Conf.bin";
const char* const CalFile = "Cal.bin";

// What arrives from the line is taken for an image only when it is exactly
// one image long: a shorter or longer expansion is a broken transfer.
template <typename Image>
bool holdsOneImage(const std::string& name)
{
    return fileSize(name) == static_cast<long>(sizeof(Image));
}

std::string withoutFolder(const std::string& name)
{
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Commands with their transfers

bool TSensor_Quarn::GetConfigurationFile(const std::string& fileName)
{
    LastStatus = lsNone;
    if (!NullCommand() || !GetConfigurationFile(&LastStatus))
        return false;
    enLinkStatus status = static_cast<enLinkStatus>(LastStatus);
    const bool ok = Comms->RetrieveCCFile(fileName, status);
    LastStatus = status;
    return ok;
}

bool TSensor_Quarn::GetCalibrationFile(const std::string& fileName)
{
    LastStatus = lsNone;
    if (!NullCommand() || !GetCalibrationFile(&LastStatus))
        return false;
    enLinkStatus status = static_cast<enLinkStatus>(LastStatus);
    const bool ok = Comms->RetrieveCCFile(fileName, status);
    LastStatus = status;
    return ok;
}

bool TSensor_Quarn::PutConfigurationFile(const std::string& fileName)
{
    LastStatus = lsNone;
    if (!NullCommand() || !PutConfigurationFile(&LastStatus))
        return false;
    enLinkStatus status = static_cast<enLinkStatus>(LastStatus);
    const bool ok = Comms->SendFile(fileName, 1, status);
    LastStatus = status;
    return ok;
}

bool TSensor_Quarn::PutCalibrationFile(const std::string& fileName)
{
    LastStatus = lsNone;
    if (!NullCommand() || !PutCalibrationFile(&LastStatus))
        return false;
    enLinkStatus status = static_cast<enLinkStatus>(LastStatus);
    const bool ok = Comms->SendFile(fileName, 1, status);
    LastStatus = status;
    return ok;
}

// ---------------------------------------------------------------------------
// Images in memory

bool TSensor_Quarn::getConfigurationData()
{
    const std::string file = DataFolder + ConfFile;
    const RemovedOnExit working({file});
    const bool ok =
        GetConfigurationFile(file) && holdsOneImage<ConfigurationData>(file) && ReadBinConf(file, &ConfData);
    if (ok)
        noteFetched(false);
    return ok;
}

bool TSensor_Quarn::getCalibrationData()
{
    const std::string file = DataFolder + CalFile;
    const RemovedOnExit working({file});
    const bool ok = GetCalibrationFile(file) && holdsOneImage<CalibrationData>(file) && ReadBinCal(file, &CalData);
    if (ok)
        noteFetched(true);
    return ok;
}

bool TSensor_Quarn::sendConfigurationData()
{
    const std::string file = DataFolder + ConfFile;
    const RemovedOnExit working({file});
    return trackSending(false, &ConfData, [&] { return WriteBinConf(&ConfData, file) && PutConfigurationFile(file); });
}

bool TSensor_Quarn::sendCalibrationData()
{
    const std::string file = DataFolder + CalFile;
    const RemovedOnExit working({file});
    return trackSending(true, &CalData, [&] { return WriteBinCal(&CalData, file) && PutCalibrationFile(file); });
}

void TSensor_Quarn::noteFetched(bool calibration)
{
    noteHeld(calibration, calibration ? static_cast<const void*>(&CalData) : &ConfData);
}

void TSensor_Quarn::noteHeld(bool calibration, const void* image)
{
    if (calibration) {
        std::memcpy(&sensorCal_, image, sizeof sensorCal_);
        sensorCalKnown_ = true;
    } else {
        std::memcpy(&sensorConf_, image, sizeof sensorConf_);
        sensorConfKnown_ = true;
    }
}

void TSensor_Quarn::noteFailedSending(bool calibration)
{
    readBackDue_ = true;
    // The logger takes a file only at its end: before the end frame went
    // out, it keeps the image it had.
    if (Comms->EndFrameSent)
        (calibration ? sensorCalKnown_ : sensorConfKnown_) = false;
}

bool TSensor_Quarn::trackSending(bool calibration, const void* image, const std::function<bool()>& send)
{
    Comms->EndFrameSent = false;
    bool ok = false;
    try {
        ok = send();
    } catch (...) {
        noteFailedSending(calibration);
        throw;
    }
    if (ok)
        noteHeld(calibration, image);
    else
        noteFailedSending(calibration);
    return ok;
}

// ---------------------------------------------------------------------------
// What the sensor holds

HeldImages TSensor_Quarn::SettleImages(const CalibrationData& earlierCal, const ConfigurationData& earlierConf,
                                       const CalibrationData& newCal, const ConfigurationData& newConf)
{
    HeldImages held;
    if (readBackDue_) {
        held.readBack = true;
        bool cal = false;
        bool conf = false;
        try {
            cal = getCalibrationData();
            conf = cal && getConfigurationData();
        } catch (...) {
            // Whatever stopped the read-back, the sensor did not give it.
        }
        readBackDue_ = !(cal && conf);
        held.lost = readBackDue_;
        // An image that did not arrive is what is known of the sensor's.
        if (!cal && sensorCalKnown_)
            CalData = sensorCal_;
        if (!conf && sensorConfKnown_)
            ConfData = sensorConf_;
        held.known = sensorCalKnown_ && sensorConfKnown_;
    }
    held.calEarlier = SameContent(CalData, earlierCal);
    held.calNew = SameContent(CalData, newCal);
    held.confEarlier = SameContent(ConfData, earlierConf);
    held.confNew = SameContent(ConfData, newConf);
    return held;
}

bool TSensor_Quarn::SensorTookImage(const CalibrationData& image)
{
    if (!readBackDue_)
        return false;
    const HeldImages held = SettleImages(image, ConfData, image, ConfData);
    return !held.lost && held.calNew;
}

bool TSensor_Quarn::SensorTookImage(const ConfigurationData& image)
{
    if (!readBackDue_)
        return false;
    const HeldImages held = SettleImages(CalData, image, CalData, image);
    return !held.lost && held.confNew;
}

// ---------------------------------------------------------------------------
// Backups

std::string TSensor_Quarn::backupFileName(const std::string& extension) const
{
    // Read no further than the field, also when it lacks its zero. Every ID
    // has a name of its own: Latin-1 maps each byte to one character.
    return BackupFolder + Latin1ToPath(ImageText(CalData.SensorID)) + extension;
}

bool TSensor_Quarn::BackupCalConfig()
{
    // Both names from the ID as it is before the fetch refreshes the images.
    const std::string calBackup = backupFileName(".cal");
    const std::string confBackup = backupFileName(".cfg");
    // The images come through the working files, so that a fetch that fails
    // half-way never replaces a good backup.
    const std::string calFile = DataFolder + CalFile;
    const std::string confFile = DataFolder + ConfFile;
    const RemovedOnExit working({calFile, confFile});
    bool ok = GetCalibrationFile(calFile) && holdsOneImage<CalibrationData>(calFile) && ReadBinCal(calFile, &CalData);
    if (ok)
        noteFetched(true);
    ok = ok && GetConfigurationFile(confFile) && holdsOneImage<ConfigurationData>(confFile) &&
         ReadBinConf(confFile, &ConfData);
    if (ok)
        noteFetched(false);
    // Written from memory: exactly one image each, with a fresh CRC.
    return ok && WriteBinCal(&CalData, calBackup) && WriteBinConf(&ConfData, confBackup);
}

bool TSensor_Quarn::sendBackupFile(const std::string& fileName, bool calibration, const void* image)
{
    return trackSending(calibration, image, [&] {
        if (!(calibration ? PutCalibrationFile(&LastStatus) : PutConfigurationFile(&LastStatus)))
            return false;
        enLinkStatus status = static_cast<enLinkStatus>(LastStatus);
        const bool ok = Comms->SendFile(fileName, 1, status);
        LastStatus = status;
        return ok;
    });
}

bool TSensor_Quarn::RestoreCalConfig(HeldImages* held)
{
    const CalibrationData earlierCal = CalData;
    const ConfigurationData earlierConf = ConfData;
    if (held)
        *held = HeldImages{};
    const std::string calBackup = backupFileName(".cal");
    const std::string confBackup = backupFileName(".cfg");
    // A missing or damaged backup is not sent, nor is anything after it.
    CalibrationData cal{};
    ConfigurationData conf{};
    const bool calReadable =
        FileExists(calBackup) && holdsOneImage<CalibrationData>(calBackup) && ReadBinCal(calBackup, &cal);
    if (!calReadable)
        return false;
    const bool confReadable =
        FileExists(confBackup) && holdsOneImage<ConfigurationData>(confBackup) && ReadBinConf(confBackup, &conf);

    // Each image in memory takes the backup's content once the sensor has
    // taken it; on every way out, an exception too, a sending whose outcome
    // is not known is settled. Without a configuration backup there is no
    // new configuration: the all-zero image stands for it, which no sensor
    // holds.
    HeldImages result;
    bool asked = false;
    OperationScope settle;
    settle.atEnd([&] {
        result = SettleImages(earlierCal, earlierConf, cal, conf);
        result.readBack = result.readBack || asked;
        if (held)
            *held = result;
    });
    // A sending whose acknowledgement was lost may have gone through: the
    // sensor is asked before the restore goes on or gives up.
    const auto took = [&](const auto& image) {
        asked = true;
        return SensorTookImage(image);
    };
    if (NullCommand() && (sendBackupFile(calBackup, true, &cal) || took(cal))) {
        CalData = cal;
        if (confReadable && (sendBackupFile(confBackup, false, &conf) || took(conf)))
            ConfData = conf;
    }
    settle.end();
    return confReadable && result.holdsNew();
}

// ---------------------------------------------------------------------------
// Files held by other programs

bool TSensor_Quarn::IsFileInUse(const std::string& fileName)
{
    if (!FileExists(fileName))
        return false;
    std::FILE* f = std::fopen(fileName.c_str(), "ab");
    if (!f)
        return true;
    std::fclose(f);
    return false;
}

bool TSensor_Quarn::MakeFileAvailable(const std::string& fileName)
{
    // A file that stays unwritable (a read-only file, a folder the user may
    // not write) would otherwise be asked about for ever: Cancel gives up.
    while (IsFileInUse(fileName)) {
        const int answer = MessageDlg(PathText("Unable to open/create file " + withoutFolder(fileName) +
                                               ", Please close the file and press OK."),
                                      mtWarning, mbOKCancel);
        if (answer != mrOk)
            return false;
    }
    return true;
}
