/*
 * Turns one command line into one command and its exit status. The subcommand callbacks run inside
 * app.parse; they check their arguments and store a closure in deviceCommand or fileCommand, but
 * carry nothing out on the controller. Once parsing has succeeded, Run settles link, language and
 * signal handling. It then either runs the file command without opening a link, or runs the
 * preflight check, connects a session and hands it to the device command. Usage errors found in a
 * callback leave the parser as SUsageError, so they end the run before any link is opened.
 */
#include "cli/CliApp.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>

#include "bus/EraseCodeSource.h"
#include "bus/LinkChoice.h"
#include "cli/CliConfirm.h"
#include "cli/CliNumbers.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliUsage.h"
#include "cli/ControlCommand.h"
#include "cli/DeviceCommands.h"
#include "cli/HistoryCommands.h"
#include "cli/LogCommands.h"
#include "cli/RecordCommand.h"
#include "cli/SnapshotCommands.h"
#include "cli/UpgradeCommand.h"
#include "ecu/ECUParams.h"
#include "ecu/FlightLogFile.h"
#include "ecu/FlightLogTime.h"
#include "ecu/LangText.h"

namespace {
constexpr const char* kDescription =
    "jetvane-cli: headless front end of Jetvane for scripts, bench automation and checks.\n"
    "Exit status: 0 success, 1 failure, 2 usage error, 3 no device.";
// One day. It bounds both --timeout and the --seconds of status --record, and keeps the conversion
// to milliseconds small: 86400 * 1000 is 86400000.
constexpr double kMaxTimeoutSeconds = 86400;
// The same day in milliseconds. It must stay below 2147483647, because the checked interval is
// cast to int.
constexpr long long kMaxIntervalMs = 86400000;
// Over 31 years, so in practice no limit on a control run; it refuses values too large to be
// handled as a duration.
constexpr double kMaxControlSeconds = 1e9;

// A usage error found while the command line is read: the message says what is wrong.
struct SUsageError {
    // Empty when the reason has already been printed; Run then returns the usage status without
    // printing a second line.
    std::string message;
};

// The command word that names no command, walking the words as the parser does; "" when
// every command word is known. Global options that take a value skip it.
std::string UnknownCommand(CLI::App& app, int argc, char** argv) {
    // The level of the command tree reached so far; path holds the words that led there. For "log
    // ifno x.csv" the walk enters log, finds no "ifno" below it and reports 'log ifno'.
    CLI::App* at = &app;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind('-', 0) == 0) {
            // "--timeout 5 info" keeps its value in the next word, which must not be taken for a
            // command, so the index moves past it. "--timeout=5" is one word and needs no extra
            // step.
            if (at == &app && a.find('=') == std::string::npos && (a == "--link" || a == "--timeout" || a == "--lang"))
                ++i;
            continue;
        }
        // With a filter, get_subcommands lists the declared subcommands, not the parsed ones. A
        // command that has none, such as set, takes plain arguments from here on, so the remaining
        // words cannot be misspelt commands.
        if (at->get_subcommands([](CLI::App*) { return true; }).empty())
            return {};
        CLI::App* next = nullptr;
        // get_subcommand reports a name it does not know by throwing. The exception is swallowed
        // here so that next stays null and the word is reported below.
        try {
            next = at->get_subcommand(a);
        } catch (const CLI::OptionNotFound&) {
        }
        if (!next)
            return "unknown command '" + path + a + "' (jetvane-cli --help lists the commands)";
        path += a + " ";
        at = next;
    }
    return {};
}
} // namespace

