// The panels' common part: the option text, the list of attached panels,
// the bus adapters (SPI with a D/C line or 9-bit words, I2C), the reset and
// busy lines, and the rule that turns a stream of writes into refreshes.
#include "ports/zephyr-ot/platform/devices/panel.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-ot/platform/devices/gpio_model.h"
#include "ports/zephyr-ot/platform/devices/i2c_target.h"
#include "ports/zephyr-ot/platform/devices/panel_models.h"
#include "ports/zephyr-ot/platform/devices/spi_target.h"

namespace {

// Sizes reset_listeners and bounds parse_pin, so a pin number that parsed without error can index
// the listener table directly.
constexpr int PIN_COUNT = 30;
constexpr int MAX_PANELS = 8;
// A driver that never pauses still gets a picture this often.
constexpr int64_t LONGEST_FRAME_NS = 1000000000;
// Pictures waiting for the screenshot writer; more are counted as dropped.
constexpr size_t MAX_PENDING_SHOTS = 64;

// find_model searches this table and model_names lists it in the same order for the error text, so
// a model has to be entered here before an option can name it.
const panel_model_t *const models[] = {&panel_st7789,  &panel_ssd1306,     &panel_ssd1306_spi, &panel_ssd1681,
                                       &panel_ssd1680, &panel_ls013b7dh03, &panel_ls027b7dh01, &panel_lpm013m126a};

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// All timing in this part reads the clock through this pointer, so panel_set_clock can replace
// real time for quiet periods, frame limits and busy times together.
int64_t (*clock_fn)() = steady_now_ns;
bool capture_enabled;

// Guards the attached list and its count. Entries are only ever appended, so an index given out by
// panel_attach keeps meaning the same panel.
std::mutex list_lock;
panel_t *attached[MAX_PANELS];
int attached_count;
// Panels listening to each reset line (several may share one).
std::vector<panel_t *> reset_listeners[PIN_COUNT];

struct pin_name_t {
    const char *name;
    int gpio;
};
// The board's pin names, as printed on it.
constexpr pin_name_t pin_names[] = {
    {"TX", 0},    {"RX", 1},   {"SDA", 2},  {"SCL", 3},  {"D4", 6},   {"D5", 7},   {"D6", 8},
    {"D9", 9},    {"D10", 10}, {"D11", 11}, {"D12", 12}, {"D13", 13}, {"SCK", 18}, {"MOSI", 19},
    {"MISO", 20}, {"A4", 24},  {"A5", 25},  {"A0", 26},  {"A1", 27},  {"A2", 28},  {"A3", 29},
};

// A pin: a GPIO number, GPn / GPIOn, a board name, or "none" (-2 for a
// malformed value).
int parse_pin(const std::string &v) {
    if (v == "none") {
        return -1;
    }
    std::string s = v;
    // GPIO has to be tried before GP: it also starts with GP, and cutting only two letters from
    // "GPIO7" would leave "IO7", which is no number.
    if (s.rfind("GPIO", 0) == 0) {
        s = s.substr(4);
    } else if (s.rfind("GP", 0) == 0) {
        s = s.substr(2);
    }
    if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos && s.size() <= 2) {
        int n = atoi(s.c_str());
        return n < PIN_COUNT ? n : -2;
    }
    // Board names are compared with the whole text, not the shortened one, and without regard to
    // case. So "D6" is GPIO 8, whereas "GP6" was already taken as GPIO 6 above.
    for (const pin_name_t &p : pin_names) {
        if (strcasecmp(p.name, v.c_str()) == 0) {
            return p.gpio;
        }
    }
    return -2;
}

// Base 0 lets strtol accept decimal, 0x hex and leading-zero octal: "0x3C" gives 60 and "010"
// gives 8. Empty text, trailing characters and negative numbers fail and leave *out untouched.
bool parse_number(const std::string &v, long *out) {
    if (v.empty()) {
        return false;
    }
    char *end = nullptr;
    long n = strtol(v.c_str(), &end, 0);
    if (*end != '\0' || n < 0) {
        return false;
    }
    *out = n;
    return true;
}

