// How the engine's console reads a text: commands end at a line break or at a ';' outside double
// quotes, "//" outside quotes comments out the rest of the line, and a command's words are
// separated by blanks with double quotes grouping (no escapes: a backslash is an ordinary byte).
#pragma once

#include <string>
#include <vector>

struct ConsoleCommand {
    std::vector<std::string> argv; // argv[0] the command's name
    std::string args;              // the text after the name, as written (quotes kept)
};

// The commands of a text, comments removed, in order; blank ones are left out.
std::vector<std::string> SplitConsoleCommands(const std::string &text);
// The words of one command; no words for a blank command.
ConsoleCommand TokenizeConsoleCommand(const std::string &command);
