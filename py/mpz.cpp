// Arbitrary-precision integer arithmetic on 16-bit digits.
//
// Products and carries of two digits fit the 32-bit mpz_dbl_dig_t. Long
// multiplication is row by row and polls the background work once per row
// when the rows are long, so that big products keep USB and the keyboard
// interrupt alive. Division is Knuth's algorithm D. Text conversion works in
// chunks of several text digits per pass over the digit array.
#include "py/mpz.h"

#include <cmath>

#include "py/gc.h"
#include "py/runtime.h"

#include <cassert>
#define MPZ_ASSERT(x) assert(x)

namespace {

constexpr mpz_dbl_dig_t DIG_BASE = 1u << MPZ_DIG_SIZE;
// Rows at least this long poll background work after each row.
constexpr size_t MUL_POLL_ROW_LEN = 32;

__attribute__((noinline)) void mpz_grow_dig(mpz_t *z, size_t need) {
    if (need < MPZ_NUM_DIG_FOR_INT) {
        need = MPZ_NUM_DIG_FOR_INT;
    }
    if (z->alloc < need) {
        MPZ_ASSERT(!z->fixed_dig);
        if (need >= (size_t(1) << 30)) {
            m_malloc_fail(need * sizeof(mpz_dig_t));
        }
        if (z->dig == nullptr) {
            z->dig = static_cast<mpz_dig_t *>(m_malloc_without_collect(need * sizeof(mpz_dig_t)));
        } else {
            z->dig = static_cast<mpz_dig_t *>(m_realloc(z->dig, need * sizeof(mpz_dig_t)));
        }
        z->alloc = need;
    }
}

// Most destinations have room already (results are sized up front): the
// test inline, the growth out of line.
inline void mpz_need_dig(mpz_t *z, size_t need) {
    if (z->alloc < need || z->alloc < MPZ_NUM_DIG_FOR_INT) {
        mpz_grow_dig(z, need);
    }
}

// Temporary digit storage freed explicitly by the caller.
mpz_dig_t *dig_alloc(size_t n) {
    return static_cast<mpz_dig_t *>(m_malloc_without_collect((n ? n : 1) * sizeof(mpz_dig_t)));
}

// Scratch digits: on the stack when short (the common case of numbers of a
// few hundred bits), else on the heap. Freed with tmp_free; a raise in
// between leaves a heap block to the collector.
constexpr size_t TMP_STACK_DIGITS = 96;
struct tmp_dig_t {
    alignas(4) mpz_dig_t stack[TMP_STACK_DIGITS];  // limb aligned, for reading as limbs
    mpz_dig_t *p;
};
inline mpz_dig_t *tmp_get(tmp_dig_t &t, size_t n) {
    t.p = n <= TMP_STACK_DIGITS ? t.stack : dig_alloc(n);
    return t.p;
}
inline void tmp_free(tmp_dig_t &t) {
    if (t.p != t.stack) {
        m_free(t.p);
    }
}

inline unsigned clz16(mpz_dig_t d) {
    return kv_clz((unsigned)d) - 16;
}

// idig = jdig << n bits (n < 16), jlen digits in, jlen + 1 out (top may be 0).
// Works from the top so that idig may equal jdig.
void mpn_shl_bits(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, unsigned n) {
    if (n == 0) {
        if (idig != jdig) {
            memmove(idig, jdig, jlen * sizeof(mpz_dig_t));
        }
        idig[jlen] = 0;
        return;
    }
    mpz_dig_t top = 0;
    for (size_t i = jlen; i > 0; --i) {
        mpz_dbl_dig_t d = jdig[i - 1];
        idig[i] = (mpz_dig_t)(top | (d >> (MPZ_DIG_SIZE - n)));
        top = (mpz_dig_t)(d << n);
    }
    idig[0] = top;
}

inline bool den_is_normal(const mpz_dig_t *den, size_t dlen) {
    return (den[dlen - 1] & 0x8000) != 0;
}

// idig = jdig << n bits (0 < n < 16) for a number whose top n bits are
// clear, so that the result has jlen digits.
void mpn_shl_bits_top(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, unsigned n) {
    for (size_t i = jlen; i > 1; --i) {
        idig[i - 1] = (mpz_dig_t)((jdig[i - 1] << n) | (jdig[i - 2] >> (MPZ_DIG_SIZE - n)));
    }
    idig[0] = (mpz_dig_t)(jdig[0] << n);
}

// idig = jdig * k + c, returns the carry out; idig may equal jdig.
inline mpz_dig_t mpn_mul_1_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, mpz_dig_t k, mpz_dig_t c) {
    mpz_dbl_dig_t carry = c;
    for (size_t i = 0; i < jlen; ++i) {
        carry += (mpz_dbl_dig_t)jdig[i] * k;
        idig[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    return (mpz_dig_t)carry;
}

// idig[0..jlen-1] += jdig * k, returns the carry out of the top digit.
inline mpz_dig_t mpn_addmul_1(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, mpz_dig_t k) {
    mpz_dbl_dig_t carry = 0;
    for (size_t i = 0; i < jlen; ++i) {
        carry += (mpz_dbl_dig_t)idig[i] + (mpz_dbl_dig_t)jdig[i] * k;
        idig[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    return (mpz_dig_t)carry;
}

// idig (zeroed, jlen + klen digits) = jdig * kdig; idig must not overlap.
size_t mpn_mul16(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    // Rows run along the longer operand.
    if (jlen < klen) {
        const mpz_dig_t *t = jdig;
        jdig = kdig;
        kdig = t;
        size_t tl = jlen;
        jlen = klen;
        klen = tl;
    }
    memset(idig, 0, (jlen + klen) * sizeof(mpz_dig_t));
    bool poll = jlen >= MUL_POLL_ROW_LEN && klen > 1;
    for (size_t r = 0; r < klen; ++r) {
        mpz_dig_t k = kdig[r];
        if (k != 0) {
            idig[r + jlen] = mpn_addmul_1(idig + r, jdig, jlen, k);
        }
        if (poll) {
            kv_handle_pending(true);
        }
    }
    return mpn_remove_trailing_zeros(idig, jlen + klen);
}

// Divides the digit array in place by a single digit; returns the remainder.
template <mpz_dbl_dig_t D>
inline mpz_dbl_dig_t mpn_div_1_const(mpz_dig_t *dig, size_t len) {
    mpz_dbl_dig_t rem = 0;
    for (size_t i = len; i > 0; --i) {
        rem = (rem << MPZ_DIG_SIZE) | dig[i - 1];
        dig[i - 1] = (mpz_dig_t)(rem / D);
        rem %= D;
    }
    return rem;
}

mpz_dbl_dig_t mpn_div_1(mpz_dig_t *dig, size_t len, mpz_dbl_dig_t d) {
    mpz_dbl_dig_t rem = 0;
    for (size_t i = len; i > 0; --i) {
        rem = (rem << MPZ_DIG_SIZE) | dig[i - 1];
        dig[i - 1] = (mpz_dig_t)(rem / d);
        rem %= d;
    }
    return rem;
}

// Magnitude long division. num has nlen digits (nlen >= dlen >= 1, and the
// value at least den); quo gets nlen - dlen + 1 digits; rem gets dlen
// digits. Neither output may overlap an input. scratch has room for
// nlen + 1 + dlen digits (unused when dlen is 1).
void mpn_divmod16(mpz_dig_t *quo, mpz_dig_t *rem, const mpz_dig_t *num, size_t nlen, const mpz_dig_t *den, size_t dlen,
                  mpz_dig_t *scratch) {
    if (dlen == 1) {
        memcpy(quo, num, nlen * sizeof(mpz_dig_t));
        rem[0] = (mpz_dig_t)mpn_div_1(quo, nlen, den[0]);
        return;
    }
    // Normalise so that the divisor's top digit has its high bit set.
    unsigned s = clz16(den[dlen - 1]);
    mpz_dig_t *u = scratch;
    mpz_dig_t *v = den_is_normal(den, dlen) ? const_cast<mpz_dig_t *>(den) : scratch + nlen + 1;
    if (v != den) {
        mpn_shl_bits_top(v, den, dlen, s);
    }
    mpn_shl_bits(u, num, nlen, s);
    const mpz_dbl_dig_t vtop = v[dlen - 1];
    const mpz_dbl_dig_t vnext = v[dlen - 2];
    for (size_t j = nlen - dlen + 1; j-- > 0;) {
        mpz_dig_t *uj = u + j;
        mpz_dbl_dig_t num2 = ((mpz_dbl_dig_t)uj[dlen] << MPZ_DIG_SIZE) | uj[dlen - 1];
        mpz_dbl_dig_t qhat = num2 / vtop;
        mpz_dbl_dig_t rhat = num2 - qhat * vtop;
        while (qhat >= DIG_BASE || qhat * vnext > ((rhat << MPZ_DIG_SIZE) | uj[dlen - 2])) {
            --qhat;
            rhat += vtop;
            if (rhat >= DIG_BASE) {
                break;
            }
        }
        // uj -= qhat * v
        mpz_dbl_dig_t carry = 0;
        mpz_dbl_dig_signed_t borrow = 0;
        for (size_t i = 0; i < dlen; ++i) {
            mpz_dbl_dig_t p = qhat * v[i] + carry;
            carry = p >> MPZ_DIG_SIZE;
            mpz_dbl_dig_signed_t t = (mpz_dbl_dig_signed_t)uj[i] - (mpz_dbl_dig_signed_t)(p & MPZ_DIG_MASK) + borrow;
            uj[i] = (mpz_dig_t)t;
            borrow = t >> MPZ_DIG_SIZE;
        }
        mpz_dbl_dig_signed_t t = (mpz_dbl_dig_signed_t)uj[dlen] - (mpz_dbl_dig_signed_t)carry + borrow;
        uj[dlen] = (mpz_dig_t)t;
        if (t < 0) {
            // The estimate was one too big: add the divisor back.
            --qhat;
            mpz_dbl_dig_t c = 0;
            for (size_t i = 0; i < dlen; ++i) {
                c += (mpz_dbl_dig_t)uj[i] + v[i];
                uj[i] = (mpz_dig_t)c;
                c >>= MPZ_DIG_SIZE;
            }
            uj[dlen] = (mpz_dig_t)(uj[dlen] + c);
        }
        quo[j] = (mpz_dig_t)qhat;
        if (dlen >= MUL_POLL_ROW_LEN) {
            kv_handle_pending(true);
        }
    }
    // Shift the remainder back.
    if (s == 0) {
        memcpy(rem, u, dlen * sizeof(mpz_dig_t));
    } else {
        for (size_t i = 0; i < dlen; ++i) {
            rem[i] = (mpz_dig_t)((u[i] >> s) | ((mpz_dbl_dig_t)u[i + 1] << (MPZ_DIG_SIZE - s)));
        }
    }
}

// Where the processor multiplies 32 by 32 bits into 64 in one instruction,
// long multiplication and division run on 32-bit limbs (pairs of digits):
// a quarter of the digit products. The Cortex-M0+ has no such multiply and
// keeps the 16-bit loops.
#if defined(__i386__) || defined(__x86_64__) || defined(__aarch64__)
constexpr bool MPZ_WIDE_LIMBS = true;
#else
constexpr bool MPZ_WIDE_LIMBS = false;
#endif

typedef uint32_t limb_t;
typedef uint64_t dbl_limb_t;
typedef int64_t dbl_limb_signed_t;

struct tmp_limb_t {
    limb_t stack[2 * TMP_STACK_DIGITS];
    limb_t *p;
};
inline limb_t *tmp_limbs(tmp_limb_t &t, size_t n) {
    t.p = n <= 2 * TMP_STACK_DIGITS ? t.stack : static_cast<limb_t *>(m_malloc_without_collect(n * sizeof(limb_t)));
    return t.p;
}
inline void tmp_limbs_free(tmp_limb_t &t) {
    if (t.p != t.stack) {
        m_free(t.p);
    }
}

inline size_t limbs_for(size_t digits) {
    return (digits + 1) / 2;
}
inline bool limb_aligned(const void *p) {
    return (reinterpret_cast<uintptr_t>(p) & (alignof(limb_t) - 1)) == 0;
}

// On a little-endian machine a limb array has the layout of the digit
// array, so packing and unpacking are copies.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "limbs alias pairs of digits");

void pack_limbs(limb_t *out, const mpz_dig_t *dig, size_t len) {
    if (len & 1) {
        out[len / 2] = 0;
    }
    memcpy(out, dig, len * sizeof(mpz_dig_t));
}

// Writes len digits from the limbs.
void unpack_limbs(mpz_dig_t *dig, size_t len, const limb_t *in) {
    memcpy(dig, in, len * sizeof(mpz_dig_t));
}

// (hi * 2^32 + lo) / d for the quotient estimate. hi <= d always; when
// hi < d the quotient fits 32 bits and i386 divides in one instruction.
inline void div_2by1(limb_t hi, limb_t lo, limb_t d, dbl_limb_t *q, dbl_limb_t *r) {
#if defined(__i386__) || defined(__x86_64__)
    if (hi < d) {
        limb_t qq, rr;
        __asm__("divl %4" : "=a"(qq), "=d"(rr) : "a"(lo), "d"(hi), "rm"(d));
        *q = qq;
        *r = rr;
        return;
    }
#endif
    dbl_limb_t num2 = ((dbl_limb_t)hi << 32) | lo;
    *q = num2 / d;
    *r = num2 - *q * d;
}

// Up to this many limbs per operand, products are summed column by column:
// the products of one column are independent of each other, so only the
// additions form a chain. Squares add each cross product once and double.
constexpr size_t COMBA_MAX_LIMBS = 24;

#if defined(__i386__)
// The column sum is three words (c0 + c1 * 2^32 + c2 * 2^64), so that a
// product is added by one add-with-carry chain and the next column's sum is
// just the upper words of this one.
KV_ALWAYSINLINE inline void mac3(limb_t &c0, limb_t &c1, limb_t &c2, limb_t x, limb_t y) {
    limb_t hi;
    __asm__(
        "mull %[y]\n\t"
        "addl %%eax, %[c0]\n\t"
        "adcl %%edx, %[c1]\n\t"
        "adcl $0, %[c2]"
        : "+a"(x), "=&d"(hi), [c0] "+rm"(c0), [c1] "+rm"(c1), [c2] "+rm"(c2)
        : [y] "rm"(y)
        : "cc");
}

// The same with the product counted twice (a square's cross products).
KV_ALWAYSINLINE inline void mac3_twice(limb_t &c0, limb_t &c1, limb_t &c2, limb_t x, limb_t y) {
    limb_t hi;
    __asm__(
        "mull %[y]\n\t"
        "addl %%eax, %[c0]\n\t"
        "adcl %%edx, %[c1]\n\t"
        "adcl $0, %[c2]\n\t"
        "addl %%eax, %[c0]\n\t"
        "adcl %%edx, %[c1]\n\t"
        "adcl $0, %[c2]"
        : "+a"(x), "=&d"(hi), [c0] "+rm"(c0), [c1] "+rm"(c1), [c2] "+rm"(c2)
        : [y] "rm"(y)
        : "cc");
}

KV_ALWAYSINLINE inline void mul_columns_impl(limb_t *r, const limb_t *a, size_t na, const limb_t *b, size_t nb,
                                             bool square) {
    limb_t c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 32
    for (size_t c = 0; c + 1 < na + nb; ++c) {
        size_t lo_i = c >= nb ? c - nb + 1 : 0;
        size_t hi_i = c < na ? c : na - 1;
        if (square) {
#pragma GCC unroll 16
            for (size_t i = lo_i; i < c - i; ++i) {
                mac3_twice(c0, c1, c2, a[i], a[c - i]);
            }
            if ((c & 1) == 0) {
                mac3(c0, c1, c2, a[c / 2], a[c / 2]);
            }
        } else {
#pragma GCC unroll 16
            for (size_t i = lo_i; i <= hi_i; ++i) {
                mac3(c0, c1, c2, a[i], b[c - i]);
            }
        }
        r[c] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    r[na + nb - 1] = c0;
}
#else
KV_ALWAYSINLINE inline void mac3(limb_t &c0, limb_t &c1, limb_t &c2, limb_t x, limb_t y) {
    dbl_limb_t p = (dbl_limb_t)x * y;
    dbl_limb_t t = (dbl_limb_t)c0 + (limb_t)p;
    c0 = (limb_t)t;
    t = (dbl_limb_t)c1 + (p >> 32) + (t >> 32);
    c1 = (limb_t)t;
    c2 += (limb_t)(t >> 32);
}

KV_ALWAYSINLINE inline void mul_columns_impl(limb_t *r, const limb_t *a, size_t na, const limb_t *b, size_t nb,
                                             bool square) {
    dbl_limb_t cin = 0;  // carry into the column: up to 64 bits
#pragma GCC unroll 32
    for (size_t c = 0; c + 1 < na + nb; ++c) {
        size_t lo_i = c >= nb ? c - nb + 1 : 0;
        size_t hi_i = c < na ? c : na - 1;
        dbl_limb_t acc = 0;
        limb_t hi = 0;
        if (square) {
#pragma GCC unroll 16
            for (size_t i = lo_i; i < c - i; ++i) {
                dbl_limb_t p = (dbl_limb_t)a[i] * a[c - i];
                acc += p;
                hi += acc < p;
            }
            hi = (hi << 1) | (limb_t)(acc >> 63);
            acc <<= 1;
            if ((c & 1) == 0) {
                dbl_limb_t p = (dbl_limb_t)a[c / 2] * a[c / 2];
                acc += p;
                hi += acc < p;
            }
        } else {
#pragma GCC unroll 16
            for (size_t i = lo_i; i <= hi_i; ++i) {
                dbl_limb_t p = (dbl_limb_t)a[i] * b[c - i];
                acc += p;
                hi += acc < p;
            }
        }
        acc += cin;
        hi += acc < cin;
        r[c] = (limb_t)acc;
        cin = ((dbl_limb_t)hi << 32) | (acc >> 32);
    }
    r[na + nb - 1] = (limb_t)cin;
}

#endif

// Operands of 256 bits (the common size of modular arithmetic) get a fully
// unrolled kernel: no loop branches to mispredict.
template <size_t N>
void mul_columns_fixed(limb_t *r, const limb_t *a, const limb_t *b, bool square) {
    if (square) {
        mul_columns_impl(r, a, N, a, N, true);
    } else {
        mul_columns_impl(r, a, N, b, N, false);
    }
}

void mul_columns(limb_t *r, const limb_t *a, size_t na, const limb_t *b, size_t nb, bool square) {
    if (na == 8 && nb == 8) {
        mul_columns_fixed<8>(r, a, b, square);
    } else {
        mul_columns_impl(r, a, na, b, nb, square);
    }
}

size_t mpn_mul32(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    bool square = jdig == kdig && jlen == klen;
    if (jlen < klen) {
        const mpz_dig_t *t = jdig;
        jdig = kdig;
        kdig = t;
        size_t tl = jlen;
        jlen = klen;
        klen = tl;
    }
    size_t na = limbs_for(jlen), nb = limbs_for(klen);
    if (na <= COMBA_MAX_LIMBS && ((jlen | klen) & 1) == 0 && limb_aligned(idig) && limb_aligned(jdig) &&
        limb_aligned(kdig)) {
        // Whole limbs on both sides: the digit arrays are the limb arrays.
        mul_columns(reinterpret_cast<limb_t *>(idig), reinterpret_cast<const limb_t *>(jdig), na,
                    reinterpret_cast<const limb_t *>(kdig), nb, square);
        return mpn_remove_trailing_zeros(idig, jlen + klen);
    }
    tmp_limb_t t;
    limb_t *a = tmp_limbs(t, 2 * (na + nb));
    limb_t *b = a + na;
    limb_t *r = b + nb;
    pack_limbs(a, jdig, jlen);
    pack_limbs(b, kdig, klen);
    if (na <= COMBA_MAX_LIMBS) {
        mul_columns(r, a, na, b, nb, square);
        unpack_limbs(idig, jlen + klen, r);
        tmp_limbs_free(t);
        return mpn_remove_trailing_zeros(idig, jlen + klen);
    }
    memset(r, 0, (na + nb) * sizeof(limb_t));
    bool poll = jlen >= MUL_POLL_ROW_LEN && nb > 1;
    for (size_t i = 0; i < nb; ++i) {
        limb_t k = b[i];
        if (k != 0) {
            limb_t carry = 0;
            limb_t *ri = r + i;
            for (size_t j = 0; j < na; ++j) {
                dbl_limb_t p = (dbl_limb_t)a[j] * k + ri[j] + carry;
                ri[j] = (limb_t)p;
                carry = (limb_t)(p >> 32);
            }
            ri[na] = carry;
        }
        if (poll) {
            kv_handle_pending(true);
        }
    }
    unpack_limbs(idig, jlen + klen, r);
    tmp_limbs_free(t);
    return mpn_remove_trailing_zeros(idig, jlen + klen);
}

// *ui -= q * vi + cy; returns the next carry word, the product's high word
// plus the borrow (see knuth_steps for why that cannot overflow). On i386
// the compiler's 64-bit arithmetic keeps the carries in spilled registers;
// written out it is one multiply and four additions per limb.
KV_ALWAYSINLINE inline limb_t submul_step(limb_t *ui, limb_t vi, limb_t q, limb_t cy) {
#if defined(__i386__)
    limb_t hi;
    __asm__(
        "mull %[q]\n\t"
        "addl %[cy], %%eax\n\t"
        "adcl $0, %%edx\n\t"
        "subl %%eax, %[u]\n\t"
        "adcl $0, %%edx"
        : "=&d"(hi), "+a"(vi), [u] "+m"(*ui)
        : [q] "rm"(q), [cy] "r"(cy)
        : "cc");
    return hi;
#else
    dbl_limb_t p = (dbl_limb_t)q * vi + cy;
    limb_t u = *ui, r = u - (limb_t)p;
    *ui = r;
    return (limb_t)(p >> 32) + (r > u);
#endif
}

// The quotient loop of algorithm D: u has m + 1 limbs (the top one 0 at
// the start), v has n. Neither is shifted: only the quotient estimates need
// the normalised view (both shifted left by s bits so that v's top bit is
// set), and they read it from the top three limbs of u's window and the
// top two of v. Subtracting qhat * v from u's window is the same number as
// in the shifted view, so the steps run on the operands as they are and
// the remainder is left in u[0..n-1] as it is.
KV_ALWAYSINLINE inline void knuth_steps(limb_t *u, const limb_t *v, limb_t *q, size_t m, size_t n, unsigned s) {
    auto shifted = [s](limb_t hi, limb_t lo) -> limb_t { return s == 0 ? hi : (hi << s) | (lo >> (32 - s)); };
    const dbl_limb_t vtop = shifted(v[n - 1], v[n - 2]), vnext = shifted(v[n - 2], n >= 3 ? v[n - 3] : 0);
    constexpr dbl_limb_t B = dbl_limb_t(1) << 32;
    // The estimates divide by the same normalised top limb every step:
    // multiply by its reciprocal instead (division by invariant integers,
    // Moeller and Granlund), which is far cheaper than a divide.
    const limb_t vinv = (limb_t)((~(dbl_limb_t)0 - (vtop << 32)) / vtop);
    for (size_t j = m - n + 1; j-- > 0;) {
        limb_t *uj = u + j;
        limb_t u2 = shifted(uj[n], uj[n - 1]), u1 = shifted(uj[n - 1], uj[n - 2]);
        // u[j + n - 3], not uj[n - 3]: with a two-limb divisor n - 3 wraps,
        // and uj plus that offset overflows the address space even where
        // the sum lands back inside u.
        limb_t u0 = shifted(uj[n - 2], j + n >= 3 ? u[j + n - 3] : 0);
        dbl_limb_t qhat, rhat;
        if (u2 < vtop) {
            limb_t d = (limb_t)vtop;
            dbl_limb_t qq = (dbl_limb_t)vinv * u2 + (((dbl_limb_t)u2 << 32) | u1);
            limb_t q1 = (limb_t)(qq >> 32) + 1, q0 = (limb_t)qq;
            limb_t r = u1 - q1 * d;
            if (r > q0) {
                --q1;
                r += d;
            }
            if (r >= d) {
                ++q1;
                r -= d;
            }
            qhat = q1;
            rhat = r;
        } else {
            div_2by1(u2, u1, (limb_t)vtop, &qhat, &rhat);
        }
        while (qhat >= B || (dbl_limb_t)(limb_t)qhat * (limb_t)vnext > ((rhat << 32) | u0)) {
            --qhat;
            rhat += vtop;
            if (rhat >= B) {
                break;
            }
        }
        if (qhat == 0) {
            // Nothing to subtract: the top step of a remainder of a square
            // (x < v, so x * x < v * B^n) always lands here.
            q[j] = 0;
            continue;
        }
        // uj -= qhat * v. The borrow is folded into the product's carry
        // word, which cannot overflow: a carry of 2^32 - 1 comes only with a
        // low product word of 0.
        limb_t qh = (limb_t)qhat, cy = 0;
#pragma GCC unroll 16
        for (size_t i = 0; i < n; ++i) {
            cy = submul_step(&uj[i], v[i], qh, cy);
        }
        bool negative = uj[n] < cy;
        uj[n] -= cy;
        if (negative) {
            --qhat;
            dbl_limb_t c = 0;
            for (size_t i = 0; i < n; ++i) {
                c += (dbl_limb_t)uj[i] + v[i];
                uj[i] = (limb_t)c;
                c >>= 32;
            }
            uj[n] = (limb_t)(uj[n] + c);
        }
        q[j] = (limb_t)qhat;
        if (n >= MUL_POLL_ROW_LEN) {
            kv_handle_pending(true);  // long divisions stay interruptible too
        }
    }
}

// Limb i of a digit array of len digits (limbs past the top read as 0).
inline limb_t limb_of(const mpz_dig_t *dig, size_t len, size_t i) {
    if (2 * i + 1 < len) {
        limb_t x;
        memcpy(&x, dig + 2 * i, sizeof(x));
        return x;
    }
    return 2 * i < len ? dig[2 * i] : 0;
}

// Limbs 0 to n - 1 of the digit array shifted left by s bits (s < 32) into
// out, which gets limb n too when with_top (the bits shifted out).
inline void limbs_shifted(limb_t *out, const mpz_dig_t *dig, size_t len, size_t n, unsigned s, bool with_top) {
    limb_t top = limb_of(dig, len, n - 1);
    if (s == 0) {
        memcpy(out, dig, (n - 1) * sizeof(limb_t));
        out[n - 1] = top;
        if (with_top) {
            out[n] = 0;
        }
        return;
    }
    if (with_top) {
        out[n] = top >> (32 - s);
    }
    limb_t hi = top;
    for (size_t i = n - 1; i > 0; --i) {
        limb_t lo;
        memcpy(&lo, dig + 2 * (i - 1), sizeof(lo));
        out[i] = (hi << s) | (lo >> (32 - s));
        hi = lo;
    }
    out[0] = hi << s;
}

// Writes the limbs as len digits (a top digit past len must be 0).
inline void digits_of_limbs(mpz_dig_t *dig, size_t len, const limb_t *in) {
    size_t i = 0;
    for (; 2 * i + 1 < len; ++i) {
        memcpy(dig + 2 * i, &in[i], sizeof(limb_t));
    }
    if (2 * i < len) {
        dig[2 * i] = (mpz_dig_t)in[i];
    }
}

// Knuth's algorithm D on 32-bit limbs; same contract as mpn_divmod16 (the
// scratch is not used: limbs have their own), except that quo may be null
// when only the remainder is wanted and rem when only the quotient is;
// returns whether the remainder is not zero. The operands are read straight into
// normalised limbs and the remainder written back from the shifted limbs.
bool mpn_divmod32(mpz_dig_t *quo, mpz_dig_t *rem, const mpz_dig_t *num, size_t nlen, const mpz_dig_t *den,
                  size_t dlen) {
    bool rem_nonzero = false;
    size_t m = limbs_for(nlen), n = limbs_for(dlen);
    size_t qdig = nlen - dlen + 1;
    tmp_limb_t t;
    limb_t *u = tmp_limbs(t, (m + 1) + n + (m - n + 1));
    limb_t *v = u + m + 1;
    limb_t *q = v + n;
    if (n == 1) {
        limbs_shifted(u, num, nlen, m, 0, false);
        dbl_limb_t d = limb_of(den, dlen, 0), rm = 0;
        for (size_t i = m; i-- > 0;) {
            dbl_limb_t x = (rm << 32) | u[i];
            q[i] = (limb_t)(x / d);
            rm = x % d;
        }
        limb_t r0 = (limb_t)rm;
        rem_nonzero = r0 != 0;
        if (rem != nullptr) {
            digits_of_limbs(rem, dlen, &r0);
        }
    } else {
        unsigned s = kv_clz(limb_of(den, dlen, n - 1));
        // A divisor of whole limbs and aligned is read in place.
        const limb_t *vn = v;
        if ((dlen & 1) == 0 && limb_aligned(den)) {
            vn = reinterpret_cast<const limb_t *>(den);
        } else {
            limbs_shifted(v, den, dlen, n, 0, false);
        }
        limbs_shifted(u, num, nlen, m, 0, true);
        if (n == 8) {
            knuth_steps(u, vn, q, m, 8, s);  // 256-bit divisors: unrolled
        } else {
            knuth_steps(u, vn, q, m, n, s);
        }
        // The remainder is u[0..n-1].
        if (rem != nullptr) {
            digits_of_limbs(rem, dlen, u);
        }
        for (size_t i = 0; i < n && !rem_nonzero; ++i) {
            rem_nonzero = u[i] != 0;
        }
    }
    // The quotient has at most qdig digits.
    if (quo != nullptr) {
        digits_of_limbs(quo, qdig, q);
    }
    tmp_limbs_free(t);
    return rem_nonzero;
}

// a * k + carry: returns the low word, the high word becomes the carry.
KV_ALWAYSINLINE inline limb_t mul_step(limb_t a, limb_t k, limb_t &carry) {
#if defined(__i386__)
    limb_t hi;
    __asm__(
        "mull %[k]\n\t"
        "addl %[c], %%eax\n\t"
        "adcl $0, %%edx"
        : "+a"(a), "=&d"(hi)
        : [k] "rm"(k), [c] "r"(carry)
        : "cc");
    carry = hi;
    return a;
#else
    dbl_limb_t p = (dbl_limb_t)a * k + carry;
    carry = (limb_t)(p >> 32);
    return (limb_t)p;
#endif
}

// idig = jdig * k for a multiplier of one or two digits (klen), read and
// written as 32-bit limbs in place; idig has jlen + klen digits.
size_t mpn_mul_limb(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, limb_t k, size_t klen) {
    limb_t carry = 0;
    size_t i = 0;
    for (; i + 1 < jlen; i += 2) {
        limb_t a;
        memcpy(&a, jdig + i, sizeof(a));
        limb_t lo = mul_step(a, k, carry);
        memcpy(idig + i, &lo, sizeof(lo));
    }
    dbl_limb_t rest = carry;
    if (i < jlen) {
        rest = (dbl_limb_t)jdig[i] * k + carry;
    }
    for (size_t n = jlen + klen; i < n; ++i) {
        idig[i] = (mpz_dig_t)rest;
        rest >>= MPZ_DIG_SIZE;
    }
    return mpn_remove_trailing_zeros(idig, jlen + klen);
}

size_t mpn_mul(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    if (MPZ_WIDE_LIMBS) {
        if (jlen == 16 && klen == 16 && limb_aligned(idig) && limb_aligned(jdig) && limb_aligned(kdig)) {
            // 256 by 256 bits, the modular powers' product: straight to the
            // unrolled kernel. The product has 31 or 32 digits.
            mul_columns_fixed<8>(reinterpret_cast<limb_t *>(idig), reinterpret_cast<const limb_t *>(jdig),
                                 reinterpret_cast<const limb_t *>(kdig), jdig == kdig);
            return idig[31] != 0 ? 32 : 31;
        }
        if (jlen >= 4 && klen >= 4) {
            return mpn_mul32(idig, jdig, jlen, kdig, klen);
        }
        if (klen <= 2 && jlen >= klen) {
            return mpn_mul_limb(idig, jdig, jlen, klen == 2 ? (limb_t)kdig[0] | ((limb_t)kdig[1] << 16) : kdig[0],
                                klen);
        }
        if (jlen <= 2 && klen >= jlen) {
            return mpn_mul_limb(idig, kdig, klen, jlen == 2 ? (limb_t)jdig[0] | ((limb_t)jdig[1] << 16) : jdig[0],
                                jlen);
        }
    }
    return mpn_mul16(idig, jdig, jlen, kdig, klen);
}

// quo may be null only for the limb division (dlen >= 3 on wide machines).
void mpn_divmod(mpz_dig_t *quo, mpz_dig_t *rem, const mpz_dig_t *num, size_t nlen, const mpz_dig_t *den, size_t dlen,
                mpz_dig_t *scratch) {
    if (MPZ_WIDE_LIMBS && dlen >= 3) {
        mpn_divmod32(quo, rem, num, nlen, den, dlen);
    } else {
        mpn_divmod16(quo, rem, num, nlen, den, dlen, scratch);
    }
}

// x + y + carry and x - y - borrow on 32-bit words, the carry or borrow
// kept as 0 or all ones: adding it to itself sets the processor's carry
// flag, and subtracting a register from itself with that flag recreates it.
KV_ALWAYSINLINE inline limb_t add_carry(limb_t x, limb_t y, limb_t &c) {
#if defined(__i386__) || defined(__x86_64__)
    __asm__(
        "addl %[c], %[c]\n\t"
        "adcl %[y], %[x]\n\t"
        "sbbl %[c], %[c]"
        : [x] "+r"(x), [c] "+r"(c)
        : [y] "rm"(y)
        : "cc");
    return x;
#else
    dbl_limb_t t = (dbl_limb_t)x + y + (c & 1);
    c = (t >> 32) ? ~limb_t(0) : 0;
    return (limb_t)t;
#endif
}

KV_ALWAYSINLINE inline limb_t sub_borrow(limb_t x, limb_t y, limb_t &b) {
#if defined(__i386__) || defined(__x86_64__)
    __asm__(
        "addl %[b], %[b]\n\t"
        "sbbl %[y], %[x]\n\t"
        "sbbl %[b], %[b]"
        : [x] "+r"(x), [b] "+r"(b)
        : [y] "rm"(y)
        : "cc");
    return x;
#else
    dbl_limb_t t = (dbl_limb_t)x - y - (b & 1);
    b = (t >> 32) ? ~limb_t(0) : 0;
    return (limb_t)t;
#endif
}

// Remainders by a divisor that comes back again and again (modular powers,
// Miller-Rabin rounds) use Barrett's reduction: with mu = floor(B^2k / m)
// for the k limbs of m, the remainder of any x below B^2k costs two partial
// products instead of a long division. A divisor is remembered when seen;
// its reciprocal is made when it comes back the next time, and kept until
// another divisor replaces it. The record holds values only, never
// pointers.
constexpr size_t BARRETT_MAX_LIMBS = 16;
struct barrett_t {
    size_t dlen;  // digits of the remembered divisor (0: none)
    bool have_mu;
    size_t mu_len;
    limb_t m[BARRETT_MAX_LIMBS];  // the divisor's digits, zero-padded to limbs
    limb_t mu[BARRETT_MAX_LIMBS + 2];
};
barrett_t barrett;

// Column sums c_lo .. c_hi - 1 of a * b, with no carry into column c_lo;
// column c goes to out[c - c_out] for c >= c_out.
KV_ALWAYSINLINE inline void product_columns(limb_t *out, const limb_t *a, size_t na, const limb_t *b, size_t nb,
                                            size_t c_lo, size_t c_hi, size_t c_out) {
    limb_t c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 40
    for (size_t c = c_lo; c < c_hi; ++c) {
        size_t i_lo = c >= nb ? c - nb + 1 : 0;
        size_t i_hi = c < na ? c : na - 1;
#pragma GCC unroll 20
        for (size_t i = i_lo; i <= i_hi; ++i) {
            mac3(c0, c1, c2, a[i], b[c - i]);
        }
        if (c >= c_out) {
            out[c - c_out] = c0;
        }
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
}

// r (k limbs) = x mod m for x of 2k limbs. q1 = x / B^(k-1) times mu, over
// B^(k+1), underestimates x / m by at most 2; leaving out the product
// columns below k - 1 (less than B^(k+1) in all) costs at most 1 more. So
// x - q3 m lies below 4m < B^(k+1) and is found from the low k + 1 limbs,
// then at most three subtractions of m make it the remainder.
KV_ALWAYSINLINE inline void barrett_core(limb_t *r, const limb_t *x, const limb_t *m, const limb_t *mu, size_t k,
                                         size_t mu_len) {
    limb_t q3[BARRETT_MAX_LIMBS + 3];
    limb_t r2[BARRETT_MAX_LIMBS + 1];
    limb_t t[BARRETT_MAX_LIMBS + 1];
    const limb_t *q1 = x + (k - 1);
    product_columns(q3, q1, k + 1, mu, mu_len, k - 1, (k + 1) + mu_len, k + 1);
    product_columns(r2, q3, k + 1, m, k, 0, k + 1, 0);
    limb_t b = 0;
#pragma GCC unroll 17
    for (size_t i = 0; i <= k; ++i) {
        t[i] = sub_borrow(x[i], r2[i], b);
    }
    for (;;) {
        // t >= m? (m has k limbs; t has k + 1)
        bool ge = t[k] != 0;
        if (!ge) {
            ge = true;
            for (size_t i = k; i-- > 0;) {
                if (t[i] != m[i]) {
                    ge = t[i] > m[i];
                    break;
                }
            }
        }
        if (!ge) {
            break;
        }
        b = 0;
#pragma GCC unroll 16
        for (size_t i = 0; i < k; ++i) {
            t[i] = sub_borrow(t[i], m[i], b);
        }
        t[k] -= b & 1;
    }
    memcpy(r, t, k * sizeof(limb_t));
}

// Whether the k limbs equal the dlen digits (a top half past dlen is 0).
inline bool limbs_equal_digits(const limb_t *a, const mpz_dig_t *dig, size_t dlen) {
    size_t k = limbs_for(dlen);
    if ((dlen & 1) == 0 && limb_aligned(dig)) {
        const limb_t *d = reinterpret_cast<const limb_t *>(dig);
        for (size_t i = 0; i < k; ++i) {
            if (a[i] != d[i]) {
                return false;
            }
        }
        return true;
    }
    for (size_t i = 0; i < k; ++i) {
        if (a[i] != limb_of(dig, dlen, i)) {
            return false;
        }
    }
    return true;
}

// The remainder of num by den (num at least den, dlen >= 3) into rem
// (dlen digits), when the divisor's reciprocal is at hand; false when the
// long division must do it.
bool barrett_rem(mpz_dig_t *rem, const mpz_dig_t *num, size_t nlen, const mpz_dig_t *den, size_t dlen) {
    size_t k = limbs_for(dlen);
    if (k > BARRETT_MAX_LIMBS || limbs_for(nlen) > 2 * k) {
        return false;
    }
    barrett_t &br = barrett;
    if (br.dlen != dlen || !limbs_equal_digits(br.m, den, dlen)) {
        br.dlen = dlen;
        br.have_mu = false;
        br.m[k - 1] = 0;
        memcpy(br.m, den, dlen * sizeof(mpz_dig_t));
        return false;
    }
    if (!br.have_mu) {
        // mu = B^2k / m by one long division.
        mpz_dig_t pow_dig[4 * BARRETT_MAX_LIMBS + 1];
        mpz_dig_t mu_dig[2 * BARRETT_MAX_LIMBS + 4];
        mpz_dig_t rem_dig[2 * BARRETT_MAX_LIMBS];
        size_t plen = 4 * k + 1;
        memset(pow_dig, 0, plen * sizeof(mpz_dig_t));
        pow_dig[4 * k] = 1;
        size_t qdig = plen - dlen + 1;
        mpn_divmod32(mu_dig, rem_dig, pow_dig, plen, den, dlen);
        qdig = mpn_remove_trailing_zeros(mu_dig, qdig);
        br.mu_len = limbs_for(qdig);
        br.mu[br.mu_len - 1] = 0;
        memcpy(br.mu, mu_dig, qdig * sizeof(mpz_dig_t));
        br.have_mu = true;
    }
    // x as 2k limbs: the dividend's own digits when they are exactly that.
    limb_t xbuf[2 * BARRETT_MAX_LIMBS];
    const limb_t *x = reinterpret_cast<const limb_t *>(num);
    if (nlen != 4 * k || !limb_aligned(num)) {
        memcpy(xbuf, num, nlen * sizeof(mpz_dig_t));
        memset(reinterpret_cast<mpz_dig_t *>(xbuf) + nlen, 0, (4 * k - nlen) * sizeof(mpz_dig_t));
        x = xbuf;
    }
    limb_t r[BARRETT_MAX_LIMBS];
    if (k == 8 && br.mu_len == 9) {
        barrett_core(r, x, br.m, br.mu, 8, 9);  // 256-bit moduli: unrolled
    } else {
        barrett_core(r, x, br.m, br.mu, k, br.mu_len);
    }
    digits_of_limbs(rem, dlen, r);
    return true;
}

// Adds 1 to the magnitude in place (z has room for one more digit).
void mpz_inc_mag(mpz_t *z) {
    mpz_need_dig(z, z->len + 1);
    for (size_t i = 0; i < z->len; ++i) {
        if (++z->dig[i] != 0) {
            return;
        }
    }
    z->dig[z->len++] = 1;
}

enum bitwise_op_t { BITWISE_AND, BITWISE_OR, BITWISE_XOR };

// Bitwise operation on infinite two's-complement values: negative operands
// are complemented digit by digit (~d + carry), and a negative result is
// converted back to sign and magnitude the same way.
void mpz_bitwise(mpz_t *dest, const mpz_t *a, const mpz_t *b, bitwise_op_t op) {
    unsigned an = a->neg, bn = b->neg;
    unsigned rn = op == BITWISE_AND ? (an & bn) : op == BITWISE_OR ? (an | bn) : (an ^ bn);
    size_t alen = a->len, blen = b->len;
    size_t len = (alen > blen ? alen : blen) + 1;
    const mpz_dig_t *adig = a->dig, *bdig = b->dig;
    mpz_dig_t *out = dest->dig;
    bool own = dest == a || dest == b;
    tmp_dig_t ot;
    if (own) {
        out = tmp_get(ot, len);
    } else {
        mpz_need_dig(dest, len);
        out = dest->dig;
    }
    mpz_dbl_dig_t ca = an, cb = bn, cr = rn;
    for (size_t i = 0; i < len; ++i) {
        mpz_dbl_dig_t da = i < alen ? adig[i] : 0;
        mpz_dbl_dig_t db = i < blen ? bdig[i] : 0;
        if (an) {
            da = (~da & MPZ_DIG_MASK) + ca;
            ca = da >> MPZ_DIG_SIZE;
            da &= MPZ_DIG_MASK;
        }
        if (bn) {
            db = (~db & MPZ_DIG_MASK) + cb;
            cb = db >> MPZ_DIG_SIZE;
            db &= MPZ_DIG_MASK;
        }
        mpz_dbl_dig_t r = op == BITWISE_AND ? (da & db) : op == BITWISE_OR ? (da | db) : (da ^ db);
        if (rn) {
            r = (~r & MPZ_DIG_MASK) + cr;
            cr = r >> MPZ_DIG_SIZE;
            r &= MPZ_DIG_MASK;
        }
        out[i] = (mpz_dig_t)r;
    }
    len = mpn_remove_trailing_zeros(out, len);
    if (own) {
        mpz_need_dig(dest, len);
        memcpy(dest->dig, out, len * sizeof(mpz_dig_t));
        tmp_free(ot);
    }
    dest->len = len;
    dest->neg = len != 0 && rn;
}

}  // namespace

// ---------------------------------------------------------------------------
// Magnitude routines.

size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len) {
    while (len > 0 && dig[len - 1] == 0) {
        --len;
    }
    return len;
}

int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen) {
    if (ilen != jlen) {
        return ilen < jlen ? -1 : 1;
    }
    for (size_t i = ilen; i > 0; --i) {
        if (idig[i - 1] != jdig[i - 1]) {
            return idig[i - 1] < jdig[i - 1] ? -1 : 1;
        }
    }
    return 0;
}

// idig = jdig + kdig, jlen >= klen; idig has room for jlen + 1 digits and
// may equal jdig or kdig.
size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    size_t i = 0;
    limb_t c = 0;
    // Pairs of digits as 32-bit words (read before written, so in place works).
    for (; i + 2 <= klen; i += 2) {
        limb_t x, y;
        memcpy(&x, jdig + i, sizeof(x));
        memcpy(&y, kdig + i, sizeof(y));
        x = add_carry(x, y, c);
        memcpy(idig + i, &x, sizeof(x));
    }
    mpz_dbl_dig_t carry = c & 1;
    for (; i < klen; ++i) {
        carry += (mpz_dbl_dig_t)jdig[i] + kdig[i];
        idig[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    for (; i < jlen; ++i) {
        carry += jdig[i];
        idig[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        idig[i++] = 1;
    }
    return i;
}

// idig = jdig - kdig where jdig >= kdig as magnitudes; idig may equal jdig
// or kdig. Returns the length without leading zero digits.
size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    size_t i = 0;
    limb_t b = 0;
    for (; i + 2 <= klen; i += 2) {
        limb_t x, y;
        memcpy(&x, jdig + i, sizeof(x));
        memcpy(&y, kdig + i, sizeof(y));
        x = sub_borrow(x, y, b);
        memcpy(idig + i, &x, sizeof(x));
    }
    mpz_dbl_dig_signed_t borrow = b ? -1 : 0;
    for (; i < klen; ++i) {
        borrow += (mpz_dbl_dig_signed_t)jdig[i] - (mpz_dbl_dig_signed_t)kdig[i];
        idig[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;
    }
    for (; i < jlen; ++i) {
        borrow += jdig[i];
        idig[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;
    }
    return mpn_remove_trailing_zeros(idig, jlen);
}

// idig = jdig >> n bits; returns the new length; idig may equal jdig.
size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n) {
    size_t n_whole = n / MPZ_DIG_SIZE;
    unsigned n_part = n % MPZ_DIG_SIZE;
    if (n_whole >= jlen) {
        return 0;
    }
    size_t len = jlen - n_whole;
    const mpz_dig_t *src = jdig + n_whole;
    if (n_part == 0) {
        memmove(idig, src, len * sizeof(mpz_dig_t));
        return mpn_remove_trailing_zeros(idig, len);
    }
    // Two output digits per step from a 32-bit word and the digit above it
    // (ascending, so reading ahead of the writes works in place).
    size_t i = 0;
    for (; i + 2 < len; i += 2) {
        uint32_t w;
        memcpy(&w, src + i, sizeof(w));
        w = (w >> n_part) | ((uint32_t)src[i + 2] << (32 - n_part));
        memcpy(idig + i, &w, sizeof(w));
    }
    for (; i + 1 < len; ++i) {
        mpz_dbl_dig_t w = (mpz_dbl_dig_t)src[i] | ((mpz_dbl_dig_t)src[i + 1] << MPZ_DIG_SIZE);
        idig[i] = (mpz_dig_t)(w >> n_part);
    }
    idig[len - 1] = (mpz_dig_t)(src[len - 1] >> n_part);
    return mpn_remove_trailing_zeros(idig, len);
}

// ---------------------------------------------------------------------------
// Lifetime and assignment.

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, kv_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, kv_int_t val) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = dig_alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig && z->dig != nullptr) {
        m_free(z->dig);
        z->dig = nullptr;
        z->alloc = 0;
    }
}

mpz_t *mpz_clone(const mpz_t *src) {
    mpz_t *z = static_cast<mpz_t *>(m_malloc(sizeof(mpz_t)));
    mpz_init_zero(z);
    mpz_set(z, src);
    return z;
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_free(z);
    }
}

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    dest->neg = src->neg;
    dest->len = src->len;
    if (src->len) {
        memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
}

void mpz_set_from_int(mpz_t *z, kv_int_t val) {
    if (val == 0) {
        z->neg = 0;
        z->len = 0;
        return;
    }
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
    kv_uint_t u;
    if (val < 0) {
        z->neg = 1;
        u = -(kv_uint_t)val;
    } else {
        z->neg = 0;
        u = (kv_uint_t)val;
    }
    z->len = 0;
    while (u) {
        z->dig[z->len++] = (mpz_dig_t)u;
        u >>= MPZ_DIG_SIZE;
    }
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_LL);
    unsigned long long u;
    if (is_signed && val < 0) {
        z->neg = 1;
        u = -(unsigned long long)val;
    } else {
        z->neg = 0;
        u = (unsigned long long)val;
    }
    z->len = 0;
    while (u) {
        z->dig[z->len++] = (mpz_dig_t)u;
        u >>= MPZ_DIG_SIZE;
    }
}

