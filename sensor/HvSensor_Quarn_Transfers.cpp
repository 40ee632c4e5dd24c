// Moving the two images between logger and PC, backing them up and restoring
// them, and making sure a file the program is about to write is not held by
// another program.
#include "HvSensor_Quarn.h"

#include "Dialogs.h"
#include "FileHandle.h"
#include "Folders.h"
#include "OperationScope.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <cstring>
#include <vector>

#include <unistd.h>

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

// A stored image file goes to the sensor as one image transaction: a file
// that is not exactly one image is not sent at all, since what the sensor
// would hold after it could not be said.
template <typename Image>
static bool putImageFile(TSensor_Quarn& sensor, const std::string& fileName,
                         const std::function<bool(const std::string&, Image*)>& read)
{
    Image image{};
    if (!holdsOneImage<Image>(fileName) || !read(fileName, &image)) {
        sensor.LastStatus = lsFileError;
        return false;
    }
    const TImageOutcome outcome = TImageTransaction::SendImage(sensor, image, fileName);
    if (outcome.Error)
        std::rethrow_exception(outcome.Error);
    return outcome.Done;
}

bool TSensor_Quarn::PutConfigurationFile(const std::string& fileName)
{
    return putImageFile<ConfigurationData>(
        *this, fileName, [this](const std::string& f, ConfigurationData* c) { return ReadBinConf(f, c); });
}

bool TSensor_Quarn::PutCalibrationFile(const std::string& fileName)
{
    return putImageFile<CalibrationData>(
        *this, fileName, [this](const std::string& f, CalibrationData* c) { return ReadBinCal(f, c); });
}

// ---------------------------------------------------------------------------
// Images in memory

// Fetches an image through its working file into `image`; a working file
// the PC could not write or read is told in `fileProblem`.
template <typename Image>
static bool fetchInto(TSensor_Quarn& sensor, const std::string& file, Image* image, std::string* fileProblem,
                      const std::function<bool(const std::string&)>& fetch,
                      const std::function<bool(const std::string&, Image*)>& read)
{
    // A reason left by an earlier transfer is not this fetch's.
    sensor.Comms->FileWriteError.clear();
    if (!fetch(file)) {
        // A fetch the PC's file could not take is the PC's failure; a sensor
        // that gave no answer is the link's.
        const std::string& why = sensor.Comms->FileWriteError;
        if (fileProblem && !why.empty() && !sensor.SensorDidNotAnswer())
            *fileProblem = FileProblemText(FileExists(file) ? "Cannot write file" : "Cannot create file", file, why);
        return false;
    }
    if (!holdsOneImage<Image>(file))
        return false;
    errno = 0;
    if (!read(file, image)) {
        if (fileProblem)
            *fileProblem = FileProblemText("Cannot read file", file, ErrorText(errno));
        return false;
    }
    return true;
}

bool TSensor_Quarn::getConfigurationData(std::string* fileProblem)
{
    const std::string file = DataFolder + ConfFile;
    const RemovedOnExit working({file});
    const bool ok = fetchInto<ConfigurationData>(
        *this, file, &ConfData, fileProblem, [this](const std::string& f) { return GetConfigurationFile(f); },
        [this](const std::string& f, ConfigurationData* c) { return ReadBinConf(f, c); });
    if (ok)
        noteFetched(false);
    return ok;
}

bool TSensor_Quarn::getCalibrationData(std::string* fileProblem)
{
    const std::string file = DataFolder + CalFile;
    const RemovedOnExit working({file});
    const bool ok = fetchInto<CalibrationData>(
        *this, file, &CalData, fileProblem, [this](const std::string& f) { return GetCalibrationFile(f); },
        [this](const std::string& f, CalibrationData* c) { return ReadBinCal(f, c); });
    if (ok)
        noteFetched(true);
    return ok;
}

bool TSensor_Quarn::sendConfigurationData()
{
    const TImageOutcome outcome = TImageTransaction::SendImage(*this, ConfigurationData(ConfData));
    if (outcome.Error)
        std::rethrow_exception(outcome.Error);
    return outcome.Done;
}

bool TSensor_Quarn::sendCalibrationData()
{
    const TImageOutcome outcome = TImageTransaction::SendImage(*this, CalibrationData(CalData));
    if (outcome.Error)
        std::rethrow_exception(outcome.Error);
    return outcome.Done;
}

TSendingEnd TSensor_Quarn::sendImage(bool calibration, const void* image)
{
    const std::string file = DataFolder + (calibration ? CalFile : ConfFile);
    const RemovedOnExit working({file});
    // Written from a copy: the file gets a fresh CRC, the image sent stays
    // as it is.
    CalibrationData cal{};
    ConfigurationData conf{};
    errno = 0;
    bool written = false;
    if (calibration) {
        std::memcpy(&cal, image, sizeof cal);
        written = WriteBinCal(&cal, file);
    } else {
        std::memcpy(&conf, image, sizeof conf);
        written = WriteBinConf(&conf, file);
    }
    if (!written) {
        // Nothing went out: the sensor keeps what it had.
        TSendingEnd end;
        end.FileProblem = FileProblemText(FileExists(file) ? "Cannot write file" : "Cannot create file", file,
                                          ErrorText(errno));
        return end;
    }
    return sendImageFile(calibration, file, calibration ? static_cast<const void*>(&cal) : &conf, true);
}

