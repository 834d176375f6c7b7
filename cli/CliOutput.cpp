#include "cli/CliOutput.h"

#include <cstdio>

namespace {
// A text from the controller (its engine name, say) may hold bytes that are no UTF-8; they are
// shown as U+FFFD rather than stopping the output.
std::string Dumped(const nlohmann::ordered_json& v) {
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
} // namespace

void CCliOutput::Emit(const nlohmann::ordered_json& object) {
    if (m_json) {
        std::printf("%s\n", Dumped(object).c_str());
    } else {
        if (!m_first)
            std::printf("\n");
        EmitText(object, "");
    }
    m_first = false;
    std::fflush(stdout);
}

namespace {
// A value inside a "key=value" line: strings as they are unless they hold a space or are
// empty, which are quoted so that the line still splits at its spaces.
std::string Field(const nlohmann::ordered_json& v) {
    if (!v.is_string())
        return Dumped(v);
    const std::string& s = v.get_ref<const std::string&>();
    return s.empty() || s.find(' ') != std::string::npos ? Dumped(v) : s;
}
} // namespace

void CCliOutput::EmitText(const nlohmann::ordered_json& value, const std::string& prefix) {
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string key = prefix.empty() ? it.key() : prefix + "." + it.key();
        if (it->is_object()) {
            EmitText(*it, key);
        } else if (it->is_array() && !it->empty() && it->front().is_object()) {
            // A list of objects (parameters, say): one line each, "key[i]: a=1 b=2".
            for (size_t i = 0; i < it->size(); ++i) {
                std::string line;
                for (auto f = (*it)[i].begin(); f != (*it)[i].end(); ++f)
                    line += (line.empty() ? "" : " ") + f.key() + "=" + Field(*f);
                std::printf("%s[%zu]: %s\n", key.c_str(), i, line.c_str());
            }
        } else if (it->is_string()) {
            std::printf("%s: %s\n", key.c_str(), it->get<std::string>().c_str());
        } else {
            std::printf("%s: %s\n", key.c_str(), Dumped(*it).c_str());
        }
    }
}