// Truncates toward zero; NaN and infinity are rejected by the callers.
void mpz_set_from_float(mpz_t *z, kv_float_t src) {
    uint32_t bits;
    memcpy(&bits, &src, sizeof(bits));
    bool neg = (bits >> 31) != 0;
    int exp = (int)((bits >> 23) & 0xff) - 127;
    z->neg = 0;
    z->len = 0;
    if (exp < 0 || exp == 128) {
        return;  // |src| < 1 (or not finite)
    }
    mpz_dbl_dig_t mant = (bits & 0x7fffff) | 0x800000;
    int shift = exp - 23;
    if (shift <= 0) {
        mant >>= -shift;
        mpz_set_from_int(z, (kv_int_t)mant);
    } else {
        mpz_set_from_int(z, (kv_int_t)mant);
        mpz_shl_inpl(z, z, (size_t)shift);
    }
    z->neg = neg && z->len != 0;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base) {
    MPZ_ASSERT(base >= 2 && base <= 36);
    const char *cur = str, *top = str + len;
    mpz_need_dig(z, len / 2 + 1);
    z->len = 0;
    z->neg = 0;
    // Text digits per chunk: the largest k with base^k below 2^16, so that
    // one pass multiplies by base^k and adds the chunk.
    mpz_dbl_dig_t chunk_max = base;
    unsigned chunk_digits = 1;
    while (chunk_max * base < DIG_BASE) {
        chunk_max *= base;
        ++chunk_digits;
    }
    mpz_dbl_dig_t chunk = 0, mul = 1;
    unsigned n = 0;
    for (; cur < top; ++cur) {
        unsigned c = (unsigned char)*cur;
        unsigned v;
        if (c == '_') {
            continue;
        }
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
            v = (c | 0x20) - 'a' + 10;
        } else {
            break;
        }
        if (v >= base) {
            break;
        }
        chunk = chunk * base + v;
        mul *= base;
        if (++n == chunk_digits) {
            mpz_dig_t c_out = mpn_mul_1_add(z->dig, z->dig, z->len, (mpz_dig_t)mul, (mpz_dig_t)chunk);
            if (c_out) {
                z->dig[z->len++] = c_out;
            }
            if (z->len >= 8 * MUL_POLL_ROW_LEN) {
                kv_handle_pending(true);
            }
            chunk = 0;
            mul = 1;
            n = 0;
        }
    }
    if (n) {
        mpz_dig_t c_out = mpn_mul_1_add(z->dig, z->dig, z->len, (mpz_dig_t)mul, (mpz_dig_t)chunk);
        if (c_out) {
            z->dig[z->len++] = c_out;
        }
    }
    z->len = mpn_remove_trailing_zeros(z->dig, z->len);
    z->neg = neg && z->len != 0;
    return cur - str;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf) {
    mpz_need_dig(z, (len + 1) / 2);
    z->neg = 0;
    size_t n = 0;
    for (size_t i = 0; i < len; i += 2) {
        // Byte i is the i-th least significant byte.
        mpz_dbl_dig_t lo = big_endian ? buf[len - 1 - i] : buf[i];
        mpz_dbl_dig_t hi = 0;
        if (i + 1 < len) {
            hi = big_endian ? buf[len - 2 - i] : buf[i + 1];
        }
        z->dig[n++] = (mpz_dig_t)(lo | (hi << 8));
    }
    z->len = mpn_remove_trailing_zeros(z->dig, n);
}

