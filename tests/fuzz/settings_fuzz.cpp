// Arbitrary settings files through the settings reader: the input's first
// line is the key looked up in the rest. Any result code, never a crash, a
// read past the input or a value longer than the buffer reports.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "supervisor/settings.h"

namespace {

struct mem_t {
    const uint8_t *p;
    const uint8_t *end;
};

uint8_t mem_next(void *ctx) {
    mem_t *m = static_cast<mem_t *>(ctx);
    return m->p < m->end ? *m->p++ : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *nl = static_cast<const uint8_t *>(memchr(data, '\n', size < 64 ? size : 64));
    size_t key_len = nl != nullptr ? (size_t)(nl - data) : 0;
    char key[65];
    memcpy(key, data, key_len);
    key[key_len] = '\0';
    mem_t m = {data + (nl != nullptr ? key_len + 1 : 0), data + size};
    settings_source_t src = {&m, mem_next};
    char buf[48];
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, sizeof(buf) - 1, buf);
    bool quoted;
    settings_err_t err = settings_scan_vstr(&src, key, &vstr, &quoted);
    if (err > SETTINGS_ERR_BAD_VALUE) {
        abort();
    }
    if (err == SETTINGS_OK && vstr.len < sizeof(buf)) {
        buf[vstr.len] = '\0';
        kv_int_t i;
        bool b;
        kv_float_t f;
        settings_parse_int(buf, &i);
        settings_parse_bool(buf, &b);
        settings_parse_float(buf, &f);
    }
    return 0;
}
