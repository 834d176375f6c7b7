// jetvane-sim: the virtual ECU as a program of its own. It serves the bus device (identity,
// boot loader, controller application) over TCP and, on request, a pseudo-terminal, until
// Ctrl-C or SIGTERM.
#include "bus/EraseCodeSource.h"
#include "sim/SimECUOptions.h"
#include "sim/SimTcpServer.h"
#include "sim/VirtualECU.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {
// Records the log holds when the command line does not say otherwise.
constexpr int kDefaultPreload = 50;
// Must stay below 1000: it becomes the tv_nsec of the wait in main, and sigtimedwait fails at once
// when that reaches a full second, which would make the loop spin.
constexpr long kSignalPollMs = 200;

// "a.b.c" (or "a.b" with `parts` 2) into bytes; false when it does not parse.
bool ParseVersion(const std::string& text, int parts, uint8_t* out) {
    int v[3] = {0, 0, 0};
    // The trailing %c catches leftovers: with three parts, "2.3.14" gives 3 conversions and
    // passes, "2.3.14x" gives 4 and "2.3" gives 2, so both are refused.
    char tail = 0;
    const int n = parts == 3 ? std::sscanf(text.c_str(), "%d.%d.%d%c", &v[0], &v[1], &v[2], &tail)
                             : std::sscanf(text.c_str(), "%d.%d%c", &v[0], &v[1], &tail);
    if (n != parts)
        return false;
    for (int i = 0; i < parts; ++i) {
        // Bytes are stored as they are checked, so "1.300.2" leaves out[0] = 1 before it fails;
        // the callers exit then and do not use it.
        if (v[i] < 0 || v[i] > 255)
            return false;
        out[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}

} // namespace

// Binds and parses the options, checks what the parser did not, then starts the virtual ECU and
// waits for a stop signal or the time limit. Returns 0 after a normal stop or --help, 1 when Start
// fails, 2 for a bad command line or erase code.
int main(int argc, char** argv) {
    SVirtualECUOptions o;
    o.ecuOptions.preload = kDefaultPreload;
    bool noTcp = false;
    std::string loaderKind = "paged";
    std::string appVersion, loaderVersion, newVersion;
    std::vector<unsigned> eraseCode;
    bool noAFlag = false;
    bool startInLoader = false;
    int aToggle = 0;
    int exitAfterMs = 0;
    // These stay unsigned until the range checks have run and are narrowed only after the parse:
    // --address 300 is refused instead of wrapping to 44. They start from the option structs'
    // values, so an option that is not given changes nothing.
    unsigned deviceType = o.identity.deviceType, deviceClass = o.identity.deviceClass;
    unsigned hardwareCode = o.identity.hardwareCode, byte0 = o.identity.byte0, address = o.busAddress;
    unsigned eraseTime = o.loader.eraseTime, blockDelay = o.loader.blockDelay;
    unsigned blocksPerPage = o.loader.blocksPerPage, blockSize = o.loader.blockSize;

    CLI::App app{"jetvane-sim: the Jetvane virtual ECU. Serves the device at bus address 31 - identity, "
                 "boot loader and engine controller - to the ground station's socket link (TCP) and serial "
                 "link (pseudo-terminal). Serves one client at a time, as a controller does: a second TCP "
                 "client is let in and told nothing until the first goes. Stops cleanly on Ctrl-C or SIGTERM.",
                 "jetvane-sim"};

    const std::string tr = "Transports";
    app.add_option("--host", o.tcpHost, "Address the TCP server binds")->capture_default_str()->group(tr);
    app.add_option("--port", o.tcpPort, "TCP port; 0 picks a free one (printed at start)")
        ->capture_default_str()
        ->group(tr);
    app.add_flag("--no-tcp", noTcp, "Do not serve TCP")->group(tr);
    app.add_flag("--pty", o.pty,
                 "Serve the serial framing on a new pseudo-terminal; prints the slave path "
                 "for the serial link to open")
        ->group(tr);
    app.add_option("--pty-link", o.ptyLinkPath,
                   "Keep a symbolic link here to the current pty slave (it changes after a disconnect)")
        ->group(tr);
    // 8N1 adds a start and a stop bit to eight data bits, so a byte takes 10 bits and 100000 baud
    // carries 100000 / 10 = 10000 bytes per second.
    app.add_option("--pty-byte-rate", o.ptyByteRate,
                   "Pace pty answers at this many bytes per second, like a serial line "
                   "(100000 baud 8N1: 10000); 0 = unpaced")
        ->capture_default_str()
        ->group(tr);

    const std::string id = "Identity";
    app.add_option("--address", address, "Bus address the device answers (0..31)")
        ->check(CLI::Range(0, 31))
        ->capture_default_str()
        ->group(id);
    app.add_option("--device-type", deviceType, "Device type in identity byte 1 (2 = ECU)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str()
        ->group(id);
    // The limits here and for the hardware code follow the field widths: 6 bits hold 0..63, 12
    // bits hold 0..4095.
    app.add_option("--device-class", deviceClass, "Device class, 6 bits (1 = can be upgraded)")
        ->check(CLI::Range(0, 63))
        ->capture_default_str()
        ->group(id);
    app.add_option("--hardware-code", hardwareCode, "Hardware code, 12 bits")
        ->check(CLI::Range(0, 4095))
        ->capture_default_str()
        ->group(id);
    app.add_option("--identity-byte0", byte0, "Identity byte 0")->check(CLI::Range(0, 255))->group(id);
    app.add_option("--app-version", appVersion, "Application version a.b.c (a up to 30; default 2.3.14)")
        ->group(id);
    app.add_flag("--no-a-flag", noAFlag, "Report identity byte 9 other than 'A'")->group(id);
    app.add_option("--a-toggle", aToggle, "Flip the 'A' flag after every N identity reads (0 = never)")
        ->check(CLI::NonNegativeNumber)
        ->group(id);

    const std::string ld = "Boot loader";
    app.add_option("--loader", loaderKind, "Boot loader kind: plain (32-byte blocks) or paged")
        ->check(CLI::IsMember({"plain", "paged"}))
        ->capture_default_str()
        ->group(ld);
    app.add_option("--blocks-per-page", blocksPerPage, "Paged: blocks per page (1..32)")
        ->check(CLI::Range(1, 32))
        ->capture_default_str()
        ->group(ld);
    app.add_option("--block-size", blockSize, "Paged: bytes per block (the client accepts up to 30)")
        ->check(CLI::Range(1, 31))
        ->capture_default_str()
        ->group(ld);
    app.add_option("--erase-time", eraseTime,
                   "Plain: erase time reported, in 10 ms units; 255 = none (the client polls register 0)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str()
        ->group(ld);
    app.add_option("--block-delay", blockDelay, "Plain: pause after each block the client is told, ms")
        ->check(CLI::Range(0, 255))
        ->capture_default_str()
        ->group(ld);
    app.add_option("--erase-ms", o.loader.eraseMs, "How long the erase takes (paged, and plain with 255), ms")
        ->capture_default_str()
        ->group(ld);
    // expected(2) makes the parser insist on both bytes, so the vector ends up with 0 or 2
    // elements. The pointer is kept for excludes below, which makes giving both this option and
    // the file a parse error.
    auto* eraseCodeOption = app.add_option("--erase-code", eraseCode,
                                           "The two erase-code bytes the loader accepts (default 0x45 0xBA); seen "
                                           "by every local user in the process list, so --erase-code-file or "
                                           "JETVANE_ERASE_CODE keeps it better")
                                ->expected(2)
                                ->check(CLI::Range(0, 255))
                                ->group(ld);
    std::string eraseCodeFile;
    app.add_option("--erase-code-file", eraseCodeFile,
                   "Read the erase code the loader accepts (two hex bytes, e.g. 45,BA) from FILE")
        ->type_name("FILE")
        ->excludes(eraseCodeOption)
        ->group(ld);
    app.add_option("--page-busy-polls", o.loader.pageBusyPolls,
                   "Paged: page-status reads answered busy first")
        ->group(ld);
    app.add_option("--loader-version", loaderVersion, "Boot loader version a.b (default 1.5)")->group(ld);
    app.add_option("--new-version", newVersion,
                   "Version a.b.c the application reports after an upgrade whose image carries no "
                   "\"JVFW\" marker followed by three version bytes (default: unchanged)")
        ->group(ld);
    // Not a field of SVirtualECUOptions: like --a-toggle, it is applied to the device itself
    // before Start.
    app.add_flag("--start-in-loader", startInLoader, "Start in the boot loader")->group(ld);
    app.add_flag("--stay-in-loader", o.loader.stayInLoader,
                 "Ignore the command to leave the loader (a new image that never starts)")
        ->group(ld);
    app.add_option("--dump-image", o.dumpImageFile,
                   "Save the image the loader received to FILE (after each upgrade and at exit)")
        ->group(ld);

    const std::string fl = "Faults (seeded, reproducible)";
    app.add_option("--seed", o.faults.seed, "Seed of the fault generator")->capture_default_str()->group(fl);
    app.add_option("--drop", o.faults.dropPercent, "Percent of answers not sent")
        ->check(CLI::Range(0.0, 100.0))
        ->group(fl);
    app.add_option("--corrupt", o.faults.corruptPercent, "Percent of answers with a wrong check byte")
        ->check(CLI::Range(0.0, 100.0))
        ->group(fl);
    app.add_option("--split", o.faults.splitPercent, "Percent of answers sent in two pieces")
        ->check(CLI::Range(0.0, 100.0))
        ->group(fl);
    app.add_option("--block-loss", o.faults.blockLossPercent,
                   "Percent of paged-loader block packets acknowledged but lost (sent again by the client)")
        ->check(CLI::Range(0.0, 100.0))
        ->group(fl);
    app.add_option("--disconnect-after", o.faults.disconnectAfterExchanges,
                   "Drop the link once after this many exchanges (0 = never)")
        ->group(fl);
    app.add_option("--disconnect-after-ms", o.faults.disconnectAfterMs,
                   "Drop the link once this many ms after start (0 = never)")
        ->group(fl);
    app.add_option("--down-time", o.faults.downTimeMs, "How long a dropped link stays away, ms")
        ->capture_default_str()
        ->group(fl);

    app.add_option("--trace", o.traceFile, "Write every exchange (link, direction, register, bytes) to FILE")
        ->group("Diagnostics");
    app.add_option("--exit-after", exitAfterMs, "Stop by itself after this many ms (0 = run until a signal)")
        ->check(CLI::NonNegativeNumber)
        ->group("Diagnostics");

    // Adds the controller's own options to the same parser, so it has to come before the parse.
    AddSimECUOptions(app, o.ecuOptions);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help through an exception as well, with exit code 0; app.exit then
        // prints the help text. Real mistakes get one line on stderr and 2 instead of the
        // library's own codes.
        if (e.get_exit_code() == 0)
            return app.exit(e);
        std::fprintf(stderr, "jetvane-sim: %s (see jetvane-sim --help)\n", e.what());
        return 2;
    }

    o.tcp = !noTcp;
    o.busAddress = static_cast<uint8_t>(address);
    o.identity.deviceType = static_cast<uint8_t>(deviceType);
    o.identity.deviceClass = static_cast<uint8_t>(deviceClass);
    o.identity.hardwareCode = static_cast<uint16_t>(hardwareCode);
    o.identity.byte0 = static_cast<uint8_t>(byte0);
    o.identity.aFlag = !noAFlag;
    // An empty string means the option was not given and the default stays. ParseVersion runs
    // first, so the limit sees a filled value: "30.255.255" passes, "31.0.0" is refused.
    if (!appVersion.empty() &&
        (!ParseVersion(appVersion, 3, o.identity.appVersion.data()) || o.identity.appVersion[0] > 30)) {
        std::fprintf(stderr, "jetvane-sim: --app-version: expected a.b.c with a up to 30, got %s\n",
                     appVersion.c_str());
        return 2;
    }
    o.loader.paged = loaderKind == "paged";
    o.loader.blocksPerPage = static_cast<uint8_t>(blocksPerPage);
    o.loader.blockSize = static_cast<uint8_t>(blockSize);
    o.loader.eraseTime = static_cast<uint8_t>(eraseTime);
    o.loader.blockDelay = static_cast<uint8_t>(blockDelay);
    if (eraseCode.size() == 2)
        o.loader.eraseCode = {static_cast<uint8_t>(eraseCode[0]), static_cast<uint8_t>(eraseCode[1])};
    uint8_t code[2];
    std::string why, note;
    // The file comes first, then --erase-code, already stored above. The environment is asked only
    // when neither was given, so a bad value there cannot stop a run that names its code. With
    // none of the three, the loader's default stays.
    if (!eraseCodeFile.empty()) {
        if (!CEraseCodeSource::FromFile(eraseCodeFile, code, why, note)) {
            std::fprintf(stderr, "jetvane-sim: %s\n", why.c_str());
            return 2;
        }
        if (!note.empty())
            std::fprintf(stderr, "jetvane-sim: note: %s\n", note.c_str());
        o.loader.eraseCode = {code[0], code[1]};
    } else if (eraseCode.empty() && CEraseCodeSource::FromEnvironment(code, why)) {
        // A true result with a reason set means the variable was there but could not be used: that
        // ends the program rather than falling back to the default code.
        if (!why.empty()) {
            std::fprintf(stderr, "jetvane-sim: %s\n", why.c_str());
            return 2;
        }
        o.loader.eraseCode = {code[0], code[1]};
    }
    if (!loaderVersion.empty() && !ParseVersion(loaderVersion, 2, o.loader.loaderVersion)) {
        std::fprintf(stderr, "jetvane-sim: --loader-version: expected a.b, got %s\n", loaderVersion.c_str());
        return 2;
    }
    if (!newVersion.empty()) {
        // Parsed into a local first, so newAppVersion is set only by a version that passed both
        // checks.
        std::array<uint8_t, 3> v{};
        if (!ParseVersion(newVersion, 3, v.data()) || v[0] > 30) {
            std::fprintf(stderr, "jetvane-sim: --new-version: expected a.b.c with a up to 30, got %s\n",
                         newVersion.c_str());
            return 2;
        }
        o.loader.newAppVersion = v;
    }
    // The fake HID dongle exists only inside the process and no option here turns it on, so
    // without TCP and pty no client could reach the device.
    if (!o.tcp && !o.pty) {
        std::fprintf(stderr, "jetvane-sim: nothing to serve: --no-tcp without --pty\n");
        return 2;
    }

    // Block the stop signals before any thread starts, so that every thread inherits the mask
    // and only this one takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A blocked signal stays pending, so a Ctrl-C during start-up is not lost: the first
    // sigtimedwait picks it up. Unblocked, it would end the process by its default action, without
    // Stop and its image dump.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CVirtualECU ecu(o);
    // Both device settings come before Start, so the first client already meets them.
    ecu.Device().SetAFlagToggle(aToggle);
    if (startInLoader)
        ecu.Device().SetInLoader(true);
    std::string error;
    if (!ecu.Start(&error)) {
        std::fprintf(stderr, "jetvane-sim: %s\n", error.c_str());
        return 1;
    }
    // Asks for the bound port, not o.tcpPort, which is still 0 when a free one was to be picked.
    if (o.tcp)
        std::printf("tcp: listening on %s:%u\n", o.tcpHost.c_str(), ecu.TcpPort());
    if (o.tcp && !CSimTcpServer::IsLoopback(o.tcpHost))
        std::fprintf(stderr,
                     "jetvane-sim: warning: %s is not a loopback address: other machines can reach this "
                     "virtual ECU, and it asks nobody who they are\n",
                     o.tcpHost.c_str());
    // This is the slave path at start; it changes after a disconnect, and --pty-link gives a name
    // that follows it.
    if (o.pty)
        std::printf("pty: %s\n", ecu.PtySlavePath().c_str());
    std::printf("%s controller at bus address %u, %s boot loader; Ctrl-C stops\n",
                o.ecuOptions.flat ? "flat" : "paged", address, loaderKind.c_str());
    // Into a pipe or file stdout is fully buffered, so without this a script waiting for the port
    // or the pty path would see nothing until exit.
    std::fflush(stdout);

    const timespec poll{0, kSignalPollMs * 1000000L};
    long waitedMs = 0;
    for (;;) {
        const int sig = sigtimedwait(&stopSignals, nullptr, &poll);
        if (sig == SIGINT || sig == SIGTERM)
            break;
        // Counts rounds, not measured time, so the limit is rounded up to the next 200 ms:
        // --exit-after 500 passes 200 and 400 and stops at 600. A timeout returns -1, which
        // matches neither signal and lands here.
        waitedMs += kSignalPollMs;
        if (exitAfterMs > 0 && waitedMs >= exitAfterMs)
            break;
    }
    // Joins the transport threads and writes the image dump if one was asked for, so both are over
    // by the time "stopped" is printed.
    ecu.Stop();
    std::printf("stopped\n");
    return 0;
}
