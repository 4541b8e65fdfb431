// Console output, provided by the server's tier0 library: every message goes to the spew
// function the server installed, which may show, log or drop it.
#pragma once

#include "platform.h"

enum SpewType_t {
    SPEW_MESSAGE = 0,
    SPEW_WARNING,
    SPEW_ASSERT,
    SPEW_ERROR,
    SPEW_LOG,

    SPEW_TYPE_COUNT
};

enum SpewRetval_t { SPEW_DEBUGGER = 0, SPEW_CONTINUE, SPEW_ABORT };

typedef SpewRetval_t (*SpewOutputFunc_t)(SpewType_t spewType, char const *pMsg);

// Installs the spew function; null brings back tier0's own, which writes to standard output.
extern "C" void SpewOutputFunc(SpewOutputFunc_t func);
extern "C" SpewOutputFunc_t GetSpewOutputFunc(void);

extern "C" void Msg(const char *format, ...) PRINTF_FORMAT(1, 2);
