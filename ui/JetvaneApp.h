#pragma once
#include <QApplication>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "bus/DeviceBase.h"
#include "ui/controls/Palette.h"

class CAppSettings;
class CDemoController;
class CJetvaneDlg;
class QTimer;

// What the command line asks for.
struct SJetvaneOptions {
    bool demo = false;         // embedded virtual ECU on a free loopback port, engine running
    std::string link = "auto"; // auto | tcp[:HOST:PORT] | serial[:PATH] | hid
    bool linkGiven = false;    // --link was given: it wins over the kept choice for this run
    int language = -1;         // -1 from the system locale, 0 Chinese, 1 English
    CPalette::EChoice palette = CPalette::ChoiceSystem;
    bool paletteGiven = false; // --palette was given: it wins over the kept choice for this run
    std::string settingsFile;  // --settings: kept settings in this file instead of the user's
    bool service = false;      // firmware upgrade, batch tests and receiver simulator shown
    std::string logFile;       // FILE: a flight log shown on the records tab at start
    std::string compareFile;   // --compare FILE: a second log over it for comparison
    // --report IN.csv OUT.pdf: the flight report of logFile into reportFile, without a window.
    bool report = false;
    std::string reportFile;
    std::string reportParams;   // --params FILE.json: a parameter snapshot listed in the report
    std::string reportChannels; // --channels LIST: the chart's channels (column names)
};

// The application object: parses the command line, sets up the links (and, for the demo, the
// embedded virtual ECU), runs the main window and returns 0 once it has closed and every
// background thread has been joined.
class CJetvaneApp : public QApplication {
    Q_OBJECT
  public:
    // The settings file is named after it.
    static constexpr const char* kApplicationName = "jetvane";
    // The user's settings live in jetvane/jetvane.conf of the configuration folder.
    static constexpr const char* kOrganizationName = "jetvane";

    CJetvaneApp(int& argc, char** argv);
    ~CJetvaneApp() override;

    // --help or -h among the arguments: answered before the application object exists, so
    // that it needs no display (a bench PC over SSH, the man page build).
    static bool AsksForHelp(int argc, char** argv);
    static const char* HelpText();
    // False with a message for the user on an unknown option or value.
    static bool ParseArguments(const QStringList& arguments, SJetvaneOptions* options, QString* error);
    // Whether the window system Qt will pick can be reached, asked before the application
    // object exists (without one Qt aborts): false with the reason for the user.
    static bool HasDisplay(std::string* why);
    // The bus options for a link choice; false on a malformed choice. A demo port points the
    // socket link at it and disables the other links.
    static bool BusOptionsFor(const std::string& link, SDeviceBaseOptions* options, QString* error);
    // What the command line leaves open comes from the kept settings: the language, the link
    // choice and the palette (a kept choice that no longer parses counts as not kept).
    static void ApplySettings(const CAppSettings& settings, SJetvaneOptions* options);

    // Runs the program; the process exit code.
    int Run();

  private:
    // SIGINT and SIGTERM close the window like its close box, so the threads are joined and the
    // exit code is 0.
    void InstallQuitSignals();
    static void OnQuitSignal(int signal);

    std::unique_ptr<CAppSettings> m_settings;
    std::unique_ptr<CDemoController> m_demo;
    std::unique_ptr<CJetvaneDlg> m_dlg;
    QTimer* m_demoTimer = nullptr;
};
