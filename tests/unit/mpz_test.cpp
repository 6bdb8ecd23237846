// The arbitrary-precision layer: results checked against CPython's for
// operands of up to 13000 bits (tests/unit/mpz_test_fixtures.h), identities
// over random operands, text in all bases, conversions at their limits, and
// the background poll of long multiplications.
#include <random>
#include <string>

#include "py/mpz.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "tests/unit/mpz_test_fixtures.h"
#include "tests/unit/test_support.h"

using kv_test::InterpreterTest;
using kv_test::raised_type;

namespace {

using interp_config_t = kv_test::interp_config_t;

// Checks big-number arithmetic by building operands from text or random bytes, running an mpz
// operation and comparing the result as text or with mpz_cmp. Fixture rows carry known answers,
// while the random tests rebuild an operand from the result, such as q * b + r after a division.
// Operands sit in big_t records that free themselves, and text() turns a result back into a
// string. The last test keeps its operand in an interpreter int object instead, because it raises
// out of the middle of operations. Tests run with a 64 KiB interpreter heap.
class MpzTest : public InterpreterTest {
   protected:
    interp_config_t config() const override {
        // Fields other than the heap size keep their defaults. The 66439-bit product of the last
        // test needs over 8 KiB for its digits alone.
        interp_config_t c;
        c.heap_bytes = 64 * 1024;
        return c;
    }
};

// A record that frees its digits at the end of a test scope; tests never
// raise through one.
struct big_t {
    mpz_t z;
    big_t() { mpz_init_zero(&z); }
    // The parser takes the sign as a separate flag, so a leading minus is stripped here: "-258" is
    // passed as "258" with length 3 and neg true. Adding neg to the pointer works because true
    // converts to 1. The returned count must equal the length passed, or a digit foreign to the
    // base cut the number short. EXPECT is used since a fatal assertion cannot return from a
    // constructor.
    explicit big_t(const std::string &text, unsigned base = 10) {
        mpz_init_zero(&z);
        bool neg = !text.empty() && text[0] == '-';
        size_t n = mpz_set_from_str(&z, text.c_str() + neg, text.size() - neg, neg, base);
        EXPECT_EQ(n, text.size() - neg) << "unparsed text";
    }
    ~big_t() { mpz_deinit(&z); }
    // A memberwise copy would leave two destructors calling mpz_deinit on the same contents.
    big_t(const big_t &) = delete;
    big_t &operator=(const big_t &) = delete;
    // Lets &a go straight to the mpz functions as an mpz_t pointer; the address of the wrapper
    // itself is not what & yields.
    mpz_t *operator&() { return &z; }
};

// Sizes the buffer from mpz_as_str_size, formats into it, then trims it to the length written. The
// check on n + 1 proves that the size estimate covered the text and its terminator. A comma of 0
// means no separators, and 'a' selects lower-case letters for digits above 9.
std::string text(const mpz_t *z, unsigned base = 10, const char *prefix = nullptr, char comma = 0) {
    std::string s(mpz_as_str_size(z, base, prefix, comma) + 1, '\0');
    size_t n = mpz_as_str_inpl(z, base, prefix, 'a', comma, s.data());
    EXPECT_LE(n + 1, s.size());
    s.resize(n);
    return s;
}

// A random number of up to max_bits bits with either sign, mixing dense,
// sparse and all-ones patterns (which stress carries and borrows).
void random_big(std::mt19937 &rng, mpz_t *z, size_t max_bits) {
    // The modulo needs max_bits to be at least 1, which callers ensure by passing 1 + rng() %
    // limit.
    size_t bits = 1 + rng() % max_bits;
    size_t nbytes = (bits + 7) / 8;
    std::string buf(nbytes, '\0');
    unsigned pattern = rng() % 4;
    for (size_t i = 0; i < nbytes; ++i) {
        // Pattern 0 fills with ones, pattern 1 leaves about six bytes in seven zero, and patterns
        // 2 and 3 are plain random bytes.
        buf[i] = pattern == 0 ? (char)0xff : pattern == 1 ? (char)(rng() % 7 == 0 ? rng() : 0) : (char)rng();
    }
    // The bytes are read least significant first, so this sets the top bit of the number. It is
    // therefore nonzero and exactly 8 * nbytes bits long: bits = 9 gives two bytes and a 16-bit
    // value.
    buf[nbytes - 1] = (char)(buf[nbytes - 1] | 0x80);
    mpz_set_from_bytes(z, false, nbytes, reinterpret_cast<const byte *>(buf.data()));
    if (rng() & 1) {
        mpz_neg_inpl(z, z);
    }
}

TEST_F(MpzTest, ArithmeticMatchesCPython) {
    for (const mpz_fixture_t &f : mpz_fixtures) {
        // r and q are reused for all results of a row, so each operation must also replace
        // whatever digits and sign the previous one left behind.
        big_t a(f.a), b(f.b), r, q;
        // Operands can run to thousands of digits, so a failure is labelled with the first 20
        // characters of each.
        SCOPED_TRACE(std::string(f.a).substr(0, 20) + " op " + std::string(f.b).substr(0, 20));
        EXPECT_EQ(text(&a), f.a);
        mpz_add_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), f.sum);
        mpz_sub_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), f.diff);
        mpz_mul_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), f.prod);
        // Quotient and remainder follow Python's floor division: the remainder takes the sign of
        // the divisor.
        mpz_divmod_inpl(&q, &r, &a, &b);
        EXPECT_EQ(text(&q), f.quo);
        EXPECT_EQ(text(&r), f.rem);
        // Negative operands act as two's complement numbers of unlimited width, as in Python,
        // although the text shows sign and magnitude.
        mpz_and_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), f.and_);
        mpz_or_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), f.or_);
        mpz_xor_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), f.xor_);
        EXPECT_EQ(text(&a, 16), f.a_hex);
        big_t from_hex(f.a_hex, 16);
        EXPECT_EQ(mpz_cmp(&from_hex, &a), 0);
    }
}

