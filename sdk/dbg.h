// Console output, provided by the server's tier0 library.
#pragma once

#include "platform.h"

extern "C" void Msg(const char *format, ...) PRINTF_FORMAT(1, 2);