// ---------------------------------------------------------------------------
// Queries.

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return (z->len - 1) * MPZ_DIG_SIZE + (MPZ_DIG_SIZE - clz16(z->dig[z->len - 1]));
}

int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->neg != rhs->neg) {
        return lhs->neg ? -1 : 1;
    }
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    return lhs->neg ? -c : c;
}

kv_int_t mpz_hash(const mpz_t *z) {
    // The low 32 bits: higher digits would be shifted out of the word.
    kv_uint_t h = z->len > 0 ? z->dig[0] : 0;
    if (z->len > 1) {
        h |= (kv_uint_t)z->dig[1] << MPZ_DIG_SIZE;
    }
    return (kv_int_t)(z->neg ? 0u - h : h);
}

bool mpz_as_int_checked(const mpz_t *z, kv_int_t *value) {
    if (z->len > 2) {
        return false;
    }
    kv_uint_t u = 0;
    for (size_t i = z->len; i > 0; --i) {
        u = (u << MPZ_DIG_SIZE) | z->dig[i - 1];
    }
    if (z->neg) {
        if (u > 0x80000000u) {
            return false;
        }
        *value = (kv_int_t)(0u - u);
    } else {
        if (u > 0x7fffffffu) {
            return false;
        }
        *value = (kv_int_t)u;
    }
    return true;
}