bool parse_size(const std::string &v, int *w, int *h) {
    // The first x is the separator, so the width cannot be written in hex: "0x80x64" splits into
    // "0" and "80x64" and is refused. Each side must be 1 to 4096, and the outputs are set only
    // when both are good.
    size_t x = v.find('x');
    long a, b;
    if (x == std::string::npos || !parse_number(v.substr(0, x), &a) || !parse_number(v.substr(x + 1), &b) || a <= 0 ||
        b <= 0 || a > 4096 || b > 4096) {
        return false;
    }
    *w = int(a);
    *h = int(b);
    return true;
}

const panel_model_t *find_model(const std::string &name) {
    for (const panel_model_t *m : models) {
        if (name == m->name) {
            return m;
        }
    }
    return nullptr;
}

std::string model_names() {
    std::string s;
    for (const panel_model_t *m : models) {
        s += s.empty() ? "" : ", ";
        s += m->name;
    }
    return s;
}

// The key list ends with a null pointer, and a model without options of its own may leave the
// whole list null.
bool model_has_key(const panel_model_t *m, const std::string &key) {
    for (const char *const *k = m->keys; k != nullptr && *k != nullptr; k++) {
        if (key == *k) {
            return true;
        }
    }
    return false;
}

// A line counts as driven when the processor drives it or something outside
// does; a line left floating is held inactive by the module's resistor
// (chip selects off, reset released).
bool line_driven(int pin) {
    gpio_model_pin_t g = gpio_model_get(pin);
    return g.driven || g.external >= 0 || g.wired_to >= 0;
}

// Decides from the pad's present state, not from a remembered edge. The polarity comes from the
// model: memory LCDs select on a high level, the others on a low one.
bool cs_active(const panel_t *p) {
    if (p->cs < 0) {
        return true;  // tied active on the module
    }
    if (!line_driven(p->cs)) {
        return false;
    }
    bool level = gpio_model_get(p->cs).level;
    return p->model->cs_active_high ? level : !level;
}

// Reset is active low. A panel without a reset pin, or with a floating one, is never held in
// reset.
bool reset_asserted(const panel_t *p) {
    return p->rst >= 0 && line_driven(p->rst) && !gpio_model_get(p->rst).level;
}

// What the glass shows, turned as the glass is mounted.
void render(panel_t *p, panel_picture_t *out) {
    panel_picture_t raw;
    p->model->picture(p, &raw);
    if (p->rotate == 0) {
        *out = std::move(raw);
        return;
    }
    // A quarter turn exchanges width and height. For a raw picture 4 wide and 2 high turned by 90,
    // the result is 2 wide and 4 high, and raw pixel (0,0) lands at (1,0), the top right corner;
    // with 270 it lands at (0,3), the bottom left.
    bool swap = p->rotate == 90 || p->rotate == 270;
    out->resize(swap ? raw.height : raw.width, swap ? raw.width : raw.height);
    for (int y = 0; y < raw.height; y++) {
        for (int x = 0; x < raw.width; x++) {
            int nx, ny;
            if (p->rotate == 90) {
                nx = raw.height - 1 - y;
                ny = x;
            } else if (p->rotate == 180) {
                nx = raw.width - 1 - x;
                ny = raw.height - 1 - y;
            } else {
                nx = y;
                ny = raw.width - 1 - x;
            }
            const uint8_t *s = &raw.rgb[(size_t(y) * raw.width + x) * 3];
            out->set(nx, ny, s[0], s[1], s[2]);
        }
    }
}

// Closes the current frame. The refresh is counted even when no pictures are captured, and when
// the queue is full the new picture is dropped while the 64 older ones stay. The caller holds the
// panel's lock or has given up waiting for it.
void finish_frame(panel_t *p) {
    p->frame_dirty = false;
    p->counters.refreshes++;
    if (!capture_enabled) {
        return;
    }
    if (p->pending_shots.size() >= MAX_PENDING_SHOTS) {
        p->counters.shots_dropped++;
        return;
    }
    p->pending_shots.emplace_back();
    render(p, &p->pending_shots.back());
}

