// The parameter set in one file: decoding, texts, ranges, clamps, staging and the commit frames
// all switch on the same parameter ids and both generations' layouts; split by operation, each
// part would repeat the per-id knowledge the others hold.
#include "ecu/ECUParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ecu/ECUBitTable.h"
#include "ecu/ECUParamCodec.h"
#include "ecu/ECUText.h"

namespace {
// Parameters that are a switch: off (0) or on (1).
bool IsSwitch(int id) {
    switch (id) {
    case 14:
    case 29:
    case 30:
    case 31:
    case 32:
    case 56:
    case 91:
    case 92:
    case 93:
    case 94:
    case 95:
    case 96:
    case 97:
    case 98:
        return true;
    default:
        return false;
    }
}

using Bytes = std::vector<uint8_t>;

// Real values go to the wire truncated after a small bias, so 2.3 stays 23 tenths.
long TruncP(double v) {
    // Unlike Int this does not round up: 2.37 sent in tenths is 23, where Int would give 24. The
    // bias is far smaller than a wire step and covers products that land just below a whole
    // number.
    return static_cast<long>(v + 0.0001);
}
// Rounds halves away from zero. Where a wire step is larger than 1, callers divide the result as a
// whole number, so 1150 in steps of 200 is 5.
long Int(double v) {
    return std::lround(v);
}
// Keeps the low eight bits, so a larger value would wrap. The limits in Range take this into
// account: parameter 12 stops at 254, so that its + 1 still fits.
uint8_t B(long v) {
    return static_cast<uint8_t>(v);
}
void PutU16(Bytes& b, long v) {
    b.push_back(B(v & 0xFF));
    b.push_back(B((v >> 8) & 0xFF));
}

bool InRange(int id, int lo, int hi) {
    return id >= lo && id <= hi;
}

using EInput = CECUParameters::EInput;

EInput InputOf(int id) {
    static constexpr int kReal[] = {4,  16, 17, 18, 19, 24, 40, 42, 44, 45, 46,
                                    47, 48, 52, 60, 63, 64, 65, 67, 72, 86};
    for (int r : kReal)
        if (r == id)
            return EInput::real;
    if (InRange(id, 5, 14) || id == 26 || InRange(id, 29, 32) || id == 49 || id == 56 || id == 62 ||
        id == 68 || id == 69 || InRange(id, 77, 80) || InRange(id, 91, 98))
        return EInput::selector;
    return EInput::integer;
}

// Group commands of the paged format and their members.
struct SGroup {
    uint8_t command;
    int first, last; // member ids (53..55 with 73 is the one group with a gap)
};
// The id ranges do not overlap, so GroupOf can stop at the first match. Parameters 53, 54, 55 and
// 73 are left out because their grouping depends on grouped_rpm.
constexpr SGroup kGroups[] = {
    {69, 10, 14}, {59, 29, 32}, {60, 35, 38}, {61, 39, 40}, {62, 41, 42}, {65, 43, 46},
    {70, 57, 59}, {63, 63, 66}, {72, 74, 76}, {74, 78, 80}, {75, 81, 82}, {76, 83, 86},
};
constexpr uint8_t kRpmGroup = 71; // 53, 54, 55 and 73 while the grouped-rpm selector is set

// Payload of a group command built from a value array (edit copies or current values).
Bytes GroupPayload(uint8_t command, const double* v) {
    // A group goes out whole, so changing one member sends the others with it. Byte order and
    // steps have to mirror CECUCommandFrame::Apply. An unknown command gives an empty payload.
    Bytes b;
    switch (command) {
    case 69:
        // Parameter 11 goes before 10. The + 1 on 10, 12 and 13 is undone by the receiver, which
        // reads a zero in the second byte as no CAN.
        b = {B(Int(v[11])), B(Int(v[10]) + 1), B(Int(v[12]) + 1), B(Int(v[13]) + 1), B(Int(v[14]))};
        break;
    case 59:
    case 74: {
        // 29..32: enable bits; 78..80: "on" is wire value 2.
        const int first = command == 59 ? 29 : 78, count = command == 59 ? 4 : 3;
        uint8_t bits = 0;
        // Members 78 to 80 are stored as 1 or 2, so a plain non-zero test would take both as on.
        for (int i = 0; i < count; ++i)
            if (command == 59 ? v[first + i] != 0 : Int(v[first + i]) == 2)
                bits = static_cast<uint8_t>(bits | (1u << i));
        b = {bits};
        break;
    }
    case 60:
        PutU16(b, Int(v[35]) / 200);
        PutU16(b, Int(v[36]) / 200);
        b.push_back(B(Int(v[37])));
        b.push_back(B(Int(v[38])));
        break;
    case 61:
        // Parameter 40 is kept in tenths: 50.0 is stored as 500 and sent as (500 - 200) / 2 = 150.
        // The highest input, 70.4, gives 252 and still fits a byte.
        b = {B(Int(v[39]) / 500), B((Int(v[40]) - 200) / 2)};
        break;
    case 62:
        b = {B(Int(v[41])), B((Int(v[42]) - 300) / 2)};
        break;
    case 63:
        // The + 2 moves the range -2..3 of parameter 64 to 0..250 on the wire, so 0.5 becomes 125.
        // Parameter 65 needs two bytes, as its limit of 20 gives 4000.
        b = {B(TruncP(v[63] * 50)), B(TruncP((v[64] + 2) * 50))};
        PutU16(b, TruncP(v[65] * 200));
        b.push_back(B(Int(v[66])));
        break;
    case 65:
        b = {B(Int(v[43]) / 200), B(Int(v[44])), B(Int(v[45]) / 5), B(Int(v[46]))};
        break;
    case 70:
        PutU16(b, Int(v[58]));
        PutU16(b, Int(v[59]));
        b.push_back(B(Int(v[57])));
        break;
    case kRpmGroup:
        // Steps of 50 need two bytes: 250000 / 50 = 5000. The single commands for the same
        // parameters use one byte and coarser steps of 500 or 1000.
        for (int id : {53, 54, 55, 73})
            PutU16(b, Int(v[id]) / 50);
        break;
    case 72:
        b = {B(Int(v[74])), B(Int(v[75])), B(Int(v[76]))};
        break;
    case 75:
        b = {B(Int(v[81]) / 5), B(Int(v[82]) / 5)};
        break;
    case 76:
        b = {B(Int(v[83])), B(Int(v[84])), B(Int(v[85])), B(Int(v[86]))};
        break;
    default:
        break;
    }
    return b;
}

// Command id of a single-value parameter of the paged format; 0 when it has none.
uint8_t SingleCommand(int id) {
    // Fixed group members have no entry. 53, 54, 55 and 73 do, for controllers without
    // grouped_rpm. The pairs have to match kSingles in the command decoder, which handles 89 on
    // its own.
    switch (id) {
    case 4:
        return 43;
    case 5:
        return 44;
    case 6:
        return 45;
    case 7:
        return 46;
    case 8:
        return 48;
    case 9:
        return 66;
    case 15:
        return 49;
    case 16:
        return 15;
    case 17:
        return 34;
    case 18:
        return 35;
    case 19:
        return 36;
    case 20:
        return 37;
    case 21:
        return 38;
    case 22:
        return 17;
    case 23:
        return 18;
    case 24:
        return 26;
    case 25:
        return 53;
    case 26:
        return 50;
    case 27:
        return 57;
    case 28:
        return 58;
    case 33:
        return 54;
    case 34:
        return 55;
    case 47:
        return 40;
    case 48:
        return 41;
    case 49:
        return 42;
    case 50:
        return 19;
    case 51:
        return 20;
    case 53:
        return 21;
    case 54:
        return 22;
    case 55:
        return 23;
    case 73:
        return 24;
    case 56:
        return 1;
    case 60:
        return 27;
    case 61:
        return 32;
    case 62:
        return 29;
    case 67:
        return 67;
    case 68:
        return 51;
    case 69:
        return 52;
    case 70:
        return 30;
    case 71:
        return 31;
    case 72:
        return 28;
    case 77:
        return 73;
    case 87:
        return 77;
    case 88:
        return 25;
    case 89:
        return 39;
    case 90:
        return 16;
    case 91:
        return 6;
    case 92:
        return 2;
    case 93:
        return 3;
    case 95:
        return 8;
    case 96:
        return 4;
    case 97:
        return 5;
    default:
        return 0;
    }
}

// Payload of a single-value command from a value in stored units.
Bytes SinglePayload(int id, double s, bool wide89) {
    switch (id) {
    case 4:
    case 17:
    case 18:
    case 19:
    case 47:
    case 48:
    case 60:
        return {B(TruncP(s * 10))};
    case 15:
        return {B(Int(s) / 10)};
    case 16:
        return {B(TruncP(s * 5))};
    case 22:
    case 23:
    case 50:
        return {B(Int(s) / 100)};
    case 24:
        return {B(TruncP(s * 50))};
    case 25:
        return {B(Int(s) / 5)};
    case 26:
    case 49:
    case 62:
    case 68:
    case 69:
        // 0 on the wire stands for a parameter the controller does not have, so the first choice
        // is sent as 1.
        return {B(Int(s) + 1)};
    case 33:
        return {B(Int(s) / 10)};
    case 51:
        return {B(Int(s) / 200)};
    case 53:
    case 54:
        return {B(Int(s) / 500)};
    case 55:
    case 73:
        return {B(Int(s) / 1000)};
    case 72:
        return {B(TruncP(s * 5))};
    case 89:
        // The low byte goes first: 1000 is sent as 0xE8, 0x03. In the narrow form Clamp holds the
        // value to 250, which fits the single byte.
        if (wide89)
            return {B(Int(s) & 0xFF), B((Int(s) >> 8) & 0xFF)};
        return {B(Int(s))};
    default:
        return {B(Int(s))};
    }
}

int GroupOf(int id, bool groupedRpm) {
    // Tested before the table, since these four switch between a shared group command and single
    // commands of their own.
    if (groupedRpm && (InRange(id, 53, 55) || id == 73))
        return kRpmGroup;
    for (const SGroup& g : kGroups)
        if (InRange(id, g.first, g.last))
            return g.command;
    return 0;
}

} // namespace

