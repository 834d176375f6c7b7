#pragma once
#include <cstdint>

// One entry of the language table: a text id and its Chinese and English texts (UTF-8).
struct SLangEntry {
    int32_t id;
    const char* chinese;
    const char* english;
};

// Every translatable text of the user interface, constant for the program's lifetime.
// Ids 0..328, each once; lookup goes by id (see CLangText), not by position.
constexpr int kLangTableSize = 329;
extern const SLangEntry kLangTable[kLangTableSize];
