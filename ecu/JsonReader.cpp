/*
 * Turns text into a JSON tree and takes single typed members out of it, reporting failure as false
 * plus a sentence in error. A caller runs Parse on the whole text first, then Integer and Text for
 * the members it wants; both name the member through FieldName and quote an unsuitable value
 * through Shown. The functions share no state, and what the JSON library throws during the parse
 * is caught inside Parse.
 */
#include "ecu/JsonReader.h"

#include <set>
#include <vector>

namespace {
// Longest value quoted in a message; the rest is cut with "...".
constexpr size_t kShownChars = 40;
} // namespace

bool CJsonReader::Parse(const std::string& text, Json& out, std::string& error) {
    // The parser takes a NUL byte for the end of its input, so whatever follows one would pass
    // unseen: a NUL ends the document here, and anything behind it is refused below.
    const size_t nul = text.find('\0');
    const std::string document = nul == std::string::npos ? text : text.substr(0, nul);
    // Members named twice would leave one of the values unread: counted per open object.
    std::vector<std::set<std::string>> open;
    std::string twice;
    // Runs during the parse, with one set of names per open object: {"a":1,"b":{"a":2}} passes,
    // while in {"a":1,"a":2} the second insert fails and the name goes into twice. Later repeats
    // do not overwrite it.
    const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start)
            open.emplace_back();
        else if (event == Json::parse_event_t::object_end && !open.empty())
            open.pop_back();
        else if (event == Json::parse_event_t::key && !open.empty() && !open.back().insert(parsed.get<std::string>()).second &&
                 twice.empty())
            twice = parsed.get<std::string>();
        // False would make the parser drop the value, so parsing goes on and the repeat is refused
        // afterwards.
        return true;
    };
    try {
        out = Json::parse(document, watch);
    } catch (const Json::parse_error& e) {
        const std::string what = e.what();
        // The order of these tests matters. Blank text also raises "unexpected end of input", and
        // that phrase contains "expected end of input", so the narrower case has to be asked first
        // each time.
        if (document.find_first_not_of(" \t\r\n") == std::string::npos)
            error = "the file holds no JSON document";
        else if (what.find("unexpected end of input") != std::string::npos)
            error = "the JSON document is cut off (it ends at byte " + std::to_string(document.size()) + ")";
        else if (what.find("expected end of input") != std::string::npos)
            error = "there is more after the end of the JSON document (at byte " + std::to_string(e.byte) + ")";
        else
            error = "not valid JSON at byte " + std::to_string(e.byte);
        return false;
    } catch (const Json::exception&) {
        // Errors other than syntax end here, such as a number too large for a double (1e999).
        error = "not valid JSON";
        return false;
    }
    if (nul != std::string::npos) {
        // find counts from 0 and messages count bytes from 1: in "{}" followed by a NUL, nul is 2
        // and the message says byte 3.
        error = "there is more after the end of the JSON document (a NUL byte at byte " + std::to_string(nul + 1) +
                ")";
        return false;
    }
    if (!twice.empty()) {
        error = "the member \"" + twice + "\" appears twice in one object";
        return false;
    }
    return true;
}

std::string CJsonReader::FieldName(const std::string& where, const char* field) {
    return where.empty() ? std::string(field) : where + "." + field;
}

std::string CJsonReader::Shown(const Json& value) {
    // The replace handler keeps dump from throwing on invalid UTF-8. Strings keep their quotes, so
    // a text "5" can be told from the number 5.
    std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (s.size() > kShownChars)
        s = s.substr(0, kShownChars) + "...";
    return s;
}

bool CJsonReader::Integer(const Json& object, const std::string& where, const char* field, long long lo,
                          long long hi, bool required, long long fallback, long long& out, std::string& error) {
    const std::string name = FieldName(where, field);
    const auto it = object.find(field);
    if (it == object.end()) {
        if (required) {
            error = name + " is missing";
            return false;
        }
        // The fallback is taken as given, without the range test.
        out = fallback;
        return true;
    }
    const Json& v = *it;
    bool inRange = false;
    long long value = 0;
    // The library also answers is_number_integer for unsigned values, so this test comes first;
    // read as long long, a value above its maximum would turn negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        // A negative hi would become huge as unsigned, hence hi >= 0 first. With 0..255,
        // 18446744073709551615 already fails the second test and is never compared as a signed
        // number.
        inRange = hi >= 0 && u <= static_cast<unsigned long long>(hi) && static_cast<long long>(u) >= lo;
        value = static_cast<long long>(u);
    } else if (v.is_number_integer()) {
        value = v.get<long long>();
        inRange = value >= lo && value <= hi;
    } else {
        // 1.0 is refused too: the library stores it as a float, whatever its value.
        error = name + ": " + Shown(v) + (v.is_number() ? " is not a whole number" : " is not a number");
        return false;
    }
    if (!inRange) {
        error = name + ": " + Shown(v) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi);
        return false;
    }
    out = value;
    return true;
}

bool CJsonReader::Text(const Json& object, const std::string& where, const char* field, bool required,
                       std::string& out, std::string& error) {
    const std::string name = FieldName(where, field);
    const auto it = object.find(field);
    if (it == object.end()) {
        if (required) {
            error = name + " is missing";
            return false;
        }
        out.clear();
        return true;
    }
    // A member that is present but null is not a missing one; it is refused here even when the
    // field is optional.
    if (!it->is_string()) {
        error = name + ": " + Shown(*it) + " is not a text";
        return false;
    }
    out = it->get<std::string>();
    return true;
}