// Nothing here runs on a timer: a frame ends at the first access that finds it old enough. With
// quiet_ms 30 and the last write at 100 ms, an access at 129 ms leaves the frame open and one at
// 130 ms closes it. A stream of writes without such a gap is cut one second after its first
// change. force closes a changed frame at once.
void tick_locked(panel_t *p, bool force) {
    int64_t now = clock_fn();
    if (p->model->poll != nullptr) {
        p->model->poll(p, now);
    }
    if (p->frame_dirty && (force || now - p->last_change_ns >= int64_t(p->quiet_ms) * 1000000 ||
                           now - p->first_change_ns >= LONGEST_FRAME_NS)) {
        finish_frame(p);
    }
}

// The reset line as the chip sees it, checked at every access as well as on
// its edges: a line that turns from floating to driven low has no edge.
void follow_reset_line(panel_t *p) {
    bool asserted = reset_asserted(p);
    // Only a change of state is passed on, so calling this at every access resets the chip once
    // per pulse. The counter goes up when reset begins, not when it is released.
    if (asserted != p->in_reset) {
        p->in_reset = asserted;
        if (asserted) {
            p->counters.resets++;
        }
        if (p->model->reset_line != nullptr) {
            p->model->reset_line(p, asserted);
        }
    }
}

// --- SPI ---------------------------------------------------------------

void select_locked(panel_t *p, bool selected) {
    // Bus edges and the check made at every byte both end up here, so repeated calls with the same
    // state must do nothing; otherwise the model would see a new transfer begin in the middle of
    // one.
    if (selected == p->selected) {
        return;
    }
    p->selected = selected;
    // A partial 9-bit word is dropped when the transfer ends or begins.
    p->bit_buffer = 0;
    p->bit_count = 0;
    if (p->model->select != nullptr) {
        p->model->select(p, selected);
    }
}

uint8_t byte_locked(panel_t *p, bool data, uint8_t byte) {
    // Bytes that arrive during reset count both as received and as ignored, and never reach the
    // model. In 9-bit mode this runs once per unpacked word, so the counter holds words there, not
    // raw bus bytes.
    p->counters.bytes++;
    if (p->in_reset) {
        p->counters.ignored++;
        return 0xff;
    }
    return p->model->spi_byte(p, data, byte);
}

uint8_t spi_byte_locked(panel_t *p, bool data, uint8_t byte) {
    // Only a model that supports 9-bit words, and has no D/C pin connected, takes the unpacking
    // path; for the rest the level of the D/C line travels with each byte.
    if (!(p->model->nine_bit_without_dc && p->dc < 0)) {
        return byte_locked(p, data, byte);
    }
    // 9-bit words, most significant bit first: the D/C bit, then the byte.
    // The chip answers only in whole bytes outside a word; reads are not
    // available in this mode, so MISO idles high.
    p->bit_buffer = (p->bit_buffer << 8) | byte;
    p->bit_count += 8;
    // At most 8 bits are left over from before, so one byte completes at most one word, and nine
    // bytes carry eight words. Bytes 0x15 0x80 make 16 bits; shifting right by 7 gives word 0x02B,
    // whose top bit is clear, so 0x2B goes out as a command and 7 bits remain.
    while (p->bit_count >= 9) {
        uint32_t word = (p->bit_buffer >> (p->bit_count - 9)) & 0x1ff;
        p->bit_count -= 9;
        byte_locked(p, (word & 0x100) != 0, uint8_t(word));
    }
    // Keeps just the unused low bits, so that words already delivered do not pile up in the
    // buffer.
    p->bit_buffer &= (1u << p->bit_count) - 1;
    return 0xff;
}

void bus_select(void *ctx, bool selected) {
    auto *p = static_cast<panel_t *>(ctx);
    std::lock_guard<std::mutex> g(p->lock);
    follow_reset_line(p);
    // The bus's word alone is not enough: the pad must also be at the active level by the model's
    // own polarity.
    select_locked(p, selected && cs_active(p));
}

