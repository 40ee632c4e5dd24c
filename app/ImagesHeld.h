// How the messages of the image operations (set-up, calibration, datum,
// restore, connection) say what the sensor holds once their sendings are
// over.
#pragma once

#include <string>

struct HeldImages;

// One sentence on the sensor's calibration and configuration against the
// images before the operation (earlier) and the ones it meant to leave
// (new); `otherCal` and `otherConf` name an image that is neither. When the
// sensor did not answer the read-back, it says that the connection ends, and
// that the sensor's state is unknown when it is.
std::string HeldImagesSentence(const HeldImages& held, const std::string& otherCal = std::string(),
                               const std::string& otherConf = std::string());

// `sentence`, on what the sensor holds, as the settling found it: the
// sentence for an unknown state instead when that is not known, and the lost
// sensor's sentence after it when the sensor did not answer the read-back.
std::string HeldStateSentence(const HeldImages& held, const std::string& sentence);

// The sentence for a sensor whose images could not be read back and whose
// state is not known either.
std::string UnknownImagesSentence();
// The sentence that follows what the sensor holds when it did not answer the
// read-back.
std::string LostSensorSentence();
