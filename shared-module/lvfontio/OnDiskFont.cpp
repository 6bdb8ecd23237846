// Reading LVGL binary fonts. The file is outside input (a host can write the
// drive): every offset, count and bit width read from it is checked before it
// sizes a table, a loop or a write, and glyph pixels are drawn only into the
// cells the glyph was given.
#include "shared-bindings/lvfontio/OnDiskFont.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/kvport.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"

namespace {

// Marks a cell that holds no glyph. As it shares the field with real code points, cache_glyph
// refuses it as a request.
constexpr uint32_t NO_CODEPOINT = 0xFFFFFFFF;
constexpr uint32_t TAG_HEAD = 0x64616568;  // "head" read little-endian
// Tags are compared as le32 reads them: the file bytes 63 6d 61 70, "cmap", give 0x70616d63.
constexpr uint32_t TAG_CMAP = 0x70616d63;
constexpr uint32_t TAG_LOCA = 0x61636f6c;
constexpr uint32_t TAG_GLYF = 0x66796c67;
// Counted after the section's 8 bytes of length and tag, so read_head needs a section of at least
// 43 bytes.
constexpr size_t HEAD_BYTES = 35;
constexpr size_t CMAP_RECORD_BYTES = 16;
// A cell is one tile of a tile grid: its width and the bitmap's width are
// 16-bit quantities.
constexpr uint32_t MAX_BITMAP_WIDTH = 32767;

// Assembled byte by byte, so neither the alignment of p nor the processor's byte order matters.
inline uint16_t le16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t le32(const uint8_t *p) {
    // The top byte is widened before the shift; as a plain int, a value of 0x80 or more would be
    // shifted into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Offsets count from the start of the file, and a short read is a failure. It moves the file
// position that a bit reader also uses, so finish such reads before starting a bit reader.
bool read_at(lvfontio_ondiskfont_t *self, uint32_t offset, void *buf, unsigned len) {
    unsigned got = 0;
    return f_lseek(&self->file, offset) == FR_OK && f_read(&self->file, buf, len, &got) == FR_OK && got == len;
}

// Bits of a glyph record, most significant first, read through a small
// buffer so that a glyph costs a few file reads, not one per pixel.
struct bit_reader_t {
    FIL *file;
    uint8_t buf[32];
    unsigned len;
    // When pos equals len the buffer is used up and the next take reads from the file.
    unsigned pos;
    uint32_t bits;   // pending bits, right-aligned
    unsigned count;  // how many
    // Stays set once a read fails, so a caller may take several fields and test it once at the
    // end.
    bool failed;
};

// Equal len and pos and a zero count force the first take to fetch fresh bytes from offset. A
// failed seek is only recorded here and shows in that take.
void bit_reader_start(bit_reader_t *r, lvfontio_ondiskfont_t *self, uint32_t offset) {
    r->file = &self->file;
    r->len = 0;
    r->pos = 0;
    r->bits = 0;
    r->count = 0;
    r->failed = f_lseek(&self->file, offset) != FR_OK;
}

// n is at most 24, so the pending bits never overflow.
uint32_t bit_reader_take(bit_reader_t *r, unsigned n) {
    // Bytes are added until n bits are pending, which leaves at most 7 over. Taking 3 bits from
    // 0xB4 (10110100) returns 5 (101) and keeps the five bits 10100 for the next call.
    while (r->count < n) {
        if (r->pos == r->len) {
            unsigned got = 0;
            // A partly filled buffer near the end of the file is still used; only a read that
            // yields nothing counts as failure.
            if (r->failed || f_read(r->file, r->buf, sizeof(r->buf), &got) != FR_OK || got == 0) {
                r->failed = true;
                return 0;
            }
            r->len = got;
            r->pos = 0;
        }
        r->bits = (r->bits << 8) | r->buf[r->pos++];
        r->count += 8;
    }
    r->count -= n;
    uint32_t value = n == 0 ? 0 : (r->bits >> r->count) & ((1u << n) - 1);
    r->bits &= (1u << r->count) - 1;
    return value;
}

// Flipping the sign bit and subtracting it maps the upper half of the range below zero. With 4
// bits, 0xD becomes 5 - 8 = -3, and 5 becomes 13 - 8 = 5. A width of 0 has no sign bit to shift
// to, so it returns early.
int32_t sign_extend(uint32_t value, unsigned bits) {
    if (bits == 0) {
        return 0;
    }
    uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

struct glyph_header_t {
    uint32_t advance;
    int32_t box_x;
    // The bottom edge of the box relative to the baseline, positive upwards: cache_glyph adds
    // box_h to it to find the top row.
    int32_t box_y;
    uint32_t box_w;
    uint32_t box_h;
};

// Whether the head says advances carry four fractional bits.
bool fractional_advances(const lvfontio_ondiskfont_t *self) {
    return self->header.advance_width_format == 1;
}

// Takes the fields in the order the record stores them and leaves the reader at the first pixel
// bit, where cache_glyph goes on. Failure is reported only through r->failed, and the values mean
// nothing then.
void read_glyph_header(lvfontio_ondiskfont_t *self, bit_reader_t *r, glyph_header_t *g) {
    const lvfontio_header_t &h = self->header;
    if (h.glyph_advance_bits == 0) {
        // Monospace fonts store no advances: every glyph takes the default.
        g->advance = h.default_advance_width;
    } else {
        g->advance = bit_reader_take(r, h.glyph_advance_bits);
        if (fractional_advances(self)) {
            // Adding 8, half of 16, rounds to the nearest pixel: 120 (7.5 pixels) becomes 8 and
            // 119 becomes 7.
            g->advance = (g->advance + 8) >> 4;
        }
    }
    g->box_x = sign_extend(bit_reader_take(r, h.glyph_bbox_xy_bits), h.glyph_bbox_xy_bits);
    g->box_y = sign_extend(bit_reader_take(r, h.glyph_bbox_xy_bits), h.glyph_bbox_xy_bits);
    g->box_w = bit_reader_take(r, h.glyph_bbox_wh_bits);
    g->box_h = bit_reader_take(r, h.glyph_bbox_wh_bits);
}

// The entry size comes from the head section, so it is valid only once read_head has run.
unsigned loca_entry_bytes(const lvfontio_ondiskfont_t *self) {
    return self->header.index_to_loc_format == 1 ? 4 : 2;
}

// The offset of glyph id's record inside the glyf section.
bool glyph_offset(lvfontio_ondiskfont_t *self, uint32_t id, uint32_t *offset) {
    uint8_t b[4];
    unsigned n = loca_entry_bytes(self);
    if (!read_at(self, self->loca_table_offset + id * n, b, n)) {
        return false;
    }
    *offset = n == 4 ? le32(b) : le16(b);
    // An offset outside the glyf section is refused. *offset has been written by then, so callers
    // must go by the result alone.
    return *offset < self->glyf_table_length;
}

// Callers test the result for null, with either allocator, and report memory failures themselves.
void *font_alloc(lvfontio_ondiskfont_t *self, size_t bytes) {
    if (self->use_gc_allocator) {
        return m_malloc_maybe_without_collect(bytes);
    }
    return port_malloc(bytes);
}

// use_gc_allocator must keep the value it had at allocation time, or memory would go back to the
// wrong allocator.
void font_free(lvfontio_ondiskfont_t *self, void *p) {
    if (p == nullptr) {
        return;
    }
    if (self->use_gc_allocator) {
        m_free(p);
    } else {
        port_free(p);
    }
}

// Works on a half-built font too: construct nulls these pointers first, and font_free ignores
// null.
void release_tables(lvfontio_ondiskfont_t *self) {
    font_free(self, self->cmap_ranges);
    font_free(self, self->codepoints);
    font_free(self, self->reference_counts);
    self->cmap_ranges = nullptr;
    self->codepoints = nullptr;
    self->reference_counts = nullptr;
    if (self->bitmap != nullptr) {
        // The pointer is fetched before the deinit, after which the bitmap need not hold it any
        // more.
        uint32_t *data = self->bitmap->data;
        common_hal_displayio_bitmap_deinit(self->bitmap);
        // The cache's pixel words are ours, not the bitmap's.
        font_free(self, data);
        // A bitmap object on the collected heap is not freed here, since get_bitmap hands it out
        // and others may still refer to it.
        if (!self->use_gc_allocator) {
            port_free(self->bitmap);
            self->bitmap = nullptr;
        }
    }
}

enum class open_error_t { none, file, memory };

// file_is_open guards against closing twice, and it is also the flag that deinit and deinited go
// by.
void close_file(lvfontio_ondiskfont_t *self) {
    if (self->file_is_open) {
        f_close(&self->file);
        self->file_is_open = false;
    }
    self->volume = KV_OBJ_NULL;
}

// Everything of the head that is read, checked so that later arithmetic
// stays in range: glyph boxes of at most 255 pixels a side, values of 1 to 4
// bits (the cache holds 2^bpp bits per value: 2, 4, 8 or 16).
bool read_head(lvfontio_ondiskfont_t *self, uint32_t offset, uint32_t length) {
    uint8_t b[HEAD_BYTES];
    if (length < 8 + HEAD_BYTES || !read_at(self, offset + 8, b, HEAD_BYTES)) {
        return false;
    }
    lvfontio_header_t &h = self->header;
    h.font_size = le16(b + 6);
    h.ascent = le16(b + 8);
    h.default_advance_width = le16(b + 22);
    // Every value other than 1 is treated as 0, so loca_entry_bytes has just two cases.
    h.index_to_loc_format = b[26] == 1 ? 1 : 0;
    h.advance_width_format = b[28];
    h.bits_per_pixel = b[29];
    h.glyph_bbox_xy_bits = b[30];
    h.glyph_bbox_wh_bits = b[31];
    h.glyph_advance_bits = b[32];
    uint8_t compression = b[33];
    // With 8 advance bits, 4 bits for each box position and 5 for each box size, the sum is 8 + 2
    // * 9 = 26 bits, stored as 4 bytes. The sum is kept in full width for the check below, so a
    // value cut to 8 bits is not accepted.
    unsigned header_bits = h.glyph_advance_bits + 2u * (h.glyph_bbox_xy_bits + h.glyph_bbox_wh_bits);
    h.glyph_header_bits = static_cast<uint8_t>(header_bits);
    h.glyph_header_bytes = static_cast<uint8_t>((header_bits + 7) / 8);
    // Compressed glyph bitmaps would be drawn as noise: such fonts are refused.
    return compression == 0 && h.bits_per_pixel >= 1 && h.bits_per_pixel <= 4 && h.glyph_advance_bits <= 24 &&
           h.glyph_bbox_xy_bits <= 16 && h.glyph_bbox_wh_bits <= 8 && header_bits <= 255 && h.font_size >= 1 &&
           h.font_size <= 255 && h.default_advance_width <= 255;
}

open_error_t read_cmap(lvfontio_ondiskfont_t *self, uint32_t offset, uint32_t length) {
    uint8_t b[CMAP_RECORD_BYTES];
    if (!read_at(self, offset + 8, b, 4)) {
        return open_error_t::file;
    }
    // A count the section cannot hold is cut to what it can: a lying header
    // must not size the table.
    uint32_t count = le32(b);
    // The records start 12 bytes into the section, after length, tag and count. A length of 60 has
    // room for (60 - 12) / 16 = 3 of them.
    uint32_t room = length >= 12 ? (length - 12) / CMAP_RECORD_BYTES : 0;
    if (count > room) {
        count = room;
    }
    // find_glyph_id walks the ranges with a 16-bit index, which a larger count would keep from
    // ever reaching the end.
    if (count > 0xFFFF) {
        count = 0xFFFF;
    }
    // A file may hold more than one cmap section before the walk ends; the later table replaces
    // the earlier one instead of leaking it.
    font_free(self, self->cmap_ranges);
    self->cmap_ranges = nullptr;
    self->cmap_range_count = 0;
    // An empty table is no error: the font opens, and find_glyph_id then finds nothing.
    if (count == 0) {
        return open_error_t::none;
    }
    self->cmap_ranges = static_cast<lvfontio_cmap_range_t *>(font_alloc(self, count * sizeof(lvfontio_cmap_range_t)));
    if (self->cmap_ranges == nullptr) {
        return open_error_t::memory;
    }
    for (uint32_t i = 0; i < count; i++) {
        // An unreadable record ends the table, and the ranges before it stay usable.
        if (!read_at(self, offset + 12 + i * CMAP_RECORD_BYTES, b, CMAP_RECORD_BYTES)) {
            break;
        }
        uint8_t format = b[14];
        if (format != 0 && format != 2 && format != 3) {
            continue;  // never matches
        }
        // The count grows only with accepted records, so skipped formats leave no gaps and the
        // entries below the count are filled in.
        lvfontio_cmap_range_t &r = self->cmap_ranges[self->cmap_range_count++];
        // Made relative to the file here, so that lookups can pass it to read_at directly.
        // range_end below is exclusive.
        r.data_offset = offset + le32(b);
        r.range_start = le32(b + 4);
        r.range_end = r.range_start + le16(b + 8);
        r.glyph_offset = le16(b + 10);
        r.entries_count = le16(b + 12);
        r.format_type = format;
    }
    return open_error_t::none;
}

// Counts the glyphs of the one or two cell widths the cache will use: see
// construct. Records are found through the offset table, so an empty record
// (the reserved glyph 0) counts for nothing, and the loop is bounded by the
// table the loca section really holds.
uint32_t survey_advances(lvfontio_ondiskfont_t *self) {
    // w1 starts as the header's default but with a count of 0, so the first glyph of another width
    // may still replace it.
    uint32_t w1 = self->header.default_advance_width;
    uint32_t w2 = 0;
    uint32_t c1 = 0;
    uint32_t c2 = 0;
    uint32_t next = 0;
    bool have_next = self->max_cid > 0 && glyph_offset(self, 0, &next);
    for (uint32_t id = 0; have_next && id < self->max_cid; id++) {
        // Records carry no length: each ends where the next begins, and the last at the end of the
        // section. If the next offset can't be read, this glyph is the last one looked at.
        uint32_t start = next;
        uint32_t end = self->glyf_table_length;
        have_next = id + 1 < self->max_cid && glyph_offset(self, id + 1, &next);
        if (have_next) {
            end = next;
        }
        if (end <= start) {
            continue;
        }
        bit_reader_t r;
        // Started only after glyph_offset has fetched the next offset, because both move the same
        // file position.
        bit_reader_start(&r, self, self->glyf_table_offset + start);
        glyph_header_t g;
        read_glyph_header(self, &r, &g);
        if (r.failed || g.advance == 0) {
            continue;
        }
        if (g.advance == w1) {
            c1++;
        } else if (g.advance == w2) {
            c2++;
        } else if (c1 == 0) {
            w1 = g.advance;
            c1 = 1;
        } else if (c2 == 0) {
            w2 = g.advance;
            c2 = 1;
        } else {
            break;  // a third width: a proportional font, cells of the first two
        }
    }
    uint32_t width = self->header.default_advance_width;
    // Without a default the cell width is derived. Widths 8 (95 glyphs) and 16 (20 glyphs) give
    // cells of 16 / 2 = 8, and the wide glyphs count double, 95 + 40 = 135 slots. With a single
    // width, that width is the cell.
    if (width == 0) {
        if (c2 == 0) {
            width = w1;
        } else if (w1 > w2) {
            width = w1 / 2;
            c1 *= 2;
        } else {
            width = w2 / 2;
            c2 *= 2;
        }
    }
    // build_cache divides by the width, so a font without usable advances still gets 1.
    if (width == 0) {
        width = 1;
    }
    // The limit of 255 matches half_width_px, which is 8 bits wide.
    self->header.default_advance_width = static_cast<uint16_t>(width > 255 ? 255 : width);
    uint32_t slots = c1 + c2;
    return slots == 0 ? 1 : slots;
}

open_error_t build_cache(lvfontio_ondiskfont_t *self, uint32_t slots) {
    uint32_t width = self->header.default_advance_width;
    // The caller's max_glyphs is an upper bound; a font with fewer glyphs gets a smaller cache.
    uint32_t cells = self->max_glyphs < slots ? self->max_glyphs : slots;
    if (cells * width > MAX_BITMAP_WIDTH) {
        // All cells lie side by side in one row, so the width limits their number: 16-pixel cells
        // allow 32767 / 16 = 2047.
        cells = MAX_BITMAP_WIDTH / width;
    }
    self->max_glyphs = static_cast<uint16_t>(cells);
    self->half_width_px = static_cast<uint8_t>(width);
    self->codepoints = static_cast<uint32_t *>(font_alloc(self, cells * sizeof(uint32_t)));
    self->reference_counts = static_cast<uint16_t *>(font_alloc(self, cells * sizeof(uint16_t)));
    uint32_t bits_per_value = 1u << self->header.bits_per_pixel;
    // Rows are rounded up to whole 32-bit words. Five cells of 5 pixels at 2 bits need 50 bits, so
    // (50 + 31) / 32 = 2 words.
    uint32_t stride = (cells * width * bits_per_value + 31) / 32;
    size_t words = static_cast<size_t>(stride) * self->header.font_size;
    uint32_t *data = static_cast<uint32_t *>(font_alloc(self, words * sizeof(uint32_t)));
    displayio_bitmap_t *bitmap = nullptr;
    if (self->use_gc_allocator) {
        bitmap = static_cast<displayio_bitmap_t *>(m_malloc_maybe(sizeof(displayio_bitmap_t)));
    } else {
        bitmap = static_cast<displayio_bitmap_t *>(port_malloc(sizeof(displayio_bitmap_t)));
    }
    // The four allocations are tested together. data and bitmap are freed here because
    // self->bitmap isn't set yet; the two tables already hang on self and are left to
    // release_tables.
    if (self->codepoints == nullptr || self->reference_counts == nullptr || data == nullptr || bitmap == nullptr) {
        font_free(self, data);
        if (bitmap != nullptr) {
            if (self->use_gc_allocator) {
                m_free(bitmap);
            } else {
                port_free(bitmap);
            }
        }
        return open_error_t::memory;
    }
    for (uint32_t i = 0; i < cells; i++) {
        self->codepoints[i] = NO_CODEPOINT;
        self->reference_counts[i] = 0;
    }
    memset(data, 0, words * sizeof(uint32_t));
    memset(bitmap, 0, sizeof(*bitmap));
    bitmap->base.type = &displayio_bitmap_type;
    common_hal_displayio_bitmap_construct_from_buffer(bitmap, cells * width, self->header.font_size, bits_per_value,
                                                      data, false);
    // Set last, so that release_tables meets either null or a fully constructed bitmap.
    self->bitmap = bitmap;
    return open_error_t::none;
}

// Walks the sections and builds the cache; the file is open.
open_error_t load(lvfontio_ondiskfont_t *self) {
    // One bit per needed section. The walk takes them in whatever order the file has them, skips
    // unknown tags and stops once all four are seen.
    enum : unsigned { HEAD = 1, CMAP = 2, LOCA = 4, GLYF = 8, ALL = 15 };
    unsigned seen = 0;
    uint32_t loca_length = 0;
    uint32_t offset = 0;
    while (seen != ALL) {
        uint8_t b[8];
        if (!read_at(self, offset, b, 8)) {
            break;
        }
        uint32_t length = le32(b);
        uint32_t tag = le32(b + 4);
        // A section holds at least its own length and tag.
        if (length < 8 || offset + length < offset) {
            break;
        }
        if (tag == TAG_HEAD) {
            if (!read_head(self, offset, length)) {
                return open_error_t::file;
            }
            seen |= HEAD;
        } else if (tag == TAG_CMAP) {
            open_error_t e = read_cmap(self, offset, length);
            if (e == open_error_t::memory) {
                return e;
            }
            if (e == open_error_t::none) {
                seen |= CMAP;
            }
        } else if (tag == TAG_LOCA) {
            uint8_t n[4];
            if (!read_at(self, offset + 8, n, 4)) {
                break;
            }
            // Only the file's claim at this point. It is cut to the real table size after the
            // walk, since the entry size comes from the head, which may follow later.
            self->max_cid = le32(n);
            self->loca_table_offset = offset + 12;
            loca_length = length;
            seen |= LOCA;
        } else if (tag == TAG_GLYF) {
            // The offset of the section itself, length and tag included: glyph offsets from the
            // loca table count from here.
            self->glyf_table_offset = offset;
            self->glyf_table_length = length;
            seen |= GLYF;
        }
        // The length was checked to be at least 8 without wrapping, so each step moves forward and
        // the walk ends at the latest when a read fails.
        offset += length;
    }
    if (seen != ALL) {
        return open_error_t::file;
    }
    // Only the entries the loca section holds exist, whatever its count says.
    uint32_t entries = loca_length >= 12 ? (loca_length - 12) / loca_entry_bytes(self) : 0;
    if (self->max_cid > entries) {
        self->max_cid = entries;
    }
    // The survey has to come first: it settles the cell width in the header that build_cache sizes
    // the bitmap with.
    return build_cache(self, survey_advances(self));
}

// The glyph id of codepoint, or false when the font has none.
bool find_glyph_id(lvfontio_ondiskfont_t *self, uint32_t codepoint, uint32_t *id) {
    // The first range that contains the code point decides; if it has no glyph for it, later
    // ranges are not tried.
    for (uint16_t i = 0; i < self->cmap_range_count; i++) {
        const lvfontio_cmap_range_t &r = self->cmap_ranges[i];
        if (codepoint < r.range_start || codepoint >= r.range_end) {
            continue;
        }
        uint32_t delta = codepoint - r.range_start;
        // Format 2 numbers its glyphs consecutively. With range_start 32 and glyph_offset 1, code
        // point 65 gives 1 + 33 = 34.
        if (r.format_type == 2) {
            *id = r.glyph_offset + delta;
        } else if (r.format_type == 0) {
            // Format 0 stores one byte per code point of the range, which is added to the range's
            // first glyph id.
            uint8_t b;
            if (!read_at(self, r.data_offset + delta, &b, 1) || b >= r.entries_count) {
                return false;
            }
            *id = r.glyph_offset + b;
        } else {
            // A sorted list of code-point deltas: the glyph is the position.
            uint8_t chunk[64];
            bool found = false;
            for (uint32_t k = 0; k < r.entries_count && !found;) {
                uint32_t n = r.entries_count - k;
                // The list is read 32 entries at a time to keep the stack small: 100 entries take
                // reads of 32, 32, 32 and 4.
                if (n > sizeof(chunk) / 2) {
                    n = sizeof(chunk) / 2;
                }
                if (!read_at(self, r.data_offset + k * 2, chunk, n * 2)) {
                    return false;
                }
                for (uint32_t j = 0; j < n; j++) {
                    if (le16(chunk + j * 2) == delta) {
                        *id = r.glyph_offset + k + j;
                        found = true;
                        break;
                    }
                }
                k += n;
            }
            if (!found) {
                return false;
            }
        }
        // Ids beyond the offset table are refused, so glyph_offset reads only entries that exist.
        return *id < self->max_cid;
    }
    return false;
}

// Stricter than unreferenced: a released glyph keeps its code point so it can be found again, and
// its cell isn't free in this sense.
bool cell_free(const lvfontio_ondiskfont_t *self, uint32_t i) {
    return self->codepoints[i] == NO_CODEPOINT && self->reference_counts[i] == 0;
}

// Whether cell i is half of a two-cell glyph whose other half is in use.
bool partner_referenced(const lvfontio_ondiskfont_t *self, uint32_t i) {
    // The halves of a wide glyph are counted separately and released one by one, so one half can
    // be at zero while the other is still shown.
    uint32_t cp = self->codepoints[i];
    if (cp == NO_CODEPOINT) {
        return false;
    }
    return (i > 0 && self->codepoints[i - 1] == cp && self->reference_counts[i - 1] > 0) ||
           (i + 1 < self->max_glyphs && self->codepoints[i + 1] == cp && self->reference_counts[i + 1] > 0);
}

// Takes over cell i; an unused two-cell glyph it was half of is forgotten
// whole, so that its other half is never found alone.
void claim_cell(lvfontio_ondiskfont_t *self, uint32_t i, uint32_t codepoint) {
    // choose_cells has made sure that neither half is referenced. For a wide glyph this runs once
    // per cell; if both cells held one old glyph, the first call already forgets the second cell.
    uint32_t old = self->codepoints[i];
    if (old != NO_CODEPOINT) {
        if (i > 0 && self->codepoints[i - 1] == old) {
            self->codepoints[i - 1] = NO_CODEPOINT;
        }
        if (i + 1 < self->max_glyphs && self->codepoints[i + 1] == old) {
            self->codepoints[i + 1] = NO_CODEPOINT;
        }
    }
    self->codepoints[i] = codepoint;
    self->reference_counts[i] = 1;
}

// Returns the cell, or the first of two adjacent cells, and -1 when everything is in use. Unused
// cells go first, so released glyphs stay cached as long as there is room.
int32_t choose_cells(lvfontio_ondiskfont_t *self, uint32_t codepoint, bool full_width) {
    uint32_t n = self->max_glyphs;
    if (full_width) {
        for (uint32_t d = 0; d + 1 < n; d++) {
            if (cell_free(self, d) && cell_free(self, d + 1)) {
                return static_cast<int32_t>(d);
            }
        }
        // Once every cell has been used, a pair whose glyphs nobody shows
        // any more is taken over, as a single cell is: otherwise no new
        // full-width glyph could ever be drawn again.
        for (uint32_t d = 0; d + 1 < n; d++) {
            if (self->reference_counts[d] == 0 && self->reference_counts[d + 1] == 0 && !partner_referenced(self, d) &&
                !partner_referenced(self, d + 1)) {
                return static_cast<int32_t>(d);
            }
        }
        return -1;
    }
    // The same starting point as the search in cache_glyph, so a glyph usually sits close to where
    // it is looked for: with 100 cells, code point 233 starts at cell 33.
    uint32_t start = codepoint % n;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t i = (start + k) % n;
        if (cell_free(self, i)) {
            return static_cast<int32_t>(i);
        }
    }
    // No unused cell is left, so an unreferenced glyph is replaced. A half whose partner is still
    // shown is passed over.
    for (uint32_t k = 0; k < n; k++) {
        uint32_t i = (start + k) % n;
        if (self->reference_counts[i] == 0 && !partner_referenced(self, i)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// A reused cell still shows its old glyph, and the new glyph's box may cover only part of it, so
// the full cell height is wiped before drawing.
void clear_cells(lvfontio_ondiskfont_t *self, uint32_t first, uint32_t count) {
    uint32_t w = self->half_width_px;
    for (uint32_t y = 0; y < self->header.font_size; y++) {
        for (uint32_t x = first * w; x < (first + count) * w; x++) {
            common_hal_displayio_bitmap_set_pixel(self->bitmap, static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
        }
    }
}

}  // namespace

void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *file_path, uint16_t max_glyphs,
                                              bool use_gc_allocator) {
    // Everything that release_tables, close_file and the accessors look at gets a value before the
    // first step that can fail.
    self->bitmap = nullptr;
    // Only the pointer is stored, so the string must live as long as something reads it from here.
    self->file_path = file_path;
    self->codepoints = nullptr;
    self->reference_counts = nullptr;
    self->max_glyphs = max_glyphs;
    self->use_gc_allocator = use_gc_allocator;
    self->half_width_px = 0;
    self->file_is_open = false;
    memset(&self->header, 0, sizeof(self->header));
    self->cmap_ranges = nullptr;
    self->cmap_range_count = 0;
    self->loca_table_offset = 0;
    self->glyf_table_offset = 0;
    self->glyf_table_length = 0;
    self->max_cid = 0;
    self->volume = KV_OBJ_NULL;

    const char *rest = nullptr;
    kv_vfs_mount_t *mount = kv_vfs_lookup_path(file_path, &rest);
    // The file is read with FatFs calls directly, so only FAT mounts will do. The two special
    // lookup results are ruled out before mount->obj is touched.
    bool opened = mount != KV_VFS_ROOT && mount != KV_VFS_NONE && kv_obj_is_type(mount->obj, &kv_type_vfs_fat);
    if (opened) {
        auto *vfs = static_cast<fs_user_mount_t *>(KV_OBJ_TO_PTR(mount->obj));
        opened = f_open(&vfs->fatfs, &self->file, rest, FA_READ) == FR_OK;
    }
    if (!opened) {
        // Only a font on the collected heap raises. Otherwise the constructor returns quietly, and
        // the caller learns of the failure from deinited, which then returns true.
        if (use_gc_allocator) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("%q: cannot open %s"), (qstr)KV_QSTR_file_path, file_path);
        }
        return;
    }
    self->file_is_open = true;
    self->volume = mount->obj;
    open_error_t e = load(self);
    if (e == open_error_t::none) {
        return;
    }
    // Done before raising, as nothing after the raise would run. load may have left some tables
    // allocated.
    release_tables(self);
    close_file(self);
    if (!use_gc_allocator) {
        return;
    }
    if (e == open_error_t::memory) {
        kv_raise_type(&kv_type_MemoryError);
    }
    kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_file);
}

// Returns the glyph's first cell with a reference taken on each cell it uses, or -1 if it can't be
// had. A cached glyph costs no file access.
int16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                   bool *is_full_width) {
    *is_full_width = false;
    uint32_t n = self->max_glyphs;
    if (self->codepoints == nullptr || n == 0 || codepoint == NO_CODEPOINT) {
        return -1;
    }
    uint32_t start = codepoint % n;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t i = (start + k) % n;
        if (self->codepoints[i] != codepoint) {
            continue;
        }
        // The search may meet the second half first: with 10 cells, code point 25 starts at cell
        // 5, and a glyph in cells 4 and 5 must be reported as 4.
        if (i > 0 && self->codepoints[i - 1] == codepoint) {
            i--;
        }
        // The count stops at 65535. Wrapping to 0 would make a glyph in use look free to replace.
        if (self->reference_counts[i] < 0xFFFF) {
            self->reference_counts[i]++;
        }
        if (i + 1 < n && self->codepoints[i + 1] == codepoint) {
            *is_full_width = true;
            if (self->reference_counts[i + 1] < 0xFFFF) {
                self->reference_counts[i + 1]++;
            }
        }
        return static_cast<int16_t>(i);
    }
    if (!self->file_is_open) {
        return -1;
    }
    uint32_t id = 0;
    uint32_t offset = 0;
    if (!find_glyph_id(self, codepoint, &id) || !glyph_offset(self, id, &offset)) {
        return -1;
    }
    bit_reader_t r;
    bit_reader_start(&r, self, self->glyf_table_offset + offset);
    glyph_header_t g;
    read_glyph_header(self, &r, &g);
    // Tested before a cell is chosen, so an unreadable record doesn't push out a cached glyph.
    if (r.failed) {
        return -1;
    }
    // With 8-pixel cells an advance of 14 takes two cells. Two is the most a glyph gets; pixels
    // beyond them are clipped.
    bool full = g.advance > self->half_width_px;
    int32_t cell = choose_cells(self, codepoint, full);
    if (cell < 0) {
        return -1;
    }
    uint32_t d = static_cast<uint32_t>(cell);
    uint32_t cells = full ? 2 : 1;
    for (uint32_t c = 0; c < cells; c++) {
        claim_cell(self, d + c, codepoint);
    }
    clear_cells(self, d, cells);
    // The glyph's box, clipped to its own cells: a box that reaches beyond
    // them must not draw over a neighbour's glyph.
    int32_t left = static_cast<int32_t>(d * self->half_width_px);
    int32_t right = left + static_cast<int32_t>(cells * self->half_width_px);
    // Rows count down from the top while box_y counts up from the baseline. An ascent of 12, box_y
    // -2 and box_h 9 put the top at 12 - 7 = 5.
    int32_t top = static_cast<int32_t>(self->header.ascent) - (g.box_y + static_cast<int32_t>(g.box_h));
    int32_t x0 = left + g.box_x;
    unsigned bpp = self->header.bits_per_pixel;
    for (uint32_t row = 0; row < g.box_h; row++) {
        int32_t y = top + static_cast<int32_t>(row);
        for (uint32_t col = 0; col < g.box_w; col++) {
            // Taken for clipped pixels as well: the bits are packed without gaps, and skipping one
            // would shift all that follow.
            uint32_t value = bit_reader_take(&r, bpp);
            if (r.failed) {
                // The claim is undone, so that a half-drawn glyph is not later found as a cache
                // hit. The glyph that was replaced is not restored.
                for (uint32_t c = 0; c < cells; c++) {
                    self->codepoints[d + c] = NO_CODEPOINT;
                    self->reference_counts[d + c] = 0;
                }
                return -1;
            }
            int32_t x = x0 + static_cast<int32_t>(col);
            if (x >= left && x < right && y >= 0 && y < static_cast<int32_t>(self->header.font_size)) {
                common_hal_displayio_bitmap_set_pixel(self->bitmap, static_cast<int16_t>(x), static_cast<int16_t>(y),
                                                      value);
            }
        }
    }
    *is_full_width = full;
    return static_cast<int16_t>(d);
}

// Drops one reference on one cell; a full-width glyph needs a call for each of its two slots.
// Pixels and code point stay, so the glyph can be found again until its cell is claimed.
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot) {
    if (self->reference_counts != nullptr && slot < self->max_glyphs && self->reference_counts[slot] > 0) {
        self->reference_counts[slot]--;
    }
}

// The size of one cell; a full-width glyph spans two of them.
void common_hal_lvfontio_ondiskfont_get_dimensions(lvfontio_ondiskfont_t *self, uint16_t *width, uint16_t *height) {
    *width = self->header.default_advance_width;
    *height = self->header.font_size;
}

// Null if the font never loaded, so callers have to check it.
displayio_bitmap_t *common_hal_lvfontio_ondiskfont_get_bitmap(lvfontio_ondiskfont_t *self) {
    return self->bitmap;
}

// The open file stands for the whole loaded state, so a second call, or one after a failed
// construct, does nothing.
void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self) {
    if (!self->file_is_open) {
        return;
    }
    release_tables(self);
    close_file(self);
}

bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self) {
    return !self->file_is_open;
}
