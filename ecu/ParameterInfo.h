#pragma once
#include <string>

// What each engine parameter (ids 1..98) is, for the tool's listings: an English name, the
// unit its text is in (empty where it has none), and the language-table text of its label in
// the parameter dialog (-1 where the dialog shows none).
struct SParameterInfo {
    int id;
    const char* name;
    const char* unit;
    int labelTextId;
};

class CParameterInfo {
public:
    // The entry of an id 1..98; null otherwise.
    static const SParameterInfo* Find(int id);
    // The label's text in the current language without its trailing colon; "" without a label.
    static std::string Label(const SParameterInfo& info);
};
