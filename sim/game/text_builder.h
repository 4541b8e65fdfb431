// Builds a line of text in a fixed buffer; whatever does not fit is cut off.
#pragma once

#include <cstddef>

#include "platform.h"

class Vector;

class CTextBuilder {
  public:
    // buffer holds size bytes (at least 1); it is always terminated.
    CTextBuilder(char *buffer, int size);

    void Append(const char *text);
    void Appendf(const char *format, ...) PRINTF_FORMAT(2, 3);
    // Appends the text in the transcript's form: a line break as \n, a backslash as \\, any other
    // byte below 0x20 as \xhh, so that outside text never ends or breaks the line.
    void AppendEscaped(const char *text);
    // A number with one or two decimals as the transcript shows it; never "-0.0".
    void AppendDecimal(double value, int decimals);
    // "x,y,z", one decimal each.
    void AppendVector(const Vector &v);

    const char *Text() const { return m_buffer; }

  private:
    void AppendChar(char c);
    void AppendBytes(const char *bytes, size_t length);

    char *m_buffer;
    int m_size;
    int m_length;
};
