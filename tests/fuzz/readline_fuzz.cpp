// Arbitrary bytes typed at the friendly REPL: the line editor's escape
// sequences, history, tab completion, auto-indent, UTF-8 and control keys,
// continuation lines, paste mode and input() in the programs typed. The
// REPL must end (the console types Ctrl-C and Ctrl-D once the input is
// used up) without a crash, a hang or a sanitizer report.
#include "tests/fuzz/repl_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kv_fuzz::run_repls(__builtin_frame_address(0), PYEXEC_MODE_FRIENDLY_REPL, data, size);
    return 0;
}
