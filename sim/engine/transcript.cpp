/*
 * Joins console text into whole lines and writes them to one stream along with the lines given
 * directly. Console holds text in m_partial until a newline comes, so "ab" and then "c\n" give
 * "[console] abc", while Line writes at once. Tier0's callback carries no object, so it finds its
 * transcript through s_capturing.
 */
#include "transcript.h"

#include <cstdarg>
#include <vector>

#include "dbg.h"
#include "text_escape.h"

Transcript *Transcript::s_capturing = nullptr;

Transcript::Transcript(FILE *out) : m_out(out) {}

Transcript::~Transcript() {
    // Another transcript may have taken over the capture since; only the current holder unhooks
    // the callback.
    if (s_capturing == this) {
        SpewOutputFunc(nullptr);
        s_capturing = nullptr;
    }
    FinishConsole();
    Flush();
}

void Transcript::Line(const std::string &line) {
    fwrite(line.data(), 1, line.size(), m_out);
    fputc('\n', m_out);
}

void Transcript::Console(const char *text) {
    if (!text)
        return;
    for (const char *c = text; *c; ++c) {
        if (*c == '\n') {
            Line("[console] " + EscapeText(m_partial));
            m_partial.clear();
        } else {
            m_partial += *c;
        }
    }
}

void Transcript::ConsolePrintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // real one.
    va_list copy;
    va_copy(copy, args);
    int len = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (len >= 0) {
        std::vector<char> text((size_t)len + 1);
        vsnprintf(text.data(), text.size(), format, args);
        Console(text.data());
    }
    va_end(args);
}

void Transcript::FinishConsole() {
    if (!m_partial.empty())
        Console("\n");
}

void Transcript::Flush() { fflush(m_out); }

void Transcript::CaptureTier0() {
    s_capturing = this;
    SpewOutputFunc(&Transcript::Tier0Spew);
}

SpewRetval_t Transcript::Tier0Spew(SpewType_t, const char *text) {
    if (s_capturing)
        s_capturing->Console(text);
    return SPEW_CONTINUE;
}
