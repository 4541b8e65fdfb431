/*
 * Splits a script line into words in one pass from left to right. SplitScriptWords keeps the
 * position and lends it by reference to ReadEscape, which handles the escapes met inside quotes
 * and uses HexDigit for \x. The first problem stops the scan with a reason in `why`, and the words
 * finished before it stay in `words`.
 */
#include "script_words.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the escape that starts at line[i] (the backslash); advances i past it.
bool ReadEscape(const std::string &line, size_t &i, std::string &word, std::string &why) {
    if (i + 1 >= line.size()) {
        why = "missing closing quote";
        return false;
    }
    char c = line[i + 1];
    if (c == '"' || c == '\\') {
        word += c;
        i += 2;
        return true;
    }
    if (c == 'n') {
        word += '\n';
        i += 2;
        return true;
    }
    if (c == 'x') {
        // A line that ends too early counts as a bad digit, so neither index runs past the end.
        // \x41 gives 4 * 16 + 1 = 65, the letter A; \x4 right before a closing quote fails, since
        // the quote is no hex digit.
        int high = i + 2 < line.size() ? HexDigit(line[i + 2]) : -1;
        int low = i + 3 < line.size() ? HexDigit(line[i + 3]) : -1;
        if (high < 0 || low < 0) {
            why = "\\x needs two hex digits";
            return false;
        }
        if (high == 0 && low == 0) {
            why = "\\x00: a word cannot hold a NUL byte";
            return false;
        }
        word += (char)(high * 16 + low);
        i += 4;
        return true;
    }
    why = std::string("unknown escape \\") + c + " in quotes";
    return false;
}

} // namespace

bool SplitScriptWords(const std::string &line, std::vector<std::string> &words, std::string &why) {
    words.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            return true;
        std::string word;
        // Quotes do not end a word: a"b c"d is the single word ab cd, and "" alone gives an empty
        // word that still counts.
        while (i < n && line[i] != ' ' && line[i] != '\t') {
            if (line[i] == '\0') {
                why = "a word cannot hold a NUL byte";
                return false;
            }
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            ++i; // opening quote
            while (true) {
                if (i >= n) {
                    why = "missing closing quote";
                    return false;
                }
                if (line[i] == '"') {
                    ++i;
                    break;
                }
                if (line[i] == '\\') {
                    if (!ReadEscape(line, i, word, why))
                        return false;
                } else if (line[i] == '\0') {
                    why = "a word cannot hold a NUL byte";
                    return false;
                } else {
                    word += line[i++];
                }
            }
        }
        words.push_back(word);
    }
}
