// The udev rule the package installs: who gets the dongle and the serial adapter, and that
// udev can read every line of it (checked by `udevadm verify` where udev has it, and always
// by the parser here, which knows which keys match and which assign).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "links/DeviceLinkUart.h"
#include "links/DongleReport.h"

namespace {

struct SKey {
    std::string name; // "ATTRS{idVendor}", "TAG"
    std::string op;
    std::string value;
};
using Rule = std::vector<SKey>;

// Keys udev only compares, keys it only assigns; the rest (NAME, SYMLINK, ENV, TAG, ATTR,
// SYSCTL) do both.
const std::set<std::string> kMatchOnly = {"ACTION",  "DEVPATH", "KERNEL", "SUBSYSTEM", "DRIVER",  "KERNELS",
                                          "SUBSYSTEMS", "DRIVERS", "ATTRS", "TAGS",   "TEST",    "PROGRAM",
                                          "RESULT",  "CONST"};
const std::set<std::string> kAssignOnly = {"OWNER", "GROUP", "MODE", "RUN", "LABEL", "GOTO", "OPTIONS", "SECLABEL", "IMPORT"};
const std::set<std::string> kEither = {"NAME", "SYMLINK", "ENV", "TAG", "ATTR", "SYSCTL"};
const std::set<std::string> kWithAttribute = {"ATTR", "ATTRS", "ENV", "SYSCTL", "TEST", "IMPORT", "RUN", "SECLABEL", "CONST"};

bool IsMatch(const std::string& op) {
    return op == "==" || op == "!=";
}

// One rule line; an error text when udev would refuse a key of it.
std::optional<Rule> ParseRule(const std::string& line, std::string& error) {
    static const std::regex key(R"(\s*([A-Z]+)(\{([A-Za-z0-9_]+)\})?\s*(==|!=|\+=|-=|:=|=)\s*\"([^\"]*)\"\s*(,|$))");
    Rule rule;
    bool matches = false, assigns = false;
    auto it = line.cbegin();
    while (it != line.cend()) {
        std::smatch m;
        if (!std::regex_search(it, line.cend(), m, key, std::regex_constants::match_continuous)) {
            error = "unreadable key at \"" + std::string(it, line.cend()) + "\"";
            return std::nullopt;
        }
        const std::string base = m[1], op = m[4];
        if (!kMatchOnly.count(base) && !kAssignOnly.count(base) && !kEither.count(base)) {
            error = "unknown key " + base;
            return std::nullopt;
        }
        if (m[2].matched != bool(kWithAttribute.count(base)) && !(base == "IMPORT" || base == "RUN")) {
            error = base + (m[2].matched ? " takes no {attribute}" : " needs an {attribute}");
            return std::nullopt;
        }
        if (IsMatch(op) ? kAssignOnly.count(base) > 0 : kMatchOnly.count(base) > 0) {
            error = base + " cannot take " + op;
            return std::nullopt;
        }
        (IsMatch(op) ? matches : assigns) = true;
        rule.push_back({base + (m[2].matched ? "{" + m[3].str() + "}" : ""), op, m[5]});
        it = m[0].second;
        if (m[6].length() == 0)
            break;
    }
    if (it != line.cend() || rule.empty() || line.back() == ',') {
        error = "text after the last key";
        return std::nullopt;
    }
    if (!matches || !assigns) {
        error = matches ? "a rule that assigns nothing" : "a rule that matches everything";
        return std::nullopt;
    }
    return rule;
}

// Every rule of the text; errors are listed by line.
std::vector<Rule> ParseRules(const std::string& text, std::vector<std::string>& errors) {
    std::vector<Rule> rules;
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::string error;
        if (auto r = ParseRule(line, error))
            rules.push_back(*r);
        else
            errors.push_back("line " + std::to_string(n) + ": " + error);
    }
    return rules;
}

std::string ReadRuleFile() {
    std::ifstream f(JV_UDEV_RULE);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04x", v);
    return b;
}

// The key/op pairs of a rule, for lookups.
std::map<std::string, SKey> KeysOf(const Rule& r) {
    std::map<std::string, SKey> keys;
    for (const SKey& k : r)
        keys[k.name + k.op] = k;
    return keys;
}

