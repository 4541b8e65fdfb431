// Texts in the transcript stay on one line: line breaks and other control bytes from the plug-in,
// the game or the script are written visibly.
#pragma once

#include <cstddef>
#include <string>

// A line break becomes \n, a backslash \\, any other byte below 0x20 \xhh (lower-case hex).
std::string EscapeText(const std::string &text);
// The same, appended to out.
void AppendEscapedText(std::string &out, const char *text, size_t length);
