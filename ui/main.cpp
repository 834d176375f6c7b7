#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/AccessCode.h"
#include "ui/AppSettings.h"
#include "ecu/LangText.h"
#include "ui/JetvaneApp.h"
#include "ui/ReportCommand.h"
#include "ui/UiText.h"

int main(int argc, char** argv) {
    if (CJetvaneApp::AsksForHelp(argc, argv)) {
        std::fputs(CJetvaneApp::HelpText(), stdout);
        return 0;
    }
    // Setting the engineering access code needs a terminal, not a display. It goes to the
    // store the window reads: the user settings, or the --settings file.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--set-access-code") == 0) {
            QString file;
            for (int j = 1; j < argc; ++j) {
                if (std::strcmp(argv[j], "--settings") == 0 && j + 1 < argc)
                    file = QString::fromLocal8Bit(argv[j + 1]);
                else if (std::strncmp(argv[j], "--settings=", 11) == 0)
                    file = QString::fromLocal8Bit(argv[j] + 11);
            }
            QCoreApplication core(argc, argv);
            core.setOrganizationName(CJetvaneApp::kOrganizationName);
            core.setApplicationName(CJetvaneApp::kApplicationName);
            CAppSettings settings(file);
            return CAccessCode::SetFromTerminal(settings);
        }
    }
    // The rest of the command line and the display are checked before the application object
    // exists: without a display Qt would abort in its constructor.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    SJetvaneOptions options;
    QString error;
    if (!CJetvaneApp::ParseArguments(arguments, &options, &error)) {
        std::fprintf(stderr, "jetvane: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    if (options.report) {
        // The report needs no window system: Qt's offscreen platform draws it, set before the
        // application object picks a platform.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        CJetvaneApp app(argc, argv);
        CUiText::SetLanguage(options.language >= 0 ? options.language
                                                   : CLangText::LanguageForLocale(CLangText::SystemLocaleName()));
        return CReportCommand::Run(options);
    }
    std::string why;
    if (!CJetvaneApp::HasDisplay(&why)) {
        std::fprintf(stderr, "jetvane: %s\n", why.c_str());
        return 1;
    }
    CJetvaneApp app(argc, argv);
    return app.Run();
}
