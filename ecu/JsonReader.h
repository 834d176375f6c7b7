#pragma once
#include <nlohmann/json.hpp>

#include <string>

// How the programs read a JSON file (parameter snapshots): the whole text is one document
// (nothing but white space after it, no member named twice in an object), and a number field
// is taken only as a JSON integer within the field's range, never rounded or wrapped. Every
// refusal is one sentence that names the field and the value it holds.
class CJsonReader {
  public:
    using Json = nlohmann::ordered_json;

    // False with the reason for text that is not exactly one JSON document.
    static bool Parse(const std::string& text, Json& out, std::string& error);

    // The integer member `field` of `object`, within lo..hi. `where` names the object in
    // messages ("" for the top level, "controller", "parameters[3]"). A missing member is an
    // error when required, else `out` takes `fallback`.
    static bool Integer(const Json& object, const std::string& where, const char* field, long long lo,
                        long long hi, bool required, long long fallback, long long& out, std::string& error);
    // The text member `field` of `object`; a missing one is an error when required, else "".
    static bool Text(const Json& object, const std::string& where, const char* field, bool required,
                     std::string& out, std::string& error);

    // "where.field" as messages name it.
    static std::string FieldName(const std::string& where, const char* field);
    // A value as the file writes it, shortened for a message.
    static std::string Shown(const Json& value);
};
