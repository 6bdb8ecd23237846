// `ostrel compile FILE.py [-o FILE.kvy]`: compiles a source file on the host
// and writes the compiled-module file the board imports (format version 6,
// sub-version 3, bytecode only).
#include "host/cmd_compile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/mpz.h"
#include "py/objint.h"
#include "py/parse.h"
#include "py/runtime.h"

namespace {

// Compiles one source file and builds the module file as bytes in memory before anything reaches
// the disk. The save functions append to a shared writer_t in the order a reader must follow:
// header, two table lengths, interned strings, constants, then the tree of raw code. A constant
// with no encoding clears the writer's ok flag without stopping the run, and compile_command tests
// the flag before it opens the output. Errors raised by the compiler land in the else branch of
// nlr_push.
struct writer_t {
    std::vector<uint8_t> out;
    bool ok = true;

    void byte(uint8_t b) { out.push_back(b); }
    // Writes seven bits a byte, highest group first, with the top bit set on all but the last: 300
    // becomes 0x82 0x2c. The groups come out lowest first, hence the buffer, whose ten bytes are
    // enough for 64 bits.
    void uint(size_t v) {
        uint8_t buf[10];
        int n = 0;
        buf[n++] = v & 0x7f;
        while ((v >>= 7) != 0) {
            buf[n++] = 0x80 | (v & 0x7f);
        }
        while (n > 0) {
            out.push_back(buf[--n]);
        }
    }
    void bytes(const void *p, size_t n) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        out.insert(out.end(), b, b + n);
    }
};

std::string repr_of(kv_obj_t o) {
    vstr_t vstr;
    kv_print_t print;
    vstr_init_print(&vstr, 16, &print);
    kv_obj_print_helper(&print, o, PRINT_REPR);
    // Copied out because vstr_clear gives up the buffer.
    std::string s(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return s;
}

// Single-precision values written with enough digits to come back exactly.
std::string float_text(kv_float_t f) {
    if (std::isnan(f)) {
        return "nan";
    }
    if (std::isinf(f)) {
        return f < 0 ? "-inf" : "inf";
    }
    char buf[32];
    snprintf(buf, sizeof(buf), "%.9g", (double)f);
    return buf;
}

// Writes a tag byte, then whatever that kind needs: nothing for the four singletons, a length and
// data for the rest. The string hi becomes 5, 2, h, i, 0 and the tuple (None, True) becomes 10, 2,
// 1, 3.
void save_obj(writer_t *w, kv_obj_t o) {
    if (o == kv_const_none) {
        w->byte(1);
    } else if (o == kv_const_false) {
        w->byte(2);
    } else if (o == kv_const_true) {
        w->byte(3);
    } else if (o == kv_const_ellipsis) {
        w->byte(4);
    } else if (kv_obj_is_str(o) || kv_obj_is_type(o, &kv_type_bytes)) {
        size_t len;
        const byte *data = kv_obj_str_data_len(o, &len);
        w->byte(kv_obj_is_str(o) ? 5 : 6);
        w->uint(len);
        w->bytes(data, len);
        // The closing zero is not counted in the length.
        w->byte(0);
    } else if (kv_obj_is_int(o)) {
        // Integers go out as decimal text, so their size has no limit here.
        std::string s = repr_of(o);
        w->byte(7);
        w->uint(s.size());
        w->bytes(s.data(), s.size());
    } else if (kv_obj_is_float(o)) {
        std::string s = float_text(kv_obj_float_get(o));
        w->byte(8);
        w->uint(s.size());
        w->bytes(s.data(), s.size());
    } else if (kv_obj_is_type(o, &kv_type_complex)) {
        kv_float_t re, im;
        kv_obj_complex_get(o, &re, &im);
        // The text holds only the imaginary part. signbit also catches a real part of -0.0, which
        // compares equal to zero but would lose its sign.
        if (re != 0 || std::signbit(re)) {
            fprintf(stderr, "ostrel compile: a complex constant with a real part has no encoding\n");
            w->ok = false;
            return;
        }
        std::string s = float_text(im) + "j";
        w->byte(9);
        w->uint(s.size());
        w->bytes(s.data(), s.size());
    } else if (kv_obj_is_type(o, &kv_type_tuple)) {
        size_t n;
        kv_obj_t *items;
        kv_obj_get_array(o, &n, &items);
        w->byte(10);
        w->uint(n);
        for (size_t i = 0; i < n; i++) {
            save_obj(w, items[i]);
        }
    } else {
        fprintf(stderr, "ostrel compile: a constant of type %s has no encoding\n", kv_obj_get_type_str(o));
        w->ok = false;
    }
}

// The low bit tells the two forms apart. A static string is only its number, so 5 becomes 11, and
// the reader must number its static strings alike; any other carries its text, so three bytes
// start with 6.
void save_qstr(writer_t *w, qstr q) {
    if (q < KV_QSTR_STATIC_COUNT) {
        w->uint((size_t)q << 1 | 1);
        return;
    }
    size_t len;
    const byte *data = qstr_data(q, &len);
    w->uint(len << 1);
    w->bytes(data, len);
    w->byte(0);
}

// The first number packs the code length above three flag bits, of which only the value 4, for
// children, is used here: 20 bytes with children give 164. The child count follows only when that
// flag is set, and children are written depth first.
void save_raw_code(writer_t *w, const kv_raw_code_t *rc) {
    bool has_children = rc->n_children > 0;
    w->uint((size_t)rc->fun_data_len << 3 | (has_children ? 4 : 0));
    w->bytes(rc->fun_data, rc->fun_data_len);
    if (has_children) {
        w->uint(rc->n_children);
        for (size_t i = 0; i < rc->n_children; i++) {
            save_raw_code(w, rc->children[i]);
        }
    }
}

// The tables' lengths: the compiler sizes their one heap block exactly (the
// interned strings rounded up to whole words); padding entries are zero,
// which no real entry is.
void table_lengths(const kv_module_constants_t *c, size_t *n_qstr, size_t *n_obj) {
    // Relies on the string table opening the block and the object table following it directly, so
    // the pointer difference is the string table's size in words.
    kv_obj_t *block = reinterpret_cast<kv_obj_t *>(c->qstr_table);
    size_t qstr_words = (size_t)(c->obj_table - block);
    size_t words = gc_nbytes(block) / sizeof(kv_obj_t);
    *n_qstr = qstr_words * 2;
    // Two entries fit a word: three strings take two words, which count as four entries until the
    // zero at the end is trimmed.
    while (*n_qstr > 0 && c->qstr_table[*n_qstr - 1] == 0) {
        (*n_qstr)--;
    }
    *n_obj = words > qstr_words ? words - qstr_words : 0;
    while (*n_obj > 0 && c->obj_table[*n_obj - 1] == KV_OBJ_NULL) {
        (*n_obj)--;
    }
}

int usage() {
    fprintf(stderr, "usage: ostrel compile FILE.py [-o FILE.kvy]\n");
    return 2;
}

}  // namespace