uint8_t bus_exchange(void *ctx, uint8_t mosi) {
    auto *p = static_cast<panel_t *>(ctx);
    bool active = cs_active(p);
    bool data = p->dc >= 0 && gpio_model_get(p->dc).level;
    std::lock_guard<std::mutex> g(p->lock);
    // The order matters. Reset is settled first so that a byte sent during reset is ignored, and
    // the tick comes before the byte so that a quiet gap ends the old frame before this byte can
    // change the picture.
    follow_reset_line(p);
    tick_locked(p, false);
    // A select line that went from floating to driven low has no edge.
    select_locked(p, active);
    if (!active) {
        return 0xff;
    }
    return spi_byte_locked(p, data, mosi);
}

const spi_target_ops_t spi_ops = {bus_select, bus_exchange};

// --- I2C ---------------------------------------------------------------

bool bus_i2c_address(void *ctx, bool read) {
    auto *p = static_cast<panel_t *>(ctx);
    std::lock_guard<std::mutex> g(p->lock);
    follow_reset_line(p);
    tick_locked(p, false);
    // A chip in reset does not acknowledge its address, so the controller sees a missing device
    // rather than a transfer that goes nowhere.
    if (p->in_reset) {
        return false;
    }
    return p->model->i2c_start(p, read);
}

bool bus_i2c_write(void *ctx, uint8_t byte) {
    auto *p = static_cast<panel_t *>(ctx);
    std::lock_guard<std::mutex> g(p->lock);
    p->counters.bytes++;
    return p->model->i2c_write(p, byte);
}

uint8_t bus_i2c_read(void *ctx, bool) {
    auto *p = static_cast<panel_t *>(ctx);
    std::lock_guard<std::mutex> g(p->lock);
    return p->model->i2c_read(p);
}

void bus_i2c_stop(void *ctx) {
    auto *p = static_cast<panel_t *>(ctx);
    std::lock_guard<std::mutex> g(p->lock);
    p->model->i2c_stop(p);
}

const i2c_target_ops_t i2c_ops = {bus_i2c_address, bus_i2c_write, bus_i2c_read, bus_i2c_stop};

// --- Lines -------------------------------------------------------------

void reset_edge(int pin, bool, void *) {
    for (panel_t *p : reset_listeners[pin]) {
        std::lock_guard<std::mutex> g(p->lock);
        follow_reset_line(p);
    }
}

}  // namespace

// --- Options -------------------------------------------------------------

int64_t panel_now_ns() {
    return clock_fn();
}

void panel_set_clock(int64_t (*now_ns)()) {
    clock_fn = now_ns != nullptr ? now_ns : steady_now_ns;
}

// Returns the first match when a key was given twice. The pointer belongs to the panel's option
// list and is good only as long as the panel lives.
const char *panel_option(const panel_t *p, const char *key, const char *fallback) {
    for (const auto &kv : p->options) {
        if (kv.first == key) {
            return kv.second.c_str();
        }
    }
    return fallback;
}

// A missing key succeeds with the fallback, while a key with a malformed value returns false, so
// init can refuse the panel instead of quietly using a default.
bool panel_option_int(const panel_t *p, const char *key, long fallback, long *out) {
    const char *v = panel_option(p, key, nullptr);
    if (v == nullptr) {
        *out = fallback;
        return true;
    }
    return parse_number(v, out);
}

