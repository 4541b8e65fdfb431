/*
 * Normalises vectors in place and keeps this module's flag that MathLib_Init has run.
 */
#include "mathlib.h"

static bool s_mathlib_ready = false;

vec_t VectorNormalize(Vector &v) {
    vec_t len = v.Length();
    // Skips a zero vector, which would divide by zero; (3, 4, 0) becomes (0.6, 0.8, 0) and 5 is
    // returned.
    if (len > 0.0f) {
        v *= 1.0f / len;
    }
    return len;
}

void MathLib_Init(float gamma, float texGamma, float brightness, int overbright, bool, bool, bool, bool) {
    (void)gamma;
    (void)texGamma;
    (void)brightness;
    (void)overbright;
    s_mathlib_ready = true;
}

bool MathLib_IsInitialized() {
    return s_mathlib_ready;
}
