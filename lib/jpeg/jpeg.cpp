// Baseline JPEG decoding: markers, Huffman tables, the integer inverse DCT,
// upsampling and colour conversion (see jpeg.h).
#include "lib/jpeg/jpeg.h"

#include <cstring>

namespace {

// Natural (row-major) position of each zigzag index; 16 extra entries keep a
// run that overshoots the block inside the table until it is refused.
constexpr uint8_t zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// ---- Pool -------------------------------------------------------------------

// Pieces are kept aligned for the pointers and words they hold.
constexpr size_t POOL_ALIGN = alignof(jd_huff_t);

// Bump allocator: a piece is cut from the front of the pool and is never given back. The size is
// rounded up to a multiple of POOL_ALIGN, so the pool pointer stays aligned for the next caller;
// with an alignment of 8, a request for 13 bytes takes 16. When the rounded size does not fit, the
// pool is left unchanged, so a smaller request may still succeed.
void *pool_alloc(JDEC *jd, size_t n) {
    n = (n + POOL_ALIGN - 1) & ~(POOL_ALIGN - 1);
    if (n > jd->sz_pool) {
        return nullptr;
    }
    void *p = jd->pool;
    jd->pool += n;
    jd->sz_pool -= n;
    return p;
}

// ---- Input ------------------------------------------------------------------

bool refill(JDEC *jd) {
    // The end of input is sticky: after one empty delivery infunc is not called again from here,
    // so later reads fail at once.
    if (jd->input_ended) {
        return false;
    }
    jd->dctr = jd->infunc(jd, jd->inbuf, JD_INPUT_BUFFER);
    // A callback that reports more than it was asked for must not push dctr past the end of inbuf,
    // since the readers trust dctr as their bound.
    if (jd->dctr > JD_INPUT_BUFFER) {
        jd->dctr = JD_INPUT_BUFFER;
    }
    jd->dptr = jd->inbuf;
    if (jd->dctr == 0) {
        jd->input_ended = true;
        return false;
    }
    return true;
}

inline bool get_byte(JDEC *jd, uint8_t *b) {
    if (jd->dctr == 0 && !refill(jd)) {
        return false;
    }
    jd->dctr--;
    *b = *jd->dptr++;
    return true;
}

// Copies whatever the buffer holds, refills it and goes on, so a request may span several refills.
// On failure dst may be partly written and the bytes taken are gone; callers give up instead of
// retrying.
bool get_bytes(JDEC *jd, uint8_t *dst, size_t n) {
    while (n > 0) {
        if (jd->dctr == 0 && !refill(jd)) {
            return false;
        }
        size_t k = jd->dctr < n ? jd->dctr : n;
        memcpy(dst, jd->dptr, k);
        jd->dptr += k;
        jd->dctr -= k;
        dst += k;
        n -= k;
    }
    return true;
}

bool skip_input(JDEC *jd, size_t n) {
    // Buffered bytes are used up first. If n is still above zero afterwards, the buffer is empty,
    // so the callback can skip within its own source without leaving stale bytes to be read later.
    size_t k = jd->dctr < n ? jd->dctr : n;
    jd->dptr += k;
    jd->dctr -= k;
    n -= k;
    while (n > 0) {
        if (jd->input_ended) {
            return false;
        }
        size_t got = jd->infunc(jd, nullptr, n);
        if (got == 0) {
            jd->input_ended = true;
            return false;
        }
        // The count is capped at n because n is unsigned: a larger answer would wrap it and keep
        // the loop running.
        n -= got < n ? got : n;
    }
    return true;
}

// Two-byte header values are big-endian: 0x00 0x43 gives 67.
bool get_u16(JDEC *jd, uint16_t *v) {
    uint8_t b[2];
    if (!get_bytes(jd, b, 2)) {
        return false;
    }
    *v = uint16_t((b[0] << 8) | b[1]);
    return true;
}

// ---- Header segments --------------------------------------------------------

JRESULT read_dqt(JDEC *jd, size_t len) {
    // One segment may carry several tables, so the loop runs until the declared length is used up.
    // With 8-bit entries a table costs 1 + 64 = 65 bytes, with 16-bit entries 1 + 128 = 129.
    while (len > 0) {
        uint8_t pq_tq;
        if (!get_byte(jd, &pq_tq)) {
            return JDR_INP;
        }
        len--;
        unsigned id = pq_tq & 15;
        bool wide = (pq_tq >> 4) != 0;
        size_t n = wide ? 128 : 64;
        if (id > 3 || (pq_tq >> 4) > 1 || len < n) {
            return JDR_FMT1;
        }
        // A later table with the same id takes a fresh piece and replaces the pointer; the earlier
        // piece stays spent.
        uint16_t *t = static_cast<uint16_t *>(pool_alloc(jd, 64 * sizeof(uint16_t)));
        if (t == nullptr) {
            return JDR_MEM1;
        }
        for (int i = 0; i < 64; i++) {
            uint8_t b[2] = {0, 0};
            // An 8-bit entry is read into b[1] while b[0] stays 0, so the same big-endian join
            // below serves both widths.
            if (!get_bytes(jd, wide ? b : b + 1, wide ? 2 : 1)) {
                return JDR_INP;
            }
            t[i] = uint16_t((b[0] << 8) | b[1]);
        }
        jd->qttbl[id] = t;
        len -= n;
    }
    return JDR_OK;
}

JRESULT read_dht(JDEC *jd, size_t len) {
    while (len > 0) {
        // One class and id byte, then the number of codes of each length from 1 to 16.
        uint8_t head[17];
        if (len < 17) {
            return JDR_FMT1;
        }
        if (!get_bytes(jd, head, 17)) {
            return JDR_INP;
        }
        len -= 17;
        unsigned cls = head[0] >> 4;
        unsigned id = head[0] & 15;
        if (cls > 1 || id > 3) {
            return JDR_FMT1;
        }
        unsigned total = 0;
        for (int i = 1; i <= 16; i++) {
            total += head[i];
        }
        // Symbols are single bytes, so 256 is the most a table can need. The check against len
        // keeps the value list inside its segment.
        if (total == 0 || total > 256 || total > len) {
            return JDR_FMT1;
        }
        jd_huff_t *h = static_cast<jd_huff_t *>(pool_alloc(jd, sizeof(jd_huff_t)));
        uint8_t *values = static_cast<uint8_t *>(pool_alloc(jd, total));
        if (h == nullptr || values == nullptr) {
            return JDR_MEM1;
        }
        if (!get_bytes(jd, values, total)) {
            return JDR_INP;
        }
        len -= total;
        // Canonical codes: each length continues from the last code of the
        // one before, doubled; a length whose codes overflow its width is an
        // oversubscribed table.
        int32_t code = 0;
        unsigned k = 0;
        for (int l = 1; l <= 16; l++) {
            unsigned n = head[l];
            // Chosen so that code + valoff[l] is the index into values. With one 2-bit code and
            // two 3-bit codes, the 2-bit code is 0 and the 3-bit codes are 2 and 3; at length 3, k
            // is 1 and the first code is 2, so valoff is -1 and code 3 maps to index 2.
            h->valoff[l] = int32_t(k) - code;
            if (n == 0) {
                // Codes are never negative, so -1 makes decode_symbol's comparison pass over this
                // length.
                h->maxcode[l] = -1;
            } else {
                code += int32_t(n);
                // Three codes of length 1 would give 3 > 2 and are refused. build_lookup relies on
                // this limit: it keeps its table index below 256.
                if (code > (int32_t(1) << l)) {
                    return JDR_FMT1;
                }
                h->maxcode[l] = code - 1;
                k += n;
            }
            code <<= 1;
        }
        h->maxcode[17] = 0x7FFFFFFF;
        h->values = values;
        h->lookup = nullptr;
        h->count = uint16_t(total);
        // The table is published after its checks have passed, so a non-null entry in huff is
        // fully built.
        jd->huff[cls][id] = h;
    }
    return JDR_OK;
}

// The 8-bit first-level table of h, when the pool still has room for it.
void build_lookup(JDEC *jd, jd_huff_t *h) {
    // Components may share a table, so one that already has its lookup is left alone instead of
    // spending another 512 bytes of pool.
    if (h == nullptr || h->lookup != nullptr) {
        return;
    }
    uint16_t *lut = static_cast<uint16_t *>(pool_alloc(jd, 256 * sizeof(uint16_t)));
    // Running out of room here is not an error: lookup stays null and decode_symbol searches from
    // length 1, slower but with the same result.
    if (lut == nullptr) {
        return;
    }
    memset(lut, 0, 256 * sizeof(uint16_t));
    int32_t code = 0;
    unsigned k = 0;
    // Walks the codes in the order read_dht assigned them, rebuilding the first code of each
    // length from maxcode, while k follows the value list.
    for (int l = 1; l <= 8; l++) {
        int32_t last = h->maxcode[l];
        for (int32_t c = code; c <= last; c++, k++) {
            unsigned shift = unsigned(8 - l);
            // A code of l bits owns all the bytes that begin with it. The 3-bit code 2 has shift 5
            // and fills entries 64 to 95. As l is at least 1, a filled entry is never 0, which
            // leaves 0 free to mean that no short code matches.
            for (int32_t j = 0; j < (int32_t(1) << shift); j++) {
                lut[(c << shift) | j] = uint16_t((l << 8) | h->values[k]);
            }
        }
        code = (last < 0 ? code : last + 1) << 1;
    }
    h->lookup = lut;
}

JRESULT read_sof(JDEC *jd, size_t len) {
    uint8_t b[6];
    if (len < 6) {
        return JDR_FMT1;
    }
    if (!get_bytes(jd, b, 6)) {
        return JDR_INP;
    }
    // A second frame header is refused, since the component data recorded from the first would be
    // overwritten.
    if (jd->have_frame) {
        return JDR_FMT1;
    }
    jd->height = uint16_t((b[1] << 8) | b[2]);
    jd->width = uint16_t((b[3] << 8) | b[4]);
    unsigned n = b[5];
    if (b[0] != 8) {
        return JDR_FMT3;  // 12-bit samples
    }
    // Six fixed bytes plus three per component: 9 for greyscale, 15 for three components.
    if (jd->width == 0 || jd->height == 0 || len != 6 + 3 * size_t(n)) {
        return JDR_FMT1;
    }
    if (n != 1 && n != 3) {
        return JDR_FMT2;
    }
    jd->ncomp = uint8_t(n);
    for (unsigned i = 0; i < n; i++) {
        uint8_t c[3];
        if (!get_bytes(jd, c, 3)) {
            return JDR_INP;
        }
        unsigned h = c[1] >> 4, v = c[1] & 15;
        if (c[2] > 3 || h == 0 || v == 0) {
            return JDR_FMT1;
        }
        jd->comp_id[i] = c[0];
        jd->qtid[i] = c[2];
        if (n == 1) {
            jd->msx = jd->msy = 1;  // one block per MCU whatever the factors say
        } else if (i == 0) {
            // The factors of the first component set the MCU size, and the others must be 1x1.
            // convert_mcu depends on this: its factors hs and vs are then 1 or 2, and there is one
            // Cb and one Cr block per MCU.
            if (h > 2 || v > 2) {
                return JDR_FMT2;
            }
            jd->msx = uint8_t(h);
            jd->msy = uint8_t(v);
        } else if (h != 1 || v != 1) {
            return JDR_FMT2;
        }
    }
    // Component ids that spell RGB mark data without a YCbCr transform, which ycc_pixel would turn
    // into wrong colours.
    if (n == 3 && jd->comp_id[0] == 'R' && jd->comp_id[1] == 'G' && jd->comp_id[2] == 'B') {
        return JDR_FMT2;
    }
    // Set last, so read_sos cannot go ahead on a frame header that failed halfway.
    jd->have_frame = true;
    return JDR_OK;
}

JRESULT read_app14(JDEC *jd, size_t len) {
    uint8_t b[12];
    if (len < 12) {
        // A segment too short to hold the transform byte is some other use of this marker and is
        // skipped, not refused.
        return skip_input(jd, len) ? JDR_OK : JDR_INP;
    }
    if (!get_bytes(jd, b, 12) || !skip_input(jd, len - 12)) {
        return JDR_INP;
    }
    if (memcmp(b, "Adobe", 5) == 0 && b[11] == 0) {
        jd->adobe_rgb = true;  // transform 0: the components are not YCbCr
    }
    return JDR_OK;
}

// The scan header; the work areas and lookup tables are made here, once
// the frame and the scan's tables are known.
JRESULT read_sos(JDEC *jd, size_t len) {
    uint8_t n;
    if (!jd->have_frame || len < 1) {
        return JDR_FMT1;
    }
    if (!get_byte(jd, &n)) {
        return JDR_INP;
    }
    if (n != jd->ncomp) {
        return JDR_FMT2;  // one scan per component (non-interleaved)
    }
    // The count byte, two bytes per component and three closing bytes: 10 in all for three
    // components.
    if (len != 4 + 2 * size_t(n)) {
        return JDR_FMT1;
    }
    for (unsigned i = 0; i < n; i++) {
        uint8_t c[2];
        if (!get_bytes(jd, c, 2)) {
            return JDR_INP;
        }
        // The components must come in the frame's order, because decode_mcu takes index 0 as luma
        // and then indexes 1 and 2 as Cb and Cr.
        if (c[0] != jd->comp_id[i]) {
            return JDR_FMT2;
        }
        unsigned dc = c[1] >> 4, ac = c[1] & 15;
        // Tables may be defined anywhere before the scan, so this is the point where their
        // presence can be checked. decode_block uses the pointers without testing them again.
        if (dc > 3 || ac > 3 || jd->huff[0][dc] == nullptr || jd->huff[1][ac] == nullptr ||
            jd->qttbl[jd->qtid[i]] == nullptr) {
            return JDR_FMT1;
        }
        jd->dc_table[i] = uint8_t(dc);
        jd->ac_table[i] = uint8_t(ac);
    }
    uint8_t sel[3];
    if (!get_bytes(jd, sel, 3)) {
        return JDR_INP;
    }
    if (sel[0] != 0 || sel[1] != 63 || sel[2] != 0) {
        return JDR_FMT1;  // spectral selection belongs to progressive files
    }
    // Tested here and not in read_app14, since that segment may come before or after the frame
    // header. With one component the flag has no effect.
    if (jd->ncomp == 3 && jd->adobe_rgb) {
        return JDR_FMT2;
    }
    // The buffers are sized for full scale, so jd_decomp can take any scale later. With 2x2 luma
    // there are 4 blocks: 128 bytes of coefficients, 6 * 64 = 384 of samples and 4 * 128 = 512 of
    // pixels. They are taken before the lookup tables, which are optional and must not use up the
    // room first.
    unsigned blocks = unsigned(jd->msx) * jd->msy;
    jd->block = static_cast<int16_t *>(pool_alloc(jd, 64 * sizeof(int16_t)));
    jd->mcubuf = static_cast<uint8_t *>(pool_alloc(jd, (blocks + (jd->ncomp == 3 ? 2 : 0)) * 64));
    jd->outbuf = static_cast<uint16_t *>(pool_alloc(jd, blocks * 64 * sizeof(uint16_t)));
    if (jd->block == nullptr || jd->mcubuf == nullptr || jd->outbuf == nullptr) {
        return JDR_MEM1;
    }
    // First-level tables in the order they pay off: AC codes are read most.
    for (unsigned i = 0; i < n; i++) {
        build_lookup(jd, jd->huff[1][jd->ac_table[i]]);
    }
    for (unsigned i = 0; i < n; i++) {
        build_lookup(jd, jd->huff[0][jd->dc_table[i]]);
    }
    return JDR_OK;
}

// ---- Entropy-coded data -----------------------------------------------------

// Tops the bit buffer up to at least 25 bits. After a marker (or the end of
// the data) zero bits are fed and counted in fake_bits.
void fill_bits(JDEC *jd) {
    // Stops above 24 because a further byte would not fit in the 32-bit word.
    while (jd->nbits <= 24) {
        uint32_t b = 0;
        if (jd->marker == 0) {
            uint8_t c;
            if (!get_byte(jd, &c)) {
                jd->marker = 0xD9;  // the data ended: as if at the end of image
            } else if (c != 0xFF) {
                b = c;
            } else {
                // 0xFF in the data is an escape: followed by 0x00 it stands for a data byte 0xFF,
                // and followed by anything else but a fill 0xFF it is a marker. The marker is kept
                // in jd->marker and no input is read past it, so restart can carry on right behind
                // it.
                uint8_t m;
                do {
                    if (!get_byte(jd, &m)) {
                        m = 0xD9;
                    }
                } while (m == 0xFF);
                if (m == 0) {
                    b = 0xFF;
                } else {
                    jd->marker = m;
                }
            }
        }
        if (jd->marker != 0) {
            // The byte just added is zero filler. Feeding it lets the last codes before a marker
            // be decoded with full-width peeks; jd_decomp later tells whether such bits were
            // really used.
            jd->fake_bits += 8;
        }
        // Puts the byte right under the bits already held: with nbits 10 it is shifted by 14 and
        // fills bits 21 to 14.
        jd->bits |= b << (24 - jd->nbits);
        jd->nbits += 8;
    }
}

// n must be 1 to 16. Zero would shift a 32-bit word by 32, which is undefined, so callers handle a
// size of 0 themselves; 16 is within the 25 bits that fill_bits ensures.
inline uint32_t get_bits(JDEC *jd, int n) {
    if (jd->nbits < n) {
        fill_bits(jd);
    }
    uint32_t v = jd->bits >> (32 - n);
    jd->bits <<= n;
    jd->nbits -= n;
    return v;
}

// One Huffman symbol, or -1 for a code the table does not hold.
inline int decode_symbol(JDEC *jd, const jd_huff_t *h) {
    // 16 bits is the longest code, so after this test the whole search can run without another
    // refill.
    if (jd->nbits < 16) {
        fill_bits(jd);
    }
    int l = 1;
    if (h->lookup != nullptr) {
        unsigned e = h->lookup[jd->bits >> 24];
        if (e != 0) {
            l = int(e >> 8);
            jd->bits <<= l;
            jd->nbits -= l;
            return int(e & 0xFF);
        }
        l = 9;  // no code of 8 bits or fewer starts so
    }
    int32_t code = int32_t(jd->bits >> (32 - l));
    // In a canonical table the first length at which the leading bits do not exceed maxcode is the
    // code's length. Each failed step takes in one more bit.
    while (code > h->maxcode[l]) {
        l++;
        if (l > 16) {
            return -1;
        }
        code = int32_t(jd->bits >> (32 - l));
    }
    jd->bits <<= l;
    jd->nbits -= l;
    int idx = int(code) + h->valoff[l];
    if (idx < 0 || idx >= h->count) {
        return -1;
    }
    return h->values[idx];
}

// The signed value of s extra bits (s 1 to 16).
inline int32_t extend(uint32_t v, int s) {
    // A leading 0 bit marks a negative value. For s = 3, the bits 101 give 5, while 010 is 2,
    // below 4, and gives 2 - 7 = -5.
    return v < (1u << (s - 1)) ? int32_t(v) - int32_t((1u << s) - 1) : int32_t(v);
}

// ---- Inverse DCT ------------------------------------------------------------

// The 8-point inverse DCT factored after Loeffler, Ligtenberg and
// Moschytz, in 13-bit fixed point. The sums wrap as unsigned words, so a
// corrupt block gives wrong pixels, never an overflow.
constexpr int CONST_BITS = 13;
// Fraction bits kept between the column and row passes to reduce rounding error; the row pass
// shifts them out again.
constexpr int PASS1_BITS = 2;
// Rounds to the nearest integer, away from zero on halves, and stores a negative constant as its
// two's complement word, so that unsigned products still come out right modulo 2^32.
constexpr uint32_t fix(double x) {
    return uint32_t(int32_t(x * (1 << CONST_BITS) + (x < 0 ? -0.5 : 0.5)));
}

// Inputs are in frequency order. The even ones give the four e terms and the odd ones the four p
// terms; each output pair o[n], o[7 - n] is a sum and difference of the two. The results are
// 2^CONST_BITS too large, and each pass also leaves a factor of the square root of 8, which makes
// 8 over two passes.
inline void idct_1d(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3, uint32_t i4, uint32_t i5, uint32_t i6,
                    uint32_t i7, uint32_t *o) {
    // Even part.
    uint32_t z1 = (i2 + i6) * fix(0.541196100);
    uint32_t t2 = z1 + i6 * fix(-1.847759065);
    uint32_t t3 = z1 + i2 * fix(0.765366865);
    uint32_t t0 = (i0 + i4) << CONST_BITS;
    uint32_t t1 = (i0 - i4) << CONST_BITS;
    uint32_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
    // Odd part.
    uint32_t a = i7 + i1, b = i5 + i3, c = i7 + i3, d = i5 + i1;
    uint32_t z5 = (c + d) * fix(1.175875602);
    uint32_t p0 = i7 * fix(0.298631336), p1 = i5 * fix(2.053119869);
    uint32_t p2 = i3 * fix(3.072711026), p3 = i1 * fix(1.501321110);
    a *= fix(-0.899976223);
    b *= fix(-2.562915447);
    c = c * fix(-1.961570560) + z5;
    d = d * fix(-0.390180644) + z5;
    p0 += a + c;
    p1 += b + d;
    p2 += b + c;
    p3 += a + d;
    o[0] = e10 + p3;
    o[7] = e10 - p3;
    o[1] = e11 + p2;
    o[6] = e11 - p2;
    o[2] = e12 + p1;
    o[5] = e12 - p1;
    o[3] = e13 + p0;
    o[4] = e13 - p0;
}

// Divides by 2^n with rounding, halves going upwards: 20 with n = 3 gives 24 >> 3 = 3, and -20
// gives -16 >> 3 = -2. n must be at least 1.
inline int32_t descale(uint32_t x, int n) {
    return int32_t(x + (uint32_t(1) << (n - 1))) >> n;
}

inline uint8_t clamp_sample(int32_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v);
}

