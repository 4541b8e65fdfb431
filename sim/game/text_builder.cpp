/*
 * Appends text, numbers and vectors to a buffer owned by the caller. m_length is where the next
 * append starts, and one byte is kept back for the terminator. AppendDecimal and AppendVector
 * build on Append, which like AppendEscaped copies through AppendBytes, where text that does not
 * fit is cut. A caller can therefore append without checking and read the buffer at any point.
 */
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

void CTextBuilder::Append(const char *text) { AppendBytes(text, strlen(text)); }

void CTextBuilder::Appendf(const char *format, ...) {
    // Only the terminator's byte is left, so there is nothing to format into: with size 8, a
    // length of 7 is full.
    if (m_length >= m_size - 1)
        return;
    va_list args;
    va_start(args, format);
    m_length += V_vsnprintf(m_buffer + m_length, m_size - m_length, format, args);
    va_end(args);
}

void CTextBuilder::AppendEscaped(const char *text) {
    // Plain runs are copied as they are; only control bytes and backslashes need escaping.
    while (*text) {
        const char *end = text;
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
        // otherwise be negative and be taken for control bytes.
        while (*end && (unsigned char)*end >= 0x20 && *end != '\\')
            ++end;
        AppendBytes(text, (size_t)(end - text));
        if (!*end)
            break;
        std::string escaped;
        // Exactly one byte is escaped at a time; the outer loop then goes on with the next plain
        // run.
        AppendEscapedText(escaped, end, 1);
        AppendBytes(escaped.data(), escaped.size());
        text = end + 1;
    }
}

void CTextBuilder::AppendBytes(const char *bytes, size_t length) {
    // With size 8 and length 5 there is room for 2 bytes. The comparison comes first so that a
    // size of 0 cannot wrap round to a huge unsigned room.
    size_t room = m_length < m_size ? (size_t)(m_size - m_length - 1) : 0;
    if (length > room)
        length = room;
    memcpy(m_buffer + m_length, bytes, length);
    m_length += (int)length;
    if (m_size > 0)
        m_buffer[m_length] = '\0';
}

void CTextBuilder::AppendDecimal(double value, int decimals) {
    char number[64];
    // Most values are whole in their last decimal (8.00, 1.50, 550.00): written without printf,
    // which has nothing to round for them. Everything else goes through printf's rounding.
    static const double scales[] = {1, 10, 100, 1000};
    // For a number of decimals outside the table, 0.5 stands in: it is not whole, so the test
    // below fails and printf takes over.
    double scaled = decimals >= 0 && decimals <= 3 ? value * scales[decimals] : 0.5;
    // The range test must precede the cast, as converting a double that long long cannot hold is
    // undefined. NaN fails the comparisons and goes to printf.
    if (scaled > -1e15 && scaled < 1e15 && scaled == (double)(long long)scaled) {
        long long units = (long long)scaled;
        bool negative = units < 0;
        unsigned long long magnitude = negative ? 0ull - (unsigned long long)units : (unsigned long long)units;
        char digits[32];
        int n = 0;
        // Digits come out last first, and the loop runs until there is at least one before the
        // point. For 0.5 with two decimals, 50 gives 0, 5 and a padding 0, which is written as
        // "0.50".
        do {
            digits[n++] = (char)('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude || n <= decimals);
        int at = 0;
        if (negative)
            number[at++] = '-';
        for (int i = n - 1; i >= 0; --i) {
            number[at++] = digits[i];
            if (i == decimals && decimals > 0)
                number[at++] = '.';
        }
        number[at] = '\0';
    } else {
        V_snprintf(number, sizeof number, "%.*f", decimals, value);
    }
    // A value that rounds to zero prints without a sign.
    const char *digits = number;
    // For example, -0.004 with two decimals is printed as "-0.00" and loses its sign, while
    // "-1.00" keeps it because of the 1.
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