void CECUParameters::Reset() {
    // The flat version outlives the reset. The rest returns to its defaults, including paged, so
    // the next first reply chooses the format again. Staged commands are not touched here.
    const uint8_t version = m_params.flat_version;
    m_params = SECUParams{};
    m_params.flat_version = version;
}

bool CECUParameters::DecodeFirstReply(const uint8_t* reply, CECUPageMask& mask) {
    // Once set, paged stays set until Reset, so a later first reply is read as a page whatever its
    // header. The return value tells whether the block is finished: a flat image is a single
    // reply, so it is true even if an unknown version byte left the parameters unchanged.
    if (CECUParamCodec::IsPagedHeader(reply[0]))
        m_params.paged = 1;
    if (m_params.paged)
        return DecodePagedReply(reply, mask);
    if (CECUParamCodec::IsFlatVersion(reply[0]))
        CECUParamCodec::DecodeFlatImage1(reply, m_params);
    return true;
}

bool CECUParameters::DecodePagedReply(const uint8_t* reply, CECUPageMask& mask) {
    // Take records the page and has to run before Complete is asked. It returns 0 for a page it
    // refuses, and types 4 to 7 count towards completion without being decoded.
    const uint8_t type = mask.Take(reply[0]);
    if (type >= 1 && type <= 3)
        CECUParamCodec::DecodePage(type, reply + 1, m_params);
    return mask.Complete();
}