// Reads "MODEL,KEY=VALUE,..." into a panel that is on no bus yet. The model's defaults are filled
// in first, the options then override them, and the lines are checked together at the end, since
// whether a set of pins makes sense depends on all of them. On failure it returns null with *error
// set, and nothing is left to free.
panel_t *panel_make(const char *option, std::string *error) {
    std::vector<std::string> parts;
    std::string text = option;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    const panel_model_t *m = find_model(parts[0]);
    if (m == nullptr) {
        *error = "unknown panel model '" + parts[0] + "' (" + model_names() + ")";
        return nullptr;
    }
    auto *p = new panel_t();
    p->model = m;
    // Stays -1 until panel_attach gives the panel its place in the list.
    p->index = -1;
    p->cs = m->default_cs;
    p->dc = m->default_dc;
    p->rst = m->default_rst;
    p->busy = m->default_busy;
    p->address = m->default_address;
    p->width = p->height = 0;
    p->rotate = 0;
    p->quiet_ms = 30;
    p->chip = nullptr;
    p->counters = {};
    p->selected = false;
    p->bit_buffer = 0;
    p->bit_count = 0;
    p->in_reset = false;
    p->frame_dirty = false;
    p->first_change_ns = p->last_change_ns = 0;
    p->busy_hold = false;
    p->busy_until_ns = 0;
    if (m->default_size != nullptr) {
        parse_size(m->default_size, &p->width, &p->height);
    }
    // Suits the stage before init only: no chip state exists yet, so deleting the panel is all the
    // cleanup needed.
    auto fail = [&](const std::string &why) {
        *error = why;
        delete p;
        return nullptr;
    };
    for (size_t i = 1; i < parts.size(); i++) {
        size_t eq = parts[i].find('=');
        if (eq == std::string::npos) {
            return fail("'" + parts[i] + "' is not KEY=VALUE");
        }
        std::string key = parts[i].substr(0, eq);
        std::string value = parts[i].substr(eq + 1);
        bool spi = m->bus == PANEL_BUS_SPI;
        // Null means the key names no line of this panel. On an I2C panel, cs= and dc= therefore
        // fall through to the model's own keys and usually to the error, and busy= is accepted
        // only where the model has a busy pin by default.
        int *pin = key == "cs" && spi                      ? &p->cs
                   : key == "dc" && spi                    ? &p->dc
                   : key == "rst"                          ? &p->rst
                   : key == "busy" && m->default_busy >= 0 ? &p->busy
                                                           : nullptr;
        long n;
        if (pin != nullptr) {
            *pin = parse_pin(value);
            if (*pin == -2) {
                return fail(key + "=" + value + " is not a pin (a GPIO number, a board name or none)");
            }
        } else if ((key == "addr" || key == "address") && !spi) {
            if (!parse_number(value, &n) || n < 0x08 || n > 0x77) {
                return fail("addr=" + value + " is not 0x08..0x77");
            }
            p->address = int(n);
        } else if (key == "size" && m->default_size != nullptr) {
            if (!parse_size(value, &p->width, &p->height)) {
                return fail("size=" + value + " is not WxH");
            }
        } else if (key == "rotate") {
            if (!parse_number(value, &n) || n % 90 != 0 || n >= 360) {
                return fail("rotate is 0, 90, 180 or 270");
            }
            p->rotate = int(n);
        } else if (key == "quiet_ms") {
            if (!parse_number(value, &n) || n < 1 || n > 10000) {
                return fail("quiet_ms is 1..10000");
            }
            p->quiet_ms = int(n);
        } else if (model_has_key(m, key)) {
            p->options.emplace_back(key, value);
        } else {
            return fail(std::string("the ") + m->name + " panel has no option '" + key + "'");
        }
    }
    if (m->bus == PANEL_BUS_SPI && p->cs < 0 && m->cs_active_high) {
        return fail("a memory LCD needs its chip-select pin (cs=): it marks the transfers");
    }
    if (m->bus == PANEL_BUS_SPI && p->cs < 0 && p->dc < 0) {
        return fail("a panel without chip select needs its D/C line (dc=)");
    }
    // A default D/C pin marks a model that uses the line. It may be switched off with dc=none only
    // if the chip can take the D/C bit inside 9-bit words.
    if (m->bus == PANEL_BUS_SPI && p->dc < 0 && m->default_dc >= 0 && !m->nine_bit_without_dc) {
        return fail(std::string("the ") + m->name + " panel needs its D/C line (dc=)");
    }
    // Lines set to none are -1 and are skipped, so several unconnected lines do not clash.
    int lines[] = {p->cs, p->dc, p->rst, p->busy};
    for (int a = 0; a < 4; a++) {
        for (int b = a + 1; b < 4; b++) {
            if (lines[a] >= 0 && lines[a] == lines[b]) {
                return fail("two lines of the panel on one pin");
            }
        }
    }
    // Init comes last so that it sees the final size, pins and options. When it fails, the model's
    // destroy is not called, so init has to release whatever it had allocated.
    if (!m->init(p, error)) {
        delete p;
        return nullptr;
    }
    return p;
}