TEST_F(MpzTest, DestinationMayBeAnOperand) {
    for (const mpz_fixture_t &f : mpz_fixtures) {
        // q and r start as second copies of a and b, because the product below overwrites a before
        // the division is tested.
        big_t a(f.a), b(f.b), q(f.a), r(f.b);
        mpz_mul_inpl(&a, &a, &b);
        EXPECT_EQ(text(&a), f.prod);
        mpz_divmod_inpl(&q, &r, &q, &r);  // both destinations are operands
        EXPECT_EQ(text(&q), f.quo);
        EXPECT_EQ(text(&r), f.rem);
        big_t x(f.a);
        mpz_xor_inpl(&x, &x, &b);
        EXPECT_EQ(text(&x), f.xor_);
    }
}

TEST_F(MpzTest, DivisionIdentityOnRandomOperands) {
    // A fixed seed makes the sequence of operands the same on every run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        big_t a, b, q, r, t;
        // The bound is itself random, so short operands turn up often and dividends shorter than
        // their divisor are covered too.
        random_big(rng, &a, 1 + rng() % 2000);
        random_big(rng, &b, 1 + rng() % 1200);
        if (mpz_is_zero(&b)) {
            continue;
        }
        mpz_divmod_inpl(&q, &r, &a, &b);
        // a == q * b + r, |r| < |b|, r has the sign of b (or is zero).
        mpz_mul_inpl(&t, &q, &b);
        mpz_add_inpl(&t, &t, &r);
        ASSERT_EQ(mpz_cmp(&t, &a), 0) << text(&a) << " / " << text(&b);
        big_t ar, ab;
        // Magnitudes are compared because r and b may both be negative, where a plain r < b would
        // say the wrong thing.
        mpz_abs_inpl(&ar, &r);
        mpz_abs_inpl(&ab, &b);
        ASSERT_LT(mpz_cmp(&ar, &ab), 0);
        ASSERT_TRUE(mpz_is_zero(&r) || mpz_is_neg(&r) == mpz_is_neg(&b));
        // (a * b) / b == a exactly.
        mpz_mul_inpl(&t, &a, &b);
        mpz_divmod_inpl(&q, &r, &t, &b);
        ASSERT_EQ(mpz_cmp(&q, &a), 0);
        ASSERT_TRUE(mpz_is_zero(&r));
    }
}