void CECUParameters::DecodeFlatImage2(const uint8_t* reply) {
    CECUParamCodec::DecodeFlatImage2(reply, m_params);
}

void CECUParameters::DecodeEngineName(const uint8_t* reply) {
    CECUParamCodec::DecodeEngineName(reply, m_params);
}

void CECUParameters::SetFlatRpmControl(uint8_t on) {
    // The flat images do not deliver parameter 91, so its state comes in through here. SendSwitch
    // compares against value, so it relies on this state to decide whether a frame is needed.
    m_params.value[91] = on ? 1 : 0;
    m_params.edit[91] = m_params.value[91];
}

bool CECUParameters::IsAvailable(int id) const {
    // The tests read the controller's values and flags, not the edit copy, so a staged change does
    // not make another parameter available. Some depend on a neighbour: 29 to 32 need a non-zero
    // 27, and 58 and 59 need a non-zero 57.
    const SECUParams& p = m_params;
    const double* v = p.value;
    if (InRange(id, 5, 7))
        return p.bus_option_bits & 1;
    if (id == 8 || id == 9 || id == 27 || id == 28 || id == 57 || id == 67 || id == 81 || id == 82 ||
        id == 88 || id == 89 || InRange(id, 78, 80))
        return v[id] != 0;
    if (InRange(id, 10, 14))
        return p.can_present;
    if (id == 26 || id == 49 || id == 62 || id == 68 || id == 69 || id == 77 || id == 87)
        return p.present[id];
    if (InRange(id, 29, 32))
        return v[27] != 0;
    if (InRange(id, 35, 38) || id == 41 || id == 42)
        return p.high_alt_start;
    if (id == 39 || id == 40)
        return p.high_alt_run;
    if (InRange(id, 43, 46))
        return p.oxygen_start;
    if (id == 58 || id == 59)
        return v[57] != 0;
    if (InRange(id, 63, 66))
        return p.pump_curve;
    if (InRange(id, 74, 76))
        return p.acdc;
    if (InRange(id, 83, 86))
        return p.lubrication;
    return true;
}

