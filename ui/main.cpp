#include <QCoreApplication>
#include <QSettings>
#include <cstdio>
#include <cstring>

#include "ui/AccessCode.h"
#include "ui/JetvaneApp.h"

int main(int argc, char** argv) {
    if (CJetvaneApp::AsksForHelp(argc, argv)) {
        std::fputs(CJetvaneApp::HelpText(), stdout);
        return 0;
    }
    // Setting the engineering access code needs a terminal, not a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--set-access-code") == 0) {
            QCoreApplication core(argc, argv);
            core.setApplicationName(CJetvaneApp::kApplicationName);
            QSettings settings;
            return CAccessCode::SetFromTerminal(settings);
        }
    }
    CJetvaneApp app(argc, argv);
    return app.Run();
}
