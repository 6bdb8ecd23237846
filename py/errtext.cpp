// Decompression of the user-visible messages. The tables are shared by all
// messages and generated with them (tools/makemessages.py): kv_msg_lengths
// holds the number of codes of each bit length, kv_msg_values the symbols
// in canonical code order. A symbol is a character code, a dictionary
// word (128 and up), or 1, an interned string named by the next 11 bits.
#include "py/kvprint.h"
#include "py/qstr.h"

namespace {

constexpr unsigned SYMBOL_QSTR = 1;
constexpr unsigned QSTR_BITS = 11;
constexpr unsigned WORD_BASE = 128;
constexpr unsigned MIN_WORD_LENGTH = 2;

struct bit_reader_t {
    const uint8_t *byte;
    unsigned bit;  // bits of *byte already read, from the most significant
};

inline unsigned next_bit(bit_reader_t *r) {
    unsigned b = (*r->byte >> (7 - r->bit)) & 1;
    if (++r->bit == 8) {
        r->bit = 0;
        ++r->byte;
    }
    return b;
}

// Output that never passes max bytes.
struct text_out_t {
    char *buf;
    size_t len;
    size_t max;
};

inline void put_byte(text_out_t *out, unsigned b) {
    if (out->len < out->max) {
        out->buf[out->len++] = static_cast<char>(b);
    }
}

// A symbol by the character rule: a dictionary word (whose bytes follow
// the same rule) or the UTF-8 form of a code point below 256.
void put_symbol(text_out_t *out, unsigned v) {
    if (v >= WORD_BASE && v < WORD_BASE + kv_msg_word_count) {
        unsigned index = v - WORD_BASE;
        unsigned length = MIN_WORD_LENGTH;
        const uint8_t *word = kv_msg_words;
        for (unsigned g = 0; g < sizeof(kv_msg_wlencount) && index >= kv_msg_wlencount[g]; ++g) {
            word += kv_msg_wlencount[g] * length;
            index -= kv_msg_wlencount[g];
            ++length;
        }
        word += index * length;
        for (unsigned i = 0; i < length; ++i) {
            put_symbol(out, word[i]);
        }
    } else if (v < 0x80) {
        put_byte(out, v);
    } else {
        put_byte(out, 0xC0 | (v >> 6));
        put_byte(out, 0x80 | (v & 0x3F));
    }
}

// One symbol of the canonical code.
unsigned next_symbol(bit_reader_t *r) {
    unsigned code = 0;
    unsigned limit = kv_msg_lengths[0];
    unsigned base = kv_msg_lengths[0];
    for (unsigned k = 1;; ++k) {
        code = 2 * code + next_bit(r);
        if (code < limit) {
            return kv_msg_values[base + code - limit];
        }
        if (k == sizeof(kv_msg_lengths)) {
            return 0;  // not a code of the table: the generator never writes one
        }
        limit = 2 * limit + kv_msg_lengths[k];
        base += kv_msg_lengths[k];
    }
}

size_t decode(kv_rom_error_text_t msg, char *buffer, size_t size) {
    text_out_t out = {buffer, 0, size - 1};
    if (msg.text != nullptr) {
        size_t length = msg.text[0];
        if (length < out.max) {
            out.max = length;
        }
        bit_reader_t r = {msg.text + 1, 0};
        while (out.len < out.max) {
            unsigned symbol = next_symbol(&r);
            if (symbol == SYMBOL_QSTR) {
                unsigned n = 0;
                for (unsigned i = 0; i < QSTR_BITS; ++i) {
                    n = 2 * n + next_bit(&r);
                }
                size_t qlen;
                const byte *q = qstr_data(n + 1, &qlen);
                for (size_t i = 0; i < qlen; ++i) {
                    put_byte(&out, q[i]);
                }
            } else if (symbol == 0) {
                break;
            } else {
                put_symbol(&out, symbol);
            }
        }
    }
    buffer[out.len] = '\0';
    return out.len;
}

}  // namespace

char *decompress(kv_rom_error_text_t msg, char *buffer) {
    decode(msg, buffer, decompress_length(msg));
    return buffer;
}

size_t kv_decompress_cut(kv_rom_error_text_t msg, char *buffer, size_t size) {
    return decode(msg, buffer, size);
}
