// The transcript: every line the simulated server writes to standard output, in the order things
// happen. Console output (Msg from any module, the engine's own messages) arrives as free text and
// becomes one "[console] " line per line of text; a partial line waits for the rest of it.
#pragma once

#include <cstdio>
#include <string>

#include "dbg.h"
#include "platform.h"

class Transcript {
  public:
    explicit Transcript(FILE *out);
    ~Transcript();
    Transcript(const Transcript &) = delete;
    Transcript &operator=(const Transcript &) = delete;

    // Writes one line as it stands.
    void Line(const std::string &line);
    // Console text: each complete line is written as "[console] " and the line, escaped.
    void Console(const char *text);
    void ConsolePrintf(const char *format, ...) PRINTF_FORMAT(2, 3);
    // Writes a waiting partial console line (at the end of the run).
    void FinishConsole();
    void Flush();

    // Routes tier0's Msg into this transcript for its lifetime.
    void CaptureTier0();

  private:
    static SpewRetval_t Tier0Spew(SpewType_t type, const char *text);
    static Transcript *s_capturing;

    FILE *m_out;
    std::string m_partial;
};
