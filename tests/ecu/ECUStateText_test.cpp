#include <gtest/gtest.h>

#include <functional>

#include "ecu/ECUStateText.h"
#include "ecu/ECUStatus.h"
#include "ecu/LangText.h"

namespace {

// One status and the two indexes it must give. The set function changes only the fields that
// matter, and both indexes are checked, so a case about the state line also pins the error line.
struct SCase {
    const char* name;
    std::function<void(SECUStatus&)> set;
    int stateIndex;
    int errorIndex;
};

TEST(ECUStateText, StateAndErrorLines) {
    // Many cases set competing fields on purpose. In state 5 they show this order for the state
    // line: lock (20), run stick down (9), learn idle (8), learn rc (7 or 6), then plain running
    // (11).
    const SCase cases[] = {
        {"stopped", [](SECUStatus&) {}, 0, 0},
        {"running with pump limit",
         [](SECUStatus& s) {
             s.engine_state = 5;
             s.pump_limit = 1;
         },
         11, 19},
        {"stopped, error 13", [](SECUStatus& s) { s.error_code = 13; }, 0, 13},
        {"running, error 13 hidden",
         [](SECUStatus& s) {
             // The same code gives error 13 in the stopped case above. State 5 hides it, although
             // pump limit, low voltage and an offline TCU still show in that state.
             s.engine_state = 5;
             s.error_code = 13;
         },
         11, 0},
        {"lock wins",
         [](SECUStatus& s) {
             s.engine_state = 5;
             s.throttle_lock = 1;
             s.run_stick_down = 1;
         },
         20, 0},
        {"pump calibration", [](SECUStatus& s) { s.engine_state = 14; }, 0, 0},
        {"overload over low voltage",
         [](SECUStatus& s) {
             // With all three flags set, overload (17) wins. The next case drops overload and high
             // voltage (20) wins over low voltage (2).
             s.overload = 1;
             s.low_voltage = 1;
             s.high_voltage = 1;
         },
         0, 17},
        {"high voltage over low",
         [](SECUStatus& s) {
             s.high_voltage = 1;
             s.low_voltage = 1;
         },
         0, 20},
        {"low voltage while running",
         [](SECUStatus& s) {
             s.engine_state = 5;
             s.low_voltage = 1;
         },
         11, 2},
        {"learn rc, stick down",
         [](SECUStatus& s) {
             s.engine_state = 5;
             s.learn_rc_run = 1;
         },
         7, 0},
        {"learn rc, stick up",
         [](SECUStatus& s) {
             s.engine_state = 5;
             s.learn_rc_run = 1;
             s.learn_stick_up = 1;
         },
         6, 0},
        {"learn idle before learn rc",
         [](SECUStatus& s) {
             s.engine_state = 5;
             s.learn_idle = 1;
             s.learn_rc_run = 1;
         },
         8, 0},
        {"run stick down first",
         [](SECUStatus& s) {
             s.engine_state = 5;
             s.run_stick_down = 1;
             s.learn_idle = 1;
         },
         9, 0},
        {"run stick down needs state 5",
         [](SECUStatus& s) {
             s.engine_state = 4;
             s.run_stick_down = 1;
         },
         5, 0},
        {"ignition stick down",
         [](SECUStatus& s) {
             s.engine_state = 2;
             s.ignition_stick_down = 1;
         },
         2, 0},
        {"ignition", [](SECUStatus& s) { s.engine_state = 2; }, 3, 0},
        {"drain fuel", [](SECUStatus& s) { s.engine_state = 15; }, 19, 0},
        {"pre start", [](SECUStatus& s) { s.engine_state = 16; }, 21, 0},
        {"unknown state 31", [](SECUStatus& s) { s.engine_state = 31; }, 0, 0},
        {"tcu offline in any state",
         [](SECUStatus& s) {
             // Present but not online gives error 18. Both conditions are needed: the defaults,
             // with tcu_present 0, give no error.
             s.engine_state = 5;
             s.tcu_present = 1;
             s.tcu_online = 0;
         },
         11, 18},
        {"tcu online",
         [](SECUStatus& s) {
             s.tcu_present = 1;
             s.tcu_online = 1;
         },
         0, 0},
        {"starter not ok",
         [](SECUStatus& s) {
             // starter_ok keeps its reset value 0, so a present starter counts as not ok and gives
             // error 5.
             s.engine_state = 6;
             s.starter_present = 1;
         },
         12, 5},
        {"flat faults in order",
         [](SECUStatus& s) {
             // pump_limit opens the way to the fault flags: pump_fault alone gives 0 further down,
             // but 4 together with pump_limit. When a fault is set too, its number replaces the 19
             // of a bare pump limit.
             s.glowplug_fault = 1;
             s.egt_sensor_fault = 1;
             s.pump_limit = 1;
         },
         0, 3},
        {"valve fault",
         [](SECUStatus& s) {
             // Both faults compete here: the valve fault (12) comes before the pump fault (4).
             s.valve_fault = 1;
             s.pump_fault = 1;
             s.pump_limit = 1;
         },
         0, 12},
        {"pump fault",
         [](SECUStatus& s) {
             s.pump_fault = 1;
             s.pump_limit = 1;
         },
         0, 4},
        {"faults alone are not shown", [](SECUStatus& s) { s.pump_fault = 1; }, 0, 0},
        {"error code before faults",
         [](SECUStatus& s) {
             s.error_code = 8;
             s.starter_fault = 1;
         },
         0, 8},
        {"pump limit while stopped", [](SECUStatus& s) { s.pump_limit = 1; }, 0, 19},
        {"unlisted error code", [](SECUStatus& s) { s.error_code = 25; }, 0, 0},
    };
    for (const SCase& c : cases) {
        // A fresh status for each case keeps fields set by one case from leaking into the next.
        SECUStatus s;
        c.set(s);
        EXPECT_EQ(CECUStateText::GetStateTextIndex(s), c.stateIndex) << c.name;
        EXPECT_EQ(CECUStateText::GetErrorIndex(s), c.errorIndex) << c.name;
    }
}

TEST(ECUStateText, TableTexts) {
    CLangText::SetLanguage(CLangText::kEnglish);
    struct STextCase {
        int textId;
        const char* english;
    } cases[] = {
        {CECUStateText::StateLineTextId(11), "Running"},
        {CECUStateText::StateLineTextId(20), "Lock Control"},
        {CECUStateText::StateLineTextId(7), "Run - Learn Rc,Stick Down"},
        {CECUStateText::StateLineTextId(21), "Pre Start"},
        {CECUStateText::ErrorTextId(19), "Error: Pump Limit"},
        {CECUStateText::ErrorTextId(13), "Error: Lost Signal"},
        {CECUStateText::ErrorTextId(17), "Error: Current overload"},
        {CECUStateText::StateNameTextId(14), "?"},
        {CECUStateText::StateNameTextId(16), "Pre Start"},
        {CECUStateText::StateNameTextId(17), "State"},
        {CECUStateText::StateNameTextId(6), "Cooling"},
    };
    for (const STextCase& c : cases)
        EXPECT_STREQ(CLangText::GetText(c.textId), c.english) << c.textId;
    EXPECT_EQ(CECUStateText::StateNameTextId(14), 21);
    for (int bad : {-1, 18, 31})
        EXPECT_EQ(CECUStateText::StateNameTextId(bad), -1);
    EXPECT_EQ(CECUStateText::StateLineTextId(22), -1);
    EXPECT_EQ(CECUStateText::ErrorTextId(21), -1);
    CLangText::SetLanguage(CLangText::kChinese);
    EXPECT_STREQ(CLangText::GetText(CECUStateText::ErrorTextId(0)), "错误: 无");
}

TEST(ECUStateText, UnitLines) {
    CLangText::SetLanguage(CLangText::kEnglish);
    SECUStatus s;
    // The same status is carried through the three version checks, so each step adds to the fields
    // set before it.
    EXPECT_EQ(CECUStateText::TcuVersionLine(s), "Unsupport");
    s.tcu_present = 1;
    EXPECT_EQ(CECUStateText::TcuVersionLine(s), "Offline");
    s.tcu_online = 1;
    // 255 shows that the version bytes print as unsigned decimal numbers, without padding.
    s.tcu_version[0] = 2;
    s.tcu_version[1] = 10;
    s.tcu_version[2] = 255;
    EXPECT_EQ(CECUStateText::TcuVersionLine(s), "TCU:2.10.255");
    CLangText::SetLanguage(CLangText::kChinese);

    // Expected text ids, where -1 means the state has no text, followed by three flags. Type
    // numbers differ between the two pumps: type 1 gives 101 for the ECU pump but 100 for the TCU
    // pump.
    struct SUnit {
        const char* name;
        std::function<void(SECUStatus&)> set;
        int starter, ecuPump, tcuPump, pumpState, ignition;
        bool brushless, starterValues, ignitionValues;
    } cases[] = {
        {"defaults", [](SECUStatus&) {}, 90, 100, 103, 104, 90, false, false, false},
        {"starter running",
         [](SECUStatus& s) {
             // With the starter present and ok, the id follows starter_state: 2 gives 106. An
             // absent starter gives 90 and one that is not ok gives 92, whatever its state.
             s.starter_present = 1;
             s.starter_ok = 1;
             s.starter_state = 2;
         },
         106, 100, 103, 104, 90, false, true, false},
        {"starter fault",
         [](SECUStatus& s) {
             s.starter_present = 1;
             s.starter_state = 2;
         },
         92, 100, 103, 104, 90, false, false, false},
        {"starter state 4",
         [](SECUStatus& s) {
             // State 4 has no text, yet the starter values are still shown, because the starter is
             // present and ok.
             s.starter_present = 1;
             s.starter_ok = 1;
             s.starter_state = 4;
         },
         -1, 100, 103, 104, 90, false, true, false},
        {"brushless ecu pump braking",
         [](SECUStatus& s) {
             // pump_st counts from 104, so 3 gives 107, and 4 has no text. The ignition pump
             // reaches the same ids two states later: its state 2 gives 104 and 5 gives 107.
             s.ecu_pump_type = 1;
             s.pump_st = 3;
         },
         90, 101, 103, 107, 90, true, false, false},
        {"faulty ecu pump", [](SECUStatus& s) { s.ecu_pump_type = 2; }, 90, 102, 103, 104, 90, true, false,
         false},
        {"dc ecu pump 3",
         [](SECUStatus& s) {
             // Type 3 shares text 100 with type 0 but still counts for HasBrushlessPump, so the
             // text id cannot stand in for that check.
             s.ecu_pump_type = 3;
             s.pump_st = 4;
         },
         90, 100, 103, -1, 90, true, false, false},
        {"tcu dc pump", [](SECUStatus& s) { s.tcu_pump_type = 1; }, 90, 100, 100, 104, 90, false, false,
         false},
        {"tcu brushless pump", [](SECUStatus& s) { s.tcu_pump_type = 2; }, 90, 100, 101, 104, 90, true, false,
         false},
        {"tcu pump fault", [](SECUStatus& s) { s.tcu_pump_type = 3; }, 90, 100, 102, 104, 90, true, false,
         false},
        {"ignition pump offline", [](SECUStatus& s) { s.ignition_pump_state = 1; }, 90, 100, 103, 104, 91,
         false, false, false},
        {"ignition pump stop", [](SECUStatus& s) { s.ignition_pump_state = 2; }, 90, 100, 103, 104, 104,
         false, false, true},
        {"ignition pump brake", [](SECUStatus& s) { s.ignition_pump_state = 5; }, 90, 100, 103, 104, 107,
         false, false, true},
        {"ignition pump state 6", [](SECUStatus& s) { s.ignition_pump_state = 6; }, 90, 100, 103, 104, -1,
         false, false, true},
    };
    for (const SUnit& c : cases) {
        SECUStatus u;
        // Eight results are checked per case, so a change to one unit also proves that the others
        // keep their defaults.
        c.set(u);
        EXPECT_EQ(CECUStateText::StarterTextId(u), c.starter) << c.name;
        EXPECT_EQ(CECUStateText::EcuPumpTextId(u), c.ecuPump) << c.name;
        EXPECT_EQ(CECUStateText::TcuPumpTextId(u), c.tcuPump) << c.name;
        EXPECT_EQ(CECUStateText::PumpStateTextId(u), c.pumpState) << c.name;
        EXPECT_EQ(CECUStateText::IgnitionPumpTextId(u), c.ignition) << c.name;
        EXPECT_EQ(CECUStateText::HasBrushlessPump(u), c.brushless) << c.name;
        EXPECT_EQ(CECUStateText::StarterValuesShown(u), c.starterValues) << c.name;
        EXPECT_EQ(CECUStateText::IgnitionPumpValuesShown(u), c.ignitionValues) << c.name;
    }
}

} // namespace