// Quotient estimates that are one too big, so that the divisor must be
// added back, for 16-bit digits and for 32-bit limbs.
TEST_F(MpzTest, DivisionAddBackCases) {
    // First row in 16-bit digits: 7fff8000 / 8000 estimates the quotient as ffff, and the
    // divisor's zero second digit gives no reason to lower it. But ffff * 800000000001 is
    // 7fff80000000ffff, above the dividend, so the quotient must drop to fffe, leaving the
    // remainder 7fffffff0005.
    static const char *const cases[][2] = {
        {"7fff800000000003", "800000000001"},
        {"7fff800000000000", "800000000001"},
        {"8000fffe0000", "8000ffff"},
        {"80000000fffe0000", "80000000ffff"},
        {"ffffffffffffffff", "ffffffff"},
        {"10000000000000000", "100000001"},
        {"7fffffff800000000000000000000003", "800000000000000000000001"},
        {"7fffffff800000000000000000000000", "800000000000000000000001"},
        {"80000000fffffffe00000000", "80000000ffffffff"},
        {"8000000000000000fffffffe00000000", "8000000000000000ffffffff"},
        {"ffffffffffffffffffffffffffffffff", "ffffffffffffffff"},
        {"100000000000000000000000000000000", "10000000000000001"},
    };
    for (const auto &c : cases) {
        big_t a(c[0], 16), b(c[1], 16), q, r, t;
        mpz_divmod_inpl(&q, &r, &a, &b);
        mpz_mul_inpl(&t, &q, &b);
        // All operands here are positive, so q * b + r == a together with 0 <= r < b admits a
        // single quotient. No expected quotients need to be listed.
        mpz_add_inpl(&t, &t, &r);
        EXPECT_EQ(mpz_cmp(&t, &a), 0) << c[0] << " / " << c[1];
        EXPECT_FALSE(mpz_is_neg(&r));
        EXPECT_LT(mpz_cmp(&r, &b), 0) << c[0] << " / " << c[1];
    }
}

TEST_F(MpzTest, BitwiseAndShiftIdentities) {
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        big_t a, b, x, y, s;
        random_big(rng, &a, 1 + rng() % 700);
        random_big(rng, &b, 1 + rng() % 700);
        // (a & b) + (a | b) == a + b and (a ^ b) == (a | b) - (a & b)
        mpz_and_inpl(&x, &a, &b);
        mpz_or_inpl(&y, &a, &b);
        mpz_add_inpl(&s, &x, &y);
        big_t sum;
        mpz_add_inpl(&sum, &a, &b);
        ASSERT_EQ(mpz_cmp(&s, &sum), 0);
        // x and y still hold the AND and the OR here. The difference must be taken before x is
        // reused for the XOR.
        mpz_sub_inpl(&s, &y, &x);
        mpz_xor_inpl(&x, &a, &b);
        ASSERT_EQ(mpz_cmp(&s, &x), 0);
        // ~a == -a - 1
        mpz_not_inpl(&x, &a);
        mpz_neg_inpl(&y, &a);
        big_t one("1");
        mpz_sub_inpl(&y, &y, &one);
        ASSERT_EQ(mpz_cmp(&x, &y), 0);
        // a >> n is floor(a / 2**n); (a << n) >> n == a
        size_t n = rng() % 200;
        big_t p("1"), q, r;
        // p becomes 2**n, shifted in place. Floor division by p is the reference for the right
        // shift and multiplication by p for the left shift; n = 0 gives p = 1 and must change
        // nothing.
        mpz_shl_inpl(&p, &p, n);
        mpz_divmod_inpl(&q, &r, &a, &p);
        mpz_shr_inpl(&x, &a, n);
        ASSERT_EQ(mpz_cmp(&x, &q), 0) << text(&a) << " >> " << n;
        mpz_shl_inpl(&x, &a, n);
        mpz_mul_inpl(&y, &a, &p);
        ASSERT_EQ(mpz_cmp(&x, &y), 0);
        // A left shift loses no bits, so shifting back in place must return a exactly, negative
        // values included.
        mpz_shr_inpl(&x, &x, n);
        ASSERT_EQ(mpz_cmp(&x, &a), 0);
    }
}