// Returns 0 on success, 1 when compiling or writing fails and 2 for bad arguments. Arguments start
// at index 2, after the program and command names.
int compile_command(int argc, char **argv) {
    const char *in = nullptr;
    const char *out = nullptr;
    for (int i = 2; i < argc; i++) {
        // An -o with no name after it fails this test and, starting with a dash, the next one too,
        // so it ends in usage.
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (in == nullptr && argv[i][0] != '-') {
            in = argv[i];
        } else {
            return usage();
        }
    }
    if (in == nullptr) {
        return usage();
    }
    std::string out_path;
    if (out != nullptr) {
        out_path = out;
    } else {
        out_path = in;
        size_t n = out_path.size();
        // blink.py becomes blink.kvy, and a name without .py just gains .kvy. The length test
        // leaves a file called only .py with its name whole.
        out_path = (n > 3 && out_path.compare(n - 3, 3, ".py") == 0 ? out_path.substr(0, n - 3) : out_path) + ".kvy";
    }
    // Tracebacks name the file as the board will hold it.
    const char *base = strrchr(in, '/');
    std::string source_name = base != nullptr ? base + 1 : in;

    writer_t w;
    nlr_buf_t nlr;
    // Zero on the first pass; a raise inside the block comes back here with a nonzero value and
    // goes to the else branch.
    if (nlr_push(&nlr) == 0) {
        kv_lexer_t *lex = kv_lexer_new_from_file(qstr_from_str(in));
        lex->source_name = qstr_from_str(source_name.c_str());
        kv_parse_tree_t tree = kv_parse(lex, KV_PARSE_FILE_INPUT);
        kv_module_context_t *context = m_new0<kv_module_context_t>(1);
        context->module.base.type = &kv_type_module;
        context->module.globals = kv_globals_get();
        kv_raw_code_t *rc = kv_compile_to_raw_code(&tree, qstr_from_str(source_name.c_str()), false, context);
        size_t n_qstr, n_obj;
        table_lengths(&context->constants, &n_qstr, &n_obj);
        const uint8_t header[4] = {'O', 6, 3, 31};
        w.bytes(header, 4);
        w.uint(n_qstr);
        w.uint(n_obj);
        for (size_t i = 0; i < n_qstr; i++) {
            save_qstr(&w, context->constants.qstr_table[i]);
        }
        for (size_t i = 0; i < n_obj; i++) {
            save_obj(&w, context->constants.obj_table[i]);
        }
        save_raw_code(&w, rc);
        // Needed on the normal way out, or a later raise would jump into a handler that is
        // finished.
        nlr_pop();
    } else {
        vstr_t vstr;
        kv_print_t print;
        vstr_init_print(&vstr, 64, &print);
        kv_obj_print_exception(&print, KV_OBJ_FROM_PTR(nlr.ret_val));
        fprintf(stderr, "%.*s", (int)vstr.len, vstr.buf);
        vstr_clear(&vstr);
        return 1;
    }
    // Tested before fopen, which would empty an output file left by an earlier good run.
    if (!w.ok) {
        return 1;
    }
    FILE *f = fopen(out_path.c_str(), "wb");
    // fclose counts as part of the write, since buffered bytes may fail only when it flushes them.
    if (f == nullptr || fwrite(w.out.data(), 1, w.out.size(), f) != w.out.size() || fclose(f) != 0) {
        fprintf(stderr, "ostrel compile: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}
