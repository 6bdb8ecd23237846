// Undoing newline cooking for output that a host program prints. The
// console layer cooks every bare line feed into CR LF, sending the CR as a
// write of its own; a host program's stdout carries plain line feeds, so a
// lone CR is held back until the next write shows whether it was the cooked
// one (followed by LF) or the program's own.
#pragma once

#include <cstddef>

struct uncooked_output_t {
    void (*out)(const char *str, size_t len);
    bool held_cr;
};

static inline void uncooked_write(uncooked_output_t *u, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    if (u->held_cr) {
        u->held_cr = false;
        if (str[0] != '\n') {
            u->out("\r", 1);
        }
    }
    if (len == 1 && str[0] == '\r') {
        u->held_cr = true;
        return;
    }
    u->out(str, len);
}

// Writes a CR still held back (the output ends).
static inline void uncooked_flush(uncooked_output_t *u) {
    if (u->held_cr) {
        u->held_cr = false;
        u->out("\r", 1);
    }
}
