#pragma once
#include <nlohmann/json.hpp>

// Standard output of the tool: with --json one JSON object per line, otherwise "key: value"
// lines (nested objects as "outer.inner"), one blank line between objects. Nothing else
// is ever written to standard output.
class CCliOutput {
public:
    explicit CCliOutput(bool json) : m_json(json) {}
    void Emit(const nlohmann::ordered_json& object);
    bool Json() const { return m_json; }

private:
    void EmitText(const nlohmann::ordered_json& value, const std::string& prefix);
    bool m_json;
    bool m_first = true;
};