// Full 8x8 inverse DCT of blk (natural order, dequantized) into out, 8
// samples a row.
void idct_8x8(const int16_t *blk, uint8_t *out, int out_stride) {
    int32_t ws[64];
    for (int col = 0; col < 8; col++) {
        const int16_t *in = blk + col;
        // With just the top coefficient set, the transform gives the same value in all eight rows,
        // and the shift by PASS1_BITS equals what the full path would round to.
        if ((in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56]) == 0) {
            int32_t dc = int32_t(uint32_t(int32_t(in[0])) << PASS1_BITS);
            for (int r = 0; r < 8; r++) {
                ws[r * 8 + col] = dc;
            }
            continue;
        }
        uint32_t o[8];
        idct_1d(uint32_t(int32_t(in[0])), uint32_t(int32_t(in[8])), uint32_t(int32_t(in[16])),
                uint32_t(int32_t(in[24])), uint32_t(int32_t(in[32])), uint32_t(int32_t(in[40])),
                uint32_t(int32_t(in[48])), uint32_t(int32_t(in[56])), o);
        for (int r = 0; r < 8; r++) {
            ws[r * 8 + col] = descale(o[r], CONST_BITS - PASS1_BITS);
        }
    }
    // Takes out the fixed-point bits, the bits kept from the column pass and the factor of 8 from
    // the two passes: 13 + 2 + 3 = 18.
    constexpr int shift = CONST_BITS + PASS1_BITS + 3;
    for (int row = 0; row < 8; row++) {
        const int32_t *w = ws + row * 8;
        uint8_t *dst = out + row * out_stride;
        if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
            // The + 128 undoes the level shift, as the transform yields samples centred on zero. A
            // lone DC of 80 becomes 320 after the columns, then (320 + 16) >> 5 = 10, so the row
            // is filled with 138.
            uint8_t v = clamp_sample(descale(uint32_t(w[0]), PASS1_BITS + 3) + 128);
            memset(dst, v, 8);
            continue;
        }
        uint32_t o[8];
        idct_1d(uint32_t(w[0]), uint32_t(w[1]), uint32_t(w[2]), uint32_t(w[3]), uint32_t(w[4]), uint32_t(w[5]),
                uint32_t(w[6]), uint32_t(w[7]), o);
        for (int i = 0; i < 8; i++) {
            dst[i] = clamp_sample(descale(o[i], shift) + 128);
        }
    }
}

