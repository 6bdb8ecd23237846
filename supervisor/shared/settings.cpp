// The settings reader over "/settings.toml" on the drive (see
// supervisor/settings.h).
#include "supervisor/settings.h"
#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"

// --- The file on the drive ------------------------------------------------------------

namespace {

// Looks settings up in the file afresh on each call, with no cache. settings_get_vstr opens the
// file and lets settings_scan_vstr pull bytes through file_next; the other getters build on it,
// adding a C string, a check for quotes or a conversion to a number or object. settings_get_str
// and settings_get_int also print a message for a malformed value, while the rest only return the
// code.
struct file_source_t {
    FIL fp;
};

uint8_t file_next(void *ctx) {
    file_source_t *f = static_cast<file_source_t *>(ctx);
    uint8_t b;
    unsigned br;
    // A read error looks the same as the end of the file: both give 0, which the scanner takes as
    // the end.
    if (f_read(&f->fp, &b, 1, &br) != FR_OK || br != 1) {
        return 0;
    }
    return b;
}

}  // namespace

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    *quoted = false;
    fs_user_mount_t *vfs = filesystem_ostrel();
    if (vfs == nullptr) {
        return SETTINGS_ERR_OPEN;
    }
    // The file record comes from the port heap: settings are read before
    // the interpreter's heap exists, and it is too large for a frame.
    file_source_t *f = static_cast<file_source_t *>(port_malloc(sizeof(file_source_t)));
    // The null test comes first, so f_open never runs on a failed allocation. Callers see one open
    // error for a missing drive, no memory or no file.
    if (f == nullptr || f_open(&vfs->fatfs, &f->fp, "/settings.toml", FA_READ) != FR_OK) {
        port_free(f);
        return SETTINGS_ERR_OPEN;
    }
    settings_source_t src = {f, file_next};
    settings_err_t err = settings_scan_vstr(&src, key, vstr, quoted);
    // The FIL lives inside the record, so it must be closed before the record is freed.
    f_close(&f->fp);
    port_free(f);
    return err;
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted) {
    vstr_t vstr;
    // The builder writes straight into buf. Past its end the scanner counts without storing, so
    // vstr.len can exceed len.
    vstr_init_fixed_buf(&vstr, len, buf);
    settings_err_t err = settings_get_vstr(key, &vstr, quoted);
    if (err != SETTINGS_OK) {
        if (len > 0) {
            buf[0] = '\0';
        }
        return err;
    }
    // One byte is kept for the terminator: with len 16, a value of 15 characters fits, while one
    // of 16 gives the length error and leaves its first 15 in buf.
    if (vstr.len >= len) {
        if (len > 0) {
            buf[len - 1] = '\0';
        }
        return SETTINGS_ERR_LENGTH;
    }
    buf[vstr.len] = '\0';
    return SETTINGS_OK;
}

void settings_report(const char *key, settings_err_t err) {
    kv_rom_error_text_t reason;
    switch (err) {
        case SETTINGS_ERR_UNICODE:
            reason = KV_ERROR_TEXT("invalid unicode escape");
            break;
        case SETTINGS_ERR_BAD_VALUE:
            reason = KV_ERROR_TEXT("invalid value");
            break;
        case SETTINGS_ERR_LENGTH:
            reason = KV_ERROR_TEXT("value too long");
            break;
        // Success, a missing key and a missing file print nothing, so optional settings can be
        // absent quietly.
        default:
            return;
    }
    kv_cprintf(&kv_plat_print, KV_ERROR_TEXT("An error occurred while retrieving '%s':\n"), key);
    kv_cprintf(&kv_plat_print, reason);
    kv_printf(&kv_plat_print, "\n");
}

settings_err_t settings_get_str(const char *key, char *buf, size_t len) {
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, buf, len, &quoted);
    // Text must be quoted in the file: NAME = abc is found but refused.
    if (err == SETTINGS_OK && !quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    settings_report(key, err);
    return err;
}

static settings_err_t get_bare(const char *key, char *buf, size_t len) {
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, buf, len, &quoted);
    // The reverse of settings_get_str: a number written as "80" in quotes is refused.
    if (err == SETTINGS_OK && quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    return err;
}

settings_err_t settings_get_int_quiet(const char *key, kv_int_t *value) {
    char buf[16];
    settings_err_t err = get_bare(key, buf, sizeof(buf));
    if (err == SETTINGS_OK) {
        err = settings_parse_int(buf, value);
    }
    return err;
}

settings_err_t settings_get_int(const char *key, kv_int_t *value) {
    settings_err_t err = settings_get_int_quiet(key, value);
    settings_report(key, err);
    return err;
}

settings_err_t settings_get_obj(const char *key, kv_obj_t *value) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    bool quoted;
    settings_err_t err = settings_get_vstr(key, &vstr, &quoted);
    if (err != SETTINGS_OK) {
        vstr_clear(&vstr);
        return err;
    }
    // On this path the builder goes into the new string object, so it is not cleared here.
    if (quoted) {
        *value = kv_obj_new_str_from_vstr(&vstr);
        return SETTINGS_OK;
    }
    vstr_clear(&vstr);
    char buf[48];
    bool b;
    // Each attempt reads the file again, and the order picks the type. The integer parser comes
    // before the float parser, so 12 becomes an int, while 1.5 fails there and becomes a float. A
    // value too long for 16 bytes fails the first two attempts and gets its chance with 48.
    if (get_bare(key, buf, 16) == SETTINGS_OK && settings_parse_bool(buf, &b) == SETTINGS_OK) {
        *value = kv_obj_new_bool(b);
        return SETTINGS_OK;
    }
    kv_int_t i;
    if (get_bare(key, buf, 16) == SETTINGS_OK && settings_parse_int(buf, &i) == SETTINGS_OK) {
        *value = kv_obj_new_int(i);
        return SETTINGS_OK;
    }
    kv_float_t f;
    if (get_bare(key, buf, 48) == SETTINGS_OK && settings_parse_float(buf, &f) == SETTINGS_OK) {
        *value = kv_obj_new_float(f);
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}
