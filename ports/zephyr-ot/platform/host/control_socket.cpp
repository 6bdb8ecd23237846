// The control socket. Requests are JSON objects, one a line:
//   {"cmd":"status"}             uptime, LED level, resets so far
//   {"cmd":"led"}                the status LED's level
//   {"cmd":"set_uptime","ms":4294960000}  moves the uptime clock forward to
//                                that many milliseconds (never back)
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
#include "ports/zephyr-ot/platform/devices/spi_nor_flash.h"
#include "ports/zephyr-ot/platform/devices/status_led.h"
#include "ports/zephyr-ot/platform/gpio.h"
#include "ports/zephyr-ot/platform/kernel.h"
#include "ports/zephyr-ot/platform/platform.h"
#include "supervisor/port.h"

void board_press_reset();

namespace {

int listen_fd = -1;
pthread_t firmware_thread;

// The string value of "key" in a flat JSON object, or empty. Escapes are not
// needed by any request; a value holding one is taken literally.
std::string json_string(const std::string &line, const char *key) {
    std::string pat = std::string("\"") + key + "\"";
    size_t k = line.find(pat);
    if (k == std::string::npos) {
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
    return line.substr(q + 1, e - q - 1);
}

// The integer value of "key": false when absent or not an integer; "null"
// reads as -1 with is_null set.
bool json_int(const std::string &line, const char *key, long *out, bool *is_null = nullptr) {
    std::string pat = std::string("\"") + key + "\"";
    size_t k = line.find(pat);
    if (k == std::string::npos) {
        return false;
    }
    size_t colon = line.find(':', k + pat.size());
    if (colon == std::string::npos) {
        return false;
    }
    size_t v = line.find_first_not_of(" \t", colon + 1);
    if (v == std::string::npos) {
        return false;
    }
    if (line.compare(v, 4, "null") == 0) {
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
    if (end == start || (*end != ',' && *end != '}' && *end != ' ')) {
        return false;
    }
    *out = n;
    return true;
}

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

std::string pin_json(int n) {
    gpio_model_pin_t p = gpio_model_get(n);
    char buf[256];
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

void reply(int fd, const std::string &s) {
    std::string out = s + "\n";
    const char *p = out.data();
    size_t n = out.size();
    while (n > 0) {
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

void handle(int fd, const std::string &line) {
    if (line.find('{') == std::string::npos) {
        reply(fd, "{\"ok\":false,\"error\":\"not a JSON object\"}");
        return;
    }
    std::string cmd = json_string(line, "cmd");
    char buf[256];
    if (cmd == "status") {
        snprintf(buf, sizeof(buf), "{\"ok\":true,\"time\":%.4f,\"uptime_ms\":%lld,\"led\":%s}", board_time(),
                 (long long)k_uptime_get(), status_led_model_is_on() ? "true" : "false");
        reply(fd, buf);
    } else if (cmd == "set_uptime") {
        double ms;
        if (!json_double(line, "ms", &ms) || !(ms >= 0 && ms < 9e15)) {
            reply(fd, "{\"ok\":false,\"error\":\"ms is a millisecond count\"}");
        } else if (!platform_set_uptime_ms(int64_t(ms))) {
            reply(fd, "{\"ok\":false,\"error\":\"the clock never goes back\"}");
        } else {
            // The main thread may sleep until a point of the old clock.
            port_wake_main_task();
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
        reply(fd, "{\"ok\":true}");
        board_press_reset();
    } else if (cmd == "power_off" || cmd == "cut_power") {
        reply(fd, "{\"ok\":true}");
        board_power_off(0);
    } else if (cmd == "fault") {
        std::string kind = json_string(line, "kind");
        if (kind != "" && kind != "cpu" && kind != "panic") {
            reply(fd, "{\"ok\":false,\"error\":\"kind is cpu or panic\"}");
            return;
        }
        reply(fd, "{\"ok\":true}");
        pthread_kill(firmware_thread, kind == "panic" ? SIGUSR2 : SIGSEGV);
    } else if (cmd == "set_pin" || cmd == "get_pin") {
        long pin, level = 0;
        bool released = false;
        if (!json_int(line, "pin", &pin) || pin < 0 || pin >= GPIO_PIN_COUNT) {
            reply(fd, "{\"ok\":false,\"error\":\"pin is 0..29\"}");
            return;
        }
        if (cmd == "set_pin") {
            if (!json_int(line, "level", &level, &released) || level < -1 || level > 1 || (level == -1 && !released)) {
                reply(fd, "{\"ok\":false,\"error\":\"level is 0, 1 or null\"}");
                return;
            }
            gpio_model_set_external(int(pin), int(level));
        }
        reply(fd, pin_json(int(pin)));
    } else if (cmd == "wire") {
        long a, b;
        bool unwire = false;
        if (!json_int(line, "a", &a) || !json_int(line, "b", &b, &unwire) || !gpio_model_wire(int(a), int(b))) {
            reply(fd, "{\"ok\":false,\"error\":\"a and b are two different pins 0..29 (b null unwires)\"}");
            return;
        }
        reply(fd, "{\"ok\":true}");
    } else if (cmd == "i2c_attach") {
        long addr;
        const char *error = "";
        if (!json_int(line, "address", &addr) || addr < 0x08 || addr > 0x77) {
            reply(fd, "{\"ok\":false,\"error\":\"address is 8..119\"}");
        } else if (i2c_model_create(json_string(line, "model").c_str(), uint16_t(addr), nullptr, &error) == nullptr) {
            reply(fd, std::string("{\"ok\":false,\"error\":\"") + error + "\"}");
        } else {
            reply(fd, "{\"ok\":true}");
        }
    } else if (cmd == "encoder_step") {
        long a, b, steps, bounce = 0;
        if (!json_int(line, "a", &a) || !json_int(line, "b", &b) || !json_int(line, "steps", &steps) || a == b ||
            a < 0 || b < 0 || a >= GPIO_PIN_COUNT || b >= GPIO_PIN_COUNT || steps < -10000 || steps > 10000 ||
            (json_int(line, "bounce", &bounce) && (bounce < 0 || bounce > 10))) {
            reply(fd, "{\"ok\":false,\"error\":\"a, b: two pins 0..29; steps: -10000..10000; bounce 0..10\"}");
            return;
        }
        // From rest (both high) a detent forward is A low, B low, A high,
        // B high; backward swaps the pins' roles.
        int first = int(steps >= 0 ? a : b), second = int(steps >= 0 ? b : a);
        auto edge = [&](int pin, int level) {
            for (long i = 0; i < bounce; i++) {
                gpio_model_set_external(pin, level);
                gpio_model_set_external(pin, !level);
            }
            gpio_model_set_external(pin, level);
        };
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
        if (!json_int(line, "address", &addr) || !json_double(line, "temperature", &value) ||
            !i2c_model_set(uint16_t(addr), "temperature", value)) {
            reply(fd, "{\"ok\":false,\"error\":\"address of a tmp102 and a temperature\"}");
        } else {
            reply(fd, "{\"ok\":true}");
        }
    } else {
        reply(fd, "{\"ok\":false,\"error\":\"unknown cmd\"}");
    }
}

void *client_thread(void *arg) {
    int fd = int(intptr_t(arg));
    std::string line;
    char buf[256];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] == '\n') {
                handle(fd, line);
                line.clear();
            } else if (line.size() < 4096) {
                line += buf[i];
            }
        }
    }
    close(fd);
    return nullptr;
}

void *accept_thread(void *) {
    for (;;) {
        int c = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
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
        if (strlen(path) >= sizeof(addr.sun_path)) {
            fprintf(stderr, "ostrel: control socket path too long\n");
            return -1;
        }
        strcpy(addr.sun_path, path);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        unlink(path);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(fd, 4) != 0) {
            fprintf(stderr, "ostrel: cannot serve %s: %s\n", path, strerror(errno));
            return -1;
        }
    }
    listen_fd = fd;
    pthread_t t;
    platform_thread_create(&t, accept_thread, nullptr);
    return fd;
}
