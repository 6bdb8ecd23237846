// What the REPL needs beyond editing: whether a statement goes on, and tab
// completion of names, attributes and module names.
#include <cstring>

#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"

namespace {

bool is_ident_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (unsigned char)c >= 0x80;
}

bool starts_with_word(const char *input, const char *word) {
    size_t n = strlen(word);
    return strncmp(input, word, n) == 0 && (input[n] == '\0' || !is_ident_byte(input[n]));
}

enum quote_t { Q_NONE, Q_1_SINGLE, Q_1_DOUBLE, Q_3_SINGLE, Q_3_DOUBLE };

// An attribute of obj; names of __main__ include the built-ins, as its
// code sees them.
void load_protected(kv_obj_t obj, qstr q, kv_obj_t *dest) {
    kv_load_method_protected(obj, q, dest, true);
    if (dest[0] == KV_OBJ_NULL && obj == KV_OBJ_FROM_PTR(&kv_module___main__)) {
        kv_load_method_protected(KV_OBJ_FROM_PTR(&kv_module_builtins), q, dest, true);
    }
}

size_t qstr_count() {
    const qstr_pool_t *pool = KV_STATE_VM(last_pool);
    return pool->total_prev_len + pool->len;
}

bool is_module_name(qstr q) {
    kv_obj_t key = KV_OBJ_NEW_QSTR(q);
    return kv_map_lookup(const_cast<kv_map_t *>(&kv_builtin_module_map), key, KV_MAP_LOOKUP) != nullptr ||
           kv_map_lookup(const_cast<kv_map_t *>(&kv_builtin_extensible_module_map), key, KV_MAP_LOOKUP) != nullptr;
}

bool has_attr(kv_obj_t obj, qstr q) {
    kv_obj_t dest[2];
    kv_warnings_action_t saved = KV_STATE_THREAD(warnings_action);
    KV_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
    load_protected(obj, q, dest);
    KV_STATE_THREAD(warnings_action) = saved;
    return dest[0] != KV_OBJ_NULL;
}

bool candidate(qstr q, const char *prefix, size_t plen, kv_obj_t obj, bool import_mode) {
    size_t len;
    const byte *s = qstr_data(q, &len);
    if (plen == 0) {
        if (len == 0 || s[0] == '_') {
            return false;
        }
    } else if (len < plen || memcmp(s, prefix, plen) != 0) {
        return false;
    }
    return import_mode ? is_module_name(q) : has_attr(obj, q);
}

}  // namespace

