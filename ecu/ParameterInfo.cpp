/*
 * Looks up what is known about an engine parameter id in a constant table and turns its label
 * number into clean text for listings. Find goes straight from the id to its row without
 * searching, so the position of a row matters as much as its content. Label takes such a row and
 * fetches the wording through CLangText at each call, so the result follows the current language.
 * Nothing here changes at run time, and no call depends on an earlier one.
 */
#include "ecu/ParameterInfo.h"

#include "ecu/ECUParams.h"
#include "ecu/LangText.h"

namespace {
// Label tests for this value before the lookup, so it never reaches CLangText as a text number.
constexpr int kNone = -1;

// Row n holds id n + 1, because Find indexes by id - 1; a new parameter goes at the end together
// with a larger kECUParamIdMax. The last column cannot be derived from the id: id 22 has 141 and
// id 23 has 140.
constexpr SParameterInfo kParameters[kECUParamIdMax] = {
    {1, "learned throttle maximum pulse", "µs", kNone},
    {2, "learned throttle minimum pulse", "µs", kNone},
    {3, "learned throttle idle pulse", "µs", kNone},
    {4, "lost-signal delay", "s", 169},
    {5, "receiver-bus throttle channel", "", 170},
    {6, "receiver-bus switch channel", "", 171},
    {7, "receiver-bus telemetry mode", "", 172},
    {8, "telemetry UART baud rate", "", 174},
    {9, "telemetry UART stop bits", "", 175},
    {10, "CAN bit rate", "Kbps", 177},
    {11, "CAN sub-protocol", "", 178},
    {12, "CAN report address", "", 179},
    {13, "CAN control address", "", 180},
    {14, "CAN 120 ohm termination", "", 181},
    {15, "maximum exhaust temperature", "°C", kNone},
    {16, "low battery voltage limit", "V", kNone},
    {17, "starter eject time", "s", 124},
    {18, "starter eject voltage", "V", 125},
    {19, "starter run voltage", "V", 126},
    {20, "starter stability coefficient", "", kNone},
    {21, "starter motor pole pairs", "", kNone},
    {22, "cooling rpm", "rpm", 141},
    {23, "ignition rpm", "rpm", 140},
    {24, "main pump voltage at ignition", "V", 152},
    {25, "ignition valve duty", "%", 133},
    {26, "ignition confirm temperature step", "", kNone},
    {27, "valve voltage 1", "", kNone},
    {28, "valve voltage 2", "", kNone},
    {29, "ignition valve enable", "", kNone},
    {30, "main fuel valve enable", "", kNone},
    {31, "extension valve 1 enable", "", kNone},
    {32, "extension valve 2 enable", "", kNone},
    {33, "starter ramp", "", 183},
    {34, "pump ramp", "", 184},
    {35, "staged fuel ramp rpm 1", "rpm", kNone},
    {36, "staged fuel ramp rpm 2", "rpm", kNone},
    {37, "staged fuel ramp pump 1", "", kNone},
    {38, "staged fuel ramp pump 2", "", kNone},
    {39, "high-altitude run minimum rpm", "rpm", 194},
    {40, "high-altitude run pressure", "kPa", 195},
    {41, "high-altitude start pump ramp", "", kNone},
    {42, "high-altitude start pressure", "kPa", kNone},
    {43, "oxygen start rpm", "rpm", kNone},
    {44, "oxygen start pump delay", "s", kNone},
    {45, "oxygen start pump voltage", "V", kNone},
    {46, "oxygen start pump ramp time", "s", kNone},
    {47, "glow plug start voltage", "V", 165},
    {48, "glow plug restart voltage", "V", 166},
    {49, "glow plug heating time step", "", kNone},
    {50, "preheat rpm", "rpm", 142},
    {51, "fuel ramp (clutch release) rpm", "rpm", 143},
    {52, "run pump-voltage limit", "V", kNone},
    {53, "minimum run rpm", "rpm", 144},
    {54, "idle rpm", "rpm", 145},
    {55, "maximum rpm", "rpm", 146},
    {56, "flameout restart", "", 213},
    {57, "output shaft pulses per revolution", "", kNone},
    {58, "output shaft minimum rpm", "rpm", 148},
    {59, "output shaft maximum rpm", "rpm", 149},
    {60, "pump test maximum voltage", "V", kNone},
    {61, "pump idle stability sensitivity", "", kNone},
    {62, "pump maximum current", "", 154},
    {63, "pump base voltage", "V", kNone},
    {64, "pump offset", "", kNone},
    {65, "pump scale", "", kNone},
    {66, "pump curve fourth value", "", kNone},
    {67, "ignition pump voltage", "V", 160},
    {68, "characteristic selector 1", "", kNone},
    {69, "characteristic selector 2", "", kNone},
    {70, "deceleration curve", "", 206},
    {71, "acceleration curve", "", 205},
    {72, "main pump maximum voltage", "V", 153},
    {73, "design maximum rpm", "rpm", kNone},
    {74, "AC/DC base voltage", "V", 224},
    {75, "AC/DC minimum voltage", "V", 225},
    {76, "AC/DC maximum current", "A", 226},
    {77, "pump timing angle", "", kNone},
    {78, "atomizer ignition", "", kNone},
    {79, "pressure branch ignition", "", kNone},
    {80, "separate ignition pump", "", kNone},
    {81, "preheat increase", "%", kNone},
    {82, "fuel ramp increase", "%", kNone},
    {83, "lubrication start time", "", kNone},
    {84, "lubrication repeat time", "", kNone},
    {85, "lubrication pump time", "", kNone},
    {86, "lubrication pump voltage", "V", kNone},
    {87, "forced shutdown", "", kNone},
    {88, "rpm coefficient", "", kNone},
    {89, "starter close coefficient", "", kNone},
    {90, "temperature scale", "", kNone},
    {91, "rpm closed-loop control", "", 214},
    {92, "reduce cooling time", "", 212},
    {93, "do not check glow plug", "", 216},
    {94, "switch 94", "", kNone},
    {95, "cooling after abnormal flameout", "", 218},
    {96, "standby beep", "", 219},
    {97, "no control timeout", "", 220},
    {98, "linear rpm", "", kNone},
};
// With a row too few, the last element would be zero-filled, its id would read 0 and the build
// would stop here; a row too many already breaks the array bound. Only the last id is compared, so
// the order of the rows above it is kept by hand.
static_assert(kParameters[kECUParamIdMax - 1].id == kECUParamIdMax, "one entry per id, in order");
} // namespace

const SParameterInfo* CParameterInfo::Find(int id) {
    // Id 0, which snapshot differences use for the telemetry protocol, ends here as well; without
    // the check it would read index -1.
    if (id < 1 || id > kECUParamIdMax)
        return nullptr;
    // Id 4 gives index 3, the lost-signal delay. The row lives as long as the program, so callers
    // may keep the pointer and must not free it.
    return &kParameters[id - 1];
}

std::string CParameterInfo::Label(const SParameterInfo& info) {
    if (info.labelTextId == kNone)
        return {};
    std::string t = CLangText::GetText(info.labelTextId);
    // Labels end in ':' or the full-width '：' (and one in "::").
    for (;;) {
        // Each pass drops one character and the test starts over, so mixed endings go too: "Delay:
        // :" loses ':', ' ' and ':' and becomes "Delay". The full-width colon takes three bytes in
        // UTF-8, hence the size test before the subtraction. A text of nothing but colons ends
        // empty.
        if (!t.empty() && (t.back() == ':' || t.back() == ' '))
            t.pop_back();
        else if (t.size() >= 3 && t.compare(t.size() - 3, 3, "：") == 0)
            t.erase(t.size() - 3);
        else
            break;
    }
    return t;
}