bool mpz_as_uint_checked(const mpz_t *z, kv_uint_t *value) {
    if (z->neg || z->len > 2) {
        return false;
    }
    kv_uint_t u = 0;
    for (size_t i = z->len; i > 0; --i) {
        u = (u << MPZ_DIG_SIZE) | z->dig[i - 1];
    }
    *value = u;
    return true;
}

bool mpz_as_ll_checked(const mpz_t *z, long long *value) {
    if (z->len > 4) {
        return false;
    }
    unsigned long long u = 0;
    for (size_t i = z->len; i > 0; --i) {
        u = (u << MPZ_DIG_SIZE) | z->dig[i - 1];
    }
    if (z->neg) {
        if (u > 0x8000000000000000ull) {
            return false;
        }
        *value = (long long)(0ull - u);
    } else {
        if (u > 0x7fffffffffffffffull) {
            return false;
        }
        *value = (long long)u;
    }
    return true;
}

void mpz_as_bytes(const mpz_t *z, bool big_endian, size_t len, byte *buf) {
    byte fill = z->neg ? 0xff : 0x00;
    mpz_dbl_dig_t carry = z->neg;  // two's complement: ~d + 1
    size_t i = 0;
    for (size_t d = 0; d < z->len && i < len; ++d) {
        mpz_dbl_dig_t v = z->dig[d];
        if (z->neg) {
            v = (~v & MPZ_DIG_MASK) + carry;
            carry = v >> MPZ_DIG_SIZE;
        }
        for (unsigned b = 0; b < 2 && i < len; ++b, ++i) {
            byte o = (byte)(v >> (8 * b));
            buf[big_endian ? len - 1 - i : i] = o;
        }
    }
    for (; i < len; ++i) {
        buf[big_endian ? len - 1 - i : i] = fill;
    }
}