bool CECUParameters::GetParameterText(int id, std::string* text, int* selector, int* available) const {
    // The outputs are cleared before the id is checked, so they have defined contents even when
    // the call returns false. A null pointer skips that output.
    if (text)
        text->clear();
    if (selector)
        *selector = 0;
    if (available)
        *available = 0;
    if (id < 1 || id > kECUParamIdMax)
        return false;
    const double v = m_params.value[id];
    const long i = Int(v);
    std::string t;
    int sel = 0;
    bool hasSel = false;
    switch (id) {
    case 4:
    case 16:
    case 17:
    case 18:
    case 19:
    case 47:
    case 48:
        t = CECUText::Format("%.1f", v);
        break;
    case 24:
    case 52:
    case 72:
        t = CECUText::Format("%.2f", v);
        break;
    case 60:
    case 63:
    case 64:
        t = CECUText::Format("%.02f", v);
        break;
    case 65:
        t = CECUText::Format("%.03f", v);
        break;
    case 8:
    case 9:
        t = CECUText::Format("%d", static_cast<int>(i));
        // The text shows the stored value and the selector is one less; ToStored adds the 1 back
        // when the choice is set.
        sel = static_cast<int>(i) - 1;
        hasSel = true;
        break;
    case 10:
        t = CECUText::Format("%d0", static_cast<int>(i));
        hasSel = true;
        break;
    case 20:
    case 21:
        // With a precision of 0, printf formatting writes no digits for the value 0, so a zero
        // here gives an empty text.
        t = CECUText::Format("%.d", static_cast<int>(i));
        hasSel = id == 21;
        break;
    case 40:
    case 42:
    case 46:
        // Stored in tenths: 500 becomes 50.0. labs keeps a minus sign out of the digit after the
        // point.
        t = CECUText::Format("%d.%01d", static_cast<int>(i / 10), static_cast<int>(std::labs(i % 10)));
        break;
    case 44:
    case 45:
        t = CECUText::Format("%d.%02d", static_cast<int>(i / 100), static_cast<int>(std::labs(i % 100)));
        break;
    case 86:
        t = CECUText::Format("%d.%d", static_cast<int>(i / 10), static_cast<int>(std::labs(i % 10)));
        break;
    case 67:
        t = CECUText::Format("%.1f", v / 10);
        break;
    case 74:
    case 75:
    case 76:
        t = CECUText::Format("%d.0", static_cast<int>(i));
        hasSel = true;
        break;
    case 78:
    case 79:
    case 80:
        sel = static_cast<int>(i) - 1;
        t = CECUText::Format("%d", sel);
        hasSel = true;
        break;
    case 89:
        // The controller keeps half of what is shown: 125 gives 250, both as text and as selector.
        sel = static_cast<int>(i) * 2;
        t = CECUText::Format("%d", sel);
        hasSel = true;
        break;
    default:
        t = CECUText::Format("%d", static_cast<int>(i));
        hasSel = InRange(id, 5, 7) || InRange(id, 11, 14) || id == 26 || id == 27 || id == 28 ||
                 InRange(id, 29, 32) || InRange(id, 35, 39) || id == 41 || id == 43 || id == 49 ||
                 InRange(id, 56, 59) || id == 61 || id == 62 || id == 68 || id == 69 || id == 77 ||
                 id == 81 || id == 82 || id == 87 || InRange(id, 91, 98);
        break;
    }
    // The ids left out here have set their own selector above, and this line would overwrite it
    // with the unshifted value.
    if (hasSel && id != 8 && id != 9 && !InRange(id, 78, 80) && id != 89)
        sel = static_cast<int>(i);
    if (text)
        *text = std::move(t);
    if (selector)
        *selector = sel;
    if (available)
        *available = IsAvailable(id) ? 1 : 0;
    return true;
}

