// Basic platform definitions shared by the plug-in and the server it runs in.
#pragma once

#include <cstddef>
#include <cstdint>

#define DLL_EXPORT extern "C" __attribute__((visibility("default")))
#define DLL_CLASS_EXPORT __attribute__((visibility("default")))

#define PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
