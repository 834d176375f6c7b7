#include <cstdio>

#include "ui/JetvaneApp.h"

int main(int argc, char** argv) {
    if (CJetvaneApp::AsksForHelp(argc, argv)) {
        std::fputs(CJetvaneApp::HelpText(), stdout);
        return 0;
    }
    CJetvaneApp app(argc, argv);
    return app.Run();
}