// The block at 1 / 2^scale: the full transform averaged over squares of
// 2^scale samples, or for 1/8 the DC term alone. dst has s samples a row
// at stride out_stride.
void idct_scaled(const int16_t *blk, int scale, bool ac, uint8_t *dst, int out_stride) {
    // A flat block needs no transform at any scale: its samples equal DC / 8 rounded, plus 128. A
    // DC of 80 gives 84 >> 3 = 10 and so 138, the same as idct_8x8 would give.
    if (scale == 3 || !ac) {
        int32_t v = int32_t(uint32_t(int32_t(blk[0])) + 4) >> 3;
        uint8_t s = clamp_sample(v + 128);
        int n = 8 >> scale;
        for (int r = 0; r < n; r++) {
            memset(dst + r * out_stride, s, size_t(n));
        }
        return;
    }
    if (scale == 0) {
        idct_8x8(blk, dst, out_stride);
        return;
    }
    uint8_t full[64];
    idct_8x8(blk, full, 8);
    int f = 1 << scale, n = 8 >> scale;
    // Half the divisor, to round the mean to nearest. At scale 1, f is 2: samples 10, 11, 11, 11
    // sum to 43, and (43 + 2) >> 2 = 11.
    int half = (f * f) / 2;
    for (int r = 0; r < n; r++) {
        for (int c = 0; c < n; c++) {
            int sum = 0;
            for (int y = 0; y < f; y++) {
                for (int x = 0; x < f; x++) {
                    sum += full[(r * f + y) * 8 + c * f + x];
                }
            }
            dst[r * out_stride + c] = uint8_t((sum + half) >> (2 * scale));
        }
    }
}