// Dropping bits of a sign-and-magnitude number would round toward zero. -5 >> 1 is floor(-2.5) =
// -3, not -2, and -1 stays -1 however far it is shifted.
TEST_F(MpzTest, NegativeShiftsRoundTowardMinusInfinity) {
    big_t m1("-1"), r;
    mpz_shr_inpl(&r, &m1, 100);
    EXPECT_EQ(text(&r), "-1");
    big_t a("-1099511627776");  // -2**40
    // The bits shifted out are all zero here, so no rounding step may be applied: the result is
    // exactly -2**39.
    mpz_shr_inpl(&r, &a, 1);
    EXPECT_EQ(text(&r), "-549755813888");
    big_t b("-5");
    mpz_shr_inpl(&r, &b, 1);
    EXPECT_EQ(text(&r), "-3");
    big_t c("-65536");
    mpz_shr_inpl(&r, &c, 16);
    EXPECT_EQ(text(&r), "-1");
    // One bit further than the exact case above: floor(-0.5) is -1, although no bit of the
    // magnitude remains.
    mpz_shr_inpl(&r, &c, 17);
    EXPECT_EQ(text(&r), "-1");
}

TEST_F(MpzTest, TextInAllBasesRoundTrips) {
    std::mt19937 rng(3);
    // 36 is the largest base that the ten digits and 26 letters can express.
    for (unsigned base = 2; base <= 36; ++base) {
        for (int i = 0; i < 20; ++i) {
            big_t a;
            random_big(rng, &a, 1 + rng() % 500);
            std::string t = text(&a, base);
            big_t back(t, base);
            ASSERT_EQ(mpz_cmp(&back, &a), 0) << "base " << base << ": " << t;
        }
    }
    // A zero still needs one digit after the prefix, so neither text may come out empty.
    big_t z;
    EXPECT_EQ(text(&z), "0");
    EXPECT_EQ(text(&z, 16, "0x"), "0x0");
}

// Separators go between groups of three digits in base 10 and of four in bases 2 and 16, counted
// from the right. "123" fills one group and gets none. The prefix stands between the sign and the
// digits and is not part of a group.
TEST_F(MpzTest, TextWithPrefixAndSeparators) {
    big_t a("1234567"), b("4294967295"), c("-31"), d("123");
    EXPECT_EQ(text(&a, 10, nullptr, ','), "1,234,567");
    EXPECT_EQ(text(&b, 16, nullptr, '_'), "ffff_ffff");
    EXPECT_EQ(text(&c, 16, "0x"), "-0x1f");
    EXPECT_EQ(text(&d, 10, nullptr, ','), "123");
    big_t e("100000000000000000000");
    EXPECT_EQ(text(&e, 10, nullptr, '_'), "100_000_000_000_000_000_000");
    EXPECT_EQ(text(&b, 2, "0b", '_'), "0b1111_1111_1111_1111_1111_1111_1111_1111");
}

TEST_F(MpzTest, ParsingStopsAtTheFirstForeignCharacter) {
    mpz_t z;
    mpz_init_zero(&z);
    const char *s = "1_000_000_000_000_000_000x";
    // Underscores are skipped in the value but counted as consumed: 25 of the 26 characters are
    // taken before the x.
    EXPECT_EQ(mpz_set_from_str(&z, s, strlen(s), false, 10), strlen(s) - 1);
    EXPECT_EQ(text(&z), "1000000000000000000");
    const char *h = "fF9g";
    // Letters of either case are accepted: ff9 is 15 * 256 + 15 * 16 + 9 = 4089, and the flag
    // makes it negative.
    EXPECT_EQ(mpz_set_from_str(&z, h, 4, true, 16), 3u);
    EXPECT_EQ(text(&z), "-4089");
    mpz_deinit(&z);
}

