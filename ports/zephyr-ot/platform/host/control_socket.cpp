// The control socket. Requests are JSON objects, one a line:
//   {"cmd":"status"}             uptime, LED level, port heap in use, the
//                                pseudo-terminals of UART0 and the data port
//                                ("" when off)
//   {"cmd":"led"}                the status LED's level
//   {"cmd":"set_uptime","ms":4294960000}  moves the uptime clock forward to
//                                that many milliseconds (never back)
//   {"cmd":"uart_stats"}         UART0's baud rate and bytes moved since this
//                                boot (rx_overruns: lost to a full FIFO)
//   {"cmd":"flash_stats"}        the flash chip's erase/program counts since
//                                this boot
//   {"cmd":"reset"}              press the reset button
//   {"cmd":"power_off"}          cut the power (also "cut_power")
//   {"cmd":"fault","kind":"cpu"} a processor fault in the firmware's thread
//                                ("panic": a kernel panic)
//   {"cmd":"set_pin","pin":5,"level":1}  drive GPIO 5's pad from outside
//                                (level 0 or 1; null releases it)
//   {"cmd":"get_pin","pin":13}   a pin's configuration and pad level
//   {"cmd":"wire","a":6,"b":7}   wire two pins together (b null: unwire a)
//   {"cmd":"i2c_attach","model":"tmp102","address":72}  a device model on
//                                board.I2C()'s bus (models: 24c02, tmp102)
//   {"cmd":"i2c_set","address":72,"temperature":21.5}   a model's reading
//   {"cmd":"encoder_step","a":6,"b":7,"steps":3,"bounce":0}  turns an
//                                encoder on pins a/b by whole detents (negative:
//                                the other way), each contact bouncing that many
//                                times; the pins rest high (pulled up)
//   {"cmd":"panels"}             the display panels and their wiring
//   {"cmd":"screenshot","panel":0,"path":"/tmp/a.png"}  a PNG of what panel 0
//                                shows now
//   {"cmd":"panel_stats","panel":0,"keep":false}  bytes, commands, pixels...
//                                the panel took since the previous query
//                                (keep: without clearing), and its state
//   {"cmd":"sd_fault","kind":"pulled","after_blocks":3}  the SD card's
//                                faults: none (back in the slot), pulled,
//                                no_response, busy, write_error, garbage;
//                                after_blocks: once that many more blocks
//                                are written (default at once)
//   {"cmd":"sd_stats"}           the card's commands and blocks, and the SPI
//                                bus's bits and simulated bus seconds
// Each gets one JSON reply line; unknown or malformed requests get
// {"ok":false,"error":...}.
#include "ports/zephyr-ot/platform/host/control_socket.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ports/zephyr-ot/platform/devices/gpio_model.h"
#include "ports/zephyr-ot/platform/devices/i2c_target.h"
#include "ports/zephyr-ot/platform/devices/panel.h"
#include "ports/zephyr-ot/platform/devices/sd_card.h"
#include "ports/zephyr-ot/platform/devices/spi_nor_flash.h"
#include "ports/zephyr-ot/platform/devices/spi_target.h"
#include "ports/zephyr-ot/platform/devices/status_led.h"
#include "ports/zephyr-ot/platform/gpio.h"
#include "ports/zephyr-ot/platform/host/panel_png.h"
#include "ports/zephyr-ot/platform/host/serial_ends.h"
#include "ports/zephyr-ot/platform/kernel.h"
#include "ports/zephyr-ot/platform/platform.h"
#include "ports/zephyr-ot/platform/uart0_line.h"
#include "supervisor/port.h"

// The "reset" request calls this on a client's thread, once its reply has been written.
void board_press_reset();

