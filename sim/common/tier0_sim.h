// What the simulated tier0 offers the simulated server beyond Msg and the allocator.
#pragma once

#include <cstddef>

extern "C" {
// Every Msg is formatted and handed to this function (null: written to standard output).
typedef void (*Tier0SpewFn)(const char *text);
__attribute__((visibility("default"))) void Tier0_SetSpewHandler(Tier0SpewFn handler);
// Blocks taken from g_pMemAlloc and not yet given back.
__attribute__((visibility("default"))) size_t Tier0_LiveAllocations();
}
