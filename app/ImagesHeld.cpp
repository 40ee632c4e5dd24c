/*
 * Builds one-sentence reports on which calibration and configuration images a sensor holds after
 * an image operation, from the flags of a HeldImages. heldSentence chooses the wording.
 * HeldStateSentence then swaps in the unknown-state sentence, or appends the lost-sensor sentence.
 * HeldImagesSentence chains the two.
 */
#include "ImagesHeld.h"

#include "HvSensor_Quarn.h"

namespace {
std::string heldSentence(const HeldImages& held, const std::string& otherCal, const std::string& otherConf)
{
    // An image the operation did not change matches both: it is the earlier.
    if (held.calEarlier && held.confEarlier)
        return "The sensor keeps its earlier calibration and configuration.";
    // Reached only when at least one image is not the earlier one. For example, calEarlier and
    // calNew both set with only confNew set falls through and gives "The sensor holds its earlier
    // calibration with the new configuration."
    if (held.calNew && !held.calEarlier && held.confNew && !held.confEarlier)
        return "The sensor holds the new calibration and configuration.";
    // Earlier is tested before new, so an image matching both is called the earlier one. The
    // caller's name is used only when neither flag is set. An empty name gets the generic wording.
    const std::string cal = held.calEarlier ? "its earlier calibration"
                            : held.calNew   ? "the new calibration"
                            : !otherCal.empty() ? otherCal
                                                : "a calibration that is neither its earlier nor the new one";
    const std::string conf = held.confEarlier ? "its earlier configuration"
                             : held.confNew   ? "the new configuration"
                             : !otherConf.empty() ? otherConf
                                                  : "a configuration that is neither its earlier nor the new one";
    return "The sensor holds " + cal + " with " + conf + ".";
}
} // namespace

std::string UnknownImagesSentence()
{
    return "The sensor's calibration and configuration could not be read back, so what it holds is unknown; the "
           "connection to it ends. Please check sensor connectivity and connect again.";
}

std::string LostSensorSentence()
{
    return "The sensor does not answer any more; the connection to it ends. Please check sensor connectivity and "
           "connect again.";
}

std::string HeldStateSentence(const HeldImages& held, const std::string& sentence)
{
    // An unknown state replaces the whole sentence, even when lost is also set.
    if (!held.known)
        return UnknownImagesSentence();
    return held.lost ? sentence + " " + LostSensorSentence() : sentence;
}

std::string HeldImagesSentence(const HeldImages& held, const std::string& otherCal, const std::string& otherConf)
{
    return HeldStateSentence(held, heldSentence(held, otherCal, otherConf));
}