// Decodes one block of component ci into jd->block; false on a bad code.
// *ac tells whether any AC coefficient is non-zero.
bool decode_block(JDEC *jd, int ci, bool *ac) {
    int16_t *blk = jd->block;
    // Coefficients skipped by zero runs are not written below, so the block has to start out
    // cleared.
    memset(blk, 0, 64 * sizeof(int16_t));
    const uint16_t *q = jd->qttbl[jd->qtid[ci]];
    const jd_huff_t *dc = jd->huff[0][jd->dc_table[ci]];
    const jd_huff_t *act = jd->huff[1][jd->ac_table[ci]];
    int s = decode_symbol(jd, dc);
    // Symbols can be any byte, but get_bits and extend take sizes up to 16.
    if (s < 0 || s > 16) {
        return false;
    }
    int32_t diff = s == 0 ? 0 : extend(get_bits(jd, s), s);
    // DC is coded as the difference from the previous block of the same component, so blocks must
    // be decoded in stream order. The sum is done unsigned and cut to 16 bits, so corrupt data
    // wraps instead of overflowing a signed integer.
    uint32_t pred = uint32_t(int32_t(jd->dcv[ci])) + uint32_t(diff);
    jd->dcv[ci] = int16_t(pred);
    blk[0] = int16_t(uint32_t(int32_t(jd->dcv[ci])) * q[0]);
    bool any = false;
    for (int k = 1; k < 64;) {
        int sym = decode_symbol(jd, act);
        if (sym < 0) {
            return false;
        }
        // The high half of the symbol counts the zeros to skip and the low half is the size of the
        // value after them: 0x32 skips three coefficients and reads 2 bits.
        int r = sym >> 4;
        s = sym & 15;
        if (s == 0) {
            if (r != 15) {
                break;  // end of block
            }
            // 0xF0 stands for sixteen zeros with no value after them. If this takes k past 63 the
            // loop simply ends.
            k += 16;
            continue;
        }
        k += r;
        // Must come before the use of k below, since a run can carry it past the 64 entries of
        // zigzag and q.
        if (k > 63) {
            return false;
        }
        int32_t v = extend(get_bits(jd, s), s);
        // q is indexed by k because quantization tables are kept in zigzag order, while the block
        // is stored in the natural order the transform expects.
        blk[zigzag[k]] = int16_t(uint32_t(v) * q[k]);
        any = true;
        k++;
    }
    *ac = any;
    return true;
}

