// Single values from "/settings.toml" on the drive, read straight from the
// file on every call: top-level `key = value` lines before the first table
// header, double-quoted strings with escapes, bare words (integers,
// booleans, floats) and comments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/obj.h"

enum settings_err_t : uint8_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,
    SETTINGS_ERR_UNICODE = 2,
    SETTINGS_ERR_LENGTH = 3,
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
};

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted);
settings_err_t settings_get_str(const char *key, char *buf, size_t len);
settings_err_t settings_get_int(const char *key, kv_int_t *value);
settings_err_t settings_get_obj(const char *key, kv_obj_t *value);

// The same over any byte source (tests, fuzzing): next() gives the next byte,
// 0 at the end of input (and after a read error).
struct settings_source_t {
    void *ctx;
    uint8_t (*next)(void *ctx);
};
settings_err_t settings_scan_vstr(settings_source_t *src, const char *key, vstr_t *vstr, bool *quoted);
settings_err_t settings_parse_int(const char *text, kv_int_t *value);
settings_err_t settings_parse_bool(const char *text, bool *value);
settings_err_t settings_parse_float(const char *text, kv_float_t *value);
