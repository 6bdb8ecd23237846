// gifio.GifWriter: an animated GIF89a written without compression (every
// code 8 bits wide, one byte of the file per pixel).
#pragma once

#include "py/obj.h"
#include "py/stream.h"
#include "shared-module/displayio/colorspace.h"

struct gifio_gifwriter_t {
    kv_obj_base_t base;
    kv_obj_t file;  // null once closed
    const kv_stream_p_t *file_proto;
    displayio_colorspace_t colorspace;
    int width, height;
    int error;      // the latest errno the stream reported; never cleared
    uint8_t *data;  // working buffer (not scanned by the collector)
    size_t cur;
    size_t size;
    bool own_file;
    bool byteswap;
    bool dither;
};

extern const kv_obj_type_t gifio_gifwriter_type;

// Writes the header, colour table and loop extension; TypeError for a colour
// space other than RGB565, BGR565 (each also _SWAPPED) and L8; OSError for a
// stream error.
void shared_module_gifio_gifwriter_construct(gifio_gifwriter_t *self, kv_obj_t file, int width, int height,
                                             displayio_colorspace_t colorspace, bool loop, bool dither, bool own_file);
// delay in hundredths of a second; 0 writes no graphic control extension.
void shared_module_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const kv_buffer_info_t *bufinfo, int16_t delay);
void shared_module_gifio_gifwriter_close(gifio_gifwriter_t *self);
void shared_module_gifio_gifwriter_deinit(gifio_gifwriter_t *self);
bool shared_module_gifio_gifwriter_deinited(gifio_gifwriter_t *self);
void shared_module_gifio_gifwriter_check_for_deinit(gifio_gifwriter_t *self);
