// Arbitrary bytes as a program of bitmaptools calls and vector-shape
// changes on small bitmaps of every depth, with arguments anywhere in the
// 16-bit range (and beyond), then a group of the shapes and bitmaps drawn
// in bands. Calls may raise the documented argument errors; nothing may
// crash, write outside a bitmap or read outside a buffer.
#include <cstdio>
#include <cstdlib>

#include "py/runtime.h"
#include "shared-bindings/displayio/Group.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A read cursor over the borrowed input. It is passed by pointer, so bytes taken before an
// exception stay taken.
struct job_t {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

// Gives 0 once the input is used up, so run can still build its objects: with no input each bitmap
// is 3 by 2 and each coordinate is 0.
uint8_t next(job_t *j) {
    return j->pos < j->size ? j->data[j->pos++] : 0;
}

// A coordinate-like integer: mostly small, sometimes at or past the edges
// of the 16-bit range.
kv_obj_t coord(job_t *j) {
    // The top two bits choose the kind. 0 takes a second byte for -23 to 23, as the remainder
    // keeps the sign; 1 takes two more bytes for any 16-bit value; 3 uses the low six bits for 0
    // to 63.
    uint8_t k = next(j);
    int32_t v;
    switch (k >> 6) {
        case 0:
            v = static_cast<int8_t>(next(j)) % 24;
            break;
        case 1:
            v = static_cast<int16_t>(next(j) | next(j) << 8);
            break;
        case 2:
            // From 32767 up to 32773 or from -32768 down to -32774, in steps of 2: k = 0x83 gives
            // 32767 + 2 = 32769, just outside int16_t.
            v = (k & 1) ? 32767 + (k & 6) : -32768 - (k & 6);
            break;
        default:
            v = k & 0x3F;
            break;
    }
    return kv_obj_new_int(v);
}

kv_obj_t attr(kv_obj_t mod, const char *name) {
    return kv_load_attr(mod, qstr_from_str(name));
}

// Makes a positional call and drops its result, so a refused argument does not end the sequence of
// operations. An attr(...) among the caller's arguments is evaluated before the handler is pushed:
// a failed lookup leaves run and makes the entry point abort.
void call(kv_obj_t fun, size_t n, const kv_obj_t *args) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kv_call_function_n_kw(fun, n, 0, args);
        nlr_pop();
        return;
    }
    const kv_obj_type_t *t = static_cast<kv_obj_base_t *>(nlr.ret_val)->type;
    if (t != &kv_type_ValueError && t != &kv_type_TypeError && t != &kv_type_IndexError && t != &kv_type_RuntimeError &&
        t != &kv_type_MemoryError && t != &kv_type_OverflowError && t != &kv_type_EOFError && t != &kv_type_OSError) {
        fprintf(stderr, "gfx call raised %s\n", qstr_str(t->name));
        abort();
    }
}

