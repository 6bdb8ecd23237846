// The DEFLATE decoder against the zlib/gzip/raw streams made by independent
// tools (testdata/zlib): recorded output or error code, with the output
// handed over in small pieces so that every stopping point is resumed, and
// with exactly sized buffers so that the sanitizers catch any access
// outside them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lib/inflate/inflate.h"

namespace {

using bytes_t = std::vector<uint8_t>;

std::string testdata_dir() {
    return OSTREL_TESTDATA_DIR "/zlib/";
}

bool read_file(const std::string &path, bytes_t *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

struct stream_case_t {
    std::string file, expect, plain, error;
    int wbits = 0;
};

// The manifest's stream entries, read with plain string searches: each
// entry's fields follow its "file" key.
std::vector<stream_case_t> load_manifest() {
    bytes_t raw;
    std::vector<stream_case_t> cases;
    if (!read_file(testdata_dir() + "manifest.json", &raw)) {
        return cases;
    }
    std::string m(raw.begin(), raw.end());
    auto field = [](const std::string &chunk, const std::string &key) -> std::string {
        size_t p = chunk.find("\"" + key + "\": ");
        if (p == std::string::npos) {
            return "";
        }
        p += key.size() + 4;
        if (chunk[p] == '"') {
            return chunk.substr(p + 1, chunk.find('"', p + 1) - p - 1);
        }
        return chunk.substr(p, chunk.find_first_of(",\n}", p) - p);
    };
    const std::string marker = "\"file\": \"streams/";
    for (size_t p = m.find(marker); p != std::string::npos;) {
        size_t next = m.find(marker, p + 1);
        std::string chunk = m.substr(p, next == std::string::npos ? std::string::npos : next - p);
        stream_case_t c;
        c.file = field(chunk, "file");
        c.expect = field(chunk, "expect");
        c.wbits = std::stoi(field(chunk, "wbits"));
        c.plain = field(chunk, "plain");
        c.error = field(chunk, "firmware_error");
        cases.push_back(c);
        p = next;
    }
    return cases;
}

inflate_container_t container_of(int wbits) {
    return wbits >= 16 ? INFLATE_GZIP : wbits < 0 ? INFLATE_RAW : INFLATE_ZLIB;
}

// Decodes with the output buffer grown by step bytes whenever it is full.
// Large steps use a fresh vector of exactly each size (a write past it is
// caught by the sanitizers); small steps, which stop the decoder at nearly
// every byte, widen a window of one buffer whose bytes past the window must
// stay untouched.
inflate_result_t decode(const bytes_t &in, inflate_container_t container, size_t step, bytes_t *out) {
    bytes_t input(in);  // exactly sized: a read past the end is caught
    inflate_state_t s;
    inflate_init(&s, container, input.data(), input.size());
    inflate_result_t r;
    if (step < 256) {
        static bytes_t buf(1u << 20);
        std::fill(buf.begin(), buf.end(), 0xa5);
        size_t size = step;
        bool past = false;
        for (;;) {
            inflate_set_output(&s, buf.data(), size);
            r = inflate_run(&s);
            for (size_t i = size; i < size + 16 && i < buf.size(); i++) {
                past |= buf[i] != 0xa5;
            }
            if (r != INFLATE_NEED_OUTPUT) {
                break;
            }
            if (size + step > buf.size()) {
                r = INFLATE_DATA_ERROR;
                break;
            }
            size += step;
        }
        EXPECT_FALSE(past) << "write past the output window";
        out->assign(buf.begin(), buf.begin() + (ptrdiff_t)s.out_len);
        return r;
    }
    bytes_t *buf = new bytes_t(step);
    for (;;) {
        inflate_set_output(&s, buf->data(), buf->size());
        r = inflate_run(&s);
        if (r != INFLATE_NEED_OUTPUT) {
            break;
        }
        if (buf->size() > (64u << 20)) {
            r = INFLATE_DATA_ERROR;
            break;
        }
        auto *bigger = new bytes_t(buf->size() + step);
        std::copy(buf->begin(), buf->end(), bigger->begin());
        delete buf;
        buf = bigger;
    }
    out->assign(buf->begin(), buf->begin() + (ptrdiff_t)s.out_len);
    delete buf;
    return r;
}

TEST(Inflate, EveryRecordedStream) {
    auto cases = load_manifest();
    if (cases.empty()) {
        GTEST_SKIP() << "no testdata at " << testdata_dir();
    }
    ASSERT_GT(cases.size(), 100u);
    for (const auto &c : cases) {
        bytes_t in;
        ASSERT_TRUE(read_file(testdata_dir() + c.file, &in)) << c.file;
        for (size_t step : {1u, 7u, 4096u, 1u << 20}) {
            if (step == 1 && in.size() > 3000) {
                continue;  // a stop at every byte only for the small ones
            }
            bytes_t out;
            inflate_result_t r = decode(in, container_of(c.wbits), step, &out);
            if (c.expect == "ok") {
                bytes_t want;
                ASSERT_TRUE(read_file(testdata_dir() + c.plain, &want)) << c.plain;
                EXPECT_EQ(r, INFLATE_DONE) << c.file << " step " << step;
                EXPECT_TRUE(out == want) << c.file << " step " << step;
            } else if (c.expect == "error") {
                if (c.error == "ValueError(-4)") {
                    EXPECT_EQ(r, INFLATE_CHECKSUM_ERROR) << c.file;
                } else if (c.error == "ValueError(-3)") {
                    EXPECT_EQ(r, INFLATE_DATA_ERROR) << c.file;
                } else {
                    EXPECT_LT((int)r, 0) << c.file;
                }
            } else {
                EXPECT_NE(r, INFLATE_NEED_OUTPUT) << c.file;
            }
        }
    }
}

// Every proper prefix of a stream is an error, never a success nor a
// request for more output without end.
TEST(Inflate, EveryTruncationIsAnError) {
    for (const char *name : {"streams/z_hello_l6.z", "streams/r_text_fixed.deflate", "streams/g_hello_allfields.gz",
                             "streams/z_mixed_l9.z"}) {
        bytes_t in;
        if (!read_file(testdata_dir() + name, &in)) {
            GTEST_SKIP() << "no testdata";
        }
        int wbits = name[8] == 'g' ? 31 : name[8] == 'r' ? -15 : 0;
        size_t stride = in.size() > 2000 ? 37 : 1;
        for (size_t n = 0; n < in.size(); n += stride) {
            bytes_t cut(in.begin(), in.begin() + (ptrdiff_t)n);
            bytes_t out;
            // A raw stream cut after its final block's end code is whole.
            inflate_result_t r = decode(cut, container_of(wbits), 4096, &out);
            if (r == INFLATE_DONE) {
                EXPECT_EQ(wbits, -15) << name << " cut at " << n;
            } else {
                EXPECT_LT((int)r, 0) << name << " cut at " << n;
            }
        }
    }
}

// Corrupted bytes anywhere give a result or an error, within the buffers.
TEST(Inflate, CorruptedBytesStayInBounds) {
    bytes_t in;
    if (!read_file(testdata_dir() + "streams/z_mixed_l6.z", &in)) {
        GTEST_SKIP() << "no testdata";
    }
    std::mt19937 rng(12345);
    for (int i = 0; i < 300; i++) {
        bytes_t bad(in);
        for (int k = 0; k < 1 + i % 4; k++) {
            bad[rng() % bad.size()] ^= (uint8_t)(1u << (rng() % 8));
        }
        bytes_t out;
        inflate_result_t r = decode(bad, INFLATE_ZLIB, 1024, &out);
        EXPECT_NE(r, INFLATE_NEED_OUTPUT);
    }
}

TEST(Inflate, Checksums) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(inflate_adler32(1, abc, 3), 0x024d0127u);
    EXPECT_EQ(inflate_crc32(0, abc, 3), 0x352441c2u);
    EXPECT_EQ(inflate_crc32(0, nullptr, 0), 0u);
}

}  // namespace
