// GIF decoding: block parsing, LZW, interlacing and disposal (see gif.h).
#include "lib/gif/gif.h"

#include <cstring>

namespace {

// ---- Buffered input -------------------------------------------------------

int32_t input_pos(const GIFIMAGE *gif) {
    return gif->iBufPos + gif->iBufUsed;
}

void input_seek(GIFIMAGE *gif, int32_t pos) {
    if (pos >= gif->iBufPos && pos <= gif->iBufPos + gif->iBufLen) {
        gif->iBufUsed = pos - gif->iBufPos;
        return;
    }
    int32_t got = gif->pfnSeek(&gif->GIFFile, pos);
    gif->iBufPos = got < 0 ? pos : got;
    gif->iBufLen = 0;
    gif->iBufUsed = 0;
}

// Refills the buffer when it is used up; false at the end of the file.
bool input_fill(GIFIMAGE *gif) {
    if (gif->iBufUsed < gif->iBufLen) {
        return true;
    }
    gif->iBufPos += gif->iBufLen;
    gif->iBufUsed = 0;
    gif->iBufLen = 0;
    int32_t got = gif->pfnRead(&gif->GIFFile, gif->buf, GIF_READ_BUFFER);
    if (got <= 0) {
        return false;
    }
    gif->iBufLen = got > GIF_READ_BUFFER ? GIF_READ_BUFFER : got;
    return true;
}

bool read_byte(GIFIMAGE *gif, uint8_t *b) {
    if (!input_fill(gif)) {
        return false;
    }
    *b = gif->buf[gif->iBufUsed++];
    return true;
}

bool read_bytes(GIFIMAGE *gif, uint8_t *dst, int n) {
    while (n > 0) {
        if (!input_fill(gif)) {
            return false;
        }
        int k = gif->iBufLen - gif->iBufUsed;
        if (k > n) {
            k = n;
        }
        if (dst != nullptr) {
            memcpy(dst, gif->buf + gif->iBufUsed, size_t(k));
            dst += k;
        }
        gif->iBufUsed += k;
        n -= k;
    }
    return true;
}

// Skips n bytes; false when the file ends first.
bool skip_bytes(GIFIMAGE *gif, int32_t n) {
    int32_t target = input_pos(gif) + n;
    if (target > gif->GIFFile.iSize) {
        return false;
    }
    if (target <= gif->iBufPos + gif->iBufLen) {
        gif->iBufUsed = target - gif->iBufPos;
        return true;
    }
    input_seek(gif, target);
    return true;
}

uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Skips a chain of sub-blocks up to and including its terminator.
bool skip_sub_blocks(GIFIMAGE *gif) {
    for (;;) {
        uint8_t len;
        if (!read_byte(gif, &len)) {
            return false;
        }
        if (len == 0) {
            return true;
        }
        if (!skip_bytes(gif, len)) {
            return false;
        }
    }
}

// ---- Colour tables ---------------------------------------------------------

void set_palette16(GIFIMAGE *gif) {
    if (gif->iPaletteType != GIF_PALETTE_RGB565_BE) {
        return;
    }
    const uint8_t *p = gif->ucPalette24;
    for (int i = 0; i < 256; i++, p += 3) {
        uint16_t c = uint16_t(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
        gif->usPalette[i] = uint16_t((c >> 8) | (c << 8));
    }
}

// Reads a table of 2^(bits+1) entries into dst, the rest of dst zero.
bool read_table(GIFIMAGE *gif, uint8_t *dst, uint8_t bits) {
    int n = 3 << ((bits & 7) + 1);
    memset(dst + n, 0, size_t(768 - n));
    return read_bytes(gif, dst, n);
}

// ---- Blocks ----------------------------------------------------------------

// Reads an extension after its introducer: the graphic control extension
// sets f's delay, disposal and transparency; the NETSCAPE2.0 application
// extension gives the loop count; others are skipped. False when the file
// ends inside it.
bool read_extension(GIFIMAGE *gif, gif_frame_t *f) {
    uint8_t label, len;
    if (!read_byte(gif, &label) || !read_byte(gif, &len)) {
        return false;
    }
    uint8_t data[11];
    bool looping_app = false;
    if (label == 0xF9 && len >= 4) {
        if (!read_bytes(gif, data, 4) || !skip_bytes(gif, len - 4)) {
            return false;
        }
        uint8_t disposal = (data[0] >> 2) & 7;
        f->disposal = disposal <= GIF_DISPOSE_PREVIOUS ? disposal : uint8_t(GIF_DISPOSE_NONE);
        f->has_transparency = (data[0] & 1) != 0;
        f->delay_ms = int32_t(le16(data + 1)) * 10;
        f->transparent = data[3];
    } else if (label == 0xFF && len == 11) {
        if (!read_bytes(gif, data, 11)) {
            return false;
        }
        looping_app = memcmp(data, "NETSCAPE2.0", 11) == 0 || memcmp(data, "ANIMEXTS1.0", 11) == 0;
    } else if (!skip_bytes(gif, len)) {
        return false;
    }
    if (len == 0) {
        return true;  // the first sub-block was the terminator
    }
    for (;;) {
        if (!read_byte(gif, &len)) {
            return false;
        }
        if (len == 0) {
            return true;
        }
        if (looping_app && len >= 3) {
            if (!read_bytes(gif, data, 3) || !skip_bytes(gif, len - 3)) {
                return false;
            }
            if (data[0] == 1) {
                gif->iLoopCount = le16(data + 1);
            }
        } else if (!skip_bytes(gif, len)) {
            return false;
        }
    }
}

enum block_result_t { BLOCK_IMAGE, BLOCK_END, BLOCK_ERROR };

// Reads blocks up to the next image descriptor (and its local table, which
// goes into ucPalette24 when load_table, as the global one does otherwise).
// The input then stands at the image's LZW code size.
block_result_t next_image(GIFIMAGE *gif, gif_frame_t *f, bool load_table) {
    memset(f, 0, sizeof(*f));
    for (;;) {
        uint8_t b;
        if (!read_byte(gif, &b)) {
            return BLOCK_END;  // a missing trailer ends the animation as well
        }
        if (b == 0x3B) {
            return BLOCK_END;
        }
        if (b == 0x00) {
            continue;  // stray padding between blocks
        }
        if (b == 0x21) {
            if (!read_extension(gif, f)) {
                return BLOCK_END;
            }
            continue;
        }
        if (b != 0x2C) {
            gif->iError = GIF_BAD_FILE;
            return BLOCK_ERROR;
        }
        uint8_t d[9];
        if (!read_bytes(gif, d, 9)) {
            return BLOCK_END;
        }
        f->x = le16(d);
        f->y = le16(d + 2);
        f->width = le16(d + 4);
        f->height = le16(d + 6);
        f->interlaced = (d[8] & 0x40) != 0;
        f->local_table = (d[8] & 0x80) != 0;
        if (f->local_table) {
            bool ok = load_table ? read_table(gif, gif->ucPalette24, d[8]) : skip_bytes(gif, 3 << ((d[8] & 7) + 1));
            if (!ok) {
                return BLOCK_END;
            }
        } else if (load_table) {
            memcpy(gif->ucPalette24, gif->ucGlobalPalette, sizeof(gif->ucPalette24));
        }
        if (load_table) {
            set_palette16(gif);
        }
        return BLOCK_IMAGE;
    }
}

// ---- LZW and lines ---------------------------------------------------------

// A half-open rectangle of the canvas that lines are clipped to.
struct clip_t {
    int32_t x1, y1, x2, y2;
};

struct lzw_in_t {
    uint32_t bits;
    int nbits;
    int block_left;
    bool end_of_data;  // the sub-block terminator was read
};

enum code_result_t { CODE_OK, CODE_END_OF_DATA, CODE_EOF };

code_result_t next_code(GIFIMAGE *gif, lzw_in_t *in, int width, int *code) {
    while (in->nbits < width) {
        if (in->block_left == 0) {
            uint8_t len;
            if (!read_byte(gif, &len)) {
                return CODE_EOF;
            }
            if (len == 0) {
                in->end_of_data = true;
                return CODE_END_OF_DATA;
            }
            in->block_left = len;
        }
        // Take what the buffer and the sub-block hold in one go.
        if (!input_fill(gif)) {
            return CODE_EOF;
        }
        while (in->nbits <= 24 && in->block_left > 0 && gif->iBufUsed < gif->iBufLen) {
            in->bits |= uint32_t(gif->buf[gif->iBufUsed++]) << in->nbits;
            in->nbits += 8;
            in->block_left--;
        }
    }
    *code = int(in->bits & ((1u << width) - 1));
    in->bits >>= width;
    in->nbits -= width;
    return CODE_OK;
}

// Where the decoded pixels of a frame go.
struct line_out_t {
    const gif_frame_t *f;
    clip_t clip;
    int32_t x;     // column within the frame
    int32_t row;   // rows completed, in file order
    int32_t kept;  // columns stored in ucLine
    int pass;      // interlace pass 0..3
    int32_t ypos;  // frame row of the line being filled
    void *user;
};

constexpr uint8_t interlace_start[4] = {0, 4, 2, 1};
constexpr uint8_t interlace_step[4] = {8, 8, 4, 2};

void draw_line(GIFIMAGE *gif, const gif_frame_t *f, const clip_t &clip, int32_t frame_row, const uint8_t *pixels,
               void *user) {
    int32_t cy = f->y + frame_row;
    if (cy < clip.y1 || cy >= clip.y2) {
        return;
    }
    int32_t x1 = f->x > clip.x1 ? f->x : clip.x1;
    int32_t x2 = f->x + f->width < clip.x2 ? f->x + f->width : clip.x2;
    if (x2 <= x1) {
        return;
    }
    GIFDRAW d;
    d.iX = int(x1);
    d.iY = int(f->y);
    d.y = int(frame_row);
    d.iWidth = int(x2 - x1);
    d.iHeight = int(f->height);
    d.pPixels = const_cast<uint8_t *>(pixels) + (x1 - f->x);
    d.pPalette = gif->usPalette;
    d.pPalette24 = gif->ucPalette24;
    d.ucTransparent = f->transparent;
    d.ucHasTransparency = f->has_transparency ? 1 : 0;
    d.ucDisposalMethod = f->disposal;
    d.ucBackground = gif->ucBackground;
    d.pUser = user;
    gif->pfnDraw(&d);
}

void finish_line(GIFIMAGE *gif, line_out_t *o) {
    const gif_frame_t *f = o->f;
    if (o->ypos < f->height) {
        draw_line(gif, f, o->clip, o->ypos, gif->ucLine, o->user);
    }
    o->x = 0;
    o->row++;
    if (!f->interlaced) {
        o->ypos = o->row;
        return;
    }
    o->ypos += interlace_step[o->pass];
    while (o->ypos >= f->height && o->pass < 3) {
        o->pass++;
        o->ypos = interlace_start[o->pass];
    }
}

// Emits n pixels (given last to first in stack[0..n)) into the lines.
inline void emit_reversed(GIFIMAGE *gif, line_out_t *o, const uint8_t *stack, int n) {
    const gif_frame_t *f = o->f;
    while (n > 0) {
        if (o->row >= f->height) {
            return;  // surplus pixels past the frame are dropped
        }
        int32_t room = f->width - o->x;
        int32_t k = n < room ? n : room;
        // Columns at or past `kept` fall outside the canvas.
        int32_t store_end = o->x + k < o->kept ? o->x + k : o->kept;
        if (store_end > o->x) {
            uint8_t *dst = gif->ucLine + o->x;
            const uint8_t *src = stack + n - 1;
            for (int32_t i = o->x; i < store_end; i++) {
                *dst++ = *src--;
            }
        }
        o->x += k;
        n -= int(k);
        if (o->x == f->width) {
            finish_line(gif, o);
        }
    }
}

// Decodes the image data at the input into lines clipped to clip. 1 when
// the image data ended normally, -1 on an error (iError set).
int decode_image(GIFIMAGE *gif, const gif_frame_t *f, const clip_t &clip, void *user) {
    uint8_t min_size;
    if (!read_byte(gif, &min_size)) {
        gif->iError = GIF_EARLY_EOF;
        return -1;
    }
    if (min_size < 1 || min_size > 8) {
        gif->iError = GIF_DECODE_ERROR;
        return -1;
    }
    line_out_t o;
    o.f = f;
    o.clip = clip;
    o.x = 0;
    o.row = 0;
    o.pass = 0;
    o.ypos = 0;
    o.user = user;
    int32_t room = gif->iCanvasWidth - f->x;
    o.kept = room <= 0 ? 0 : f->width < room ? f->width : room;
    if (f->width == 0 || f->height == 0) {
        o.row = f->height;  // nothing to draw; the data is still read
    }

    const int clear = 1 << min_size;
    const int end = clear + 1;
    int next = clear + 2;
    int width = min_size + 1;
    int prev = -1;
    uint8_t first = 0;
    lzw_in_t in = {0, 0, 0, false};
    uint8_t *stack = gif->ucStack;
    for (;;) {
        int code;
        code_result_t r = next_code(gif, &in, width, &code);
        if (r == CODE_EOF) {
            gif->iError = GIF_EARLY_EOF;
            return -1;
        }
        if (r == CODE_END_OF_DATA) {
            return 1;  // data without an end code: the frame ends here
        }
        if (code == clear) {
            next = clear + 2;
            width = min_size + 1;
            prev = -1;
            continue;
        }
        if (code == end) {
            break;
        }
        if (prev < 0) {
            if (code >= clear) {
                gif->iError = GIF_DECODE_ERROR;
                return -1;
            }
            first = uint8_t(code);
            stack[0] = first;
            emit_reversed(gif, &o, stack, 1);
            prev = code;
            continue;
        }
        int n = 0;
        int c = code;
        if (code == next) {
            stack[n++] = first;  // the string of prev and its own first byte
            c = prev;
        } else if (code > next) {
            gif->iError = GIF_DECODE_ERROR;
            return -1;
        }
        while (c >= clear) {
            // Entries are made in order, so a chain never exceeds the table.
            stack[n++] = gif->ucSuffix[c];
            c = gif->usPrefix[c];
        }
        stack[n++] = uint8_t(c);
        first = uint8_t(c);
        emit_reversed(gif, &o, stack, n);
        if (next < GIF_LZW_CODES) {
            gif->usPrefix[next] = uint16_t(prev);
            gif->ucSuffix[next] = first;
            next++;
            if (next == (1 << width) && width < 12) {
                width++;
            }
        }
        prev = code;
    }
    // After the end code: the rest of this sub-block and any that follow.
    if (!in.end_of_data) {
        if (!skip_bytes(gif, in.block_left) || !skip_sub_blocks(gif)) {
            gif->iError = GIF_EARLY_EOF;
            return -1;
        }
    }
    return 1;
}

// Skips the image data at the input (code size and sub-blocks).
bool skip_image(GIFIMAGE *gif) {
    return skip_bytes(gif, 1) && skip_sub_blocks(gif);
}

clip_t canvas_clip(const GIFIMAGE *gif) {
    return clip_t{0, 0, gif->iCanvasWidth, gif->iCanvasHeight};
}

clip_t intersect(const clip_t &a, const gif_frame_t &f) {
    clip_t c = a;
    if (f.x > c.x1) {
        c.x1 = f.x;
    }
    if (f.y > c.y1) {
        c.y1 = f.y;
    }
    if (f.x + f.width < c.x2) {
        c.x2 = f.x + f.width;
    }
    if (f.y + f.height < c.y2) {
        c.y2 = f.y + f.height;
    }
    return c;
}

// Draws clip (within frame f's rectangle) in the background colour, unless f
// had a transparent colour: then the disposed area keeps what it shows.
void fill_background(GIFIMAGE *gif, const gif_frame_t &f, const clip_t &outer, void *user) {
    if (f.has_transparency) {
        return;
    }
    clip_t c = intersect(outer, f);
    if (c.x2 <= c.x1 || c.y2 <= c.y1) {
        return;
    }
    if (gif->bGlobalTable) {
        memcpy(gif->ucPalette24, gif->ucGlobalPalette, sizeof(gif->ucPalette24));
        set_palette16(gif);
    }
    gif_frame_t area = {};
    area.x = c.x1;
    area.y = c.y1;
    area.width = c.x2 - c.x1;
    area.height = c.y2 - c.y1;
    area.disposal = f.disposal;
    memset(gif->ucLine, gif->ucBackground, size_t(area.width));
    for (int32_t r = 0; r < area.height; r++) {
        draw_line(gif, &area, c, r, gif->ucLine, user);
    }
}

// Redraws the rectangle of frame k (clipped to the canvas) as it stood
// before frame k: the frames before it, replayed from the file. A frame
// restored to previous leaves nothing behind and is skipped; one restored to
// background ends as its background fill.
int restore_previous(GIFIMAGE *gif, int32_t k, const gif_frame_t &fk, void *user) {
    clip_t clip = intersect(canvas_clip(gif), fk);
    if (clip.x2 <= clip.x1 || clip.y2 <= clip.y1) {
        return 1;
    }
    input_seek(gif, gif->iFirstFrame);
    for (int32_t j = 0; j < k; j++) {
        gif_frame_t f;
        block_result_t b = next_image(gif, &f, true);
        if (b != BLOCK_IMAGE) {
            return b == BLOCK_ERROR ? -1 : 1;
        }
        bool draw =
            f.disposal != GIF_DISPOSE_PREVIOUS && !(f.disposal == GIF_DISPOSE_BACKGROUND && !f.has_transparency);
        if (draw) {
            if (decode_image(gif, &f, clip, user) < 0) {
                return -1;
            }
        } else if (!skip_image(gif)) {
            gif->iError = GIF_EARLY_EOF;
            return -1;
        }
        if (f.disposal == GIF_DISPOSE_BACKGROUND) {
            fill_background(gif, f, clip, user);
        }
    }
    return 1;
}

// Carries out the disposal of the frame drawn last.
int dispose_pending(GIFIMAGE *gif, void *user) {
    if (gif->iPendingIndex < 0) {
        return 1;
    }
    int32_t k = gif->iPendingIndex;
    gif->iPendingIndex = -1;
    const gif_frame_t f = gif->pending;
    if (f.disposal == GIF_DISPOSE_BACKGROUND) {
        fill_background(gif, f, canvas_clip(gif), user);
    } else if (f.disposal == GIF_DISPOSE_PREVIOUS) {
        return restore_previous(gif, k, f, user);
    }
    return 1;
}

// Counts the frames and their delays; the input stands at the first frame.
void scan_frames(GIFIMAGE *gif) {
    gif->iFrameCount = 0;
    gif->iDuration = 0;
    gif->iMinDelay = 0;
    gif->iMaxDelay = 0;
    for (;;) {
        gif_frame_t f;
        if (next_image(gif, &f, false) != BLOCK_IMAGE) {
            break;
        }
        if (gif->iFrameCount == 0 || f.delay_ms < gif->iMinDelay) {
            gif->iMinDelay = f.delay_ms;
        }
        if (f.delay_ms > gif->iMaxDelay) {
            gif->iMaxDelay = f.delay_ms;
        }
        gif->iDuration += f.delay_ms;
        gif->iFrameCount++;
        if (!skip_image(gif)) {
            break;  // a frame cut short still counts
        }
    }
    gif->iError = GIF_SUCCESS;
}

}  // namespace

void GIF_begin(GIFIMAGE *gif, int palette_type) {
    memset(gif, 0, sizeof(*gif));
    gif->iPaletteType = palette_type;
    gif->iLoopCount = -1;
    gif->iPendingIndex = -1;
}

int GIF_init(GIFIMAGE *gif) {
    if (gif->pfnRead == nullptr || gif->pfnSeek == nullptr || gif->pfnDraw == nullptr) {
        gif->iError = GIF_INVALID_PARAMETER;
        return 0;
    }
    gif->iBufPos = 0;
    gif->iBufLen = 0;
    gif->iBufUsed = 0;
    input_seek(gif, 0);
    uint8_t h[13];
    if (!read_bytes(gif, h, 13)) {
        gif->iError = GIF_BAD_FILE;
        return 0;
    }
    if (memcmp(h, "GIF87", 5) != 0 && memcmp(h, "GIF89", 5) != 0) {
        gif->iError = GIF_BAD_FILE;
        return 0;
    }
    gif->iCanvasWidth = le16(h + 6);
    gif->iCanvasHeight = le16(h + 8);
    if (gif->iCanvasWidth > GIF_MAX_WIDTH) {
        gif->iError = GIF_TOO_WIDE;
        return 0;
    }
    if (gif->iCanvasWidth == 0 || gif->iCanvasHeight == 0) {
        gif->iError = GIF_BAD_FILE;
        return 0;
    }
    gif->ucBackground = h[11];
    gif->bGlobalTable = (h[10] & 0x80) != 0;
    if (gif->bGlobalTable && !read_table(gif, gif->ucGlobalPalette, h[10])) {
        gif->iError = GIF_BAD_FILE;
        return 0;
    }
    gif->iFirstFrame = input_pos(gif);
    scan_frames(gif);
    GIF_reset(gif);
    return 1;
}

int GIF_getInfo(GIFIMAGE *gif, GIFINFO *info) {
    info->iFrameCount = gif->iFrameCount;
    info->iDuration = gif->iDuration;
    info->iMinDelay = gif->iMinDelay;
    info->iMaxDelay = gif->iMaxDelay;
    info->iLoopCount = gif->iLoopCount;
    return 1;
}

void GIF_reset(GIFIMAGE *gif) {
    gif->iNextFrame = gif->iFirstFrame;
    gif->iFrameIndex = 0;
}

int GIF_playFrame(GIFIMAGE *gif, int *delay_ms, void *user) {
    *delay_ms = 0;
    if (gif->iFrameCount == 0) {
        gif->iError = GIF_EMPTY_FRAME;
        return -1;
    }
    if (dispose_pending(gif, user) < 0) {
        GIF_reset(gif);
        return -1;
    }
    input_seek(gif, gif->iNextFrame);
    gif_frame_t f;
    block_result_t b = next_image(gif, &f, true);
    if (b != BLOCK_IMAGE) {
        if (b == BLOCK_END) {
            gif->iError = GIF_EARLY_EOF;
        }
        GIF_reset(gif);
        return -1;
    }
    int r = decode_image(gif, &f, canvas_clip(gif), user);
    gif->pending = f;
    gif->iPendingIndex = gif->iFrameIndex;
    *delay_ms = int(f.delay_ms);
    if (r < 0) {
        GIF_reset(gif);
        return -1;
    }
    gif->iNextFrame = input_pos(gif);
    gif->iFrameIndex++;
    if (gif->iFrameIndex >= gif->iFrameCount) {
        GIF_reset(gif);
        return 0;
    }
    return 1;
}