// For a panel that is not attached. It does not take the panel out of the list, the bus or the
// reset listeners, which would all keep the old pointer.
void panel_free(panel_t *p) {
    if (p == nullptr) {
        return;
    }
    if (p->model->destroy != nullptr && p->chip != nullptr) {
        p->model->destroy(p);
    }
    delete p;
}

namespace {

// Asked for at every read of the busy pad, possibly while the panel's lock is held around a GPIO
// call. It must not take that lock, which is why the busy state is kept in atomics.
int busy_source(void *data) {
    return panel_busy(static_cast<panel_t *>(data)) ? 1 : 0;
}

}  // namespace

// Takes ownership of the panel in every case: on failure it is freed here and the caller must not
// touch it again. The bus is joined before the reset and busy lines are hooked up, so a refused
// panel leaves no pointer behind in them.
bool panel_attach(panel_t *p, std::string *error) {
    std::lock_guard<std::mutex> g(list_lock);
    if (attached_count >= MAX_PANELS) {
        *error = "too many panels";
        panel_free(p);
        return false;
    }
    if (p->model->bus == PANEL_BUS_SPI && p->cs < 0) {
        if (!spi_bus_attach_unselected(&spi_ops, p)) {
            *error = "too many panels without chip select";
            panel_free(p);
            return false;
        }
        // Agrees with cs_active, which is always true without a select pin, so the first byte
        // finds no change of selection to report.
        p->selected = true;
    } else if (p->model->bus == PANEL_BUS_SPI) {
        if (!spi_bus_attach_select(p->cs, p->model->cs_active_high, &spi_ops, p)) {
            *error = "chip-select pin " + std::to_string(p->cs) + " already has a device";
            panel_free(p);
            return false;
        }
    } else if (!i2c_bus_attach(uint16_t(p->address), &i2c_ops, p)) {
        *error = "I2C address " + std::to_string(p->address) + " already has a device";
        panel_free(p);
        return false;
    }
    p->index = attached_count;
    attached[attached_count++] = p;
    if (p->rst >= 0) {
        reset_listeners[p->rst].push_back(p);
        // The handler gets no panel as its data because the pin may serve several; reset_edge
        // finds them through reset_listeners. The panel is therefore added to that list first.
        gpio_model_set_edge_handler(p->rst, reset_edge, nullptr);
    }
    if (p->busy >= 0) {
        gpio_model_set_source(p->busy, busy_source, p);
    }
    return true;
}

bool panel_attach_option(const char *option, std::string *error) {
    panel_t *p = panel_make(option, error);
    return p != nullptr && panel_attach(p, error);
}

int panel_count() {
    std::lock_guard<std::mutex> g(list_lock);
    return attached_count;
}

panel_t *panel_get(int index) {
    std::lock_guard<std::mutex> g(list_lock);
    return index >= 0 && index < attached_count ? attached[index] : nullptr;
}

// --- Direct access ------------------------------------------------------

void panel_spi_select(panel_t *p, bool selected) {
    std::lock_guard<std::mutex> g(p->lock);
    tick_locked(p, false);
    select_locked(p, selected);
}

uint8_t panel_spi_byte(panel_t *p, bool data, uint8_t byte) {
    std::lock_guard<std::mutex> g(p->lock);
    tick_locked(p, false);
    if (!p->selected) {
        return 0xff;
    }
    return spi_byte_locked(p, data, byte);
}

bool panel_i2c_start(panel_t *p, bool read) {
    std::lock_guard<std::mutex> g(p->lock);
    tick_locked(p, false);
    if (p->in_reset) {
        return false;
    }
    return p->model->i2c_start(p, read);
}

bool panel_i2c_write(panel_t *p, uint8_t byte) {
    std::lock_guard<std::mutex> g(p->lock);
    p->counters.bytes++;
    return p->model->i2c_write(p, byte);
}

uint8_t panel_i2c_read(panel_t *p) {
    std::lock_guard<std::mutex> g(p->lock);
    return p->model->i2c_read(p);
}

void panel_i2c_stop(panel_t *p) {
    std::lock_guard<std::mutex> g(p->lock);
    p->model->i2c_stop(p);
}