// Declares the whole command tree, parses, then runs what was chosen. Every option is bound to a
// variable of this function, so those variables must outlive both app.parse and the command call
// at the end.
int CCliApp::Run(int argc, char** argv) {
    CLI::App app{kDescription, "jetvane-cli"};
    app.require_subcommand(1);
    // Lets global options stand after the command too, as in "info --json". Subcommands inherit
    // this setting when they are created, so it has to come before the first add_subcommand.
    app.fallthrough();

    // The initial values here are the real defaults; default_str further down only changes the
    // help text. Change both together, or the help will announce a default that is not used.
    std::string linkText = "auto";
    // Kept as text and converted after parsing by CCliNumbers, so that a bad number gets the
    // tool's own sentence instead of the parser's conversion error.
    std::string timeoutText = "10";
    double timeoutSeconds = 10;
    bool json = false;
    std::string lang;
    app.add_option("--link", linkText,
                   "Links the bus may use: auto (all three, the first up carries the traffic), "
                   "tcp[:HOST:PORT] (default 127.0.0.1:8987), serial[:PATH] (no path: search for the "
                   "adapter), hid (the USB dongle)")
        ->default_str("auto");
    app.add_option("--timeout", timeoutText, "Seconds to wait for an identified controller (exit 3 when none)")
        ->type_name("SECONDS")
        ->default_str("10");
    app.add_flag("--json", json, "One JSON object per line on standard output");
    app.add_option("--lang", lang, "Language of texts (default: from the system locale)")
        ->check(CLI::IsMember({"en", "zh"}));

    // What the chosen command runs once parsing succeeded; needsDevice says whether it connects.
    std::function<int(CCliSession&, CCliOutput&)> deviceCommand;
    // For commands that need no controller; when this is set, no session is created. The stored
    // closures mostly capture variables of Run by reference, which works because they are called
    // before Run returns. A variable declared inside a callback is gone by then and must be
    // captured by value, as log stats does.
    std::function<int(CCliOutput&)> fileCommand;
    // Checks that must pass before the tool connects (a target file that can be written).
    std::function<bool()> preflight;
    // Passed to Connect. Only info and upgrade set it, so a new command that must also work on a
    // device in loader mode has to set it in its callback.
    bool allowLoader = false;

    auto* info = app.add_subcommand("info", "Link kind, device type, hardware code, loader mode, 'A' flag, version "
                                            "text and controller generation");
    info->callback([&] {
        allowLoader = true;
        deviceCommand = [](CCliSession& s, CCliOutput& o) { return CDeviceCommands::Info(s, o); };
    });

    // The checked numbers behind the option texts below. They are filled in the callback, which
    // the parser runs after it has read all the options.
    int statusCount = 1, statusInterval = 0;
    std::string countText = "1", intervalText = "0";
    auto* status = app.add_subcommand("status", "After the first parameter read, N status passes with every field, "
                                                "the thrust block and the state and error lines");
    status->add_option("--count", countText, "Passes to print")->type_name("N")->default_str("1");
    status->add_option("--interval-ms", intervalText, "Pause between printed passes")
        ->type_name("MS")
        ->default_str("0");
    CRecordCommand::SRequest record;
    std::string recordSecondsText;
    status->add_option("--record", record.path,
                                           "Record whole passes into a CSV file as they come (until --count, "
                                           "--seconds or Ctrl-C)")
        ->type_name("FILE");
    status->add_option("--seconds", recordSecondsText, "With --record: how long to record")->type_name("S");
    status->callback([&] {
        long long n = 0;
        // The upper bound is what makes the cast to int below lossless; n itself is a long long.
        if (!CCliNumbers::Whole(countText, 1, INT32_MAX, n))
            throw SUsageError{"--count must be a whole number of at least 1"};
        statusCount = static_cast<int>(n);
        if (!CCliNumbers::Whole(intervalText, 0, kMaxIntervalMs, n))
            throw SUsageError{"--interval-ms must be a whole number of milliseconds from 0 to " +
                              std::to_string(kMaxIntervalMs)};
        statusInterval = static_cast<int>(n);
        // Without a file to record into, status prints passes. --seconds has no meaning there and
        // is refused rather than ignored.
        if (record.path.empty()) {
            if (!recordSecondsText.empty())
                throw SUsageError{"status: --seconds goes with --record"};
            deviceCommand = [&](CCliSession& s, CCliOutput& o) {
                return CDeviceCommands::Status(s, o, statusCount, statusInterval);
            };
            return;
        }
        // countText holds "1" whether or not the user typed it, so only the option's own count
        // tells a chosen limit from the default. Without this, every recording limited by
        // --seconds would look like one with a --count as well.
        const bool counted = status->count("--count") > 0;
        if (counted && !recordSecondsText.empty())
            throw SUsageError{"status --record: give --count or --seconds, not both"};
        // When --seconds is absent the first test stops the chain and record.seconds keeps its
        // initial value. Zero is refused here, unlike in control.
        if (!recordSecondsText.empty() && (!CCliNumbers::Real(recordSecondsText, record.seconds) || record.seconds <= 0 ||
                                     record.seconds > kMaxTimeoutSeconds))
            throw SUsageError{"--seconds must be a number of seconds above 0, at most " +
                              std::to_string(static_cast<int>(kMaxTimeoutSeconds))};
        // A plain "--record f.csv" passes 0, not the default of one pass; "--record f.csv --count
        // 5" passes 5.
        record.count = counted ? statusCount : 0;
        record.intervalMs = statusInterval;
        // Stored rather than called, because the target should be checked only once the whole
        // command line, --timeout and --link included, has been accepted.
        preflight = [&] { return CRecordCommand::CheckTarget(record.path); };
        deviceCommand = [&](CCliSession& s, CCliOutput& o) { return CRecordCommand::Run(s, o, record); };
    });

    auto* params = app.add_subcommand("params", "Parameters 1 to 98 (id, name, unit, range, text, value, selector, "
                                                "availability) and the other decoded values");
    // snapshotPath is shared by save and diff; each binds its required file argument to it, and
    // the parser has checked that the argument is there before the callback runs.
    std::string snapshotPath, onlyIds;
    CSnapshotCommands::SRestore restore;
    auto* psave = params->add_subcommand("save", "Write the whole parameter set to a snapshot file (JSON)");
    psave->add_option("file", snapshotPath, "Snapshot file to write")->required();
    psave->callback([&] {
        deviceCommand = [&](CCliSession& s, CCliOutput& o) { return CSnapshotCommands::Save(s, o, snapshotPath); };
    });
    auto* pdiff = params->add_subcommand("diff", "One line per parameter whose snapshot value differs from the "
                                                 "controller's; exit 0 when equal, 1 when they differ, 2 when the file "
                                                 "cannot be read");
    pdiff->add_option("file", snapshotPath, "Snapshot file to compare")->required();
    pdiff->callback([&] {
        deviceCommand = [&](CCliSession& s, CCliOutput& o) { return CSnapshotCommands::Diff(s, o, snapshotPath); };
    });
    auto* prestore = params->add_subcommand("restore", "Stage the snapshot's differing values, commit once, read "
                                                       "back and verify each; exit 1 naming values that did not take");
    prestore->add_option("file", restore.path, "Snapshot file to restore, or @latest / @N from params history")->required();
    auto* only = prestore->add_option("--only", onlyIds, "Restore only these parameter ids (comma-separated)");
    prestore->add_flag("-y,--yes", restore.yes, "Do not ask for confirmation on a terminal");
    prestore->add_flag("--force", restore.force, "Accept a snapshot of another generation or device type");
    prestore->add_flag("--no-snapshot", restore.noSnapshot,
                       "Write without first keeping the settings in the snapshot history");
    auto* phistory = params->add_subcommand("history", "The snapshots kept before each write, newest first (@1): "
                                                       "time, controller, cause and what was written after it");
    phistory->callback([&] { fileCommand = [](CCliOutput& o) { return CHistoryCommands::History(o); }; });
    prestore->callback([&] {
        // Asks whether --only was given, not whether its text is empty, so an empty list still
        // goes through ParseIds instead of passing as a restore without --only.
        if (only->count() > 0 && !CSnapshotCommands::ParseIds(onlyIds, restore.only))
            throw SUsageError{"params restore: --only takes parameter ids 1.." + std::to_string(kECUParamIdMax) +
                              " separated by commas"};
        deviceCommand = [&](CCliSession& s, CCliOutput& o) { return CSnapshotCommands::Restore(s, o, restore); };
    });
    // The parser runs a subcommand's callback before its parent's. Without the test below, "params
    // save f" would first store the save command and then have it replaced by the plain listing.
    // Called without a filter, get_subcommands returns the ones actually parsed.
    params->callback([&] {
        // A snapshot subcommand chose its own command.
        if (params->get_subcommands().empty())
            deviceCommand = [](CCliSession& s, CCliOutput& o) { return CDeviceCommands::Params(s, o); };
    });

    std::vector<std::string> assignments;
    std::vector<CDeviceCommands::SChange> changes;
    auto* set = app.add_subcommand("set", "Stage each ID=VALUE (VALUE is the text, or the selector for parameters "
                                          "that take one), commit once, print the values read back; exit 1 "
                                          "when one was stored other than asked");
    set->add_option("assignments", assignments, "ID=VALUE pairs")->required();
    bool setNoSnapshot = false;
    set->add_flag("--no-snapshot", setNoSnapshot, "Write without first keeping the settings in the snapshot history");
    set->callback([&] {
        // The whole list is parsed before the tool connects, so one bad pair stops the command
        // before any value is staged.
        if (!CDeviceCommands::ParseAssignments(assignments, changes))
            throw SUsageError{}; // the message is out already
        deviceCommand = [&](CCliSession& s, CCliOutput& o) {
            return CDeviceCommands::Set(s, o, changes, setNoSnapshot);
        };
    });

    // Held as int, wider than the ranges checked below, so that 256 for a channel is seen and
    // refused instead of wrapping to 0.
    int outChannel = 0, outValue = 0;
    auto* output = app.add_subcommand("output", "Output test command: channel and optional value");
    output->add_option("channel", outChannel, "Output channel")->required()->check(CLI::Range(0, 255));
    output->add_option("value", outValue, "Value (default 0)")->check(CLI::Range(0, 65535));
    output->callback([&] {
        deviceCommand = [&](CCliSession& s, CCliOutput& o) {
            return CDeviceCommands::Output(s, o, outChannel, outValue);
        };
    });

    int exChannel = 0;
    std::vector<int> exValues;
    auto* outputEx = app.add_subcommand("output-ex", "Extended output command: channel and four 16-bit values");
    outputEx->add_option("channel", exChannel, "Output channel")->required()->check(CLI::Range(0, 255));
    // Exactly four values are required, so the command can rely on the vector's length.
    outputEx->add_option("values", exValues, "A B C D")->required()->expected(4)->check(CLI::Range(0, 65535));
    outputEx->callback([&] {
        deviceCommand = [&](CCliSession& s, CCliOutput& o) {
            return CDeviceCommands::OutputEx(s, o, exChannel, exValues);
        };
    });

    std::string learnStep;
    auto* learn = app.add_subcommand("learn", "Radio throttle learning: start, stop, or store min, idle, max");
    // The word goes to Learn unchanged, so this list and the steps Learn handles have to be
    // extended together.
    learn->add_option("step", learnStep, "start|stop|min|idle|max")
        ->required()
        ->check(CLI::IsMember({"start", "stop", "min", "idle", "max"}));
    learn->callback([&] {
        deviceCommand = [&](CCliSession& s, CCliOutput& o) { return CDeviceCommands::Learn(s, o, learnStep); };
    });

    int calTemp = 0;
    auto* calibrate = app.add_subcommand("calibrate", "Temperature calibration at a reference temperature (deg C)");
    calibrate->add_option("temperature", calTemp, "Reference temperature")->required()->check(CLI::Range(0, 255));
    calibrate->callback([&] {
        deviceCommand = [&](CCliSession& s, CCliOutput& o) { return CDeviceCommands::Calibrate(s, o, calTemp); };
    });

    int testNumber = 0;
    // The initial 0 lies outside the accepted range, but the argument is required, so the command
    // receives a number from 1 to 255.
    auto* selftest = app.add_subcommand("selftest", "Run self-test N: the 28 result bytes and the 3 x 4 phase matrix");
    selftest->add_option("number", testNumber, "Test number")->required()->check(CLI::Range(1, 255));
    selftest->callback([&] {
        deviceCommand = [&](CCliSession& s, CCliOutput& o) { return CDeviceCommands::SelfTest(s, o, testNumber); };
    });

    CControlCommand::SRequest control;
    std::string setPointText, secondsText;
    auto* ctl = app.add_subcommand("control", "Engine start control: throttle PERCENT or rpm RPM, with --command; "
                                              "released at the end (ten neutral frames); Ctrl-C stops the engine, "
                                              "then releases");
    ctl->add_option("mode", control.mode, "throttle|rpm")->required()->check(CLI::IsMember({"throttle", "rpm"}));
    ctl->add_option("setpoint", setPointText, "Throttle in percent 0..100 (one decimal) or rpm up to the "
                                              "controller's maximum rpm")
        ->required();
    ctl->add_option("--command", control.command, "run|cool|stop")
        ->required()
        ->check(CLI::IsMember({"run", "cool", "stop"}));
    ctl->add_option("--seconds", secondsText, "How long to hold control (default: until interrupted)")
        ->type_name("SECONDS");
    // The default used is whatever control.then holds from its own initialiser; the string given
    // to default_str is only shown in the help.
    ctl->add_option("--then", control.then, "At the end of --seconds: stop, cool or release (default release)")
        ->default_str("release")
        ->check(CLI::IsMember({"stop", "cool", "release"}));
    ctl->callback([&] {
        std::string message;
        // The set point stays text until here because its meaning depends on the mode, and by now
        // both are parsed. CheckSetPoint is given no session, so it cannot compare an rpm with the
        // connected controller's maximum.
        if (!CControlCommand::CheckSetPoint(control.mode, setPointText, control.setPoint, message))
            throw SUsageError{message};
        // Zero is accepted. When the option is absent, control.seconds keeps its initial value,
        // which is how the command can tell that no time was set.
        if (!secondsText.empty() && (!CCliNumbers::Real(secondsText, control.seconds) || control.seconds < 0 ||
                                     control.seconds > kMaxControlSeconds))
            throw SUsageError{"--seconds must be a number of seconds, 0 or more"};
        deviceCommand = [&](CCliSession& s, CCliOutput& o) { return CControlCommand::Run(s, o, control); };
    });

    auto* log = app.add_subcommand("log", "Flight log: download, erase, info, convert, events, stats");
    // Unlike params, which lists the parameters when used alone, log does nothing by itself, so
    // "log" without a subcommand is a usage error.
    log->require_subcommand(1);
    std::string downloadPath = CFlightLogFile::kDefaultName;
    auto* download = log->add_subcommand("download", "Wait for the controller's log download to end, write "
                                                     "engine_log.csv (version 4), print count and counter range");
    download->add_option("-o,--output", downloadPath, "File to write")->default_str(CFlightLogFile::kDefaultName);
    download->callback([&] {
        deviceCommand = [&](CCliSession& s, CCliOutput& o) { return CLogCommands::Download(s, o, downloadPath); };
    });
    bool eraseYes = false;
    auto* erase = log->add_subcommand("erase", "Erase the controller's flight log, then confirm the list is empty; "
                                               "asks first on a terminal");
    erase->add_flag("-y,--yes", eraseYes, "Do not ask for confirmation on a terminal");
    erase->callback([&] {
        deviceCommand = [&](CCliSession& s, CCliOutput& o) { return CLogCommands::Erase(s, o, eraseYes); };
    });
    std::string infoPath;
    bool infoRecords = false;
    auto* logInfo = log->add_subcommand("info", "Load a flight-log file: version, rate, count, counters, chart scales, column extremes");
    logInfo->add_option("file", infoPath, "engine_log.csv file")->required();
    logInfo->add_flag("--records", infoRecords, "Also print every record, oldest first");
    bool infoLenient = false;
    logInfo->add_flag("--lenient", infoLenient, "Exit 0 even when rows of the file were skipped (they are counted)");
    logInfo->callback([&] {
        fileCommand = [&](CCliOutput& o) { return CLogCommands::Info(o, infoPath, infoRecords, infoLenient); };
    });
    std::string convertIn, convertOut;
    auto* convert = log->add_subcommand("convert", "Load a flight-log file of any accepted version, save it as version 4");
    convert->add_option("in", convertIn, "File to read")->required();
    convert->add_option("out", convertOut, "File to write")->required();
    bool convertLenient = false;
    convert->add_flag("--lenient", convertLenient, "Convert even when rows of the file were skipped (they are counted)");
    convert->callback([&] {
        fileCommand = [&](CCliOutput& o) { return CLogCommands::Convert(o, convertIn, convertOut, convertLenient); };
    });
    std::string exportIn, exportOut;
    bool exportLenient = false;
    auto* exportCmd = log->add_subcommand("export", "Load a flight-log file of any accepted version, write it as a "
                                                     "plain CSV for other tools (time_s, names, engineering units)");
    exportCmd->add_option("in", exportIn, "File to read")->required();
    exportCmd->add_option("out", exportOut, "CSV file to write")->required();
    exportCmd->add_flag("--lenient", exportLenient, "Export even when rows of the file were skipped (they are counted)");
    exportCmd->callback([&] {
        fileCommand = [&](CCliOutput& o) { return CLogCommands::Export(o, exportIn, exportOut, exportLenient); };
    });
    std::string eventsPath;
    auto* events = log->add_subcommand("events", "Load a flight-log file: its state changes and the starts and ends "
                                                 "of its errors, oldest first");
    events->add_option("file", eventsPath, "engine_log.csv file")->required();
    events->callback([&] { fileCommand = [&](CCliOutput& o) { return CLogCommands::Events(o, eventsPath); }; });
    std::string statsPath, statsFrom, statsTo;
    auto* stats = log->add_subcommand("stats", "Load a flight-log file: minimum, maximum and mean of every channel "
                                               "and the time in each state, of the whole log or a span");
    stats->add_option("file", statsPath, "engine_log.csv file")->required();
    stats->add_option("--from", statsFrom, "Start of the span: seconds, m:ss or h:mm:ss of the records' time")
        ->type_name("TIME");
    stats->add_option("--to", statsTo, "End of the span (inclusive), as --from")->type_name("TIME");
    stats->callback([&] {
        // -1 stands for a bound that was not given. The order check therefore needs both to be 0
        // or more: "--from 2:00" alone passes, "--from 2:00 --to 1:30" is refused, and equal times
        // are allowed because the end is inclusive.
        int64_t from = -1, to = -1;
        if (!statsFrom.empty() && !CFlightLogTime::Parse(statsFrom, &from))
            throw SUsageError{"log stats: --from must be a time: seconds, m:ss or h:mm:ss"};
        if (!statsTo.empty() && !CFlightLogTime::Parse(statsTo, &to))
            throw SUsageError{"log stats: --to must be a time: seconds, m:ss or h:mm:ss"};
        if (from >= 0 && to >= 0 && to < from)
            throw SUsageError{"log stats: --to lies before --from"};
        // from and to are captured by value because they end with this callback, long before the
        // command runs.
        fileCommand = [&, from, to](CCliOutput& o) { return CLogCommands::Stats(o, statsPath, from, to); };
    });

    CUpgradeCommand::SRequest upgrade;
    auto* upg = app.add_subcommand("upgrade", "Write a firmware image through the controller's boot loader");
    upg->add_option("image", upgrade.imagePath, "Raw binary image (*.bin)")->required();
    // Kept so that --erase-code-file can exclude it; giving both is then a parse error and no
    // precedence between them is needed.
    auto* eraseCodeOption = upg->add_option(
        "--erase-code", upgrade.eraseCode,
        "The loader's two-byte erase code in hex (default 45,BA); seen by every local user in the process list, "
        "so --erase-code-file or JETVANE_ERASE_CODE keeps it better");
    std::string eraseCodeFile;
    upg->add_option("--erase-code-file", eraseCodeFile, "Read the erase code (two hex bytes, e.g. 45,BA) from FILE")
        ->type_name("FILE")
        ->excludes(eraseCodeOption);
    upg->add_flag("--repeat", upgrade.repeat, "Write again after each success until one fails; prints the count");
    upg->add_flag("-y,--yes", upgrade.yes, "Do not ask for confirmation on a terminal");
    upg->add_flag("--force", upgrade.force,
                  "Write even a text file, one shorter than a loader block, or to a starting or running engine");
    upg->add_flag("--no-snapshot", upgrade.noSnapshot,
                  "Upgrade without first keeping the settings in the snapshot history");
    upg->add_flag("--restore-settings", upgrade.restoreSettings,
                  "After the upgrade, put back the settings the new firmware changed");
    upg->callback([&] {
        std::string error;
        // The image is read and checked before connecting, so a wrong file is reported without
        // touching the controller.
        if (!CUpgradeCommand::ReadImage(upgrade.imagePath, upgrade.image, error, upgrade.force))
            throw SUsageError{"upgrade: " + error};
        // A code from the file or the environment travels on as the option's text would.
        uint8_t code[2];
        // Filled by FromFile with a remark that does not stop the upgrade. It goes to standard
        // error, which keeps the JSON lines on standard output intact.
        std::string note;
        if (!eraseCodeFile.empty() && !CEraseCodeSource::FromFile(eraseCodeFile, code, error, note))
            throw SUsageError{"upgrade: " + error};
        if (!note.empty())
            std::fprintf(stderr, "jetvane-cli: upgrade: note: %s\n", note.c_str());
        // The environment is asked only when neither option supplied a code, so an explicit choice
        // wins. A true result with an error text ends the run below rather than continuing with
        // another code.
        const bool fromEnvironment =
            upgrade.eraseCode.empty() && eraseCodeFile.empty() && CEraseCodeSource::FromEnvironment(code, error);
        if (fromEnvironment && !error.empty())
            throw SUsageError{"upgrade: " + error};
        // code is only filled on these two paths and must not be read on any other. The bytes 0x45
        // and 0xBA become "45,BA", five characters and a terminator, which fit the buffer of
        // eight.
        if (!eraseCodeFile.empty() || fromEnvironment) {
            char text[8];
            std::snprintf(text, sizeof text, "%02X,%02X", code[0], code[1]);
            upgrade.eraseCode = text;
        }
        allowLoader = true;
        deviceCommand = [&](CCliSession& s, CCliOutput& o) { return CUpgradeCommand::Run(s, o, upgrade); };
    });

    try {
        // Runs the callbacks too, which is why SUsageError is caught around it. The chosen
        // command's own checks thus come before the --timeout check, and their message is the one
        // shown when both are wrong.
        app.parse(argc, argv);
        if (!CCliNumbers::Real(timeoutText, timeoutSeconds) || timeoutSeconds <= 0 ||
            timeoutSeconds > kMaxTimeoutSeconds)
            throw SUsageError{"--timeout must be a number of seconds above 0, at most " +
                              std::to_string(static_cast<int>(kMaxTimeoutSeconds))};
    } catch (const SUsageError& e) {
        if (!e.message.empty())
            std::fprintf(stderr, "jetvane-cli: %s\n", e.message.c_str());
        return kExitUsage;
    } catch (const CLI::ParseError& e) {
        // A request for help also arrives as an exception, with exit code 0; app.exit prints the
        // text and returns that status.
        if (e.get_exit_code() == 0)
            return app.exit(e);
        // Tried first because a misspelt command otherwise surfaces as some other parse error,
        // such as a missing subcommand, that does not name the wrong word.
        const std::string unknown = UnknownCommand(app, argc, argv);
        if (!unknown.empty()) {
            std::fprintf(stderr, "jetvane-cli: %s\n", unknown.c_str());
            return kExitUsage;
        }
        std::fprintf(stderr, "jetvane-cli: %s\n", CCliUsage::Sentence(app, e).c_str());
        return kExitUsage;
    }

    SDeviceBaseOptions link;
    std::string error;
    if (!CLinkChoice::Parse(linkText, link, error)) {
        std::fprintf(stderr, "jetvane-cli: --link: %s\n", error.c_str());
        return kExitUsage;
    }
    // lang is empty, "en" or "zh" here, since the parser refused anything else. It is set before
    // any command runs, so all of its output uses one language.
    CLangText::SetLanguage(lang.empty() ? CLangText::LanguageForLocale(CLangText::SystemLocaleName())
                                        : (lang == "zh" ? CLangText::kChinese : CLangText::kEnglish));
    // Installed before the session exists, so that Ctrl-C while waiting for a controller sets the
    // flag tested after Connect.
    InstallCliSignalHandlers();
    CCliOutput out(json);
    if (fileCommand)
        return fileCommand(out);
    // Calling an empty std::function would throw, so a command whose callback stored nothing ends
    // as a usage error.
    if (!deviceCommand)
        return kExitUsage;
    if (preflight && !preflight())
        return kExitFailure;

    // Fractions of a second are kept to the millisecond: 2.5 becomes 2500.
    CCliSession session(link, std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000)));
    // A wait broken off by the user counts as a failure; status 3 is kept for a controller that
    // was not found, so scripts can tell the two apart.
    if (!session.Connect(allowLoader))
        return g_cliInterrupted ? kExitFailure : kExitNoDevice;
    return deviceCommand(session, out);
}
