/*
 * Cuts console text into commands and then a command into words, in two separate passes. The first
 * pass keeps the double quotes in each command, because the second needs them to group words and
 * to fill args as written.
 */
#include "console_parse.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool IsBlankText(const std::string &text) {
    for (char c : text) {
        if (!IsBlank(c))
            return false;
    }
    return true;
}

} // namespace

std::vector<std::string> SplitConsoleCommands(const std::string &text) {
    std::vector<std::string> commands;
    std::string current;
    bool quoted = false;
    // Also ends an open quote, so a missing closing quote spoils only its own line.
    auto finish = [&]() {
        if (!IsBlankText(current))
            commands.push_back(current);
        current.clear();
        quoted = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            finish();
        } else if (quoted) {
            current += c;
            if (c == '"')
                quoted = false;
        } else if (c == '"') {
            current += c;
            quoted = true;
        } else if (c == ';') {
            finish();
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // Stops before the line break, so the next round of the loop ends the command there.
            // In "echo a // b; echo c" the second echo is part of the comment.
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
        } else {
            current += c;
        }
    }
    finish();
    return commands;
}

ConsoleCommand TokenizeConsoleCommand(const std::string &command) {
    ConsoleCommand parsed;
    size_t i = 0;
    const size_t n = command.size();
    while (true) {
        while (i < n && IsBlank(command[i]))
            ++i;
        if (i >= n)
            break;
        // One word is stored and another begins here, so the rest of the command is args. For say
        // "a b" c, args is "a b" c with its quotes, while argv holds say, a b and c.
        if (parsed.argv.size() == 1) {
            parsed.args = command.substr(i);
            while (!parsed.args.empty() && IsBlank(parsed.args.back()))
                parsed.args.pop_back();
        }
        std::string word;
        bool quoted = false;
        // Quotes may open and close inside a word: a"b c"d gives the single word ab cd. A bare
        // pair of quotes gives an empty word, which still counts.
        for (; i < n && (quoted || !IsBlank(command[i])); ++i) {
            if (command[i] == '"')
                quoted = !quoted;
            else
                word += command[i];
        }
        parsed.argv.push_back(word);
    }
    return parsed;
}