void panel_reset_line(panel_t *p, bool asserted) {
    std::lock_guard<std::mutex> g(p->lock);
    if (asserted != p->in_reset) {
        p->in_reset = asserted;
        if (asserted) {
            p->counters.resets++;
        }
        if (p->model->reset_line != nullptr) {
            p->model->reset_line(p, asserted);
        }
    }
}

// --- Pictures and counters ------------------------------------------------

void panel_picture(panel_t *p, panel_picture_t *out) {
    std::lock_guard<std::mutex> g(p->lock);
    // May close a frame that has been quiet long enough. The picture returned is the present one
    // either way, including changes whose frame is still open.
    tick_locked(p, false);
    render(p, out);
}

panel_counters_t panel_take_counters(panel_t *p, bool keep) {
    std::lock_guard<std::mutex> g(p->lock);
    // Without this tick, a frame whose quiet time has already passed would be missing from the
    // refresh count. Reading and clearing happen under one lock, so no count is lost between them.
    tick_locked(p, false);
    panel_counters_t c = p->counters;
    if (!keep) {
        p->counters = {};
    }
    return c;
}

std::string panel_state_json(panel_t *p) {
    std::lock_guard<std::mutex> g(p->lock);
    tick_locked(p, false);
    std::string s;
    if (p->model->state != nullptr) {
        p->model->state(p, &s);
    }
    return s;
}

void panel_tick(panel_t *p) {
    std::lock_guard<std::mutex> g(p->lock);
    tick_locked(p, false);
}

namespace {

// The reset and power-off paths may run in the firmware's thread from a
// fault signal that struck while it held a panel's lock: they wait a moment
// for the lock and then go on without it rather than hang the board.
bool lock_briefly(panel_t *p) {
    for (int i = 0; i < 20; i++) {
        if (p->lock.try_lock()) {
            return true;
        }
        usleep(1000);
    }
    return false;
}

}  // namespace

std::vector<panel_picture_t> panel_flush(panel_t *p) {
    std::vector<panel_picture_t> out;
    if (!lock_briefly(p)) {
        return out;  // the picture may be half-written: no shot of it
    }
    // Forced, because there may be no later access to close the last frame before the board stops.
    // Swapping the list out also empties it, so no picture is delivered twice.
    tick_locked(p, true);
    out.swap(p->pending_shots);
    p->lock.unlock();
    return out;
}

// Called by a model when its picture changes. The first change is stamped once per frame, for the
// one-second limit, and the last change each time, for the quiet gap. It takes no lock, since
// model callbacks already run under the panel's lock and that lock cannot be taken twice.
void panel_frame_changed(panel_t *p) {
    int64_t now = clock_fn();
    if (!p->frame_dirty) {
        p->frame_dirty = true;
        p->first_change_ns = now;
    }
    p->last_change_ns = now;
}

// Closes the frame without waiting for a quiet gap, for a model that knows when a refresh is
// complete. The dirty mark is cleared too, so the next tick does not count the same changes again.
void panel_refreshed(panel_t *p) {
    finish_frame(p);
}

// Busy lasts while either the hold is set or the time has not been reached; a hold has no end
// until panel_set_busy clears it.
bool panel_busy(const panel_t *p) {
    return p->busy_hold.load() || clock_fn() < p->busy_until_ns.load();
}

void panel_set_busy(panel_t *p, bool hold, int64_t until_ns) {
    p->busy_hold = hold;
    p->busy_until_ns = until_ns;
}

void panel_set_capture(bool enabled) {
    capture_enabled = enabled;
}

std::vector<panel_picture_t> panel_take_shots(panel_t *p) {
    std::lock_guard<std::mutex> g(p->lock);
    std::vector<panel_picture_t> out;
    out.swap(p->pending_shots);
    return out;
}

// --- Across a board reset ------------------------------------------------