bool kv_repl_continue_with_input(const char *input) {
    if (input[0] == '\0') {
        return false;
    }
    static const char *const compound_words[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    bool compound = input[0] == '@';
    for (const char *w : compound_words) {
        compound = compound || starts_with_word(input, w);
    }
    quote_t in_quote = Q_NONE;
    int paren = 0, bracket = 0, brace = 0;
    const char *i = input;
    for (; *i != '\0'; i++) {
        char c = *i;
        if (c == '\'') {
            if (in_quote == Q_NONE && i[1] == '\'' && i[2] == '\'') {
                i += 2;
                in_quote = Q_3_SINGLE;
            } else if (in_quote == Q_NONE) {
                in_quote = Q_1_SINGLE;
            } else if (in_quote == Q_1_SINGLE) {
                in_quote = Q_NONE;
            } else if (in_quote == Q_3_SINGLE && i[1] == '\'' && i[2] == '\'') {
                i += 2;
                in_quote = Q_NONE;
            }
        } else if (c == '"') {
            if (in_quote == Q_NONE && i[1] == '"' && i[2] == '"') {
                i += 2;
                in_quote = Q_3_DOUBLE;
            } else if (in_quote == Q_NONE) {
                in_quote = Q_1_DOUBLE;
            } else if (in_quote == Q_1_DOUBLE) {
                in_quote = Q_NONE;
            } else if (in_quote == Q_3_DOUBLE && i[1] == '"' && i[2] == '"') {
                i += 2;
                in_quote = Q_NONE;
            }
        } else if (c == '\\' && (i[1] == '\'' || i[1] == '"' || i[1] == '\\')) {
            if (in_quote != Q_NONE) {
                i++;
            }
        } else if (in_quote == Q_NONE) {
            switch (c) {
                case '(':
                    paren++;
                    break;
                case ')':
                    paren--;
                    break;
                case '[':
                    bracket++;
                    break;
                case ']':
                    bracket--;
                    break;
                case '{':
                    brace++;
                    break;
                case '}':
                    brace--;
                    break;
                default:
                    break;
            }
        }
    }
    size_t len = size_t(i - input);
    char last = input[len - 1];
    if (in_quote == Q_3_SINGLE || in_quote == Q_3_DOUBLE) {
        return true;
    }
    if (in_quote == Q_NONE && (paren > 0 || bracket > 0 || brace > 0)) {
        return true;
    }
    if (last == '\\') {
        return true;
    }
    return compound && last != '\n';
}

size_t kv_repl_autocomplete(const char *str, size_t len, const kv_print_t *print, const char **compl_str) {
    const char *org_str = str;
    size_t org_len = len;
    // The word: after the last byte that is not a name byte or ".".
    const char *top = str + len;
    const char *start = top;
    while (start > str && (is_ident_byte(start[-1]) || start[-1] == '.')) {
        start--;
    }
    kv_obj_t obj = KV_OBJ_FROM_PTR(&kv_module___main__);
    const char *s = start;
    for (;;) {
        const char *dot = static_cast<const char *>(memchr(s, '.', size_t(top - s)));
        if (dot == nullptr) {
            break;
        }
        qstr q = qstr_find_strn(s, size_t(dot - s));
        if (q == 0) {
            return 0;
        }
        kv_obj_t dest[2];
        load_protected(obj, q, dest);
        if (dest[0] == KV_OBJ_NULL) {
            return 0;
        }
        obj = dest[1] == KV_OBJ_NULL ? dest[0] : kv_obj_new_bound_meth(dest[0], dest[1]);
        s = dot + 1;
    }
    const char *prefix = s;
    size_t plen = size_t(top - s);
    bool import_mode = org_len > 6 && strncmp(org_str, "import ", 7) == 0;

    qstr first = 0, last = 0;
    size_t match_len = 0;
    size_t n = qstr_count();
    for (qstr q = 2; q < n; q++) {
        if (!candidate(q, prefix, plen, obj, import_mode)) {
            continue;
        }
        size_t qlen;
        const byte *qs = qstr_data(q, &qlen);
        if (first == 0) {
            first = q;
            match_len = qlen;
        } else {
            size_t flen;
            const byte *fs = qstr_data(first, &flen);
            size_t k = plen;
            while (k < match_len && k < qlen && fs[k] == qs[k]) {
                k++;
            }
            match_len = k;
        }
        last = q;
    }
    if (first == 0) {
        static const char import_str[] = "import ";
        if (start == org_str && plen >= 1 && plen <= 6 && strncmp(prefix, import_str, plen) == 0) {
            *compl_str = import_str + plen;
            return 7 - plen;
        }
        return 0;
    }
    if (first == last || match_len > plen) {
        size_t flen;
        *compl_str = reinterpret_cast<const char *>(qstr_data(first, &flen)) + plen;
        return match_len - plen;
    }
    // Several candidates: list them, 16 columns a name, lines of 64.
    size_t line_len = 64;
    for (qstr q = first; q <= last; q++) {
        if (!candidate(q, prefix, plen, obj, import_mode)) {
            continue;
        }
        size_t qlen;
        const char *qs = reinterpret_cast<const char *>(qstr_data(q, &qlen));
        size_t gap = (line_len + 15) / 16 * 16 - line_len;
        if (gap < 2) {
            gap += 16;
        }
        if (line_len + gap + qlen <= 64) {
            for (size_t g = 0; g < gap; g++) {
                kv_print_str(print, " ");
            }
            kv_print_strn(print, qs, qlen, 0, ' ', 0);
            line_len += gap + qlen;
        } else {
            kv_print_str(print, "\n");
            kv_print_strn(print, qs, qlen, 0, ' ', 0);
            line_len = qlen;
        }
    }
    kv_print_str(print, "\n");
    return size_t(-1);
}
