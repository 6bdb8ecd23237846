// Encoding and decoding of the prelude and of bytecode operands.
#include "py/bc.h"

// Groups come off the low end into tmp and are then copied out in reverse, so 300 becomes 0x82
// 0x2c. The do-while makes zero take one byte.
size_t kv_encode_uint(byte *buf, kv_uint_t val) {
    byte tmp[5];
    size_t n = 0;
    do {
        tmp[n++] = val & 0x7f;
        val >>= 7;
    } while (val != 0);
    if (buf != nullptr) {
        for (size_t i = 0; i < n; ++i) {
            buf[i] = tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
        }
    }
    return n;
}

// The result is the shortest form whose bit 6 still gives the sign: -1 is the single byte 0x7f,
// while 64 needs 0x80 0x40 because 0x40 alone would decode as -64.
size_t kv_encode_int(byte *buf, kv_int_t val) {
    // Groups are taken from the low end until what is left is all sign bits;
    // one more group is needed when bit 6 of the leading group shows the
    // wrong sign.
    byte tmp[6];
    size_t n = 0;
    kv_int_t v = val;
    do {
        tmp[n++] = v & 0x7f;
        v >>= 7;
    } while (v != 0 && v != -1);
    if (val < 0 && (tmp[n - 1] & 0x40) == 0) {
        tmp[n++] = 0x7f;
    } else if (val >= 0 && (tmp[n - 1] & 0x40) != 0) {
        tmp[n++] = 0x00;
    }
    if (buf != nullptr) {
        for (size_t i = 0; i < n; ++i) {
            buf[i] = tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
        }
    }
    return n;
}

