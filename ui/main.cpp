#include "ui/JetvaneApp.h"

int main(int argc, char** argv) {
    CJetvaneApp app(argc, argv);
    return app.Run();
}