bool CECUParameters::SetParameterFromText(int id, std::string_view text, int selector) {
    if (id < 4 || id > kECUParamIdMax)
        return false;
    double x = 0;
    switch (InputOf(id)) {
    case EInput::real:
        // The small addition offsets the truncation further on; at the upper limit Clamp takes it
        // off again.
        x = CECUText::ParseReal(text) + 0.00001;
        break;
    case EInput::integer:
        x = static_cast<double>(CECUText::ParseInt(text));
        break;
    case EInput::selector:
        x = selector;
        break;
    }
    // The staged-fuel members are set even before the controller reports their group.
    if (!InRange(id, 35, 38) && !IsAvailable(id))
        return true;
    // Clamping comes first because the limits are in entered units. For parameter 40, input 50
    // lies within 20..70.4 and is then stored as 500; the other way round, 500 would be cut to
    // 70.4.
    const double stored = ToStored(id, Clamp(id, x));
    if (m_params.paged)
        SetPaged(id, stored);
    else
        SetFlat(id, stored);
    return true;
}

void CECUParameters::SetTelemetryProtocol(int selector) {
    // Seven is the most the three-bit field in flat image 2 can hold.
    const uint8_t v = static_cast<uint8_t>(std::clamp(selector, 0, 7));
    if (m_params.paged) {
        const uint8_t now = m_params.telemetry_protocol;
        // Going back to the controller's own setting withdraws the staged command.
        // telemetry_protocol itself is not changed here, so later calls still compare against the
        // controller.
        if (v == now)
            m_commands.Remove(kTelemetryCommand);
        else
            m_commands.Stage(0, kTelemetryCommand, &v, 1);
    } else {
        // Fills bits 5 to 7 of byte 2; the lower five bits belong to parameter 6.
        ecu_table::PutBits(m_params.image2, kECUImageSize, 2, 5, 3, v);
    }
}

void CECUParameters::SetCanSubProtocol(int selector) {
    SetParameterFromText(11, {}, selector);
}

CECUParameters::EInput CECUParameters::InputKind(int id) {
    return InputOf(id);
}

bool CECUParameters::GetRange(int id, double& lo, double& hi) const {
    if (id < 4 || id > kECUParamIdMax)
        return false;
    const SRange r = Range(id);
    lo = r.lo;
    hi = r.hi;
    return true;
}

