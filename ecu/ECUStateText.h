#pragma once
#include <string>

struct SECUStatus;

// What the controller's engine state, error code and flags mean to the user: the indices
// into the state-line and error-text tables and the text ids of the unit lines. Works on a
// copy or a snapshot of the status block the caller owns; stateless, safe from any thread.
class CECUStateText {
  public:
    static constexpr int kStateLineCount = 22;
    static constexpr int kErrorCount = 21;
    static constexpr int kStateNameCount = 18;
    // Engine state codes: from kEngineStarting on the engine starts, runs or cools, except for
    // the bench tests (kBenchTestFirst..kBenchTestLast); kEngineCooling is the cool-down.
    static constexpr int kEngineStarting = 2;
    static constexpr int kEngineCooling = 6;
    static constexpr int kBenchTestFirst = 8;
    static constexpr int kBenchTestLast = 15;
    static constexpr bool IsBenchTest(int stateCode) {
        return stateCode >= kBenchTestFirst && stateCode <= kBenchTestLast;
    }

    // Index 0..21 into the state-line table.
    static int GetStateTextIndex(const SECUStatus& s);
    // Index 0..20 into the error-text table.
    static int GetErrorIndex(const SECUStatus& s);

    // Text id of a state-line index (0..21) or an error index (0..20); -1 outside.
    static int StateLineTextId(int index);
    static int ErrorTextId(int index);
    // Text id of a bare engine state code as records show it (codes 0..17); -1 outside.
    static int StateNameTextId(int stateCode);

    // Unit lines. A text id of -1 means the value has no text: leave the field as it was.
    // TCU version line: text 90, text 91 or "TCU:major.minor.patch" (already in the current language).
    static std::string TcuVersionLine(const SECUStatus& s);
    // Starter line: 90 absent, 92 not ok, 104 + starter_state (0..3) when ok.
    static int StarterTextId(const SECUStatus& s);
    static bool StarterValuesShown(const SECUStatus& s);
    // Controller pump: 1 -> 101, 2 -> 102, 0 or 3 -> 100.
    static int EcuPumpTextId(const SECUStatus& s);
    // TCU pump: 0 -> 103, 1 -> 100, 2 -> 101, 3 -> 102.
    static int TcuPumpTextId(const SECUStatus& s);
    // A brushless pump exists: ecu_pump_type != 0 or tcu_pump_type > 1.
    static bool HasBrushlessPump(const SECUStatus& s);
    // Brushless pump state: 104 + pump_st for 0..3.
    static int PumpStateTextId(const SECUStatus& s);
    // Ignition pump: 0 -> 90, 1 -> 91, 2..5 -> 104..107.
    static int IgnitionPumpTextId(const SECUStatus& s);
    static bool IgnitionPumpValuesShown(const SECUStatus& s);
};