kv_float_t mpz_as_float(const mpz_t *z) {
    kv_float_t v = 0;
    for (size_t i = z->len; i > 0; --i) {
        v = v * (kv_float_t)DIG_BASE + (kv_float_t)z->dig[i - 1];
    }
    return z->neg ? -v : v;
}

// ---------------------------------------------------------------------------
// Arithmetic.

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !dest->neg;
}

// ~z = -z - 1
void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    if (dest->len == 0) {
        mpz_set_from_int(dest, -1);
        return;
    }
    if (dest->neg) {
        // ~(-m) = m - 1
        mpz_dig_t one = 1;
        dest->len = mpn_sub(dest->dig, dest->dig, dest->len, &one, 1);
        dest->neg = 0;
    } else {
        // ~m = -(m + 1)
        mpz_inc_mag(dest);
        dest->neg = 1;
    }
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    size_t n_whole = rhs / MPZ_DIG_SIZE;
    unsigned n_part = rhs % MPZ_DIG_SIZE;
    size_t len = lhs->len;
    unsigned neg = lhs->neg;
    mpz_need_dig(dest, len + n_whole + 1);
    // Works from the top so that dest may equal lhs (need_dig keeps digits).
    const mpz_dig_t *src = lhs->dig;
    mpn_shl_bits(dest->dig + n_whole, src, len, n_part);
    memset(dest->dig, 0, n_whole * sizeof(mpz_dig_t));
    dest->len = mpn_remove_trailing_zeros(dest->dig, len + n_whole + 1);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    unsigned neg = lhs->neg;
    // For a negative operand, any 1 bit shifted out rounds toward -inf.
    bool round_up = false;
    if (neg) {
        size_t n_whole = rhs / MPZ_DIG_SIZE;
        unsigned n_part = rhs % MPZ_DIG_SIZE;
        for (size_t i = 0; i < n_whole && i < lhs->len && !round_up; ++i) {
            round_up = lhs->dig[i] != 0;
        }
        if (!round_up && n_whole < lhs->len && n_part != 0) {
            round_up = (lhs->dig[n_whole] & ((1u << n_part) - 1)) != 0;
        }
    }
    // Room for the digits the shift keeps (one more comes with round_up).
    size_t kept = rhs / MPZ_DIG_SIZE < lhs->len ? lhs->len - rhs / MPZ_DIG_SIZE : 0;
    mpz_need_dig(dest, kept);
    dest->len = mpn_shr(dest->dig, lhs->dig, lhs->len, rhs);
    dest->neg = 0;
    if (round_up) {
        mpz_inc_mag(dest);
    }
    dest->neg = neg && dest->len != 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
    }
    unsigned neg = lhs->neg;
    if (lhs->neg == rhs->neg) {
        mpz_need_dig(dest, lhs->len + 1);
        dest->len = mpn_add(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    } else {
        mpz_need_dig(dest, lhs->len);
        dest->len = mpn_sub(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    }
    dest->neg = neg && dest->len != 0;
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    unsigned rneg = !rhs->neg;  // the subtrahend's sign, flipped
    unsigned neg;
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
        neg = rneg;
        rneg = rhs->neg;
    } else {
        neg = lhs->neg;
    }
    // Now |lhs| >= |rhs|; the result is sign(neg)|lhs| + sign(rneg)|rhs|
    // where neg is the sign of the larger operand's term.
    unsigned lneg = neg;
    if (lneg == rneg) {
        mpz_need_dig(dest, lhs->len + 1);
        dest->len = mpn_add(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    } else {
        mpz_need_dig(dest, lhs->len);
        dest->len = mpn_sub(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    }
    dest->neg = neg && dest->len != 0;
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    unsigned neg = lhs->neg ^ rhs->neg;
    size_t len = lhs->len + rhs->len;
    if (dest == lhs || dest == rhs) {
        tmp_dig_t ot;
        mpz_dig_t *out = tmp_get(ot, len);
        len = mpn_mul(out, lhs->dig, lhs->len, rhs->dig, rhs->len);
        mpz_need_dig(dest, len);
        memcpy(dest->dig, out, len * sizeof(mpz_dig_t));
        tmp_free(ot);
    } else {
        mpz_need_dig(dest, len);
        len = mpn_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    }
    dest->len = len;
    dest->neg = neg;
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    // x ** 0 is 1 even for x = 0.
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    if (lhs->len == 0 || rhs->neg) {
        mpz_set_from_int(dest, 0);
        return;
    }
    mpz_t x, n;
    mpz_init_zero(&x);
    mpz_init_zero(&n);
    mpz_set(&x, lhs);
    mpz_set(&n, rhs);
    mpz_set_from_int(dest, 1);
    while (n.len > 0) {
        if (mpz_is_odd(&n)) {
            mpz_mul_inpl(dest, dest, &x);
        }
        n.len = mpn_shr(n.dig, n.dig, n.len, 1);
        if (n.len == 0) {
            break;
        }
        mpz_mul_inpl(&x, &x, &x);
    }
    mpz_deinit(&x);
    mpz_deinit(&n);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *m) {
    mpz_t x, n, t;
    mpz_init_zero(&x);
    mpz_init_zero(&n);
    mpz_init_zero(&t);
    mpz_set(&n, rhs);
    mpz_divmod_inpl(nullptr, &x, lhs, m);
    mpz_set_from_int(&t, 1);
    // 1 mod m (0 when |m| is 1, negative for negative m)
    mpz_divmod_inpl(nullptr, &t, &t, m);
    while (n.len > 0 && t.len > 0) {
        if (mpz_is_odd(&n)) {
            mpz_mul_inpl(&t, &t, &x);
            mpz_divmod_inpl(nullptr, &t, &t, m);
        }
        n.len = mpn_shr(n.dig, n.dig, n.len, 1);
        if (n.len == 0) {
            break;
        }
        mpz_mul_inpl(&x, &x, &x);
        mpz_divmod_inpl(nullptr, &x, &x, m);
    }
    mpz_set(dest, &t);
    mpz_deinit(&x);
    mpz_deinit(&n);
    mpz_deinit(&t);
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BITWISE_AND);
}
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BITWISE_OR);
}
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BITWISE_XOR);
}

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    MPZ_ASSERT(rhs->len != 0);
    unsigned lneg = lhs->neg, rneg = rhs->neg;
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    // Magnitude quotient and remainder into scratch storage (the
    // destinations may be operands). Both have room for the floor
    // adjustment.
    tmp_dig_t qt;
    size_t qcap = lhs->len >= rhs->len ? lhs->len - rhs->len + 2 : 2;
    size_t rcap = rhs->len + 1;
    bool wide = MPZ_WIDE_LIMBS && rhs->len >= 3;
    size_t scratch_len = c > 0 && rhs->len > 1 && !wide ? lhs->len + 1 + rhs->len : 0;
    // A floor division by limbs keeps no remainder digits at all.
    bool rem_digits = dest_rem != nullptr || !wide;
    mpz_dig_t *q = tmp_get(qt, qcap + (rem_digits ? rcap + scratch_len : 0));
    mpz_dig_t *r = q + qcap;
    size_t qlen = 0, rlen = 0;
    if (c < 0) {
        if (lhs->len && rem_digits) {
            memcpy(r, lhs->dig, lhs->len * sizeof(mpz_dig_t));
        }
        rlen = lhs->len;
    } else if (c == 0) {
        q[0] = 1;
        qlen = 1;
    } else {
        // The long division leaves the quotient out when nobody wants it.
        bool want_quo = dest_quo != nullptr || !wide;
        if (!rem_digits) {
            // Floor division: only whether a remainder is left matters.
            rlen = mpn_divmod32(q, nullptr, lhs->dig, lhs->len, rhs->dig, rhs->len) ? 1 : 0;
            qlen = mpn_remove_trailing_zeros(q, lhs->len - rhs->len + 1);
        } else {
            if (want_quo || !barrett_rem(r, lhs->dig, lhs->len, rhs->dig, rhs->len)) {
                mpn_divmod(want_quo ? q : nullptr, r, lhs->dig, lhs->len, rhs->dig, rhs->len, r + rcap);
                qlen = want_quo ? mpn_remove_trailing_zeros(q, lhs->len - rhs->len + 1) : 0;
            }
            rlen = mpn_remove_trailing_zeros(r, rhs->len);
        }
    }
    if (lneg != rneg && rlen != 0) {
        // Floor semantics: the remainder becomes |divisor| - |r| (taking the
        // divisor's sign) and the negative quotient moves down by one.
        if (rem_digits) {
            rlen = mpn_sub(r, rhs->dig, rhs->len, r, rlen);
        }
        mpz_dig_t one = 1;
        qlen = mpn_add(q, q, qlen, &one, qlen ? 1 : 0);
        if (qlen == 0) {
            q[0] = 1;
            qlen = 1;
        }
    }
    if (dest_quo != nullptr) {
        mpz_need_dig(dest_quo, qlen);
        if (qlen) {
            memcpy(dest_quo->dig, q, qlen * sizeof(mpz_dig_t));
        }
        dest_quo->len = qlen;
        dest_quo->neg = (lneg != rneg) && qlen != 0;
    }
    if (dest_rem != nullptr) {
        mpz_need_dig(dest_rem, rlen);
        if (rlen) {
            memcpy(dest_rem->dig, r, rlen * sizeof(mpz_dig_t));
        }
        dest_rem->len = rlen;
        dest_rem->neg = rneg && rlen != 0;
    }
    tmp_free(qt);
}

