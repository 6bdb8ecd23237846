// A GIF87a/GIF89a decoder that plays an animation line by line.
//
// The caller supplies the file through read and seek callbacks and receives
// each decoded line of a frame through a draw callback, so no frame is ever
// held whole: the decoder keeps one line of colour indexes, the colour
// tables and the LZW dictionary in its own record (about 18 KiB), and
// allocates nothing.
//
// Frame disposal is carried out through the same draw callback: "restore to
// background" draws the disposed rectangle in the background colour (or, when
// the disposed frame had a transparent colour, leaves it as it is: a canvas
// without alpha keeps what it showed), and "restore to previous" redraws the
// rectangle from the frames before it, replayed from the file and clipped to
// the rectangle, since a frame with that disposal leaves no lasting trace.
//
// Every read of a code, a table or a line is bounded: codes out of range,
// tables past the end of the file and truncated data end the frame with an
// error, never an access outside the record.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int GIF_MAX_WIDTH = 320;  // widest canvas played
constexpr int GIF_LZW_CODES = 4096;
constexpr int GIF_READ_BUFFER = 256;

// Colour-table kinds handed to the draw callback.
enum : int {
    GIF_PALETTE_RGB565_BE = 1,  // pPalette: byte-swapped RGB565 values
    GIF_PALETTE_RGB888 = 2,     // pPalette24 only: red, green, blue bytes
};

// iError values.
enum : int {
    GIF_SUCCESS = 0,
    GIF_DECODE_ERROR = 1,
    GIF_TOO_WIDE = 2,
    GIF_INVALID_PARAMETER = 3,
    GIF_UNSUPPORTED_FEATURE = 4,
    GIF_FILE_NOT_OPEN = 5,
    GIF_EARLY_EOF = 6,
    GIF_EMPTY_FRAME = 7,
    GIF_BAD_FILE = 8,
};

// Disposal methods of the graphic control extension.
enum : uint8_t {
    GIF_DISPOSE_NONE = 0,
    GIF_DISPOSE_KEEP = 1,
    GIF_DISPOSE_BACKGROUND = 2,
    GIF_DISPOSE_PREVIOUS = 3,
};

struct GIFFILE {
    int32_t iPos;   // position of the next byte the callbacks deliver
    int32_t iSize;  // file size
    void *fHandle;  // the caller's file
};

// One line to draw: pixel i of pPixels goes to canvas column iX + i of canvas
// row iY + y. iWidth is already clipped to the canvas.
struct GIFDRAW {
    int iX, iY;
    int y;
    int iWidth;
    int iHeight;  // height of the frame (or of the replayed rectangle)
    uint8_t *pPixels;
    uint16_t *pPalette;   // 256 entries (GIF_PALETTE_RGB565_BE)
    uint8_t *pPalette24;  // 256 × 3 bytes
    uint8_t ucTransparent;
    uint8_t ucHasTransparency;
    uint8_t ucDisposalMethod;
    uint8_t ucBackground;
    void *pUser;
};

typedef int32_t(GIF_READ_CALLBACK)(GIFFILE *file, uint8_t *buf, int32_t len);
typedef int32_t(GIF_SEEK_CALLBACK)(GIFFILE *file, int32_t position);
typedef void(GIF_DRAW_CALLBACK)(GIFDRAW *draw);

struct GIFINFO {
    int32_t iFrameCount;
    int32_t iDuration;  // sum of the frame delays, milliseconds
    int32_t iMinDelay;
    int32_t iMaxDelay;
    int32_t iLoopCount;  // NETSCAPE2.0 count (0 = for ever), -1 without one
};

// A frame's rectangle and what is done with it afterwards.
struct gif_frame_t {
    int32_t x, y, width, height;
    uint8_t disposal;
    uint8_t transparent;
    bool has_transparency;
    bool interlaced;
    bool local_table;
    int32_t delay_ms;
};

struct GIFIMAGE {
    GIF_READ_CALLBACK *pfnRead;
    GIF_SEEK_CALLBACK *pfnSeek;
    GIF_DRAW_CALLBACK *pfnDraw;
    GIFFILE GIFFile;
    int iError;
    int iCanvasWidth, iCanvasHeight;
    int iPaletteType;
    int iLoopCount;
    int32_t iFrameCount, iDuration, iMinDelay, iMaxDelay;  // from GIF_init's scan
    uint8_t ucBackground;
    bool bGlobalTable;
    int32_t iFirstFrame;  // file offset of the first block after the header
    int32_t iNextFrame;   // file offset of the next frame's blocks
    int32_t iFrameIndex;  // index of the next frame
    // The frame drawn last, whose disposal is due before the next one.
    gif_frame_t pending;
    int32_t iPendingIndex;  // -1: nothing due
    // Buffered input.
    int32_t iBufPos;  // file offset of buf[0]
    int iBufLen, iBufUsed;
    uint8_t buf[GIF_READ_BUFFER];
    // Colour tables.
    uint8_t ucGlobalPalette[768];
    uint8_t ucPalette24[768];  // the table of the frame being drawn
    uint16_t usPalette[256];
    uint8_t ucLine[GIF_MAX_WIDTH];
    // LZW dictionary: code -> (prefix code, last byte); strings are unwound
    // into the stack.
    uint16_t usPrefix[GIF_LZW_CODES];
    uint8_t ucSuffix[GIF_LZW_CODES];
    uint8_t ucStack[GIF_LZW_CODES];
};

// Clears the record and stores the colour-table kind.
void GIF_begin(GIFIMAGE *gif, int palette_type);
// Reads the header and screen descriptor (pfnRead, pfnSeek, pfnDraw and
// GIFFile.fHandle/iSize set by the caller), then scans the frames once,
// skipping their image data, for the frame count and delays. 1 on success,
// else 0 with iError.
int GIF_init(GIFIMAGE *gif);
// What GIF_init's scan found. 1 on success.
int GIF_getInfo(GIFIMAGE *gif, GIFINFO *info);
// Decodes the next frame (after the disposal of the previous one), calling
// pfnDraw once per visible line; *delay_ms is the delay after the frame.
// 1: more frames follow; 0: this was the last (the next call starts again
// at the first); -1: an error (iError), the next call starts at the first.
int GIF_playFrame(GIFIMAGE *gif, int *delay_ms, void *user);
// Starts again at the first frame.
void GIF_reset(GIFIMAGE *gif);
