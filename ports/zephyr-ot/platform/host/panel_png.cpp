// The panels' pictures as PNG files (libpng), on request and after every
// refresh. The writer thread wakes every few milliseconds, lets each panel
// finish what time finishes (a burst of writes ending, an update
// completing) and writes the pictures the panels captured, in order.
#include "ports/zephyr-ot/platform/host/panel_png.h"

#include <dirent.h>
#include <png.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ports/zephyr-ot/platform/platform.h"

namespace {

constexpr int POLL_US = 5000;

std::string shot_dir;
std::mutex writer_lock;  // one writer of the numbered files at a time
int next_seq[16];

// The highest sequence number of DIR/panelN-*.png already there, so that a
// board reset (which starts the program again) never overwrites a shot.
int last_seq(const std::string &dir, int index) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return 0;
    }
    std::string prefix = "panel" + std::to_string(index) + "-";
    int best = 0;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + 4 &&
            name.compare(name.size() - 4, 4, ".png") == 0) {
            int n = atoi(name.c_str() + prefix.size());
            best = n > best ? n : best;
        }
    }
    closedir(d);
    return best;
}

void write_pending(bool flush) {
    std::lock_guard<std::mutex> g(writer_lock);
    int n = panel_count();
    for (int i = 0; i < n && i < 16; i++) {
        panel_t *p = panel_get(i);
        std::vector<panel_picture_t> shots;
        if (flush) {
            shots = panel_flush(p);
        } else {
            panel_tick(p);
            shots = panel_take_shots(p);
        }
        for (const panel_picture_t &pic : shots) {
            if (next_seq[i] == 0) {
                next_seq[i] = last_seq(shot_dir, i) + 1;
            }
            char name[64];
            snprintf(name, sizeof(name), "/panel%d-%05d.png", i, next_seq[i]++);
            std::string error;
            if (!panel_png_write((shot_dir + name).c_str(), pic, &error)) {
                fprintf(stderr, "ostrel: screenshot: %s\n", error.c_str());
            }
        }
    }
}

void *writer_thread(void *) {
    for (;;) {
        usleep(POLL_US);
        write_pending(false);
    }
    return nullptr;
}

}  // namespace

bool panel_png_write(const char *path, const panel_picture_t &picture, std::string *error) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != size_t(picture.width) * size_t(picture.height) * 3) {
        *error = "no picture";
        return false;
    }
    std::string tmp = std::string(path) + ".part";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (f == nullptr) {
        *error = std::string("cannot write ") + path + ": " + strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        unlink(tmp.c_str());
        *error = "out of memory";
        return false;
    }
    // libpng reports errors by a long jump back here; nothing with a
    // destructor is made between here and the end of the writing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        unlink(tmp.c_str());
        *error = std::string("cannot write ") + path;
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; y++) {
        png_write_row(png, &picture.rgb[size_t(y) * size_t(picture.width) * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    bool ok = fflush(f) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path) != 0) {
        unlink(tmp.c_str());
        *error = std::string("cannot write ") + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool panel_screenshot(int index, const char *path, std::string *error) {
    panel_t *p = panel_get(index);
    if (p == nullptr) {
        *error = "no panel " + std::to_string(index);
        return false;
    }
    panel_picture_t pic;
    panel_picture(p, &pic);
    return panel_png_write(path, pic, error);
}

bool panel_screenshots_start(const char *dir, std::string *error) {
    struct stat st;
    if (stat(dir, &st) != 0 && mkdir(dir, 0755) != 0) {
        *error = std::string("cannot make ") + dir + ": " + strerror(errno);
        return false;
    }
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || access(dir, W_OK) != 0) {
        *error = std::string(dir) + " is not a writable folder";
        return false;
    }
    // Kept absolute: the board may change its working folder later.
    char real[PATH_MAX];
    shot_dir = realpath(dir, real) != nullptr ? real : dir;
    panel_set_capture(true);
    pthread_t t;
    platform_thread_create(&t, writer_thread, nullptr);
    return true;
}

void panel_screenshots_flush() {
    if (!shot_dir.empty()) {
        write_pending(true);
    }
}