TSendingEnd TSensor_Quarn::sendImageFile(bool calibration, const std::string& fileName, const void* image,
                                         bool nullFirst)
{
    TSendingEnd end;
    try {
        LastStatus = lsNone;
        // Made ready, the coder's own check passed, before the logger is
        // told to expect the file: one that cannot be sent leaves the line
        // untouched.
        TPreparedFile prepared = Comms->PrepareFile(fileName, 1);
        if (!prepared.Ready()) {
            LastStatus = lsFileError;
            end.FileProblem = prepared.Problem;
        } else if ((!nullFirst || NullCommand()) &&
                   (calibration ? PutCalibrationFile(&LastStatus) : PutConfigurationFile(&LastStatus))) {
            enLinkStatus status = static_cast<enLinkStatus>(LastStatus);
            end = Comms->SendPreparedFile(prepared, status);
            LastStatus = status;
        }
    } catch (...) {
        // Cut before the file began: nothing of it reached the sensor.
        end.How = seCut;
        end.Error = std::current_exception();
    }
    if (end.Taken()) {
        noteHeld(calibration, image);
        return end;
    }
    // A file of the PC's that failed sent nothing; anything else leaves the
    // sensor to be asked.
    if (end.FileProblem.empty())
        readBackDue_ = true;
    // The logger takes a file only at its end: before the end frame went
    // out, it keeps the image it had.
    if (end.MayBeTaken())
        (calibration ? sensorCalUnsure_ : sensorConfUnsure_) = true;
    return end;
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
        sensorCalUnsure_ = false;
    } else {
        std::memcpy(&sensorConf_, image, sizeof sensorConf_);
        sensorConfKnown_ = true;
        sensorConfUnsure_ = false;
    }
}

void TSensor_Quarn::memoryAsSensor()
{
    if (sensorCalKnown_ && !sensorCalUnsure_)
        CalData = sensorCal_;
    if (sensorConfKnown_ && !sensorConfUnsure_)
        ConfData = sensorConf_;
}

TSensor_Quarn::ReadBack TSensor_Quarn::readBack()
{
    ReadBack result;
    if (!readBackDue_)
        return result;
    bool cal = false;
    bool conf = false;
    try {
        cal = getCalibrationData(&result.fileProblem);
        conf = cal && getConfigurationData(&result.fileProblem);
    } catch (...) {
        // Kept for the outcome, which says it with its own text.
        result.error = std::current_exception();
    }
    if (cal && conf) {
        readBackDue_ = false;
        return result;
    }
    // Only a link failure is a sensor that does not answer; a working file
    // that failed, an error, or a refusal leaves the sensor as known before
    // (and the connection ends when that is not enough).
    result.lost = !result.error && result.fileProblem.empty() && SensorDidNotAnswer();
    memoryAsSensor();
    if (!result.lost && sensorImagesKnown())
        readBackDue_ = false;
    return result;
}

// ---------------------------------------------------------------------------
// Backups

std::string TSensor_Quarn::backupFileName(const std::string& extension) const
{
    // Read no further than the field, also when it lacks its zero. Every ID
    // has a name of its own: Latin-1 maps each byte to one character.
    return BackupFolder + Latin1ToPath(ImageText(CalData.SensorID)) + extension;
}

namespace {

const char* const BackupFailed = "Failed to back up the calibration and configuration files.";
const char* const BackupsAsBefore = " The backup files of this sensor are as they were.";

// A copy of the file `from` at `to`, on the disk before it is used.
bool copyWhole(const std::string& from, const std::string& to, std::string& problem)
{
    std::vector<char> bytes;
    {
        const OwnedFile in = openFile(from, "rb");
        char buffer[4096];
        size_t n = 0;
        while (in && (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        if (!in || std::ferror(in.get())) {
            problem = FileProblemText("Cannot read file", from, ErrorText(errno));
            return false;
        }
    }
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        problem = FileProblemText("Cannot create file", to, ErrorText(errno));
        return false;
    }
    bool ok = (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size()) &&
              std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
    int error = ok ? 0 : errno;
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok)
        problem = FileProblemText("Cannot write file", to, ErrorText(error));
    return ok;
}

} // namespace