namespace {

// Set by control_socket_start before it creates the accept thread and not changed afterwards, so
// that thread reads it without a lock.
int listen_fd = -1;
// The thread that called control_socket_start. The "fault" request directs its signal here, so the
// start call has to come from the thread that runs the firmware.
pthread_t firmware_thread;

// The string value of "key" in a flat JSON object, or empty. Escapes are not
// needed by any request; a value holding one is taken literally.
std::string json_string(const std::string &line, const char *key) {
    // The quotes are part of the pattern, so the key "a" does not match inside "address". The
    // search is plain text over the whole line and takes the first hit.
    std::string pat = std::string("\"") + key + "\"";
    size_t k = line.find(pat);
    if (k == std::string::npos) {
        // A missing key and an empty value look the same to the caller; handle gives both the same
        // answer.
        return "";
    }
    size_t colon = line.find(':', k + pat.size());
    if (colon == std::string::npos) {
        return "";
    }
    size_t q = line.find('"', colon + 1);
    if (q == std::string::npos) {
        return "";
    }
    size_t e = line.find('"', q + 1);
    if (e == std::string::npos) {
        return "";
    }
    // For {"cmd":"led"} the key is found at 1, the colon at 6 and the value's quotes at 7 and 11,
    // so this takes 3 characters from 8: led.
    return line.substr(q + 1, e - q - 1);
}

// The integer value of "key": false when absent or not an integer; "null"
// reads as -1 with is_null set.
bool json_int(const std::string &line, const char *key, long *out, bool *is_null = nullptr) {
    // On failure *out keeps what the caller put there, so a caller can set a default first and
    // ignore the result, as encoder_step does for "bounce".
    std::string pat = std::string("\"") + key + "\"";
    size_t k = line.find(pat);
    if (k == std::string::npos) {
        return false;
    }
    size_t colon = line.find(':', k + pat.size());
    if (colon == std::string::npos) {
        return false;
    }
    // The null test below compares at exactly this position, so blanks after the colon have to be
    // passed over first.
    size_t v = line.find_first_not_of(" \t", colon + 1);
    if (v == std::string::npos) {
        return false;
    }
    if (line.compare(v, 4, "null") == 0) {
        // Null is accepted only from callers that pass is_null; for the others, such as "pin" or
        // "address", it counts as a malformed value. The flag is written only for null, so callers
        // start it at false.
        if (is_null == nullptr) {
            return false;
        }
        *is_null = true;
        *out = -1;
        return true;
    }
    char *end = nullptr;
    const char *start = line.c_str() + v;
    long n = strtol(start, &end, 10);
    // strtol stops at the first character that does not belong to the number, and only a comma, a
    // closing brace or a space may follow. So 5} gives 5, while 21.5 stops at the point and is
    // refused instead of being cut to 21.
    if (end == start || (*end != ',' && *end != '}' && *end != ' ')) {
        return false;
    }
    *out = n;
    return true;
}

// Finds the key as json_int does, but leaves blanks to strtod, which skips them, and does not
// check what follows the number. strtod also takes exponents, "inf" and "nan", so callers that
// need a range must test for it.
bool json_double(const std::string &line, const char *key, double *out) {
    std::string pat = std::string("\"") + key + "\"";
    size_t k = line.find(pat);
    if (k == std::string::npos) {
        return false;
    }
    size_t colon = line.find(':', k + pat.size());
    if (colon == std::string::npos) {
        return false;
    }
    const char *start = line.c_str() + colon + 1;
    char *end = nullptr;
    double v = strtod(start, &end);
    if (end == start) {
        return false;
    }
    *out = v;
    return true;
}

// An absent key and any value that does not begin with true both read as false, so optional
// switches are off by default.
bool json_true(const std::string &line, const char *key) {
    std::string pat = std::string("\"") + key + "\"";
    size_t k = line.find(pat);
    if (k == std::string::npos) {
        return false;
    }
    // Skips the colon and the blanks around it in one go, which leaves v on the first character of
    // the value.
    size_t v = line.find_first_not_of(" \t:", k + pat.size());
    return v != std::string::npos && line.compare(v, 4, "true") == 0;
}

// A string for a JSON reply: quotes, backslashes and control characters
// escaped.
std::string json_quote(const std::string &s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (uint8_t(ch) < 0x20) {
            char esc[8];
            snprintf(esc, sizeof(esc), "\\u%04x", ch);
            out += esc;
        } else {
            // Bytes from 0x80 up pass unchanged, so UTF-8 text stays whole.
            out += ch;
        }
    }
    return out + "\"";
}

// A negative number stands for a pin that is not connected. The result goes into the reply without
// quotes, as a JSON number or null.
std::string pin_or_null(int pin) {
    return pin < 0 ? "null" : std::to_string(pin);
}

