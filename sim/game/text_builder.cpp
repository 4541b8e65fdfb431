#include "text_builder.h"

#include <cstdarg>
#include <cstring>

#include "mathlib.h"
#include "strtools.h"
#include "text_escape.h"

CTextBuilder::CTextBuilder(char *buffer, int size) : m_buffer(buffer), m_size(size), m_length(0) {
    if (m_size > 0)
        m_buffer[0] = '\0';
}

void CTextBuilder::Append(const char *text) {
    size_t length = strlen(text);
    size_t room = m_length < m_size ? (size_t)(m_size - m_length - 1) : 0;
    if (length > room)
        length = room;
    memcpy(m_buffer + m_length, text, length);
    m_length += (int)length;
    if (m_size > 0)
        m_buffer[m_length] = '\0';
}

void CTextBuilder::Appendf(const char *format, ...) {
    if (m_length >= m_size - 1)
        return;
    va_list args;
    va_start(args, format);
    m_length += V_vsnprintf(m_buffer + m_length, m_size - m_length, format, args);
    va_end(args);
}

void CTextBuilder::AppendEscaped(const char *text) {
    std::string escaped;
    AppendEscapedText(escaped, text, strlen(text));
    Append(escaped.c_str());
}

void CTextBuilder::AppendDecimal(double value, int decimals) {
    char number[64];
    V_snprintf(number, sizeof number, "%.*f", decimals, value);
    // A value that rounds to zero prints without a sign.
    const char *digits = number;
    if (number[0] == '-' && strspn(number + 1, "0.") == strlen(number + 1))
        ++digits;
    Append(digits);
}

void CTextBuilder::AppendVector(const Vector &v) {
    AppendDecimal(v.x, 1);
    Append(",");
    AppendDecimal(v.y, 1);
    Append(",");
    AppendDecimal(v.z, 1);
}

void CTextBuilder::AppendChar(char c) {
    if (m_length >= m_size - 1)
        return;
    m_buffer[m_length++] = c;
    m_buffer[m_length] = '\0';
}