// ---- Colour -----------------------------------------------------------------

// Byte-swapped RGB565 of an RGB triple.
inline uint16_t pack565_swapped(unsigned r, unsigned g, unsigned b) {
    // The low byte holds red and the top three bits of green, the high byte the other three green
    // bits and blue. Full green gives 0xE007 where plain RGB565 has 0x07E0.
    return uint16_t((r & 0xF8) | (g >> 5) | ((g & 0x1C) << 11) | ((b & 0xF8) << 5));
}

// Saturation of -256..511 to 0..255, indexed by value + 256.
struct clamp_table_t {
    uint8_t v[768];
};
constexpr clamp_table_t make_clamp_table() {
    clamp_table_t t{};
    for (int i = 0; i < 768; i++) {
        t.v[i] = uint8_t(i < 256 ? 0 : i > 511 ? 255 : i - 256);
    }
    return t;
}
constexpr clamp_table_t clamp_table = make_clamp_table();

// The colour differences a chroma sample adds to luma (JFIF, 16-bit
// fixed point), each within -227..227.
struct chroma_t {
    int r, g, b;
};
// The factors are scaled by 65536, so 91881 is about 1.402, and 32768 rounds to nearest. With cr =
// 255, red gains (91881 * 127 + 32768) >> 16 = 178.
inline chroma_t chroma_of(int cb, int cr) {
    cb -= 128;
    cr -= 128;
    return chroma_t{(91881 * cr + 32768) >> 16, (-22554 * cb - 46802 * cr + 32768) >> 16, (116130 * cb + 32768) >> 16};
}

