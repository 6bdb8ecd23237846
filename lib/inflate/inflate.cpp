// DEFLATE decoding: a bit reader over the input, canonical Huffman codes
// decoded through a primary table with a bit-by-bit fallback for long codes,
// and a small phase machine so that decoding can stop when the output is
// full and go on after the caller has grown it.
#include "lib/inflate/inflate.h"

#include <cstring>

namespace {

enum inflate_phase_t : uint8_t {
    PHASE_HEADER,
    PHASE_BLOCK,
    PHASE_STORED,
    PHASE_CODES,
    PHASE_MATCH,
    PHASE_TRAILER,
    PHASE_DONE,
    PHASE_ERROR,
};

constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t dist_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which code-length code lengths are sent.
constexpr uint8_t clen_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// --- Bits ------------------------------------------------------------------
// Past the end of the input the buffer is filled with zero bytes, counted in
// pad_bytes; they sit above the real bits, so the input was overrun exactly
// when fewer bits remain than the padding holds.

inline void refill(inflate_bits_t &b) {
    if (b.in_end - b.in >= 4) {
        // A whole word at once: the bytes that fit are counted, the rest
        // are read again by the next refill.
        uint32_t w = (uint32_t)b.in[0] | (uint32_t)b.in[1] << 8 | (uint32_t)b.in[2] << 16 | (uint32_t)b.in[3] << 24;
        b.bits |= w << b.bit_count;
        b.in += (31 - b.bit_count) >> 3;
        b.bit_count |= 24;
        return;
    }
    while (b.bit_count <= 24) {
        uint32_t v = 0;
        if (b.in < b.in_end) {
            v = *b.in++;
        } else {
            b.pad_bytes++;
        }
        b.bits |= v << b.bit_count;
        b.bit_count += 8;
    }
}

inline bool overrun(const inflate_bits_t &b) {
    return b.bit_count < b.pad_bytes * 8;
}

inline void consume(inflate_bits_t &b, unsigned n) {
    b.bits >>= n;
    b.bit_count -= n;
}

// n <= 16.
inline uint32_t get_bits(inflate_bits_t &b, unsigned n) {
    refill(b);
    uint32_t v = b.bits & ((1u << n) - 1);
    consume(b, n);
    return v;
}

// Drops the bits up to the next byte boundary and gives the whole bytes
// still buffered back to the input, so that byte-wise reading can go on
// from the input pointer. Only valid when the input was not overrun.
void align_to_input(inflate_bits_t &b) {
    consume(b, b.bit_count & 7);
    b.in -= b.bit_count / 8 - b.pad_bytes;
    b.bits = 0;
    b.bit_count = 0;
    b.pad_bytes = 0;
}

// --- Huffman codes -------------------------------------------------------

// Builds the decoding tables of a code from its code lengths. Fails for an
// over-subscribed code, and for an incomplete one unless it has at most one
// code (a stream may carry a single distance code, or none) or the caller
// allows it (the fixed distance code leaves two codes unused).
bool build_code(inflate_huffman_t *h, const uint8_t *lengths, unsigned n, uint16_t *table, unsigned table_bits,
                bool allow_incomplete = false) {
    memset(h->count, 0, sizeof(h->count));
    for (unsigned i = 0; i < n; i++) {
        h->count[lengths[i]]++;
    }
    h->count[0] = 0;
    int left = 1;
    unsigned codes = 0;
    for (unsigned len = 1; len <= 15; len++) {
        left = (left << 1) - h->count[len];
        if (left < 0) {
            return false;
        }
        codes += h->count[len];
    }
    if (left > 0 && codes > 1 && !allow_incomplete) {
        return false;
    }
    uint16_t offs[16];
    offs[1] = 0;
    for (unsigned len = 1; len < 15; len++) {
        offs[len + 1] = (uint16_t)(offs[len] + h->count[len]);
    }
    for (unsigned sym = 0; sym < n; sym++) {
        if (lengths[sym] != 0) {
            h->symbol[offs[lengths[sym]]++] = (uint16_t)sym;
        }
    }
    h->table = table;
    h->table_bits = (uint8_t)table_bits;
    unsigned size = 1u << table_bits;
    memset(table, 0, size * sizeof(uint16_t));
    unsigned code = 0, index = 0;
    for (unsigned len = 1; len <= table_bits; len++) {
        for (unsigned k = 0; k < h->count[len]; k++, code++) {
            // The code's first bit is the lowest of the table index.
            unsigned rev = 0;
            for (unsigned b = 0; b < len; b++) {
                rev |= ((code >> b) & 1) << (len - 1 - b);
            }
            uint16_t entry = (uint16_t)(h->symbol[index++] << 4 | len);
            for (unsigned j = rev; j < size; j += 1u << len) {
                table[j] = entry;
            }
        }
        code <<= 1;
    }
    return true;
}

// Codes longer than the table, bit by bit over the canonical counts.
// Returns -1 for a bit pattern that is no code.
int decode_slow(inflate_bits_t &br, const inflate_huffman_t *h) {
    uint32_t b = br.bits;
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= 15; len++) {
        code |= (int)(b & 1);
        b >>= 1;
        int count = h->count[len];
        if (code - count < first) {
            consume(br, len);
            return h->symbol[index + (code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// The caller has refilled the buffer (at least 24 bits).
inline int decode_filled(inflate_bits_t &b, const inflate_huffman_t *h) {
    uint16_t e = h->table[b.bits & ((1u << h->table_bits) - 1)];
    if (e != 0) {
        consume(b, e & 15);
        return e >> 4;
    }
    return decode_slow(b, h);
}

inline int decode(inflate_bits_t &b, const inflate_huffman_t *h) {
    refill(b);
    return decode_filled(b, h);
}

void build_fixed(inflate_state_t *s) {
    uint8_t lengths[288];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    build_code(&s->litlen, lengths, 288, s->litlen_table, INFLATE_LITLEN_BITS);
    memset(lengths, 5, 30);
    build_code(&s->dist, lengths, 30, s->dist_table, INFLATE_DIST_BITS, true);
}

bool read_dynamic(inflate_state_t *s) {
    inflate_bits_t &b = s->br;
    unsigned hlit = get_bits(b, 5) + 257;
    unsigned hdist = get_bits(b, 5) + 1;
    unsigned hclen = get_bits(b, 4) + 4;
    if (hlit > 286 || hdist > 30) {
        return false;
    }
    uint8_t lengths[286 + 30];
    memset(lengths, 0, 19);
    for (unsigned i = 0; i < hclen; i++) {
        lengths[clen_order[i]] = (uint8_t)get_bits(b, 3);
    }
    if (overrun(b)) {
        return false;
    }
    // The code-length code must be complete; its table borrows the
    // literal/length table's storage until that code is built.
    inflate_huffman_t clen;
    if (!build_code(&clen, lengths, 19, s->litlen_table, 7)) {
        return false;
    }
    unsigned total = hlit + hdist;
    for (unsigned i = 0; i < total;) {
        int sym = decode(b, &clen);
        if (sym < 0 || overrun(b)) {
            return false;
        }
        if (sym < 16) {
            lengths[i++] = (uint8_t)sym;
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (sym == 16) {
            if (i == 0) {
                return false;
            }
            value = lengths[i - 1];
            repeat = 3 + get_bits(b, 2);
        } else if (sym == 17) {
            repeat = 3 + get_bits(b, 3);
        } else {
            repeat = 11 + get_bits(b, 7);
        }
        if (i + repeat > total || overrun(b)) {
            return false;
        }
        memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (lengths[256] == 0) {
        return false;  // no end-of-block code
    }
    return build_code(&s->litlen, lengths, hlit, s->litlen_table, INFLATE_LITLEN_BITS) &&
           build_code(&s->dist, lengths + hlit, hdist, s->dist_table, INFLATE_DIST_BITS);
}

// --- Containers ----------------------------------------------------------

bool skip_zero_terminated(inflate_state_t *s) {
    const uint8_t *z = static_cast<const uint8_t *>(memchr(s->br.in, 0, (size_t)(s->br.in_end - s->br.in)));
    if (z == nullptr) {
        return false;
    }
    s->br.in = z + 1;
    return true;
}

bool read_header(inflate_state_t *s) {
    const uint8_t *start = s->br.in;
    size_t avail = (size_t)(s->br.in_end - s->br.in);
    if (s->container == INFLATE_ZLIB) {
        if (avail < 2) {
            return false;
        }
        unsigned cmf = start[0], flg = start[1];
        if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) {
            return false;
        }
        s->br.in += 2;
        return true;
    }
    if (s->container == INFLATE_GZIP) {
        if (avail < 10 || start[0] != 31 || start[1] != 139 || start[2] != 8 || (start[3] & 0xe0) != 0) {
            return false;
        }
        unsigned flg = start[3];
        s->br.in += 10;
        if (flg & 4) {  // FEXTRA
            if (s->br.in_end - s->br.in < 2) {
                return false;
            }
            size_t xlen = (size_t)s->br.in[0] | (size_t)s->br.in[1] << 8;
            s->br.in += 2;
            if ((size_t)(s->br.in_end - s->br.in) < xlen) {
                return false;
            }
            s->br.in += xlen;
        }
        if ((flg & 8) && !skip_zero_terminated(s)) {  // FNAME
            return false;
        }
        if ((flg & 16) && !skip_zero_terminated(s)) {  // FCOMMENT
            return false;
        }
        if (flg & 2) {  // FHCRC: the low half of the header's CRC-32
            if (s->br.in_end - s->br.in < 2) {
                return false;
            }
            uint32_t crc = inflate_crc32(0, start, (size_t)(s->br.in - start)) & 0xffff;
            if (crc != ((uint32_t)s->br.in[0] | (uint32_t)s->br.in[1] << 8)) {
                return false;
            }
            s->br.in += 2;
        }
    }
    return true;
}

inflate_result_t read_trailer(inflate_state_t *s) {
    align_to_input(s->br);
    size_t avail = (size_t)(s->br.in_end - s->br.in);
    const uint8_t *p = s->br.in;
    if (s->container == INFLATE_ZLIB) {
        if (avail < 4) {
            return INFLATE_DATA_ERROR;
        }
        uint32_t want = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
        s->br.in += 4;
        return inflate_adler32(1, s->out, s->out_len) == want ? INFLATE_DONE : INFLATE_CHECKSUM_ERROR;
    }
    if (s->container == INFLATE_GZIP) {
        if (avail < 8) {
            return INFLATE_DATA_ERROR;
        }
        uint32_t crc = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
        uint32_t isize = (uint32_t)p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24;
        s->br.in += 8;
        if (inflate_crc32(0, s->out, s->out_len) != crc) {
            return INFLATE_CHECKSUM_ERROR;
        }
        return isize == (uint32_t)s->out_len ? INFLATE_DONE : INFLATE_DATA_ERROR;
    }
    return INFLATE_DONE;
}

// --- Blocks --------------------------------------------------------------

// Copies as much of the pending match as fits. Sources may overlap the
// destination (a distance shorter than the length repeats a pattern).
inline void copy_match(inflate_state_t *s) {
    size_t n = s->out_size - s->out_len;
    if (n > s->pending) {
        n = s->pending;
    }
    uint8_t *dst = s->out + s->out_len;
    const uint8_t *src = dst - s->pending_dist;
    if (s->pending_dist >= n) {
        memcpy(dst, src, n);
    } else {
        for (size_t i = 0; i < n; i++) {
            dst[i] = src[i];
        }
    }
    s->out_len += n;
    s->pending -= n;
}

// The hot loop works on local copies of the bit buffer and the output
// length (byte stores through the output pointer could alias the state's
// fields), written back on every way out.
inflate_result_t run_codes(inflate_state_t *s) {
    inflate_bits_t b = s->br;
    uint8_t *out = s->out;
    size_t len = s->out_len, size = s->out_size;
    const inflate_huffman_t *litlen = &s->litlen, *dists = &s->dist;
    inflate_result_t r;
    for (;;) {
        if (len == size) {
            r = INFLATE_NEED_OUTPUT;
            break;
        }
        refill(b);
        int sym = decode_filled(b, litlen);
        // Zero padding past a truncated input could decode as literals
        // for ever: every symbol is checked.
        if (sym < 0 || overrun(b)) {
            r = INFLATE_DATA_ERROR;
            break;
        }
        if (sym < 256) {
            out[len++] = (uint8_t)sym;
            continue;
        }
        if (sym == 256) {
            s->phase = s->final_block ? PHASE_TRAILER : PHASE_BLOCK;
            r = INFLATE_DONE;
            break;
        }
        sym -= 257;
        if (sym >= 29) {
            r = INFLATE_DATA_ERROR;
            break;
        }
        // At most 15 + 5 bits since the refill.
        size_t match = length_base[sym] + (b.bits & ((1u << length_extra[sym]) - 1));
        consume(b, length_extra[sym]);
        int dsym = decode(b, dists);
        if (dsym < 0 || dsym >= 30) {
            r = INFLATE_DATA_ERROR;
            break;
        }
        size_t dist = dist_base[dsym] + get_bits(b, dist_extra[dsym]);
        if (overrun(b) || dist > len) {
            r = INFLATE_DATA_ERROR;
            break;
        }
        s->out_len = len;
        s->pending = match;
        s->pending_dist = dist;
        copy_match(s);
        len = s->out_len;
        if (s->pending != 0) {
            s->phase = PHASE_MATCH;
            r = INFLATE_NEED_OUTPUT;
            break;
        }
    }
    s->br = b;
    s->out_len = len;
    return r;
}

// One step of the phase machine: DONE means "go on".
inflate_result_t step(inflate_state_t *s) {
    switch (s->phase) {
        case PHASE_HEADER:
            if (!read_header(s)) {
                return INFLATE_DATA_ERROR;
            }
            s->phase = PHASE_BLOCK;
            return INFLATE_DONE;
        case PHASE_BLOCK: {
            s->final_block = get_bits(s->br, 1) != 0;
            unsigned type = get_bits(s->br, 2);
            if (overrun(s->br)) {
                return INFLATE_DATA_ERROR;
            }
            if (type == 0) {
                consume(s->br, s->br.bit_count & 7);
                unsigned len = get_bits(s->br, 16);
                unsigned nlen = get_bits(s->br, 16);
                if (overrun(s->br) || len != (~nlen & 0xffff)) {
                    return INFLATE_DATA_ERROR;
                }
                align_to_input(s->br);
                if ((size_t)(s->br.in_end - s->br.in) < len) {
                    return INFLATE_DATA_ERROR;
                }
                s->pending = len;
                s->phase = PHASE_STORED;
            } else if (type == 1) {
                build_fixed(s);
                s->phase = PHASE_CODES;
            } else if (type == 2) {
                if (!read_dynamic(s)) {
                    return INFLATE_DATA_ERROR;
                }
                s->phase = PHASE_CODES;
            } else {
                return INFLATE_DATA_ERROR;
            }
            return INFLATE_DONE;
        }
        case PHASE_STORED: {
            size_t n = s->out_size - s->out_len;
            if (n > s->pending) {
                n = s->pending;
            }
            memcpy(s->out + s->out_len, s->br.in, n);
            s->br.in += n;
            s->out_len += n;
            s->pending -= n;
            if (s->pending != 0) {
                return INFLATE_NEED_OUTPUT;
            }
            s->phase = s->final_block ? PHASE_TRAILER : PHASE_BLOCK;
            return INFLATE_DONE;
        }
        case PHASE_CODES:
            return run_codes(s);
        case PHASE_MATCH:
            copy_match(s);
            if (s->pending != 0) {
                return INFLATE_NEED_OUTPUT;
            }
            s->phase = PHASE_CODES;
            return INFLATE_DONE;
        case PHASE_TRAILER: {
            inflate_result_t r = read_trailer(s);
            if (r != INFLATE_DONE) {
                return r;
            }
            s->phase = PHASE_DONE;
            return INFLATE_DONE;
        }
        default:
            return INFLATE_DATA_ERROR;
    }
}

constexpr struct crc_table_t {
    uint32_t v[256];
    constexpr crc_table_t() : v() {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) {
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            }
            v[n] = c;
        }
    }
} crc_table;

}  // namespace

void inflate_init(inflate_state_t *s, inflate_container_t container, const uint8_t *in, size_t in_len) {
    memset(s, 0, sizeof(*s));
    s->br.in = in;
    s->br.in_end = in + in_len;
    s->container = container;
    s->phase = PHASE_HEADER;
}

void inflate_set_output(inflate_state_t *s, uint8_t *out, size_t out_size) {
    s->out = out;
    s->out_size = out_size;
}

inflate_result_t inflate_run(inflate_state_t *s) {
    while (s->phase != PHASE_DONE) {
        inflate_result_t r = step(s);
        if (r == INFLATE_NEED_OUTPUT) {
            return r;
        }
        if (r < 0) {
            s->phase = PHASE_ERROR;
            return r;
        }
    }
    return INFLATE_DONE;
}

uint32_t inflate_adler32(uint32_t adler, const uint8_t *p, size_t len) {
    uint32_t a = adler & 0xffff, b = adler >> 16;
    while (len > 0) {
        // 5552 bytes is the most that cannot overflow b before the modulo.
        size_t n = len < 5552 ? len : 5552;
        len -= n;
        while (n--) {
            a += *p++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}

uint32_t inflate_crc32(uint32_t crc, const uint8_t *p, size_t len) {
    crc = ~crc;
    while (len--) {
        crc = crc_table.v[(crc ^ *p++) & 0xff] ^ (crc >> 8);
    }
    return ~crc;
}