std::string panels_json() {
    std::string s = "{\"ok\":true,\"panels\":[";
    for (int i = 0; i < panel_count(); i++) {
        panel_t *p = panel_get(i);
        // The bus decides which fields carry a value: cs and dc are null for an I2C panel, address
        // is null for an SPI one.
        bool spi = p->model->bus == PANEL_BUS_SPI;
        // A quarter turn swaps the sides, so the reply gives the size as seen: a panel of 128 by
        // 64 with rotate 90 is reported as 64 wide and 128 high.
        bool turned = p->rotate == 90 || p->rotate == 270;
        s += i > 0 ? "," : "";
        s += "{\"panel\":" + std::to_string(i) + ",\"model\":\"" + p->model->name +
             "\",\"width\":" + std::to_string(turned ? p->height : p->width) +
             ",\"height\":" + std::to_string(turned ? p->width : p->height) + ",\"bus\":\"" + (spi ? "spi" : "i2c") +
             "\",\"cs\":" + pin_or_null(spi ? p->cs : -1) + ",\"dc\":" + pin_or_null(spi ? p->dc : -1) +
             ",\"rst\":" + pin_or_null(p->rst) + ",\"busy\":" + pin_or_null(p->busy) +
             ",\"address\":" + pin_or_null(spi ? -1 : p->address) + ",\"rotate\":" + std::to_string(p->rotate) + "}";
    }
    return s + "]}";
}

std::string panel_stats_reply(panel_t *p, bool keep) {
    panel_counters_t c = panel_take_counters(p, keep);
    // Eight counters of up to 20 digits, the index and the fixed text come to less than 300
    // characters. A further counter needs this size checked again.
    char buf[320];
    snprintf(buf, sizeof(buf),
             "{\"ok\":true,\"panel\":%d,\"bytes\":%llu,\"commands\":%llu,\"data_bytes\":%llu,\"pixels\":%llu,"
             "\"refreshes\":%llu,\"resets\":%llu,\"ignored\":%llu,\"shots_dropped\":%llu",
             p->index, (unsigned long long)c.bytes, (unsigned long long)c.commands, (unsigned long long)c.data_bytes,
             (unsigned long long)c.pixels, (unsigned long long)c.refreshes, (unsigned long long)c.resets,
             (unsigned long long)c.ignored, (unsigned long long)c.shots_dropped);
    // The format above leaves the object open. The text from panel_state_json is spliced in as
    // further members, so it has to bring its own leading comma; the closing brace is added here.
    return buf + panel_state_json(p) + "}";
}

std::string pin_json(int n) {
    // The pin's state is fetched once, as a copy, and all the fields of the reply are taken from
    // that copy.
    gpio_model_pin_t p = gpio_model_get(n);
    char buf[256];
    // If both pulls are set, "up" is reported. A negative external level means that nothing drives
    // the pad from outside, and a negative wired_to that no wire is attached. The temporary string
    // made for wired_to lives until the snprintf call ends, so its c_str() stays valid.
    snprintf(buf, sizeof(buf),
             "{\"ok\":true,\"pin\":%d,\"output\":%s,\"open_drain\":%s,\"pull\":%s,\"driven\":%s,"
             "\"level\":%d,\"external\":%s,\"wired_to\":%s}",
             n, p.output ? "true" : "false", p.open_drain ? "true" : "false",
             p.pull_up     ? "\"up\""
             : p.pull_down ? "\"down\""
                           : "null",
             p.driven ? "true" : "false", p.level ? 1 : 0,
             p.external < 0 ? "null"
             : p.external   ? "1"
                            : "0",
             p.wired_to < 0 ? "null" : std::to_string(p.wired_to).c_str());
    return buf;
}