inline uint16_t ycc_pixel(int y, const chroma_t &c) {
    // Pointing at entry 256 allows negative indexes. Luma 0 to 255 plus a difference within
    // -227..227 spans -227 to 482, which stays inside the table and replaces two comparisons per
    // channel.
    const uint8_t *lim = clamp_table.v + 256;
    return pack565_swapped(lim[y + c.r], lim[y + c.g], lim[y + c.b]);
}

// Converts the MCU's samples (at block size s) into w x h output pixels,
// rows of exactly w.
void convert_mcu(JDEC *jd, int s, int w, int h) {
    const int hs = jd->msx, vs = jd->msy;
    const int yw = s * hs;  // luma samples per row
    const uint8_t *yp = jd->mcubuf;
    uint16_t *out = jd->outbuf;
    if (jd->ncomp == 1) {
        for (int y = 0; y < h; y++) {
            const uint8_t *row = yp + y * yw;
            for (int x = 0; x < w; x++) {
                unsigned v = row[x];
                *out++ = pack565_swapped(v, v, v);
            }
        }
        return;
    }
    // The chroma planes follow the luma plane at the current block size, the layout decode_mcu
    // writes.
    const uint8_t *cbp = jd->mcubuf + hs * vs * s * s;
    const uint8_t *crp = cbp + s * s;
    // Edge MCUs cannot take this path: it writes pixels by position for the full block grid, which
    // would run past a clipped w or h.
    if (w == yw && h == s * vs) {
        // A whole MCU: each chroma sample serves hs x vs luma samples.
        for (int cy = 0; cy < s; cy++) {
            for (int cx = 0; cx < s; cx++) {
                chroma_t c = chroma_of(cbp[cy * s + cx], crp[cy * s + cx]);
                for (int dy = 0; dy < vs; dy++) {
                    int y = cy * vs + dy;
                    const uint8_t *yrow = yp + y * yw + cx * hs;
                    uint16_t *o = out + y * w + cx * hs;
                    o[0] = ycc_pixel(yrow[0], c);
                    if (hs == 2) {
                        o[1] = ycc_pixel(yrow[1], c);
                    }
                }
            }
        }
        return;
    }
    // A partial MCU at the right or bottom edge.
    for (int y = 0; y < h; y++) {
        // Dividing by the sampling factors repeats a chroma sample over its luma pixels: with hs =
        // 2, columns 0 and 1 use sample 0, and 2 and 3 use sample 1.
        const uint8_t *cbrow = cbp + (y / vs) * s;
        const uint8_t *crrow = crp + (y / vs) * s;
        const uint8_t *yrow = yp + y * yw;
        for (int x = 0; x < w; x++) {
            int ci = x / hs;
            *out++ = ycc_pixel(yrow[x], chroma_of(cbrow[ci], crrow[ci]));
        }
    }
}

