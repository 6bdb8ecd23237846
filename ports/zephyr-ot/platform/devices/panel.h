// Display panels of the simulated board: a controller model behind an SPI
// chip select or an I2C address, wired to GPIO lines for D/C, reset and busy.
//
// A panel is made from an option text "MODEL[,KEY=VALUE]..." and, once
// attached, lives until the program ends. Each controller model keeps its own
// memory and interprets the bytes it is sent; the glass shows a picture
// derived from that memory and the controller's state. A panel made but not
// attached (panel_make) is driven directly through panel_spi_* / panel_i2c_*
// and freed with panel_free; the unit tests use that.
//
// Every entry point here takes the panel's lock; the bus adapters run under
// the bus's own lock, so the order is always bus, then panel.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct panel_picture_t {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3, rows top to bottom

    void resize(int w, int h) {
        width = w;
        height = h;
        rgb.assign(size_t(w) * size_t(h) * 3, 0);
    }
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
};

struct panel_counters_t {
    uint64_t bytes;          // every byte clocked in (a 9-bit word counts one)
    uint64_t commands;       // command bytes
    uint64_t data_bytes;     // parameter and RAM data bytes
    uint64_t pixels;         // pixels stored into display RAM
    uint64_t refreshes;      // visible refreshes (see panel_frame_changed / panel_refreshed)
    uint64_t resets;         // hardware and software resets
    uint64_t ignored;        // bytes the controller dropped
    uint64_t shots_dropped;  // screenshots not written: the writer fell behind
};

enum panel_bus_t { PANEL_BUS_SPI, PANEL_BUS_I2C };

// How --screenshots decides that a refresh happened.
enum panel_refresh_rule_t {
    PANEL_REFRESH_QUIET,  // a change of the picture followed by a quiet time
    PANEL_REFRESH_EVENT,  // the model says so (an update completed, a transfer ended)
};

struct panel_t;

// A controller model. Unused entries are null.
struct panel_model_t {
    const char *name;
    panel_bus_t bus;
    panel_refresh_rule_t rule;
    bool cs_active_high;
    bool nine_bit_without_dc;  // an SPI model that takes 9-bit words when no D/C line is wired
    const char *const *keys;   // the model's own option keys, null-terminated
    const char *default_size;  // "WxH", or null when the model has one size
    int default_cs, default_dc, default_rst, default_busy, default_address;  // -1: none
    // Checks the options and makes the chip's state; false with *error set.
    bool (*init)(panel_t *p, std::string *error);
    void (*destroy)(panel_t *p);
    // SPI: a transfer begins (chip select active) or ends.
    void (*select)(panel_t *p, bool selected);
    // SPI: one byte with its D/C level (true: data); returns the chip's MISO byte.
    uint8_t (*spi_byte)(panel_t *p, bool data, uint8_t byte);
    // I2C: the address with its direction (false: NACK), a written byte
    // (false: NACK), a read byte, the stop.
    bool (*i2c_start)(panel_t *p, bool read);
    bool (*i2c_write)(panel_t *p, uint8_t byte);
    uint8_t (*i2c_read)(panel_t *p);
    void (*i2c_stop)(panel_t *p);
    // The reset line went low (asserted) or high again.
    void (*reset_line)(panel_t *p, bool asserted);
    // Time-driven progress (an update finishing); now in ns of panel_now_ns.
    void (*poll)(panel_t *p, int64_t now);
    // What the glass shows, in the glass's own orientation.
    void (*picture)(panel_t *p, panel_picture_t *out);
    // The controller's state as JSON members (",\"key\":value...").
    void (*state)(panel_t *p, std::string *json);
    // The size of the chip's state, plain bytes that a board reset hands
    // over to the restarted program (the panel is not reset with the
    // processor).
    size_t chip_size;
};

struct panel_t {
    const panel_model_t *model;
    int index;  // in the board's list, or -1 when not attached
    int cs, dc, rst, busy, address;
    int width, height;  // the glass, before rotate
    int rotate;         // 0, 90, 180, 270: the screenshot turned clockwise
    int quiet_ms;
    std::vector<std::pair<std::string, std::string>> options;  // model keys given
    void *chip;
    std::mutex lock;
    panel_counters_t counters;
    // SPI adapter: the transfer in progress and 9-bit word assembly.
    bool selected;
    uint32_t bit_buffer;
    int bit_count;
    bool in_reset;
    // Screenshot rule.
    bool frame_dirty;
    int64_t first_change_ns, last_change_ns;
    std::vector<panel_picture_t> pending_shots;
    // The busy line (high while busy), read without the lock.
    std::atomic<bool> busy_hold;
    std::atomic<int64_t> busy_until_ns;
};

// The clock the models use (ns, monotonic); tests may replace it.
int64_t panel_now_ns();
void panel_set_clock(int64_t (*now_ns)());

// The value of a model key, or fallback.
const char *panel_option(const panel_t *p, const char *key, const char *fallback);
// A model key as a non-negative integer (fallback when absent); false when malformed.
bool panel_option_int(const panel_t *p, const char *key, long fallback, long *out);

// Makes a panel from "MODEL[,KEY=VALUE]..." without attaching it; null with
// *error set.
panel_t *panel_make(const char *option, std::string *error);
void panel_free(panel_t *p);
// Attaches a made panel to the board's bus and lines; false with *error set
// (the panel is then freed).
bool panel_attach(panel_t *p, std::string *error);
// panel_make + panel_attach: the --panel option.
bool panel_attach_option(const char *option, std::string *error);

int panel_count();
panel_t *panel_get(int index);

// Drives a panel directly (unit tests; the bus adapters use the same paths).
void panel_spi_select(panel_t *p, bool selected);
// One SPI byte; data is the D/C level (ignored in 9-bit mode).
uint8_t panel_spi_byte(panel_t *p, bool data, uint8_t byte);
bool panel_i2c_start(panel_t *p, bool read);
bool panel_i2c_write(panel_t *p, uint8_t byte);
uint8_t panel_i2c_read(panel_t *p);
void panel_i2c_stop(panel_t *p);
void panel_reset_line(panel_t *p, bool asserted);

// What the panel shows now (after rotate).
void panel_picture(panel_t *p, panel_picture_t *out);
// The counters since the last call (keep: without clearing them).
panel_counters_t panel_take_counters(panel_t *p, bool keep);
// The controller state as JSON members.
std::string panel_state_json(panel_t *p);
// Runs the time-driven steps: an update finishing, a burst of writes
// ending. Called before every bus access and by the screenshot writer.
void panel_tick(panel_t *p);
// The same, ending a burst of writes in progress at once, and moving the
// captured pictures out (power-off, reset).
std::vector<panel_picture_t> panel_flush(panel_t *p);

// The busy line: high while held or until the given time.
bool panel_busy(const panel_t *p);
void panel_set_busy(panel_t *p, bool hold, int64_t until_ns);

// For models: the picture changed (quiet rule) / a refresh completed (event
// rule). Both run under the panel's lock.
void panel_frame_changed(panel_t *p);
void panel_refreshed(panel_t *p);

// A board reset starts the program again; the panels keep their state
// through a file descriptor the new program inherits. save returns it (-1
// when there is nothing to keep); restore takes it back into the panels
// attached again from the same options, and closes it.
int panel_handover_save();
void panel_handover_restore(int fd);

// Screenshots after refreshes are captured only while enabled.
void panel_set_capture(bool enabled);
// Moves the captured pictures out (in order).
std::vector<panel_picture_t> panel_take_shots(panel_t *p);