// Limits in the units the dialog enters.
CECUParameters::SRange CECUParameters::Range(int id) const {
    // Where both matter, paged is tested before the flat version, because flat_version survives
    // Reset and can hold a number left from an earlier flat controller.
    const SECUParams& p = m_params;
    const bool paged = p.paged != 0;
    const bool v4 = p.flat_version >= 4;
    if (IsSwitch(id))
        return {0, 1};
    SRange r{0, 255};
    switch (id) {
    case 4:
        r = {0.2, 2.5};
        break;
    case 5:
        r = {0, 7};
        break;
    case 6:
        r = {0, 16};
        break;
    case 7:
        r = {0, 6};
        break;
    case 8:
        r = {0, 11};
        break;
    case 9:
        r = {0, 2};
        break;
    case 10:
        r = {0, 11};
        break;
    case 11:
        r = {0, 7};
        break;
    case 12:
    case 13:
        r = {0, 254};
        break;
    case 15:
        r = {400, paged ? 1100.0 : 1000.0};
        break;
    case 16:
        // The upper limits respect the wire byte: 50 in fifths is 250 on the paged wire, and 16.8
        // in tenths is 168 in the flat image.
        r = {6, paged ? 50.0 : (v4 ? 16.8 : 12.0)};
        break;
    case 17:
        r = {0.1, 0.8};
        break;
    case 18:
    case 19:
        r = {0.1, paged ? 25.0 : (v4 ? 16.8 : 12.0)};
        break;
    case 20:
        r = {2, 250};
        break;
    case 21:
        r = paged ? SRange{1, 30} : SRange{2, 31};
        break;
    case 22:
        r = paged ? SRange{100, 25000} : SRange{500, 50000};
        break;
    case 23:
    case 50:
        r = paged ? SRange{100, 25000} : SRange{200, 50000};
        break;
    case 24:
        r = {0.1, paged ? 5.0 : (v4 ? 5.0 : 2.5)};
        break;
    case 25:
        r = {10, 60};
        break;
    case 26:
    case 68:
    case 69:
        r = {0, 6};
        break;
    case 27:
    case 28:
        r = {2, paged ? 31.0 : 50.0};
        break;
    case 33:
        r = {30, 100};
        break;
    case 34:
        // Four bits hold up to 15; p34_extended allows the fifth bit, which makes 31.
        r = {0, p.p34_extended ? 31.0 : 15.0};
        break;
    case 35:
    case 36:
        r = {0, 100000};
        break;
    case 37:
    case 38:
    case 41:
    case 85:
        r = {0, 15};
        break;
    case 39:
        r = {0, 125000};
        break;
    case 40:
        r = {20, 70.4};
        break;
    case 42:
        r = {30, 80.4};
        break;
    case 43:
        r = {0, 50000};
        break;
    case 44:
        r = {0, 0.5};
        break;
    case 45:
        r = {0, 12.5};
        break;
    case 46:
        r = {0, 5};
        break;
    case 47:
    case 48:
        r = paged ? SRange{1, 25} : (v4 ? SRange{1, 16.8} : SRange{0.4, 12});
        break;
    case 49:
        r = {0, 14};
        break;
    case 51:
        // The wire steps are 200 when paged, 1000 before version 3 and 500 from version 3 on, so
        // the upper limits come to 250, 250 and 240 in the byte.
        r = paged ? SRange{200, 50000} : (p.flat_version < 3 ? SRange{10000, 250000} : SRange{500, 120000});
        break;
    case 52:
        r = p.pump_double ? SRange{0.1, 16.8} : SRange{0.5, 10};
        break;
    case 53:
    case 54:
        r = {1000, paged ? 125000.0 : 250000.0};
        break;
    case 55:
    case 73:
        r = {1000, 250000};
        break;
    case 57:
        r = {1, 250};
        break;
    case 58:
    case 59:
        r = {0, 40000};
        break;
    case 60:
        r = {1, paged ? 25.0 : 16.8};
        break;
    case 61:
        r = {1, 12};
        break;
    case 62:
        r = {0, 30};
        break;
    case 63:
        r = {0, 5};
        break;
    case 64:
        r = {-2, 3};
        break;
    case 65:
        r = {0.1, 20};
        break;
    case 67:
        r = {0.1, 12}; // entered in V, kept in 0.1 V
        break;
    case 70:
    case 71:
        r = {2, 70};
        break;
    case 72:
        r = paged ? SRange{1, 50} : (p.pump_double ? SRange{0.1, 16.8} : SRange{0.1, 10});
        break;
    case 77:
        r = {0, 7};
        break;
    case 78:
    case 79:
    case 80:
        r = {0, 1};
        break;
    case 81:
    case 82:
        // 150 in steps of 5 is 30, within the five-bit field of page 3.
        r = {10, 150};
        break;
    case 83:
    case 84:
        r = {0, 250};
        break;
    case 86:
        r = {0.2, 12};
        break;
    case 87:
        r = {0, 240};
        break;
    case 88:
        r = {0, 31};
        break;
    case 89:
        // Entered as shown: twice the half value the controller keeps.
        r = {4, (paged && p.p89_wide) ? 8000.0 : 500.0};
        break;
    case 90:
        r = paged ? SRange{0, 255} : SRange{50, 150};
        break;
    default:
        break;
    }
    return r;
}

double CECUParameters::Clamp(int id, double x) const {
    const SECUParams& p = m_params;
    if (IsSwitch(id))
        return x != 0 ? 1 : 0;
    switch (id) {
    case 67:
        // Returns tenths, which is already the stored unit: 7.4 becomes 74 and is held to 1..120.
        return std::clamp(static_cast<double>(static_cast<long>(std::clamp(x, -1e9, 1e9) * 10)), 1.0, 120.0);
    case 89: {
        // Entered as shown (twice the wire value); limited as the half value.
        const double half = static_cast<double>(static_cast<long>(std::clamp(x, -1e9, 1e9)) / 2);
        // Whole-number division drops an odd remainder, so 501 has become 250. The wide limit of
        // 4000 fits the 12 bits page 2 has for this parameter.
        return std::clamp(half, 2.0, (p.paged && p.p89_wide) ? 4000.0 : 250.0);
    }
    default:
        break;
    }
    // std::clamp would hand a NaN straight through. As 0 it ends up at the lower limit when that
    // is above 0.
    if (!std::isfinite(x))
        x = 0;
    const SRange r = Range(id);
    return std::clamp(x, r.lo, r.hi);
}

// From the dialog's units to the units the parameter set keeps.
double CECUParameters::ToStored(int id, double x) const {
    // Parameters 67 and 89 have no case here because Clamp has already converted them; converting
    // twice would scale them wrongly.
    switch (id) {
    case 8:
    case 9:
    case 78:
    case 79:
    case 80:
        return x + 1; // wire value
    case 40:
    case 42:
    case 46:
    case 86:
        return static_cast<double>(TruncP(x * 10));
    case 44:
    case 45:
        return static_cast<double>(TruncP(x * 100));
    default:
        return x;
    }
}

