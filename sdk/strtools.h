// Size-limited formatting compiled into every module.
#pragma once

#include <cstdarg>

#include "platform.h"

// Formats into dest (maxlen bytes), always terminated when maxlen > 0.
// Returns the number of characters written, without the terminator.
int V_vsnprintf(char *dest, int maxlen, const char *format, va_list args);
int V_snprintf(char *dest, int maxlen, const char *format, ...) PRINTF_FORMAT(3, 4);
