// Reading a line from the console for input() and the REPL. This reader
// has no editing: bytes are taken as they come until a line end.
#include "py/kvport.h"
#include "py/kvprint.h"
#include "py/misc.h"

int readline(vstr_t *line, const char *prompt) {
    kv_hal_stdout_tx_str(prompt);
    for (;;) {
        int c = kv_hal_stdin_rx_chr();
        if (c == 3) {
            return 3;
        }
        if (c < 0 || c == 4) {
            return line->len == 0 ? 4 : 0;
        }
        if (c == '\n' || c == '\r') {
            return 0;
        }
        vstr_add_byte(line, (byte)c);
    }
}