void CECUParameters::SetPaged(int id, double stored) {
    SECUParams& p = m_params;
    const int group = GroupOf(id, p.grouped_rpm != 0);
    if (group) {
        // The edit copy collects earlier changes to the group, so the payload built from it
        // carries them along with this one.
        p.edit[id] = stored;
        const Bytes edited = GroupPayload(static_cast<uint8_t>(group), p.edit);
        // Payloads are compared as bytes, so a change smaller than a wire step counts as none, and
        // undoing the last edit withdraws the staged command. value stays as the controller
        // reported it.
        if (edited == GroupPayload(static_cast<uint8_t>(group), p.value))
            m_commands.Remove(static_cast<uint8_t>(group));
        else
            m_commands.Stage(0, static_cast<uint8_t>(group), edited.data(), static_cast<int>(edited.size()));
        return;
    }
    const uint8_t command = SingleCommand(id);
    if (!command)
        return; // flat-only parameter
    const bool wide = p.p89_wide != 0;
    const Bytes next = SinglePayload(id, stored, wide);
    // Compared with the controller's value in wire form, so entering the current setting again
    // takes back an earlier staged change.
    if (next == SinglePayload(id, p.value[id], wide))
        m_commands.Remove(command);
    else
        m_commands.Stage(id == 72 ? 1 : 0, command, next.data(), static_cast<int>(next.size()));
}

void CECUParameters::SetFlat(int id, double s) {
    // Fields are written straight into the device images, and value and edit stay as they are; 56
    // and 91 differ in that they go through SendSwitch. For parameters with a table row, position
    // and step have to match kFlat1 and kFlat2, or the next decode would read something else.
    SECUParams& p = m_params;
    uint8_t* r2 = p.image1;
    uint8_t* r3 = p.image2;
    auto put = [](uint8_t* image, uint8_t byte, uint8_t bit, uint8_t width, long value) {
        ecu_table::PutBits(image, kECUImageSize, byte, bit, width, static_cast<uint32_t>(value));
    };
    auto byteAt = [&](uint8_t* image, uint8_t byte, long value) { put(image, byte, 0, 8, value); };
    const long i = Int(s);
    // The steps depend on the version: parameter 22 at 6000 is written as 30 from version 3 on and
    // as 6 before.
    const bool v3 = p.flat_version >= 3, v4 = p.flat_version >= 4;
    switch (id) {
    case 4:
        byteAt(r2, 5, TruncP(s * 10));
        break;
    case 5:
        put(r2, 20, 0, 3, i);
        break;
    case 6:
        put(r3, 2, 0, 5, i);
        break;
    case 7:
        put(r2, 20, 4, 3, i);
        break;
    case 8:
        // ToStored has already added 1 to parameters 8 and 9, so none is added here, unlike 26,
        // 49, 62, 68 and 69.
        put(r2, 31, 0, 4, i);
        break;
    case 9:
        put(r2, 31, 4, 4, i);
        break;
    case 15:
        byteAt(r2, 6, i / 10);
        break;
    case 16:
        byteAt(r2, 7, TruncP(s * 10));
        break;
    case 17:
        byteAt(r2, 8, TruncP(s * 10));
        break;
    case 18:
        byteAt(r2, 9, TruncP(s * 10));
        break;
    case 19:
        byteAt(r2, 10, TruncP(s * 10));
        break;
    case 20:
        byteAt(r2, 11, i);
        break;
    case 21:
        put(r3, 12, 0, 5, i);
        break;
    case 22:
        byteAt(r2, 12, v3 ? i / 200 : i / 1000);
        break;
    case 23:
        byteAt(r2, 13, v3 ? i / 200 : i / 1000);
        break;
    case 24:
        byteAt(r2, 14, v4 ? TruncP(s * 100) / 2 : TruncP(s * 100));
        break;
    case 25:
        put(r2, 17, 0, 4, i / 5);
        break;
    case 26:
        put(r3, 8, 0, 3, i + 1);
        break;
    case 27:
        byteAt(r3, 13, i);
        break;
    case 28:
        byteAt(r3, 14, i);
        break;
    case 33:
        put(r2, 15, 0, 4, i / 10);
        break;
    case 34:
        put(r2, 19, 0, 4, i);
        break;
    case 47:
        byteAt(r2, 16, TruncP(s * 10));
        break;
    case 48:
        byteAt(r2, 22, TruncP(s * 10));
        break;
    case 49:
        put(r3, 6, 4, 4, i + 1);
        break;
    case 50:
        byteAt(r2, 18, v3 ? i / 200 : i / 1000);
        break;
    case 51:
        byteAt(r2, 21, v3 ? i / 500 : i / 1000);
        break;
    case 52:
        // The inverse of Set52: with pump_double one count is 0.1, otherwise 0.05, so 5 is written
        // as 50 or 100.
        byteAt(r2, 23, TruncP(s * (p.pump_double ? 10 : 20)));
        break;
    case 53:
        byteAt(r2, 24, i / 1000);
        break;
    case 54:
        byteAt(r2, 25, i / 1000);
        break;
    case 55:
        byteAt(r2, 26, i / 1000);
        break;
    case 73:
        byteAt(r2, 30, i / 1000);
        break;
    case 56:
        SendSwitch(56, i, 0x02, 0x33, 0x77);
        // The image written back by the commit carries the new state too, so a controller
        // that reads this bit from the image does not undo the switch.
        put(r2, 1, 2, 1, i != 0);
        break;
    case 91:
        SendSwitch(91, i, 0x0A, 0x55, 0x88);
        break;
    case 60:
        byteAt(r3, 4, TruncP(s * 10));
        break;
    case 61:
        put(r3, 3, 0, 4, i);
        break;
    case 62:
        put(r3, 8, 3, 5, i + 1);
        break;
    case 68:
        put(r3, 10, 0, 3, i + 1);
        break;
    case 69:
        put(r3, 12, 5, 3, i + 1);
        break;
    case 70:
        byteAt(r2, 28, i);
        break;
    case 71:
        byteAt(r2, 29, i);
        break;
    case 72:
        byteAt(r3, 1, TruncP(s * (p.pump_double ? 10 : 20)));
        break;
    case 89:
        byteAt(r3, 17, i);
        break;
    case 90:
        byteAt(r3, 7, i);
        break;
    case 92:
    case 93:
    case 94:
    case 95:
    case 96:
    case 97:
    case 98:
        // The ids 92 to 98 are bits 0 to 6 of byte 9, so 96 is bit 4.
        put(r3, 9, static_cast<uint8_t>(id - 92), 1, i);
        break;
    default:
        break; // no such parameter in this generation
    }
}

