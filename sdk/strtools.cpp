/*
 * Wraps vsnprintf so that the result is the count of characters stored, never a negative error
 * code.
 */
#include "strtools.h"

#include <cstdio>

int V_vsnprintf(char *dest, int maxlen, const char *format, va_list args) {
    if (!dest || maxlen <= 0)
        return 0;
    int len = vsnprintf(dest, (size_t)maxlen, format, args);
    if (len < 0) {
        dest[0] = '\0';
        return 0;
    }
    // On truncation vsnprintf returns the untruncated length: 12 characters into maxlen 8 give 12,
    // but 7 were stored.
    return len >= maxlen ? maxlen - 1 : len;
}

int V_snprintf(char *dest, int maxlen, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int len = V_vsnprintf(dest, maxlen, format, args);
    va_end(args);
    return len;
}
