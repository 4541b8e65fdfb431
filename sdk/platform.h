// Basic platform definitions shared by the plug-in and the server it runs in.
#pragma once

#include <cstddef>
#include <cstdint>

// Modules built with hidden symbols also name what they export: see the users of DLL_EXPORT.
#define DLL_EXPORT extern "C"
#define DLL_CLASS_EXPORT

#define PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
