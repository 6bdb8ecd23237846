// The lifecycle's state that other parts read or set.
#pragma once

#include <cstdint>

#include "py/kvprint.h"

enum : uint8_t {
    NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 0x01,
    NEXT_CODE_OPT_RELOAD_ON_ERROR = 0x02,
    NEXT_CODE_OPT_STICKY_ON_SUCCESS = 0x04,
    NEXT_CODE_OPT_STICKY_ON_ERROR = 0x08,
    NEXT_CODE_OPT_STICKY_ON_RELOAD = 0x10,
    NEXT_CODE_OPT_NEWLY_SET = 0x20,
};

// One port-heap block: the record, the file name and its NUL, then the
// working directory and its NUL when there is one.
struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory;
    const char *filename;
};

// The firmware's entry (the platform's main calls it).
int ostrel_main();

bool vm_is_running();
const char *supervisor_get_previous_traceback();
supervisor_next_code_info_t *supervisor_get_next_code_configuration();
// Replaces (and frees) the configuration; null clears it.
void supervisor_set_next_code_configuration(supervisor_next_code_info_t *info);
// Writes the status-bar text of what runs.
void supervisor_execution_status();
// "Tamsel Ostrel <version> on <date>; <board> with <mcu>"
void supervisor_write_identification(const kv_print_t *print);
