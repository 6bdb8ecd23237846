/*
 * Formats diagnostics onto standard error, looking the switch up in the environment once, at the
 * first call.
 */
#include "platform/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void drive_diag(const char *fmt, ...) {
    static const bool on = getenv("OSTREL_DRIVE_LOG") != nullptr;
    if (!on) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}
