#pragma once
#include <string>

namespace CLI {
class App;
class ParseError;
} // namespace CLI

// The tool's own sentence for a command line the parser refused: which command, what is wrong
// and where its help is, in place of the parser's terse texts ("A subcommand is required").
class CCliUsage {
  public:
    // `app` is the parser after the failed parse: its parsed subcommands name the command.
    static std::string Sentence(const CLI::App& app, const CLI::ParseError& error);
    // The words of the command the parser had reached, "log info " style ("" at the top).
    static std::string CommandPath(const CLI::App& app);
};