bool Has(const std::map<std::string, SKey>& keys, const std::string& nameOp, const std::string& value) {
    const auto it = keys.find(nameOp);
    return it != keys.end() && it->second.value == value;
}

TEST(UdevRule, EveryLineIsARuleUdevReads) {
    const std::string text = ReadRuleFile();
    ASSERT_FALSE(text.empty()) << JV_UDEV_RULE;
    std::vector<std::string> errors;
    const std::vector<Rule> rules = ParseRules(text, errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_GE(rules.size(), 2u);

    // udev's own check, where the installed udev has one.
    if (std::system("udevadm verify --help >/dev/null 2>&1") == 0) {
        const int status = std::system((std::string("udevadm verify '") + JV_UDEV_RULE + "'").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(UdevRule, GrantsEachAdapterToTheSeatAndItsGroup) {
    std::vector<std::string> errors;
    const std::vector<Rule> rules = ParseRules(ReadRuleFile(), errors);
    struct SCase {
        const char* name;
        const char* subsystem;
        uint16_t vendor, product;
        const char* group;
        bool modemIgnored;
    } cases[] = {
        {"dongle", "hidraw", CDongleReport::kVendorId, CDongleReport::kProductId, "plugdev", false},
        {"serial adapter", "tty", CDeviceLinkUart::kAdapterVendorId, CDeviceLinkUart::kAdapterProductId, "dialout",
         true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        int found = 0;
        for (const Rule& r : rules) {
            const auto keys = KeysOf(r);
            if (!Has(keys, "SUBSYSTEM==", c.subsystem))
                continue;
            ++found;
            EXPECT_TRUE(Has(keys, "ATTRS{idVendor}==", Hex4(c.vendor)));
            EXPECT_TRUE(Has(keys, "ATTRS{idProduct}==", Hex4(c.product)));
            EXPECT_TRUE(Has(keys, "TAG+=", "uaccess")) << "the user at the seat";
            EXPECT_TRUE(Has(keys, "GROUP=", c.group)) << "users without a seat";
            ASSERT_TRUE(keys.count("MODE="));
            const unsigned long mode = std::stoul(keys.at("MODE=").value, nullptr, 8);
            EXPECT_EQ(mode & 0060u, 0060u) << "the group reads and writes";
            EXPECT_EQ(mode & 0007u, 0u) << "nobody else";
            EXPECT_EQ(Has(keys, "ENV{ID_MM_DEVICE_IGNORE}=", "1"), c.modemIgnored);
        }
        EXPECT_EQ(found, 1) << "one rule per device node";
    }
    // No rule hands any device node to everyone.
    for (const Rule& r : rules) {
        const auto keys = KeysOf(r);
        if (keys.count("MODE=")) {
            EXPECT_EQ(std::stoul(keys.at("MODE=").value, nullptr, 8) & 0007u, 0u);
        }
    }
}

// The parser above refuses what udev refuses, so that a good verdict on the file means something.
TEST(UdevRule, ParserRefusesBrokenRules) {
    struct SCase {
        const char* line;
        bool ok;
    } cases[] = {
        {R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="16c0", GROUP="dialout")", true},
        {R"(SUBSYSTEM=="tty", ATTRS{idVendor}="16c0", GROUP="dialout")", false}, // assigns a match-only key
        {R"(SUBSYSTEM=="tty", GROUP=="dialout")", false},                        // compares an assign-only key
        {R"(SUBSYSTEM=="tty", ATTRS=="16c0", MODE="0660")", false},              // no attribute name
        {R"(SUBSYSTEM=="tty", TAG+="uaccess",)", false},                         // dangling comma
        {R"(SUBSYSTEM=="tty" TAG+="uaccess")", false},                           // missing comma
        {R"(SUBSYSTEM=="tty", TAG+=uaccess)", false},                            // unquoted value
        {R"(SUBSYSTEM=="tty", TAGG+="uaccess")", false},                         // unknown key
        {R"(GROUP="dialout", MODE="0660")", false},                              // matches every device
        {R"(SUBSYSTEM=="tty", KERNEL=="ttyACM*")", false},                       // assigns nothing
    };
    for (const SCase& c : cases) {
        std::string error;
        EXPECT_EQ(ParseRule(c.line, error).has_value(), c.ok) << c.line << ": " << error;
    }
}

} // namespace