bool TSensor_Quarn::BackupCalConfig(TImageOutcome* outcome)
{
    TImageOutcome result;
    // Both names from the ID as it is before the fetch refreshes the images.
    const std::string calBackup = backupFileName(".cal");
    const std::string confBackup = backupFileName(".cfg");
    // The images come through the working files, so that a fetch that fails
    // half-way never touches a backup.
    std::string problem;
    bool fetched = false;
    {
        const std::string calFile = DataFolder + CalFile;
        const std::string confFile = DataFolder + ConfFile;
        const RemovedOnExit working({calFile, confFile});
        fetched = fetchInto<CalibrationData>(
            *this, calFile, &CalData, &problem, [this](const std::string& f) { return GetCalibrationFile(f); },
            [this](const std::string& f, CalibrationData* c) { return ReadBinCal(f, c); });
        if (fetched)
            noteFetched(true);
        fetched = fetched && fetchInto<ConfigurationData>(
                                 *this, confFile, &ConfData, &problem,
                                 [this](const std::string& f) { return GetConfigurationFile(f); },
                                 [this](const std::string& f, ConfigurationData* c) { return ReadBinConf(f, c); });
        if (fetched)
            noteFetched(false);
    }
    if (fetched) {
        result.Done = storeBackups(calBackup, confBackup, problem);
        if (!result.Done)
            result.Message = std::string(BackupFailed) + " " + problem;
    } else if (!problem.empty()) {
        result.Message = std::string(BackupFailed) + " " + problem + BackupsAsBefore;
    } else if (SensorDidNotAnswer()) {
        // As every operation whose sensor stops answering: nothing more is
        // sent to it.
        result.Ends = true;
        ConnectionEnds();
        result.Message = std::string(BackupFailed) + " " + LostSensorSentence();
    } else {
        result.Message = std::string(BackupFailed) + " Please check sensor connectivity.";
    }
    if (outcome)
        *outcome = result;
    return result.Done;
}

bool TSensor_Quarn::storeBackups(const std::string& calBackup, const std::string& confBackup, std::string& problem)
{
    // The pair is replaced whole or not at all. Everything is written beside
    // the backups first (both images, and a copy of the earlier calibration
    // backup), so that only renames are left, which replace a file at once:
    // when the configuration's fails, the earlier calibration goes back.
    const std::string calNew = calBackup + ".new";
    const std::string confNew = confBackup + ".new";
    const std::string calEarlier = calBackup + ".old";
    const RemovedOnExit written({calNew, confNew});
    RemovedOnExit earlierCopy({calEarlier});
    // Written from memory: exactly one image each, with a fresh CRC.
    errno = 0;
    if (!WriteBinCal(&CalData, calNew)) {
        problem = FileProblemText("Cannot write file", calNew, ErrorText(errno)) + BackupsAsBefore;
        return false;
    }
    errno = 0;
    if (!WriteBinConf(&ConfData, confNew)) {
        problem = FileProblemText("Cannot write file", confNew, ErrorText(errno)) + BackupsAsBefore;
        return false;
    }
    const bool hadCal = FileExists(calBackup);
    if (hadCal && !copyWhole(calBackup, calEarlier, problem)) {
        problem += BackupsAsBefore;
        return false;
    }
    if (std::rename(calNew.c_str(), calBackup.c_str()) != 0) {
        problem = FileProblemText("Cannot write file", calBackup, ErrorText(errno)) + BackupsAsBefore;
        return false;
    }
    if (std::rename(confNew.c_str(), confBackup.c_str()) == 0)
        return true;
    problem = FileProblemText("Cannot write file", confBackup, ErrorText(errno));
    const bool putBack = hadCal ? std::rename(calEarlier.c_str(), calBackup.c_str()) == 0
                                : std::remove(calBackup.c_str()) == 0;
    if (putBack) {
        problem += BackupsAsBefore;
    } else {
        // Said as it is, with the earlier calibration kept for the user.
        earlierCopy.keep();
        problem += " \"" + calBackup + "\" holds the new calibration, and the configuration backup is the earlier "
                   "one." +
                   (hadCal ? " The earlier calibration backup is kept as \"" + calEarlier + "\"." : std::string());
    }
    return false;
}

bool TSensor_Quarn::RestoreCalConfig(TImageOutcome* outcome)
{
    if (outcome)
        *outcome = TImageOutcome{};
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

    // Without a configuration backup there is no new configuration: the
    // all-zero image stands for it, which no sensor holds. Each image in
    // memory takes the backup's content once the sensor holds it.
    const TImageOutcome result = TImageTransaction::Run(*this, ioRestore, [&](TImageTransaction& t) {
        t.Intend(cal, conf);
        // The null command goes with the first file, after its coding was
        // checked: a backup that cannot be sent sends nothing at all.
        if (!t.SendCalFile(calBackup, cal, true))
            return false;
        return confReadable && t.SendConfFile(confBackup, conf, false);
    });
    if (outcome)
        *outcome = result;
    if (result.Error)
        std::rethrow_exception(result.Error);
    return confReadable && result.Done;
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
