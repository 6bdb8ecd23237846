// A DEFLATE decoder (RFC 1951) with the zlib (RFC 1950) and gzip (RFC 1952)
// containers, for input held whole in memory.
//
// There is no dictionary window: back references are resolved in the output
// buffer, which therefore holds the whole output. The caller owns the output
// buffer; when it is full the decoder stops with INFLATE_NEED_OUTPUT and
// resumes where it stopped once the caller has given it a larger one
// (inflate_set_output). The decoder never reads outside the input nor
// writes outside the output.
#pragma once

#include <cstddef>
#include <cstdint>

enum inflate_container_t : uint8_t {
    INFLATE_RAW,
    INFLATE_ZLIB,
    INFLATE_GZIP,
};

enum inflate_result_t : int {
    INFLATE_DONE = 1,         // the stream and its trailer are complete
    INFLATE_NEED_OUTPUT = 0,  // the output buffer is full
    INFLATE_DATA_ERROR = -3,  // a header or data error, or truncated input
    INFLATE_CHECKSUM_ERROR = -4,
};

// Primary lookup bits of the two code tables; longer codes are decoded
// bit by bit from the canonical counts.
constexpr unsigned INFLATE_LITLEN_BITS = 10;
constexpr unsigned INFLATE_DIST_BITS = 8;

struct inflate_huffman_t {
    uint16_t count[16];    // codes of each length
    uint16_t symbol[288];  // symbols ordered by code
    uint16_t *table;       // primary table: symbol << 4 | length, 0 = none
    uint8_t table_bits;
};

// The input and its bit buffer.
struct inflate_bits_t {
    const uint8_t *in;
    const uint8_t *in_end;
    uint32_t bits;       // bit buffer, next bit lowest
    unsigned bit_count;  // valid bits in the buffer, padding included
    unsigned pad_bytes;  // zero bytes put in the buffer past the input's end
};

struct inflate_state_t {
    inflate_bits_t br;
    // Output.
    uint8_t *out;
    size_t out_len;
    size_t out_size;
    // Where decoding stands.
    uint8_t container;
    uint8_t phase;  // a inflate_phase_t (inflate.cpp)
    bool final_block;
    size_t pending;  // stored bytes left, or match bytes left to copy
    size_t pending_dist;
    inflate_huffman_t litlen;
    inflate_huffman_t dist;
    uint16_t litlen_table[1u << INFLATE_LITLEN_BITS];
    uint16_t dist_table[1u << INFLATE_DIST_BITS];
};

void inflate_init(inflate_state_t *s, inflate_container_t container, const uint8_t *in, size_t in_len);
void inflate_set_output(inflate_state_t *s, uint8_t *out, size_t out_size);
// Decodes until the end, an error, or a full output buffer.
inflate_result_t inflate_run(inflate_state_t *s);

uint32_t inflate_adler32(uint32_t adler, const uint8_t *p, size_t len);
uint32_t inflate_crc32(uint32_t crc, const uint8_t *p, size_t len);
