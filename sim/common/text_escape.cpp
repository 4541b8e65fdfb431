/*
 * Copies text byte by byte, replacing the bytes that would break a line or be mistaken for an
 * escape.
 */
#include "text_escape.h"

void AppendEscapedText(std::string &out, const char *text, size_t length) {
    static const char hex_digits[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and do not pass for control
        // bytes.
        unsigned char c = (unsigned char)text[i];
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20) {
            // The two hex digits are the high and low half of the byte: a tab (9) becomes \x09.
            const char hex[4] = {'\\', 'x', hex_digits[c >> 4], hex_digits[c & 15]};
            out.append(hex, sizeof hex);
        } else {
            out += (char)c;
        }
    }
}

std::string EscapeText(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    AppendEscapedText(out, text.data(), text.size());
    return out;
}