TEST_F(MpzTest, MachineWordConversionsAtTheirLimits) {
    kv_int_t v;
    kv_uint_t u;
    big_t max("2147483647"), over("2147483648"), min("-2147483648"), under("-2147483649"), u32("4294967295");
    EXPECT_TRUE(mpz_as_int_checked(&max, &v));
    EXPECT_EQ(v, 2147483647);
    // The range is asymmetric: 2**31 fails as a positive number, while -2**31 below still fits.
    EXPECT_FALSE(mpz_as_int_checked(&over, &v));
    EXPECT_TRUE(mpz_as_int_checked(&min, &v));
    EXPECT_EQ(v, INT32_MIN);
    EXPECT_FALSE(mpz_as_int_checked(&under, &v));
    EXPECT_TRUE(mpz_as_uint_checked(&u32, &u));
    EXPECT_EQ(u, 4294967295u);
    // The magnitude 2**31 would fit an unsigned word, so it is the sign that must cause the
    // refusal.
    EXPECT_FALSE(mpz_as_uint_checked(&min, &u));
    long long ll;
    big_t lmax("9223372036854775807"), lover("9223372036854775808"), lmin("-9223372036854775808");
    EXPECT_TRUE(mpz_as_ll_checked(&lmax, &ll));
    EXPECT_FALSE(mpz_as_ll_checked(&lover, &ll));
    EXPECT_TRUE(mpz_as_ll_checked(&lmin, &ll));
    EXPECT_EQ(ll, INT64_MIN);
    mpz_t z;
    mpz_init_zero(&z);
    // The last argument says whether the 64 bits are signed. INT64_MIN has no positive counterpart
    // in that type, and -1 read as unsigned is 2**64 - 1.
    mpz_set_from_ll(&z, INT64_MIN, true);
    EXPECT_EQ(text(&z), "-9223372036854775808");
    mpz_set_from_ll(&z, -1, false);
    EXPECT_EQ(text(&z), "18446744073709551615");
    mpz_deinit(&z);
}