// Adds the newline that ends a reply, so callers pass the bare JSON text and must not put a raw
// newline in it.
void reply(int fd, const std::string &s) {
    std::string out = s + "\n";
    const char *p = out.data();
    size_t n = out.size();
    while (n > 0) {
        // A socket may take only part of the data; the loop goes on with the remainder so that a
        // long reply, such as the panel list, is not cut short.
        ssize_t w = write(fd, p, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

// Answers one request line, without its newline. It runs on the thread of the client that sent it,
// so requests from different connections can be in progress at the same time. Arguments are
// checked before a model is touched, and where the action may not return, the reply is sent first.
void handle(int fd, const std::string &line) {
    // This is the only check on the line's form. Other malformed text goes on and fails later as
    // an unknown cmd or a missing field.
    if (line.find('{') == std::string::npos) {
        reply(fd, "{\"ok\":false,\"error\":\"not a JSON object\"}");
        return;
    }
    std::string cmd = json_string(line, "cmd");
    char buf[512];
    if (cmd == "status") {
        // The port heap's use is one word the firmware updates: a read of it
        // from here is a snapshot.
        snprintf(buf, sizeof(buf),
                 "{\"ok\":true,\"time\":%.4f,\"uptime_ms\":%lld,\"led\":%s,\"port_heap_used\":%lu,"
                 "\"uart\":\"%s\",\"data\":\"%s\"}",
                 board_time(), (long long)k_uptime_get(), status_led_model_is_on() ? "true" : "false",
                 (unsigned long)port_heap_used(), serial_end_uart_path(), serial_end_data_path());
        reply(fd, buf);
    } else if (cmd == "sd_fault") {
        static const struct {
            const char *name;
            sd_fault_t fault;
        } kinds[] = {
            {"none", SD_FAULT_NONE}, {"pulled", SD_FAULT_PULLED},           {"no_response", SD_FAULT_NO_RESPONSE},
            {"busy", SD_FAULT_BUSY}, {"write_error", SD_FAULT_WRITE_ERROR}, {"garbage", SD_FAULT_GARBAGE}};
        std::string kind = json_string(line, "kind");
        // Stays 0, meaning at once, when the request has no after_blocks.
        long after = 0;
        // json_int returns false both for an absent and for a malformed value, so the key is
        // looked up separately: leaving it out is allowed, but 2.5 or null is an error. The upper
        // limit also keeps the value within the uint32_t it is cast to below.
        if (line.find("\"after_blocks\"") != std::string::npos &&
            (!json_int(line, "after_blocks", &after) || after < 0 || after > 1000000000)) {
            reply(fd, "{\"ok\":false,\"error\":\"after_blocks is a count of blocks\"}");
            return;
        }
        for (const auto &k : kinds) {
            if (kind == k.name) {
                if (!sd_card_set_fault(k.fault, uint32_t(after))) {
                    reply(fd, "{\"ok\":false,\"error\":\"no SD card (--sd)\"}");
                } else {
                    reply(fd, "{\"ok\":true}");
                }
                return;
            }
        }
        // Reached when no name in the table matched, which includes a request without a kind. A
        // new fault needs its name both in the table and in this message.
        reply(fd, "{\"ok\":false,\"error\":\"kind is none, pulled, no_response, busy, write_error or garbage\"}");
    } else if (cmd == "sd_stats") {
        sd_card_stats_t st;
        if (!sd_card_get_stats(&st)) {
            reply(fd, "{\"ok\":false,\"error\":\"no SD card (--sd)\"}");
            return;
        }
        // Card and bus figures come from two separate calls, so traffic between them can show in
        // the bus numbers and not in the card's.
        spi_bus_stats_t bus = spi_bus_get_stats();
        snprintf(buf, sizeof(buf),
                 "{\"ok\":true,\"present\":%s,\"sectors\":%u,\"commands\":%llu,\"blocks_read\":%llu,"
                 "\"blocks_written\":%llu,\"write_commands\":%llu,\"crc_errors\":%llu,\"bus_bits\":%llu,"
                 "\"bus_seconds\":%.9f,\"frequency\":%u}",
                 st.present ? "true" : "false", unsigned(st.sectors), (unsigned long long)st.commands,
                 (unsigned long long)st.blocks_read, (unsigned long long)st.blocks_written,
                 (unsigned long long)st.write_commands, (unsigned long long)st.crc_errors, (unsigned long long)bus.bits,
                 bus.seconds, unsigned(spi_bus_last_frequency()));
        reply(fd, buf);
    } else if (cmd == "uart_stats") {
        uart0_stats_t st = uart0_get_stats();
        snprintf(buf, sizeof(buf),
                 "{\"ok\":true,\"baudrate\":%u,\"tx_bytes\":%llu,\"rx_bytes\":%llu,\"rx_overruns\":%llu}",
                 unsigned(st.baudrate), (unsigned long long)st.tx_bytes, (unsigned long long)st.rx_bytes,
                 (unsigned long long)st.rx_overruns);
        reply(fd, buf);
    } else if (cmd == "set_uptime") {
        double ms;
        // The range is written as a negated "inside" test so that NaN, which strtod accepts, fails
        // it too. 9e15 lies below 2^53, so whole milliseconds are exact in a double and the
        // conversion to int64_t cannot overflow.
        if (!json_double(line, "ms", &ms) || !(ms >= 0 && ms < 9e15)) {
            reply(fd, "{\"ok\":false,\"error\":\"ms is a millisecond count\"}");
        } else if (!platform_set_uptime_ms(int64_t(ms))) {
            reply(fd, "{\"ok\":false,\"error\":\"the clock never goes back\"}");
        } else {
            // The main thread may sleep until a point of the old clock.
            port_wake_main_task();
            // The clock is read again instead of echoing ms, so the answer can already be a little
            // past the requested value.
            snprintf(buf, sizeof(buf), "{\"ok\":true,\"uptime_ms\":%lld}", (long long)k_uptime_get());
            reply(fd, buf);
        }
    } else if (cmd == "flash_stats") {
        spi_nor_stats_t st = spi_nor_get_stats();
        snprintf(buf, sizeof(buf),
                 "{\"ok\":true,\"erases\":%llu,\"programs\":%llu,\"bytes_programmed\":%llu,\"bytes_read\":%llu}",
                 (unsigned long long)st.erases, (unsigned long long)st.programs,
                 (unsigned long long)st.bytes_programmed, (unsigned long long)st.bytes_read);
        reply(fd, buf);
    } else if (cmd == "led") {
        snprintf(buf, sizeof(buf), "{\"ok\":true,\"on\":%s}", status_led_model_is_on() ? "true" : "false");
        reply(fd, buf);
    } else if (cmd == "reset") {
        // The reply has to go out before the button is pressed, because the reset may end this
        // thread and its connection.
        reply(fd, "{\"ok\":true}");
        board_press_reset();
    } else if (cmd == "power_off" || cmd == "cut_power") {
        // Sent first for the same reason as with reset: the client would otherwise wait for an
        // answer that may never come.
        reply(fd, "{\"ok\":true}");
        board_power_off(0);
    } else if (cmd == "fault") {
        std::string kind = json_string(line, "kind");
        // An absent kind is accepted and means the same as "cpu".
        if (kind != "" && kind != "cpu" && kind != "panic") {
            reply(fd, "{\"ok\":false,\"error\":\"kind is cpu or panic\"}");
            return;
        }
        reply(fd, "{\"ok\":true}");
        // pthread_kill aims the signal at the firmware's thread, so its handler runs there and not
        // on this client's thread. Both signals need a handler in place: their default action ends
        // the whole process.
        pthread_kill(firmware_thread, kind == "panic" ? SIGUSR2 : SIGSEGV);
    } else if (cmd == "set_pin" || cmd == "get_pin") {
        long pin, level = 0;
        bool released = false;
        // No is_null pointer is passed here, so a null pin is refused along with an absent one.
        if (!json_int(line, "pin", &pin) || pin < 0 || pin >= GPIO_PIN_COUNT) {
            reply(fd, "{\"ok\":false,\"error\":\"pin is 0..29\"}");
            return;
        }
        if (cmd == "set_pin") {
            // The flag tells null from a literal -1, since both leave level at -1. Null passes
            // with released set, while -1 typed as a number is rejected.
            if (!json_int(line, "level", &level, &released) || level < -1 || level > 1 || (level == -1 && !released)) {
                reply(fd, "{\"ok\":false,\"error\":\"level is 0, 1 or null\"}");
                return;
            }
            // Here -1 can only have come from null, and it is the value that releases the pad.
            gpio_model_set_external(int(pin), int(level));
        }
        // Both commands answer with the pin's state. For set_pin it is read after the change, so
        // the client sees the level that results from pulls, wires and outside drive together.
        reply(fd, pin_json(int(pin)));
    } else if (cmd == "wire") {
        long a, b;
        bool unwire = false;
        // Passing unwire only allows null for b; the flag itself is not looked at, because b is
        // then -1 and gpio_model_wire takes that to mean unwire. The checks for range and for two
        // different pins are left to that function, whose false leads to this error.
        if (!json_int(line, "a", &a) || !json_int(line, "b", &b, &unwire) || !gpio_model_wire(int(a), int(b))) {
            reply(fd, "{\"ok\":false,\"error\":\"a and b are two different pins 0..29 (b null unwires)\"}");
            return;
        }
        reply(fd, "{\"ok\":true}");
    } else if (cmd == "i2c_attach") {
        long addr;
        const char *error = "";
        // 0x08 to 0x77 are the 7-bit I2C addresses outside the reserved groups at both ends, the
        // 8..119 of the message.
        if (!json_int(line, "address", &addr) || addr < 0x08 || addr > 0x77) {
            reply(fd, "{\"ok\":false,\"error\":\"address is 8..119\"}");
        } else if (i2c_model_create(json_string(line, "model").c_str(), uint16_t(addr), nullptr, &error) == nullptr) {
            // The text goes in without json_quote, so the messages of i2c_model_create must not
            // contain quotes or backslashes.
            reply(fd, std::string("{\"ok\":false,\"error\":\"") + error + "\"}");
        } else {
            reply(fd, "{\"ok\":true}");
        }
    } else if (cmd == "encoder_step") {
        long a, b, steps, bounce = 0;
        // Both pins are checked here because the edges below go straight to the model. A bounce
        // that is absent or does not parse stays 0; only one that parses is held to 0..10.
        if (!json_int(line, "a", &a) || !json_int(line, "b", &b) || !json_int(line, "steps", &steps) || a == b ||
            a < 0 || b < 0 || a >= GPIO_PIN_COUNT || b >= GPIO_PIN_COUNT || steps < -10000 || steps > 10000 ||
            (json_int(line, "bounce", &bounce) && (bounce < 0 || bounce > 10))) {
            reply(fd, "{\"ok\":false,\"error\":\"a, b: two pins 0..29; steps: -10000..10000; bounce 0..10\"}");
            return;
        }
        // From rest (both high) a detent forward is A low, B low, A high,
        // B high; backward swaps the pins' roles.
        int first = int(steps >= 0 ? a : b), second = int(steps >= 0 ? b : a);
        // Each bounce goes to the new level and back, and the last call settles on it. With bounce
        // 2 a falling edge is 0, 1, 0, 1, 0, so the pin ends at the same level whatever the count.
        auto edge = [&](int pin, int level) {
            for (long i = 0; i < bounce; i++) {
                gpio_model_set_external(pin, level);
                gpio_model_set_external(pin, !level);
            }
            gpio_model_set_external(pin, level);
        };
        // Only one pin changes at a time, and each round ends with both high, the rest position
        // the next one starts from. With a=6, b=7 and steps -3, pin 7 leads for three rounds, 12
        // edges without bounce. No pause is made between edges.
        for (long i = 0; i < (steps >= 0 ? steps : -steps); i++) {
            edge(first, 0);
            edge(second, 0);
            edge(first, 1);
            edge(second, 1);
        }
        reply(fd, "{\"ok\":true}");
    } else if (cmd == "i2c_set") {
        long addr;
        double value;
        // The three conditions share one message: a missing address, a missing temperature, or a
        // model that is not there or does not take this reading.
        if (!json_int(line, "address", &addr) || !json_double(line, "temperature", &value) ||
            !i2c_model_set(uint16_t(addr), "temperature", value)) {
            reply(fd, "{\"ok\":false,\"error\":\"address of a tmp102 and a temperature\"}");
        } else {
            reply(fd, "{\"ok\":true}");
        }
    } else if (cmd == "panels") {
        reply(fd, panels_json());
    } else if (cmd == "screenshot" || cmd == "panel_stats") {
        // Panel 0 is used when the request names none.
        long index = 0;
        // As with after_blocks, absent and malformed are told apart: a value that does not parse
        // becomes -1 instead of silently meaning panel 0.
        if (line.find("\"panel\"") != std::string::npos && !json_int(line, "panel", &index)) {
            index = -1;
        }
        // The index has not been checked against panel_count, so this relies on panel_get
        // returning null for one outside the range, -1 included.
        panel_t *p = panel_get(int(index));
        if (p == nullptr) {
            reply(fd, "{\"ok\":false,\"error\":" +
                          json_quote("no panel " + std::to_string(index) + " (" + std::to_string(panel_count()) +
                                     " attached)") +
                          "}");
            return;
        }
        if (cmd == "panel_stats") {
            reply(fd, panel_stats_reply(p, json_true(line, "keep")));
            return;
        }
        std::string path = json_string(line, "path");
        std::string error;
        if (path.empty()) {
            reply(fd, "{\"ok\":false,\"error\":\"screenshot needs a path\"}");
        } else if (!panel_screenshot(int(index), path.c_str(), &error)) {
            // Unlike the fixed messages, this text is made at run time and may hold quotes or
            // backslashes, so it is escaped.
            reply(fd, "{\"ok\":false,\"error\":" + json_quote(error) + "}");
        } else {
            // The same swap as in panels_json, so the size reported here agrees with the "panels"
            // reply.
            bool turned = p->rotate == 90 || p->rotate == 270;
            reply(fd, "{\"ok\":true,\"width\":" + std::to_string(turned ? p->height : p->width) +
                          ",\"height\":" + std::to_string(turned ? p->width : p->height) + "}");
        }
    } else {
        // A request without a cmd ends here too, because json_string then returned an empty
        // string.
        reply(fd, "{\"ok\":false,\"error\":\"unknown cmd\"}");
    }
}

void *client_thread(void *arg) {
    // The descriptor travels inside the pointer value itself, so there is nothing to free. This
    // thread owns it and closes it at the end.
    int fd = int(intptr_t(arg));
    // Kept across reads: a request split over several reads is joined, and several requests in one
    // read are answered in turn.
    std::string line;
    char buf[256];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        // Zero means the client closed its side. A last line without a newline is dropped, not
        // handled.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] == '\n') {
                // Handled before the next byte is looked at, so the replies on a connection come
                // in the order of its requests.
                handle(fd, line);
                line.clear();
            } else if (line.size() < 4096) {
                // Once 4096 characters are held, the rest up to the newline is discarded. This
                // bounds the memory a client can use, and handle then gets the shortened line.
                line += buf[i];
            }
        }
    }
    close(fd);
    return nullptr;
}

