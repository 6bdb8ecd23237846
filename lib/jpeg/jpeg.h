// A baseline JPEG (JFIF) decoder that works in a small caller-given pool.
//
// Baseline and extended sequential Huffman-coded files with 8-bit samples:
// greyscale, or YCbCr with luma sampled 1 or 2 times horizontally and
// vertically and chroma once per MCU (4:4:4, 4:2:2, 4:4:0, 4:2:0), in one
// interleaved scan, with restart intervals. Output is byte-swapped RGB565
// delivered one MCU at a time through a callback, at 1/1, 1/2, 1/4 or 1/8
// scale, so only one MCU of samples is ever held. Progressive, lossless,
// hierarchical and arithmetic-coded files are refused (JDR_FMT3); other
// component layouts (CMYK, RGB, 4:1:1, several scans) are refused as
// JDR_FMT2.
//
// All tables and buffers come from the pool given to jd_prepare (a few KiB);
// nothing else is allocated. Every table index and every read is bounded:
// malformed headers, oversubscribed Huffman tables, codes no table holds,
// markers inside the scan and data ending early give an error code.
#pragma once

#include <cstddef>
#include <cstdint>

enum JRESULT : int {
    JDR_OK = 0,    // success
    JDR_INTR = 1,  // stopped by the output function
    JDR_INP = 2,   // input error (the data ended)
    JDR_MEM1 = 3,  // pool too small
    JDR_MEM2 = 4,  // input buffer too small
    JDR_PAR = 5,   // parameter error
    JDR_FMT1 = 6,  // data format error
    JDR_FMT2 = 7,  // format supported but not this variant
    JDR_FMT3 = 8,  // JPEG variant not supported
};

// A rectangle of the scaled image, edges inclusive.
struct JRECT {
    uint16_t left, right, top, bottom;
};

struct JDEC;
// Delivers up to n bytes into buf, or skips n bytes when buf is null; the
// count delivered or skipped, 0 at the end of the data.
typedef size_t (*jd_input_t)(JDEC *jd, uint8_t *buf, size_t n);
// Receives one rectangle of right - left + 1 by bottom - top + 1 pixels,
// rows of exactly that many 16-bit values; 0 stops the decoding.
typedef int (*jd_output_t)(JDEC *jd, void *pixels, JRECT *rect);

constexpr int JD_INPUT_BUFFER = 256;

// Canonical Huffman table with an optional 8-bit first-level lookup.
struct jd_huff_t {
    int32_t maxcode[18];  // largest code of each length, -1 for none; [17] sentinel
    int32_t valoff[17];   // index of the first value of each length, minus its first code
    const uint8_t *values;
    uint16_t *lookup;  // 256 entries: length << 8 | value, 0 for longer codes; or null
    uint16_t count;
};

struct JDEC {
    // Input.
    jd_input_t infunc;
    void *device;  // the caller's
    uint8_t *inbuf;
    uint8_t *dptr;  // next byte in inbuf
    size_t dctr;    // bytes left in inbuf
    bool input_ended;
    // Entropy-coded bits, the next bit highest.
    uint32_t bits;
    int nbits;
    int fake_bits;   // zero bits fed after a marker, at the bottom of bits
    uint8_t marker;  // a marker met inside the scan, or 0
    // Frame.
    uint16_t width, height;
    uint8_t ncomp;
    uint8_t msx, msy;  // MCU size in luma blocks
    uint8_t comp_id[3];
    uint8_t qtid[3];
    uint8_t dc_table[3], ac_table[3];
    int16_t dcv[3];  // DC predictors
    uint16_t nrst;   // restart interval in MCUs, 0 for none
    bool adobe_rgb;
    bool have_frame;
    // Tables.
    uint16_t *qttbl[4];     // 64 values each, zigzag order
    jd_huff_t *huff[2][4];  // [0 DC / 1 AC][table id]
    // Work areas.
    int16_t *block;    // 64 coefficients
    uint8_t *mcubuf;   // luma then Cb, Cr samples of one MCU at the output scale
    uint16_t *outbuf;  // one MCU of output pixels
    uint8_t *pool;
    size_t sz_pool;
};

// Reads the headers up to the start of the scan, with pool as work memory.
JRESULT jd_prepare(JDEC *jd, jd_input_t infunc, void *pool, size_t sz_pool, void *device);
// Decodes the scan at 1 / 2^scale (scale 0 to 3) through outfunc.
JRESULT jd_decomp(JDEC *jd, jd_output_t outfunc, uint8_t scale);
