// A recording SPI target for driver tests: every select edge (with the
// time in ms since the board started) and every byte clocked while
// selected, tagged with the level of a data/command pin, one line each:
//   "S <ms>"   chip select fell        "E <ms>"   chip select rose
//   "C xx" / "D xx"  a byte while the D/C pin was low / high
//   "B xx"     a byte when no D/C pin is watched
// FILE is "PATH" or "PATH,dc=PIN".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ports/zephyr-ot/platform/devices/gpio_model.h"
#include "ports/zephyr-ot/platform/devices/spi_target.h"

namespace {

struct recorder_t {
    FILE *out;
    int dc_pin;
    std::chrono::steady_clock::time_point start;
};

long elapsed_ms(const recorder_t *r) {
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - r->start).count());
}

void rec_select(void *ctx, bool selected) {
    auto *r = static_cast<recorder_t *>(ctx);
    fprintf(r->out, "%c %ld\n", selected ? 'S' : 'E', elapsed_ms(r));
    if (!selected) {
        fflush(r->out);
    }
}

uint8_t rec_exchange(void *ctx, uint8_t mosi) {
    auto *r = static_cast<recorder_t *>(ctx);
    char tag = 'B';
    if (r->dc_pin >= 0) {
        tag = gpio_model_get(r->dc_pin).level ? 'D' : 'C';
    }
    fprintf(r->out, "%c %02x\n", tag, mosi);
    return 0xff;
}

const spi_target_ops_t ops = {rec_select, rec_exchange};

}  // namespace

bool spi_recorder_create(int cs_pin, const char *file, const char **error) {
    if (file == nullptr) {
        *error = "the recorder needs a file (recorder@PIN:PATH[,dc=PIN])";
        return false;
    }
    std::string path = file;
    int dc = -1;
    size_t comma = path.rfind(",dc=");
    if (comma != std::string::npos) {
        dc = atoi(path.c_str() + comma + 4);
        path.resize(comma);
    }
    FILE *out = fopen(path.c_str(), "w");
    if (out == nullptr) {
        *error = "cannot write the recorder's file";
        return false;
    }
    auto *r = new recorder_t{out, dc, std::chrono::steady_clock::now()};
    if (!spi_bus_attach(cs_pin, &ops, r)) {
        *error = "chip-select pin taken or not 0..29";
        fclose(out);
        delete r;
        return false;
    }
    return true;
}