// Decodes one MCU into mcubuf at block size s: luma as one plane of
// (s * msx) x (s * msy), then the Cb and Cr blocks.
bool decode_mcu(JDEC *jd, int scale) {
    const int s = 8 >> scale;
    const int yw = s * jd->msx;
    // Luma blocks come row by row in the stream, ahead of chroma. Each is written straight to its
    // place in one plane with a stride of yw, so convert_mcu sees no block borders.
    for (int by = 0; by < jd->msy; by++) {
        for (int bx = 0; bx < jd->msx; bx++) {
            bool ac;
            if (!decode_block(jd, 0, &ac)) {
                return false;
            }
            idct_scaled(jd->block, scale, ac, jd->mcubuf + by * s * yw + bx * s, yw);
        }
    }
    uint8_t *c = jd->mcubuf + jd->msx * jd->msy * s * s;
    for (int ci = 1; ci < jd->ncomp; ci++) {
        bool ac;
        if (!decode_block(jd, ci, &ac)) {
            return false;
        }
        idct_scaled(jd->block, scale, ac, c, s);
        c += s * s;
    }
    return true;
}

// At a restart interval's end: the bit buffer is dropped and the marker
// must be the next restart marker.
JRESULT restart(JDEC *jd) {
    // The leftover bits are padding up to the byte boundary and any filler zeros. fake_bits must
    // be cleared along with them, or jd_decomp would take the next interval for one that ran past
    // its marker.
    jd->bits = 0;
    jd->nbits = 0;
    jd->fake_bits = 0;
    uint8_t m = jd->marker;
    jd->marker = 0;
    // fill_bits may already have run into the marker. If it has not, the input is read forward to
    // the next 0xFF and past any fill bytes.
    if (m == 0) {
        uint8_t c;
        do {
            if (!get_byte(jd, &c)) {
                return JDR_INP;
            }
        } while (c != 0xFF);
        do {
            if (!get_byte(jd, &c)) {
                return JDR_INP;
            }
        } while (c == 0xFF);
        m = c;
    }
    if (m < 0xD0 || m > 0xD7) {
        return jd->input_ended ? JDR_INP : JDR_FMT1;
    }
    // DC prediction starts anew after a restart marker, so an interval does not depend on the one
    // before.
    for (int i = 0; i < 3; i++) {
        jd->dcv[i] = 0;
    }
    return JDR_OK;
}

}  // namespace