// Builds the objects first, with arguments kept in valid ranges, because an exception other than
// MemoryError that leaves run makes the entry point abort. The operations then change and draw
// these same objects, so the effects of one carry over to the next. The objects are held in
// locals, on the stack the collector scans.
void run(void *ctx) {
    auto *j = static_cast<job_t *>(ctx);
    kv_obj_t zero = KV_OBJ_NEW_SMALL_INT(0);
    kv_obj_t dio = kv_import_name(qstr_from_str("displayio"), kv_const_none, zero);
    kv_obj_t bt = kv_import_name(qstr_from_str("bitmaptools"), kv_const_none, zero);
    kv_obj_t vio = kv_import_name(qstr_from_str("vectorio"), kv_const_none, zero);
    kv_obj_t io = kv_import_name(qstr_from_str("io"), kv_const_none, zero);
    kv_obj_t Bitmap = attr(dio, "Bitmap");
    // 2 to the power of 1, 2, 4, 8 and 16: one bitmap for each of these bit depths.
    static const int counts[] = {2, 4, 16, 256, 65536};
    kv_obj_t bm[5];
    for (int i = 0; i < 5; i++) {
        // Width 3 to 16 and height 2 to 12. A braced list is evaluated left to right, so the width
        // takes its byte first. At low depths a row need not fill whole bytes: 3 pixels of 1 bit
        // take 3 bits.
        kv_obj_t a[3] = {KV_OBJ_NEW_SMALL_INT(3 + next(j) % 14), KV_OBJ_NEW_SMALL_INT(2 + next(j) % 11),
                         kv_obj_new_int(counts[i])};
        bm[i] = kv_call_function_n_kw(Bitmap, 3, 0, a);
    }
    kv_obj_t pal_args[1] = {KV_OBJ_NEW_SMALL_INT(4)};
    kv_obj_t pal = kv_call_function_n_kw(attr(dio, "Palette"), 1, 0, pal_args);
    kv_obj_t cs = attr(dio, "Colorspace");
    const char *spaces[] = {"RGB565", "RGB565_SWAPPED", "BGR565", "BGR565_SWAPPED", "L8", "RGB888"};
    kv_obj_t root = kv_call_function_n_kw(attr(dio, "Group"), 0, 0, nullptr);
    kv_obj_t append = attr(root, "append");
    // Shapes made by keyword, as Python must.
    kv_obj_t shapes[3];
    {
        // Keyword arguments follow the positional ones as name and value pairs, and the call's
        // third argument counts pairs: 2 for these four entries.
        kv_obj_t a[4] = {KV_OBJ_NEW_QSTR(qstr_from_str("pixel_shader")), pal, KV_OBJ_NEW_QSTR(qstr_from_str("radius")),
                         KV_OBJ_NEW_SMALL_INT(1 + next(j) % 9)};
        shapes[0] = kv_call_function_n_kw(attr(vio, "Circle"), 0, 2, a);
        kv_obj_t r[6] = {KV_OBJ_NEW_QSTR(qstr_from_str("pixel_shader")), pal,
                         KV_OBJ_NEW_QSTR(qstr_from_str("width")),        KV_OBJ_NEW_SMALL_INT(1 + next(j) % 9),
                         KV_OBJ_NEW_QSTR(qstr_from_str("height")),       KV_OBJ_NEW_SMALL_INT(1 + next(j) % 9)};
        shapes[1] = kv_call_function_n_kw(attr(vio, "Rectangle"), 0, 3, r);
        kv_obj_t pts[3];
        for (auto &p : pts) {
            kv_obj_t xy[2] = {coord(j), coord(j)};
            p = kv_obj_new_tuple(2, xy);
        }
        kv_obj_t g[4] = {KV_OBJ_NEW_QSTR(qstr_from_str("pixel_shader")), pal, KV_OBJ_NEW_QSTR(qstr_from_str("points")),
                         kv_obj_new_list(3, pts)};
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            shapes[2] = kv_call_function_n_kw(attr(vio, "Polygon"), 0, 2, g);
            nlr_pop();
        } else {
            // The points come from coord, so the polygon may be refused. The rectangle then takes
            // its place, which keeps shapes[2] a usable object; appending it a second time goes
            // through call, which accepts the documented errors.
            shapes[2] = shapes[1];
        }
    }
    for (kv_obj_t s : shapes) {
        call(append, 1, &s);
    }
    kv_obj_t grid_args[3] = {bm[1], KV_OBJ_NEW_QSTR(qstr_from_str("pixel_shader")), pal};
    kv_obj_t grid = kv_call_function_n_kw(attr(dio, "TileGrid"), 1, 1, grid_args);
    call(append, 1, &grid);

    // The input is checked only between operations; one that starts on the last bytes gets zeros
    // for the rest.
    for (int op = 0; op < 48 && j->pos < j->size; op++) {
        uint8_t k = next(j);
        // d and s can be the same bitmap, so source and destination may overlap. a has room for
        // the longest call, the 8 arguments of blit.
        kv_obj_t d = bm[next(j) % 5], s = bm[next(j) % 5];
        kv_obj_t a[8];
        switch (k % 14) {
            case 0:
                a[0] = d;
                for (int i = 1; i < 6; i++) {
                    a[i] = coord(j);
                }
                call(attr(bt, "fill_region"), 6, a);
                break;
            case 1:
                a[0] = d;
                for (int i = 1; i < 6; i++) {
                    a[i] = coord(j);
                }
                call(attr(bt, "draw_line"), 6, a);
                break;
            case 2:
                a[0] = d;
                for (int i = 1; i < 5; i++) {
                    a[i] = coord(j);
                }
                call(attr(bt, "draw_circle"), 5, a);
                break;
            case 3: {
                uint8_t n = next(j) % 6;
                uint8_t xs[6], ys[6];
                for (int i = 0; i < n; i++) {
                    xs[i] = next(j);
                    ys[i] = next(j);
                }
                a[0] = d;
                a[1] = kv_obj_new_bytes(xs, n);
                a[2] = kv_obj_new_bytes(ys, n);
                a[3] = coord(j);
                call(attr(bt, "draw_polygon"), 4, a);
                break;
            }
            case 4:
                a[0] = d;
                for (int i = 1; i < 5; i++) {
                    a[i] = coord(j);
                }
                call(attr(bt, "boundary_fill"), 5, a);
                break;
            case 5:
                a[0] = d;
                a[1] = s;
                for (int i = 2; i < 8; i++) {
                    // A byte with its low two bits clear gives None and takes no coordinate, so
                    // after the end of the input the remaining arguments are None.
                    a[i] = (next(j) & 3) == 0 ? kv_const_none : coord(j);
                }
                call(attr(bt, "blit"), 8, a);
                break;
            case 6: {
                uint8_t buf[64];
                // Up to 63 bytes, chosen apart from the four arguments that follow, so the data
                // can be too short for the region they describe.
                uint8_t n = next(j) % 64;
                for (int i = 0; i < n; i++) {
                    buf[i] = next(j);
                }
                a[0] = d;
                a[1] = kv_obj_new_bytes(buf, n);
                for (int i = 2; i < 6; i++) {
                    a[i] = (next(j) & 3) == 0 ? kv_const_none : coord(j);
                }
                call(attr(bt, "arrayblit"), 6, a);
                break;
            }
            case 7: {
                uint8_t buf[96];
                uint8_t n = next(j) % 96;
                for (int i = 0; i < n; i++) {
                    buf[i] = next(j);
                }
                kv_obj_t f = kv_call_function_1(attr(io, "BytesIO"), kv_obj_new_bytes(buf, n));
                static const int bpps[] = {1, 2, 4, 8, 16, 24, 32, 3};
                static const int sizes[] = {1, 2, 4, 3};
                a[0] = d;
                a[1] = f;
                a[2] = KV_OBJ_NEW_SMALL_INT(bpps[next(j) % 8]);
                a[3] = KV_OBJ_NEW_SMALL_INT(sizes[next(j) % 4]);
                uint8_t flags = next(j);
                a[4] = kv_obj_new_bool(flags & 1);
                a[5] = kv_obj_new_bool(flags & 2);
                a[6] = kv_obj_new_bool(flags & 4);
                call(attr(bt, "readinto"), 7, a);
                break;
            }
            case 8: {
                // Two positional arguments and three pairs. The angle runs from -8 to 7.9375
                // radians, more than a full turn either way, and the scale from -16 to 15.875,
                // with 0 and negative values: a byte of 0xF0 is -16, which gives -1.0 or -2.0.
                kv_obj_t kw[8] = {d,
                                  s,
                                  KV_OBJ_NEW_QSTR(qstr_from_str("angle")),
                                  kv_obj_new_float(static_cast<int8_t>(next(j)) / 16.0f),
                                  KV_OBJ_NEW_QSTR(qstr_from_str("scale")),
                                  kv_obj_new_float(static_cast<int8_t>(next(j)) / 8.0f),
                                  KV_OBJ_NEW_QSTR(qstr_from_str("ox")),
                                  coord(j)};
                // call passes no keywords, hence a handler of its own here, which drops an
                // exception of any type.
                nlr_buf_t nlr;
                if (nlr_push(&nlr) == 0) {
                    kv_call_function_n_kw(attr(bt, "rotozoom"), 2, 3, kw);
                    nlr_pop();
                }
                break;
            }
            case 9:
                a[0] = d;
                a[1] = s;
                a[2] = bm[next(j) % 5];
                a[3] = attr(cs, spaces[next(j) % 6]);
                // The factors run from -2 to about 1.98; a byte of 64 gives 1.0.
                a[4] = kv_obj_new_float(static_cast<int8_t>(next(j)) / 64.0f);
                a[5] = kv_obj_new_float(static_cast<int8_t>(next(j)) / 64.0f);
                call(attr(bt, "alphablend"), 6, a);
                break;
            case 10:
                a[0] = d;
                a[1] = s;
                a[2] = attr(cs, spaces[next(j) % 6]);
                call(attr(bt, "dither"), 3, a);
                break;
            case 11: {
                kv_obj_t sh = shapes[next(j) % 3];
                const char *names[] = {"x", "y", "hidden", "color_index", "radius", "width", "height"};
                const char *name = names[next(j) % 7];
                nlr_buf_t nlr;
                if (nlr_push(&nlr) == 0) {
                    kv_store_attr(sh, qstr_from_str(name), coord(j));
                    nlr_pop();
                }
                break;
            }
            case 12: {
                kv_obj_t sh = shapes[2];
                kv_obj_t pts[4];
                // 0 to 4 points, so lists too short to enclose an area occur. shapes[2] may be the
                // rectangle, and the handler below drops the error if it refuses the attribute.
                uint8_t n = next(j) % 5;
                for (int i = 0; i < n; i++) {
                    kv_obj_t xy[2] = {coord(j), coord(j)};
                    pts[i] = kv_obj_new_tuple(2, xy);
                }
                nlr_buf_t nlr;
                if (nlr_push(&nlr) == 0) {
                    kv_store_attr(sh, qstr_from_str("points"), kv_obj_new_list(n, pts));
                    nlr_pop();
                }
                break;
            }
            default: {
                // Draw a band of the group as a display refresh does.
                displayio_group_t *g = KV_OBJ_TO_PTR<displayio_group_t>(root);
                static const displayio_buffer_transform_t identity = {0, 0, 1, 1, 1, 0, 0, false, false, false};
                displayio_group_update_transform(g, &identity);
                // The loop has no work of its own: following next to the end of the list reads
                // each area, so a broken link shows here.
                for (displayio_area_t *r = displayio_group_get_refresh_areas(g, nullptr); r != nullptr; r = r->next) {
                    (void)r;
                }
                static const uint8_t depths[] = {16, 1, 2, 4, 8, 24, 32};
                _displayio_colorspace_t c{};
                c.depth = depths[next(j) % 7];
                c.pixels_in_byte_share_row = next(j) & 1;
                // The band starts between -19 and 19 on both axes, so it can begin left of or
                // above the group's origin.
                int16_t x1 = static_cast<int16_t>(static_cast<int8_t>(next(j)) % 20);
                int16_t y1 = static_cast<int16_t>(static_cast<int8_t>(next(j)) % 20);
                // At most 96 pixels: 96 words hold them at 32 bits.
                displayio_area_t area = {x1, y1, static_cast<int16_t>(x1 + 1 + next(j) % 12),
                                         static_cast<int16_t>(y1 + 1 + next(j) % 8), nullptr};
                // One bit per pixel: the 96 pixels of the largest band need 3 of these 4 words.
                uint32_t mask[4] = {};
                uint32_t buffer[96] = {};
                displayio_group_fill_area(g, &c, &area, mask, buffer);
                displayio_group_finish_refresh(g);
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kv_fuzz::options_t opts;
    opts.port_heap_bytes = 256 * 1024;
    kv_fuzz::start(__builtin_frame_address(0), opts);
    job_t job = {data, size, 0};
    const kv_obj_type_t *t = nullptr;
    // run_native sets t only when it returns OUTCOME_EXCEPTION, so t is read behind that test. A
    // full heap is an accepted end of the run.
    if (kv_fuzz::run_native(run, &job, &t) == kv_fuzz::OUTCOME_EXCEPTION && t != &kv_type_MemoryError) {
        fprintf(stderr, "gfx program raised %s\n", qstr_str(t->name));
        abort();
    }
    // Reached after a MemoryError too, so the budget is disarmed and the interpreter stopped
    // before the next input.
    kv_fuzz::stop();
    return 0;
}
