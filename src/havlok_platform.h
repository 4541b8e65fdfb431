// What the plug-in needs before the platform's headers, so that the same sources build against
// sdk/ and against the published SDK. Included ahead of every platform header.
#pragma once

// The SDK's container templates (utlmemory.h, utlvector.h) call valve_swap, which only its math
// header declares; convar.h and KeyValues.h reach them without including it.
#include "mathlib.h"

// Format checking of the plug-in's printf-like functions; the SDK declares its own without it.
#define HAVLOK_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// The SDK's itempents.h, for the temporary-entity calls, reaches predictable_entity.h, which wants
// the game library's own sendproxy.h (not published) and declares nothing the plug-in uses: its
// include guard keeps it out.
#define PREDICTABLE_ENTITY_H