JRESULT jd_prepare(JDEC *jd, jd_input_t infunc, void *pool, size_t sz_pool, void *device) {
    // Nulls the table and buffer pointers, which read_sos and jd_decomp test, and zeroes the bit
    // buffer and DC predictors that the scan starts from.
    memset(jd, 0, sizeof(*jd));
    if (infunc == nullptr || pool == nullptr) {
        return JDR_PAR;
    }
    jd->infunc = infunc;
    // Set before the first read, because infunc is handed jd and may look at device.
    jd->device = device;
    jd->pool = static_cast<uint8_t *>(pool);
    jd->sz_pool = sz_pool;
    size_t mis = reinterpret_cast<uintptr_t>(jd->pool) & (POOL_ALIGN - 1);
    if (mis != 0) {
        // The pool may start at any address; the bytes up to the next aligned one are given up.
        // With an alignment of 8 and mis = 3, that is 5 bytes.
        if (jd->sz_pool < POOL_ALIGN - mis) {
            return JDR_MEM1;
        }
        jd->pool += POOL_ALIGN - mis;
        jd->sz_pool -= POOL_ALIGN - mis;
    }
    jd->inbuf = static_cast<uint8_t *>(pool_alloc(jd, JD_INPUT_BUFFER));
    if (jd->inbuf == nullptr) {
        return JDR_MEM1;
    }
    uint8_t soi[2];
    if (!get_bytes(jd, soi, 2)) {
        return JDR_INP;
    }
    if (soi[0] != 0xFF || soi[1] != 0xD8) {
        return JDR_FMT1;
    }
    for (;;) {
        uint8_t c;
        if (!get_byte(jd, &c)) {
            return JDR_INP;
        }
        if (c != 0xFF) {
            return JDR_FMT1;
        }
        // A marker may be preceded by any number of 0xFF fill bytes; the first other byte is its
        // code.
        do {
            if (!get_byte(jd, &c)) {
                return JDR_INP;
            }
        } while (c == 0xFF);
        if (c == 0xD8 || c == 0xD9 || (c >= 0xD0 && c <= 0xD7) || c == 0x01 || c == 0x00) {
            return JDR_FMT1;  // markers without a segment do not belong here
        }
        uint16_t seglen;
        if (!get_u16(jd, &seglen)) {
            return JDR_INP;
        }
        // The stored length counts its own two bytes, so a smaller value would make the
        // subtraction below wrap.
        if (seglen < 2) {
            return JDR_FMT1;
        }
        size_t len = seglen - 2u;
        JRESULT r = JDR_OK;
        switch (c) {
            case 0xC0:
            case 0xC1:
                r = read_sof(jd, len);
                break;
            case 0xC2:
            case 0xC3:
            case 0xC5:
            case 0xC6:
            case 0xC7:
            case 0xC9:
            case 0xCA:
            case 0xCB:
            case 0xCD:
            case 0xCE:
            case 0xCF:
                return JDR_FMT3;  // progressive, lossless, hierarchical, arithmetic
            case 0xC4:
                r = read_dht(jd, len);
                break;
            case 0xDB:
                r = read_dqt(jd, len);
                break;
            case 0xDD: {
                uint16_t n;
                if (len != 2) {
                    return JDR_FMT1;
                }
                if (!get_u16(jd, &n)) {
                    return JDR_INP;
                }
                jd->nrst = n;
                break;
            }
            case 0xEE:
                r = read_app14(jd, len);
                break;
            case 0xDA:
                // Ends the header loop on success too: the input now stands at the first byte of
                // entropy-coded data, where fill_bits picks it up.
                return read_sos(jd, len);
            default:
                if (!skip_input(jd, len)) {
                    return JDR_INP;
                }
                break;
        }
        if (r != JDR_OK) {
            return r;
        }
    }
}

// Decodes MCU by MCU, left to right and top to bottom, passing each one through decode_mcu,
// convert_mcu and outfunc. The bit buffer and predictors are taken as jd_prepare left them, so
// each decoding needs its own jd_prepare. outbuf is reused for the next MCU, so the callback must
// be done with the pixels when it returns.
JRESULT jd_decomp(JDEC *jd, jd_output_t outfunc, uint8_t scale) {
    // outbuf is null until read_sos allocates it, so a decoder whose headers never got that far is
    // refused.
    if (scale > 3 || outfunc == nullptr || jd->outbuf == nullptr) {
        return JDR_PAR;
    }
    const int s = 8 >> scale;
    const int mcu_w = 8 * jd->msx, mcu_h = 8 * jd->msy;
    // Rounded up, so a partly covered MCU still counts: a width of 100 with 16-pixel MCUs needs 7.
    // The output size rounds up as well: at scale 3 it is (100 + 7) >> 3 = 13.
    const int mcus_x = (jd->width + mcu_w - 1) / mcu_w;
    const int mcus_y = (jd->height + mcu_h - 1) / mcu_h;
    const int div = 1 << scale;
    const int out_w = (jd->width + div - 1) >> scale;
    const int out_h = (jd->height + div - 1) >> scale;
    unsigned rst_left = jd->nrst;
    for (int my = 0; my < mcus_y; my++) {
        for (int mx = 0; mx < mcus_x; mx++) {
            if (jd->nrst != 0) {
                // Checked before an MCU and not after one, so no marker is expected behind the
                // last MCU: with an interval of 4 and 8 MCUs, restart runs once, before the fifth.
                if (rst_left == 0) {
                    JRESULT r = restart(jd);
                    if (r != JDR_OK) {
                        return r;
                    }
                    rst_left = jd->nrst;
                }
                rst_left--;
            }
            if (!decode_mcu(jd, scale)) {
                return JDR_FMT1;
            }
            // Filler bits sit below the real ones, so more filler fed than bits left means some
            // were consumed. With 24 fed and 30 bits held, 6 real bits remain; taking 10 leaves
            // 20, and 4 filler bits were used.
            if (jd->fake_bits > jd->nbits) {
                // The MCU used bits past a marker: the data ended early or a
                // marker stands where entropy-coded data should be.
                return jd->input_ended ? JDR_INP : JDR_FMT1;
            }
            JRECT rect;
            int left = mx * s * jd->msx, top = my * s * jd->msy;
            int w = s * jd->msx, h = s * jd->msy;
            // Edge MCUs are cut to the image. At scale 3 with 2-pixel MCUs and out_w = 13, the
            // seventh starts at 12 and keeps 1 column.
            if (left + w > out_w) {
                w = out_w - left;
            }
            if (top + h > out_h) {
                h = out_h - top;
            }
            if (w <= 0 || h <= 0) {
                continue;
            }
            convert_mcu(jd, s, w, h);
            rect.left = uint16_t(left);
            rect.right = uint16_t(left + w - 1);
            rect.top = uint16_t(top);
            rect.bottom = uint16_t(top + h - 1);
            if (outfunc(jd, jd->outbuf, &rect) == 0) {
                return JDR_INTR;
            }
        }
    }
    return JDR_OK;
}
