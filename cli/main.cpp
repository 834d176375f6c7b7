#include <clocale>

#include "cli/CliApp.h"

int main(int argc, char** argv) {
    // Numbers are read and written in the C notation whatever the user's locale.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    return CCliApp().Run(argc, argv);
}