// n_state must be at least 1, since a zero would wrap round when reduced by one. The first byte
// holds the low bits of S, E and A; F, K and D appear only in later bytes.
size_t kv_bc_encode_signature(byte *buf, const kv_bc_signature_t *sig) {
    size_t S = sig->n_state - 1, E = sig->n_exc_stack, F = sig->scope_flags & KV_SCOPE_FLAG_PRELUDE_MASK;
    size_t A = sig->n_pos_args, K = sig->n_kwonly_args, D = sig->n_def_pos_args;
    byte z = (byte)(((S & 0xf) << 3) | ((E & 1) << 2) | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    size_t n = 0;
    // z stays pending until it is known whether bits remain, because only then can its bit 7 be
    // set. With n_state 18 and all else zero, S is 17 and the bytes are 0x88 0x10.
    while (S | E | F | A | K | D) {
        if (buf != nullptr) {
            buf[n] = z | 0x80;
        }
        ++n;
        z = (byte)(((F & 1) << 6) | ((S & 3) << 4) | ((K & 1) << 3) | ((A & 1) << 2) | ((E & 1) << 1) | (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    if (buf != nullptr) {
        buf[n] = z;
    }
    return n + 1;
}

void kv_bc_decode_signature(const byte **ip, kv_bc_signature_t *sig) {
    kv_bc_decode_signature_inline(ip, sig);
}

// The shifts must match the bit layout in kv_bc_encode_signature. ip is a copy, so the caller's
// pointer does not move.
void kv_bc_decode_state_size(const byte *ip, size_t *n_state, size_t *n_exc_stack) {
    byte z = *ip++;
    size_t S = (z >> 3) & 0xf, E = (z >> 2) & 1;
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *ip++;
        S |= (size_t)((z >> 4) & 3) << (4 + 2 * n);
        E |= (size_t)((z >> 1) & 1) << (1 + n);
    }
    *n_state = S + 1;
    *n_exc_stack = E;
}

size_t kv_bc_decode_scope_flags(const byte *ip) {
    kv_bc_signature_t sig;
    kv_bc_decode_signature(&ip, &sig);
    return sig.scope_flags;
}

// Each byte takes six bits of n_info and one of n_cell, low groups first, unlike kv_encode_uint.
// Sizes 70 and 1 give 0x8d 0x02.
size_t kv_bc_encode_sizes(byte *buf, size_t n_info, size_t n_cell) {
    size_t n = 0;
    while (n_info >= 64 || n_cell > 1) {
        if (buf != nullptr) {
            buf[n] = (byte)(0x80 | ((n_info & 0x3f) << 1) | (n_cell & 1));
        }
        ++n;
        n_info >>= 6;
        n_cell >>= 1;
    }
    if (buf != nullptr) {
        buf[n] = (byte)(((n_info & 0x3f) << 1) | (n_cell & 1));
    }
    return n + 1;
}

void kv_bc_decode_sizes(const byte **ip, size_t *n_info, size_t *n_cell) {
    const byte *p = *ip;
    byte z = *p++;
    size_t I = (z >> 1) & 0x3f, M = z & 1;
    for (unsigned n = 1; z & 0x80; ++n) {
        z = *p++;
        I |= (size_t)((z >> 1) & 0x3f) << (6 * n);
        M |= (size_t)(z & 1) << n;
    }
    *n_info = I;
    *n_cell = M;
    *ip = p;
}

void kv_bc_decode_prelude(const byte *fun_data, kv_bc_prelude_t *prelude) {
    const byte *ip = fun_data;
    kv_bc_decode_signature(&ip, &prelude->sig);
    kv_bc_decode_sizes(&ip, &prelude->n_info, &prelude->n_cell);
    prelude->code_info = ip;
    // ip stays at the start of the code info because n_info is counted from there; p walks on
    // through the names, whose indices vary in length.
    const byte *p = ip;
    prelude->qstr_block_name_idx = kv_decode_uint(&p);
    prelude->arg_names = p;
    for (size_t i = 0; i < prelude->sig.n_pos_args + prelude->sig.n_kwonly_args; ++i) {
        p = kv_decode_uint_skip(p);
    }
    prelude->line_info = p;
    prelude->line_info_top = ip + prelude->n_info;
    prelude->cells = prelude->line_info_top;
    prelude->opcodes = prelude->cells + prelude->n_cell;
}

size_t kv_bc_get_line(const byte *line_info, const byte *line_info_top, size_t bc_offset) {
    size_t line = 1;
    while (line_info < line_info_top) {
        size_t b, l, step;
        if (*line_info & 0x80) {
            b = *line_info & 0xf;
            l = ((size_t)(*line_info & 0x70) << 4) | line_info[1];
            step = 2;
        } else {
            b = *line_info & 0x1f;
            l = *line_info >> 5;
            step = 1;
        }
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        line += l;
        line_info += step;
    }
    return line;
}

size_t kv_bc_encode_line_step(byte *buf, size_t bytes, size_t lines) {
    size_t n = 0;
    while (bytes > 0 || lines > 0) {
        size_t b, l;
        // The long form has only four bits for bytes, so larger steps first shed bytes in short
        // entries. Up to six lines fit in two short entries, no longer than one long entry.
        if (lines <= 6 || bytes > 15) {
            b = bytes < 31 ? bytes : 31;
            // Lines wait until the last of the bytes is written, or kv_bc_get_line would advance
            // too early. A step of 40 bytes and 10 lines gives 0x1f, then 0x89 0x0a.
            l = b < bytes ? 0 : (lines < 3 ? lines : 3);
            if (buf != nullptr) {
                buf[n] = (byte)((l << 5) | b);
            }
            n += 1;
        } else {
            b = bytes < 15 ? bytes : 15;
            l = lines < 2047 ? lines : 2047;
            if (buf != nullptr) {
                buf[n] = (byte)(0x80 | ((l >> 4) & 0x70) | b);
                buf[n + 1] = (byte)(l & 0xff);
            }
            n += 2;
        }
        bytes -= b;
        lines -= l;
    }
    return n;
}

size_t kv_bc_opcode_size(const byte *ip) {
    byte op = *ip;
    switch (kv_bc_format(op)) {
        case KV_BC_FORMAT_QSTR:
        case KV_BC_FORMAT_VAR_UINT: {
            const byte *p = kv_decode_uint_skip(ip + 1);
            return (size_t)(p - ip) + (kv_bc_has_extra_byte(op) ? 1 : 0);
        }
        case KV_BC_FORMAT_OFFSET:
            // Bit 7 of the first operand byte tells a two-byte offset from a one-byte one.
            return 1 + ((ip[1] & 0x80) ? 2 : 1) + (kv_bc_has_extra_byte(op) ? 1 : 0);
        default:
            return 1;
    }
}