namespace {

// Seven letters and the terminating zero fill the array exactly, and all eight bytes are written
// and compared.
constexpr char HANDOVER_MAGIC[8] = "OSPANEL";

// What a panel keeps besides its chip: written as plain bytes.
struct handover_header_t {
    char model[24];
    uint32_t chip_size;
    panel_counters_t counters;
    uint8_t in_reset, busy_hold;
    int64_t busy_until_ns;
};

// Goes on after short writes and interrupted calls, so true means that every byte was written.
bool write_all(int fd, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool read_all(int fd, void *data, size_t n) {
    char *p = static_cast<char *>(data);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        // End of file counts as failure, so a record that was cut short is never taken for a whole
        // one.
        if (r <= 0) {
            if (r < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        p += r;
        n -= size_t(r);
    }
    return true;
}

}  // namespace

// Writes the magic, the panel count, and then for each panel a header followed by its raw chip
// state. The caller owns the returned descriptor; -1 means there are no panels or the save failed.
int panel_handover_save() {
    int n = panel_count();
    if (n == 0) {
        return -1;
    }
    // Flags of 0 leave close-on-exec off, so the descriptor stays open if the process replaces
    // itself with exec.
    int fd = memfd_create("ostrel-panels", 0);
    if (fd < 0) {
        return -1;
    }
    uint32_t count = uint32_t(n);
    bool ok = write_all(fd, HANDOVER_MAGIC, sizeof(HANDOVER_MAGIC)) && write_all(fd, &count, sizeof(count));
    for (int i = 0; ok && i < n; i++) {
        panel_t *p = panel_get(i);
        // When the lock cannot be had, the state is saved anyway: a perhaps half-updated chip is
        // preferred to a board that hangs in its reset.
        bool locked = lock_briefly(p);
        handover_header_t h = {};
        snprintf(h.model, sizeof(h.model), "%s", p->model->name);
        h.chip_size = uint32_t(p->model->chip_size);
        h.counters = p->counters;
        h.in_reset = p->in_reset;
        h.busy_hold = p->busy_hold.load();
        h.busy_until_ns = p->busy_until_ns.load();
        // The chip state goes out as one flat block and comes back by memcpy, so it must not hold
        // pointers or anything else tied to this run of the program.
        ok = write_all(fd, &h, sizeof(h)) && write_all(fd, p->chip, p->model->chip_size);
        if (locked) {
            p->lock.unlock();
        }
    }
    // The reader shares the file offset, which stands at the end after writing, so it is moved
    // back to the start.
    if (!ok || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Takes over the descriptor and closes it on every path; a negative one means there is nothing to
// restore. Panels must be attached beforehand and in the same order, because records are matched
// by index.
void panel_handover_restore(int fd) {
    char magic[sizeof(HANDOVER_MAGIC)];
    uint32_t count = 0;
    if (fd < 0) {
        return;
    }
    if (!read_all(fd, magic, sizeof(magic)) || memcmp(magic, HANDOVER_MAGIC, sizeof(magic)) != 0 ||
        !read_all(fd, &count, sizeof(count))) {
        close(fd);
        return;
    }
    std::vector<uint8_t> chip;
    for (uint32_t i = 0; i < count; i++) {
        handover_header_t h;
        // The size comes from the stream, so it is limited to 64 MiB before memory is set aside
        // for it.
        if (!read_all(fd, &h, sizeof(h)) || h.chip_size > (64u << 20)) {
            break;
        }
        chip.resize(h.chip_size);
        // The chip bytes are read before the panel is compared, so that skipping a record that
        // does not fit still leaves the stream at the start of the next one.
        if (!read_all(fd, chip.data(), chip.size())) {
            break;
        }
        panel_t *p = panel_get(int(i));
        h.model[sizeof(h.model) - 1] = '\0';
        // Only the same panel, made from the same options, takes its state back.
        if (p == nullptr || strcmp(h.model, p->model->name) != 0 || h.chip_size != p->model->chip_size) {
            continue;
        }
        std::lock_guard<std::mutex> g(p->lock);
        memcpy(p->chip, chip.data(), chip.size());
        p->counters = h.counters;
        // Set directly, without the model's reset_line call, so the restored chip state is not
        // wiped. If the pad now differs, the next follow_reset_line sees the change and handles it
        // as usual.
        p->in_reset = h.in_reset != 0;
        p->busy_hold = h.busy_hold != 0;
        p->busy_until_ns = h.busy_until_ns;
    }
    close(fd);
}
