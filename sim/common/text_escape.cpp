#include "text_escape.h"

#include <cstdio>

std::string EscapeText(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", (unsigned)c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out;
}
