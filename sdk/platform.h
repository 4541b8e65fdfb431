// Basic platform definitions shared by the plug-in and the server it runs in.
#pragma once

#include <cstddef>
#include <cstdint>

// As the server's own headers have them: a module built with hidden symbols gives what it exports
// default visibility itself.
#define DLL_EXPORT extern "C"
#define DLL_CLASS_EXPORT

#define PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