kv_uint_t mpz_mag_mod_uint(const mpz_t *z, kv_uint_t m) {
    kv_uint_t rem = 0;
    if (m <= MPZ_DIG_MASK + 1) {
        for (size_t i = z->len; i > 0; --i) {
            rem = ((rem << MPZ_DIG_SIZE) | z->dig[i - 1]) % m;
        }
        return rem;
    }
    for (size_t i = z->len; i > 0; --i) {
        // rem < m, so the quotient of this step is below 2^16.
#if defined(__i386__) || defined(__x86_64__)
        limb_t hi = rem >> MPZ_DIG_SIZE, lo = (rem << MPZ_DIG_SIZE) | z->dig[i - 1], qq;
        __asm__("divl %4" : "=a"(qq), "=d"(rem) : "a"(lo), "d"(hi), "rm"(m));
        (void)qq;
#else
        rem = (kv_uint_t)((((uint64_t)rem << MPZ_DIG_SIZE) | z->dig[i - 1]) % m);
#endif
    }
    return rem;
}

// ---------------------------------------------------------------------------
// Text.

size_t mpz_as_str_size(const mpz_t *z, unsigned int base, const char *prefix, char comma) {
    // Bits per text digit, rounded down: log2(base) >= 1 for base 2 and 3.
    size_t log_base = 1;
    while ((2u << log_base) <= base) {
        ++log_base;
    }
    size_t digits = mpz_max_num_bits(z) / log_base + 1;
    size_t seps = 0;
    if (comma) {
        seps = (digits + 1) / (base == 10 ? 3 : 4);
    }
    return digits + seps + (prefix ? strlen(prefix) : 0) + 2;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma, char *str) {
    MPZ_ASSERT(base >= 2 && base <= 36);
    char *s = str;
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    auto put_digit = [&](unsigned d) {
        if (comma && in_group == group) {
            *s++ = comma;
            in_group = 0;
        }
        *s++ = (char)(d < 10 ? '0' + d : base_char - 10 + d);
        ++in_group;
    };
    if (z->len == 0) {
        *s++ = '0';
    } else if ((base & (base - 1)) == 0) {
        // Power-of-two base: read bits directly, least significant first.
        unsigned bits = kv_ctz(base);
        size_t total = mpz_bit_length(z);
        for (size_t pos = 0; pos < total; pos += bits) {
            size_t di = pos / MPZ_DIG_SIZE;
            unsigned sh = pos % MPZ_DIG_SIZE;
            mpz_dbl_dig_t w = z->dig[di] >> sh;
            if (sh + bits > MPZ_DIG_SIZE && di + 1 < z->len) {
                w |= (mpz_dbl_dig_t)z->dig[di + 1] << (MPZ_DIG_SIZE - sh);
            }
            put_digit(w & (base - 1));
        }
    } else {
        // Repeated division by base^k, k text digits per pass.
        mpz_dbl_dig_t chunk = base;
        unsigned k = 1;
        while (chunk * base <= DIG_BASE) {
            chunk *= base;
            ++k;
        }
        tmp_dig_t dt;
        mpz_dig_t *dig = tmp_get(dt, z->len);
        memcpy(dig, z->dig, z->len * sizeof(mpz_dig_t));
        size_t len = z->len;
        while (len > 0) {
            mpz_dbl_dig_t rem = base == 10 ? mpn_div_1_const<10000>(dig, len) : mpn_div_1(dig, len, chunk);
            if (len >= 8 * MUL_POLL_ROW_LEN) {
                kv_handle_pending(true);
            }
            len = mpn_remove_trailing_zeros(dig, len);
            for (unsigned i = 0; i < k; ++i) {
                if (len == 0 && rem == 0) {
                    break;  // no leading zeros in the top chunk
                }
                put_digit(rem % base);
                rem /= base;
            }
        }
        tmp_free(dt);
    }
    if (prefix) {
        size_t pl = strlen(prefix);
        for (size_t i = pl; i > 0; --i) {
            *s++ = prefix[i - 1];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    // Reverse in place.
    for (char *a = str, *b = s - 1; a < b; ++a, --b) {
        char t = *a;
        *a = *b;
        *b = t;
    }
    *s = 0;
    return s - str;
}