void *accept_thread(void *) {
    for (;;) {
        // Close-on-exec keeps client connections from staying open in a program that replaces this
        // process.
        int c = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            // Other errors, such as running out of descriptors, can last. The pause keeps the loop
            // from spinning until accepting works again.
            usleep(10000);
            continue;
        }
        pthread_t t;
        platform_thread_create(&t, client_thread, reinterpret_cast<void *>(intptr_t(c)));
    }
    return nullptr;
}

}  // namespace

int control_socket_start(const char *path, int fd) {
    firmware_thread = pthread_self();
    if (fd < 0) {
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        // The path needs room for its terminator as well, so a length equal to the array's size is
        // already too long. The strcpy below depends on this check.
        if (strlen(path) >= sizeof(addr.sun_path)) {
            fprintf(stderr, "ostrel: control socket path too long\n");
            return -1;
        }
        strcpy(addr.sun_path, path);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // bind fails if the name exists, even when the socket file is left over from an earlier
        // run. The result is ignored, since usually there is nothing to remove.
        unlink(path);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(fd, 4) != 0) {
            fprintf(stderr, "ostrel: cannot serve %s: %s\n", path, strerror(errno));
            return -1;
        }
    }
    // Has to be set before the thread is created, as accept_thread reads it on its first pass.
    listen_fd = fd;
    pthread_t t;
    platform_thread_create(&t, accept_thread, nullptr);
    // The caller can keep this descriptor and pass it back as fd after a reset. The socket is then
    // used as it is, already bound and listening, and path is not looked at.
    return fd;
}