TEST_F(MpzTest, BytesInBothOrdersAndTwosComplement) {
    const byte le[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    mpz_t z;
    mpz_init_zero(&z);
    // With false the first byte is the least significant, so 10 ends up on top and prints as a
    // single "a" without a leading zero. With true the order is reversed.
    mpz_set_from_bytes(&z, false, sizeof(le), le);
    EXPECT_EQ(text(&z, 16), "a090807060504030201");
    mpz_set_from_bytes(&z, true, sizeof(le), le);
    EXPECT_EQ(text(&z, 16), "102030405060708090a");
    byte out[12];
    // The output is wider than the number, so in big-endian order the two padding bytes come
    // first.
    mpz_as_bytes(&z, true, sizeof(out), out);
    EXPECT_EQ(memcmp(out + 2, le, 10), 0);
    EXPECT_EQ(out[0] | out[1], 0);
    big_t neg("-258");  // ...fe fe in two's complement
    // 2**32 - 258 is fffffefe, and the bytes above the number must be filled with ones rather than
    // zeros.
    mpz_as_bytes(&neg, false, 4, out);
    EXPECT_EQ(out[0], 0xfe);
    EXPECT_EQ(out[1], 0xfe);
    EXPECT_EQ(out[2], 0xff);
    EXPECT_EQ(out[3], 0xff);
    big_t m65536("-65536");
    // The low 16 bits are zero, so the carry of the two's complement negation must travel through
    // both bytes to give ff 00 00.
    mpz_as_bytes(&m65536, true, 3, out);
    EXPECT_EQ(out[0], 0xff);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(out[2], 0x00);
    mpz_deinit(&z);
}

TEST_F(MpzTest, PowersAndModularPowers) {
    big_t three("3"), e("40"), r;
    mpz_pow_inpl(&r, &three, &e);
    EXPECT_EQ(text(&r), "12157665459056928801");
    // pow(2**255 + 19, 2**200 + 1, 2**256 - 189) from CPython.
    big_t base("57896044618658097711785492504343953926634992332820282019728792003956564819987");
    big_t exp("1606938044258990275541962092341162602522202993782792835301377");
    big_t mod("115792089237316195423570985008687907853269984665640564039457584007913129639747");
    mpz_pow3_inpl(&r, &base, &exp, &mod);
    EXPECT_EQ(text(&r), "10465857862843798621151255714801113463469015236035192669922661953638358522551");
    big_t nmod("-7"), b5("5"), e3("3");
    // Floored, the quotient is -18 and -18 * -7 = 126, so the remainder is -1, with the sign of
    // the modulus.
    mpz_pow3_inpl(&r, &b5, &e3, &nmod);  // 125 % -7
    EXPECT_EQ(text(&r), "-1");
    big_t one("1"), zero;
    // With exponent 0 the result starts as 1, yet modulo 1 it must still be reduced to 0.
    mpz_pow3_inpl(&r, &b5, &zero, &one);
    EXPECT_EQ(text(&r), "0");
    mpz_pow_inpl(&r, &zero, &zero);  // 0 ** 0
    EXPECT_EQ(text(&r), "1");
    mpz_pow_inpl(&r, &zero, &e);
    EXPECT_EQ(text(&r), "0");
}

TEST_F(MpzTest, HashKeepsTheLowBitsWithTheSign) {
    // 4294967297 is 2**32 + 1, so just its lowest bit survives in the hash, and the negative
    // number gives the negated hash.
    big_t a("4294967297"), b("-4294967297"), c("1073741823");
    EXPECT_EQ(mpz_hash(&a), 1);
    EXPECT_EQ(mpz_hash(&b), -1);
    EXPECT_EQ(mpz_hash(&c), 1073741823);
}

TEST_F(MpzTest, FloatConversions) {
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_float(&z, 2147483648.0f);
    EXPECT_EQ(text(&z), "2147483648");
    // Conversion drops the fraction toward zero, unlike the right shifts, which round down.
    mpz_set_from_float(&z, -1.9f);
    EXPECT_EQ(text(&z), "-1");
    // The text is the exact value of the nearest single-precision float to 1e30, so converting it
    // back must lose nothing.
    mpz_set_from_float(&z, 1e30f);
    EXPECT_EQ(text(&z), "1000000015047466219876688855040");
    EXPECT_EQ(mpz_as_float(&z), 1e30f);
    mpz_set_from_float(&z, 0.75f);
    EXPECT_TRUE(mpz_is_zero(&z));
    EXPECT_FALSE(mpz_is_neg(&z));
    mpz_deinit(&z);
}

// A pending keyboard interrupt stops a long multiplication at its next row.
TEST_F(MpzTest, LongMultiplicationPollsPendingWork) {
    kv_obj_int_t *a = kv_obj_int_new_mpz();
    mpz_t ones;
    mpz_init_zero(&ones);
    std::string nines(10000, '9');
    mpz_set_from_str(&a->mpz, nines.c_str(), nines.size(), false, 10);
    // The operation is expected to find this exception in the thread state and raise it from
    // inside its own loop.
    KV_STATE_THREAD(kv_pending_exception) = kv_obj_new_exception(&kv_type_KeyboardInterrupt);
    EXPECT_EQ(raised_type([&] { mpz_mul_inpl(&ones, &a->mpz, &a->mpz); }), &kv_type_KeyboardInterrupt);
    // Empties the slot, so that the repeat below runs to the end outside any handler.
    KV_STATE_THREAD(kv_pending_exception) = KV_OBJ_NULL;
    mpz_mul_inpl(&ones, &a->mpz, &a->mpz);
    // The square of 10**10000 - 1 is just below 10**20000, and 20000 * log2(10) is about 66438.6.
    EXPECT_EQ(mpz_bit_length(&ones), 66439u);
    // Long divisions and text conversions poll as well.
    kv_obj_int_t *q = kv_obj_int_new_mpz();
    KV_STATE_THREAD(kv_pending_exception) = kv_obj_new_exception(&kv_type_KeyboardInterrupt);
    EXPECT_EQ(raised_type([&] { mpz_divmod_inpl(&q->mpz, nullptr, &ones, &a->mpz); }), &kv_type_KeyboardInterrupt);
    KV_STATE_THREAD(kv_pending_exception) = kv_obj_new_exception(&kv_type_KeyboardInterrupt);
    std::string buf(mpz_as_str_size(&ones, 10, nullptr, 0) + 1, '\0');  // outlives the jump
    EXPECT_EQ(raised_type([&] { mpz_as_str_inpl(&ones, 10, nullptr, 'a', 0, buf.data()); }),
              &kv_type_KeyboardInterrupt);
    KV_STATE_THREAD(kv_pending_exception) = KV_OBJ_NULL;
    // With nothing pending, dividing the square by its root is exact. It also shows that the
    // interrupted division left its destination usable.
    mpz_divmod_inpl(&q->mpz, nullptr, &ones, &a->mpz);
    EXPECT_EQ(mpz_cmp(&q->mpz, &a->mpz), 0);
}

}  // namespace
