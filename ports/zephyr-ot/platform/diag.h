// The drive's low-level diagnostics ("flash read failed: ..."), written to the
// platform log: the host's standard error when the log is switched on
// (OSTREL_DRIVE_LOG set in the environment), else nowhere. Nothing depends on
// them.
#pragma once

void drive_diag(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