// Switches 56 and 91 of the flat format take effect at once through their own frame.
void CECUParameters::SendSwitch(int id, long on, uint8_t command, uint8_t onCode, uint8_t offCode) {
    // Both sides are reduced to on or off, and setting the state the controller already has sends
    // nothing.
    if ((on != 0) == (m_params.value[id] != 0))
        return;
    const uint8_t frame[3] = {0xFF, command, on ? onCode : offCode};
    if (m_immediate)
        m_immediate(frame, sizeof frame);
    // The controller has the new state now; a second change must compare against it.
    m_params.value[id] = on ? 1 : 0;
    m_params.edit[id] = m_params.value[id];
}

int CECUParameters::BuildCommandFrame(uint8_t* frame) {
    const bool prefixed = m_params.length_prefixed_frames != 0;
    int n = 0;
    // The second byte tells CECUCommandFrame::Parse which form follows, so it has to agree with
    // the length bytes written in the loop.
    frame[n++] = 0xAA;
    frame[n++] = prefixed ? 0x66 : 0x55;
    bool appended = false;
    while (CDeviceECUCmdMode* node = m_commands.Head()) {
        // length covers the id and the payload, and the + 1 is the length byte of the prefixed
        // form; the plain form is held to the same bound. A command that does not fit stays at the
        // head for a later frame, and those behind it do not overtake it.
        if (node->length + 1 > kFrameSize - n)
            break;
        if (prefixed)
            frame[n++] = static_cast<uint8_t>(node->length + 1);
        frame[n++] = node->command;
        // The payload is copied before the node is unlinked. Unlinking has to move Head on, or the
        // loop would append the same command again.
        std::memcpy(frame + n, node->payload, static_cast<size_t>(node->PayloadLength()));
        n += node->PayloadLength();
        m_commands.Unlink(node, true);
        appended = true;
    }
    // 0 means that nothing was staged or that the first command did not fit, although the two lead
    // bytes have been written to frame.
    return appended ? n : 0;
}
