#include <QStringList>
#include <cstdio>

#include "ui/JetvaneApp.h"

int main(int argc, char** argv) {
    // The command line and the display are checked before the application object exists:
    // without a display Qt would abort in its constructor.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    SJetvaneOptions options;
    QString error;
    if (!CJetvaneApp::ParseArguments(arguments, &options, &error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 2;
    }
    if (options.help) {
        std::printf("%s\n", CJetvaneApp::HelpText());
        return 0;
    }
    std::string why;
    if (!CJetvaneApp::HasDisplay(&why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    CJetvaneApp app(argc, argv);
    return app.Run();
}
