/*
 * Creation, teardown and link plumbing of the device model: the constructor makes the serial link
 * object and routes its debug, receive and send notifications through the model's own handlers,
 * which pass them to the window's handlers when those are set. Starting and closing the connection
 * go straight to the link, and an ended connection keeps its first cause for the status line.
 */
#include "HvSensor_Quarn.h"

#include "Dialogs.h"
#include "Folders.h"
#include "SysUtils.h"

#include <stdexcept>

TSensor_Quarn::TSensor_Quarn(QObject* owner) : QObject(owner)
{
    Comms = new TQuarnComms(this);
    Comms->OnDebugText = [this](QObject* s, const std::string& t) { PortData(s, t); };
    Comms->OnRxActivity = [this](QObject* s) { RxEvent(s); };
    Comms->OnTxActivity = [this](QObject* s) { TxEvent(s); };

    const std::string base = GetAppDataFolder() + "/Brindlecot";
    DataFolder = base;
    BackupFolder = base;
    // A base folder that cannot be made is only reported; the subfolders below it raise instead.
    if (!DirectoryExists(base) && !CreateDir(base))
        ShowMessage(std::string("unable to create directory"));
    if (!DirectoryExists(base + "/data") && !CreateDir(base + "/data"))
        throw Exception("Cannot create data directory.");
    if (!DirectoryExists(base + "/Backup") && !CreateDir(base + "/Backup"))
        throw Exception("Cannot create Backup directory.");
    // The trailing separators are added only after the checks, so the folder checks use paths
    // without one.
    DataFolder += "/";
    BackupFolder += "/Backup/";
}

TSensor_Quarn::~TSensor_Quarn()
{
    Comms->AbortReply();
    Comms->ClosePort();
    delete Comms;
    Comms = nullptr;
}

bool TSensor_Quarn::StartComs(const std::string& portName, long baud)
{
    return Comms->OpenPort(portName, static_cast<int32_t>(baud));
}

bool TSensor_Quarn::CloseComs()
{
    Comms->AbortReply();
    Comms->ClosePort();
    // The port's open flag after closing: true means the close did not take.
    return Comms->PortOpen;
}

void TSensor_Quarn::AbortReply()
{
    Comms->AbortReply();
    // Let the aborted wait unwind before the caller goes on.
    Comms->Delay(10);
}

void TSensor_Quarn::PortData(QObject* /*sender*/, const std::string& data)
{
    if (OnPortDebugEvent)
        OnPortDebugEvent(this, data);
}

void TSensor_Quarn::RxEvent(QObject* /*sender*/)
{
    if (OnRxEvent)
        OnRxEvent(this);
}

void TSensor_Quarn::TxEvent(QObject* /*sender*/)
{
    if (OnTxEvent)
        OnTxEvent(this);
}

void TSensor_Quarn::endConnection(enConnectionEnd cause)
{
    // A later cause, such as ceUnknown after ceLost, leaves the first one, but the link flag is
    // set on every call.
    if (connectionEnd_ == ceNone)
        connectionEnd_ = cause;
    Comms->ConnectionEnded = true;
}

std::string TSensor_Quarn::ConnectionEndText() const
{
    switch (connectionEnd_) {
    case ceUnknown:
        return "The sensor's calibration and configuration could not be read back: please Disconnect and connect "
               "again.";
    case ceLost:
        return "The sensor does not answer: please Disconnect and connect again.";
    case ceNone:
        break;
    }
    return std::string();
}
