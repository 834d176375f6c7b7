// The man pages generated from the programs' --help: each usage form lands in SYNOPSIS, and the
// DESCRIPTION starts with the program's description, not with a usage line the generator did
// not recognise.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Unzipped(const std::string& path) {
    std::string text;
    FILE* p = ::popen(("gzip -dc '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p)
        return text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        text.append(buffer, n);
    ::pclose(p);
    return text;
}

// The lines of one ".SH NAME" section, up to the next section.
std::vector<std::string> Section(const std::string& page, const std::string& name) {
    std::vector<std::string> lines;
    bool inside = false;
    size_t at = 0;
    while (at < page.size()) {
        size_t end = page.find('\n', at);
        if (end == std::string::npos)
            end = page.size();
        const std::string line = page.substr(at, end - at);
        at = end + 1;
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH " + name;
            continue;
        }
        if (inside)
            lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(ManPages, UsageInSynopsisDescriptionFirst) {
    if (std::string(JV_MAN_DIR).empty())
        GTEST_SKIP() << "this configuration builds no man pages";
    struct {
        const char* program;
        std::vector<std::string> synopsis; // what the usage forms must show
    } cases[] = {
        {"jetvane", {"--demo", "--settings FILE", "--set-access-code"}},
        {"jetvane-cli", {"SUBCOMMAND"}},
        {"jetvane-sim", {"OPTIONS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string page = Unzipped(std::string(JV_MAN_DIR) + "/" + c.program + ".1.gz");
        ASSERT_FALSE(page.empty());
        std::string synopsis;
        for (const std::string& l : Section(page, "SYNOPSIS"))
            synopsis += l + "\n";
        for (const std::string& shown : c.synopsis) {
            // The generator sets option words in italics: compare without its font escapes.
            std::string plain;
            for (size_t i = 0; i < synopsis.size(); ++i) {
                if (synopsis[i] == '\\' && i + 1 < synopsis.size()) {
                    const char k = synopsis[i + 1];
                    i += k == 'f' ? 2 : (k == ',' || k == '/' ? 1 : 0);
                    continue;
                }
                plain += synopsis[i];
            }
            EXPECT_NE(plain.find(shown), std::string::npos) << shown << " in\n" << synopsis;
        }
        const auto description = Section(page, "DESCRIPTION");
        ASSERT_FALSE(description.empty());
        const std::string& first = description.front();
        for (const char* stray : {"[", ".IP", ".TP", "or:"})
            EXPECT_NE(first.rfind(stray, 0), 0u) << "DESCRIPTION starts with a usage line: " << first;
    }
}
