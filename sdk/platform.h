// Basic platform definitions shared by the plug-in and the server it runs in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_generation.h"

// As the server's own headers have them. The episode1 generation leaves the visibility of what a
// module exports to the module; the css generation gives it default visibility here.
#if HAVLOK_ENGINE_CSS
#define DLL_EXPORT extern "C" __attribute__((visibility("default")))
#define DLL_CLASS_EXPORT __attribute__((visibility("default")))
#else
#define DLL_EXPORT extern "C"
#define DLL_CLASS_EXPORT
#endif

#define PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
