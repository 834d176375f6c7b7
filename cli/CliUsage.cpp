/*
 * Rewrites an error of the CLI11 parser as one sentence that names the command and what is wrong
 * with it. Sentence matches the parser's message against the patterns below, takes the command
 * from the subcommands parsed so far, and adds a pointer to the help where the sentence does not
 * already list the permitted values. It depends on the parser's exact wording: a message worded
 * differently falls through to the last lines, which pass it on as it is.
 */
#include "cli/CliUsage.h"

#include <CLI/CLI.hpp>
#include <iterator>
#include <regex>
#include <sstream>
#include <vector>

namespace {
// The parser's texts, taken apart: each names the option or argument, then what is wrong.
const std::regex kRange(R"(^(\S+): Value (.*) not in range (\S+) to (\S+)$)");
// "--link: usb not in {hid,tcp}" gives the groups "--link", "usb" and "hid,tcp".
const std::regex kMember(R"(^(\S+): (.*) not in \{(.*)\}$)");
const std::regex kAtLeast(R"(^(\S+): At least (\d+) required but received (\d+)$)");
const std::regex kValueMissing(R"(^(\S+): \d+ required \S+ missing$)");
// The name must be a single word, so "A subcommand is required" does not match.
const std::regex kRequired(R"(^(\S+) is required$)");
const std::regex kExtras(R"(^The following arguments? (?:was|were) not expected: (.*)$)");

std::string Listed(std::string commaSeparated) {
    // The search resumes two characters on, behind the comma and the space just put in; from the
    // same place it would find that comma again without end.
    for (size_t at = commaSeparated.find(','); at != std::string::npos; at = commaSeparated.find(',', at + 2))
        commaSeparated.replace(at, 1, ", ");
    return commaSeparated;
}

std::string SubcommandNames(const CLI::App& at) {
    std::string names;
    // With a filter, get_subcommands searches the declared subcommands; without one it returns
    // those parsed.
    for (const CLI::App* c : at.get_subcommands([](const CLI::App*) { return true; }))
        names += (names.empty() ? "" : ", ") + c->get_name();
    return names;
}

// The parser lists unexpected arguments last first.
std::string InOrder(const std::string& reversed) {
    std::istringstream in(reversed);
    std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    std::string text;
    for (auto w = words.rbegin(); w != words.rend(); ++w)
        text += (text.empty() ? "" : " ") + *w;
    return text;
}

// Follows the first parsed subcommand at each level; with none parsed the result is app itself.
const CLI::App& Deepest(const CLI::App& app) {
    const CLI::App* at = &app;
    while (!at->get_subcommands().empty())
        at = at->get_subcommands().front();
    return *at;
}
} // namespace

std::string CCliUsage::CommandPath(const CLI::App& app) {
    std::string path;
    for (const CLI::App* at = &app; !at->get_subcommands().empty();) {
        at = at->get_subcommands().front();
        path += at->get_name() + " ";
    }
    return path;
}

std::string CCliUsage::Sentence(const CLI::App& app, const CLI::ParseError& error) {
    // The match results hold iterators into this string, so it has to be a named copy that
    // outlives them.
    const std::string text = error.what();
    std::smatch m;
    // A global option is the whole tool's, whichever command the parser had reached.
    const bool global = std::regex_search(text, m, std::regex(R"(^(-[^ :]+))")) &&
                        app.get_option_no_throw(m[1].str()) != nullptr;
    const std::string path = global ? "" : CommandPath(app);
    // The path ends in a space, which suits the help text; here it is cut off, so "log info "
    // becomes "log info: ".
    const std::string where = path.empty() ? "" : path.substr(0, path.size() - 1) + ": ";
    const std::string help = " (see jetvane-cli " + path + "--help)";
    // The parser uses the same error type for a missing option, hence the test of the text as
    // well.
    if (dynamic_cast<const CLI::RequiredError*>(&error) && text == "A subcommand is required") {
        if (path.empty())
            return "no command given; jetvane-cli --help lists the commands";
        return path.substr(0, path.size() - 1) + " needs one of its commands: " + SubcommandNames(Deepest(app)) + help;
    }
    if (std::regex_match(text, m, kRequired))
        return where + "no " + m[1].str() + " given" + help;
    if (std::regex_match(text, m, kExtras))
        return where + "unexpected argument '" + InOrder(m[1].str()) + "'" + help;
    if (std::regex_match(text, m, kRange))
        return where + m[1].str() + " must be a whole number from " + m[3].str() + " to " + m[4].str() +
               ", not '" + m[2].str() + "'";
    if (std::regex_match(text, m, kMember))
        return where + m[1].str() + " must be one of " + Listed(m[3].str()) + ", not '" + m[2].str() + "'";
    if (std::regex_match(text, m, kAtLeast))
        return where + m[1].str() + " takes " + m[2].str() + " values, " + m[3].str() + " given" + help;
    if (std::regex_match(text, m, kValueMissing))
        return where + m[1].str() + " needs a value" + help;
    if (dynamic_cast<const CLI::ExtrasError*>(&error))
        return where + "unexpected arguments" + help;
    // A text of the parser's that no rule above knows: still one line that names the command.
    return where + text + help;
}
