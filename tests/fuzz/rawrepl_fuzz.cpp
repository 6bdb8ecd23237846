// Arbitrary bytes typed at the raw REPL: programs sent with Ctrl-D, the
// raw-paste handshake and its flow-control window, Ctrl-C and Ctrl-B to
// the friendly REPL and back. Each program's errors are its own; the REPL
// must end (the console types Ctrl-C and Ctrl-D once the input is used up)
// without a crash, a hang or a sanitizer report.
#include "tests/fuzz/repl_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kv_fuzz::run_repls(__builtin_frame_address(0), PYEXEC_MODE_RAW_REPL, data, size);
    return 0;
}
