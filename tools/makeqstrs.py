#!/usr/bin/env python3
"""Generate the interned-string pools from the names the sources use.

Scans the given source files for KV_QSTR_<ident> and writes:
  - a header with the KV_QSTR_ id constants;
  - a C++ file with the two read-only pools: the static pool (ids 0..216,
    fixed order: compiled-module files refer to these ids by number) and the
    main pool, sorted by byte value so that lookups can bisect it.

Names that are not identifiers are listed in py/interned_names.txt as
"<ident> <python string literal>". Outputs are rewritten only when their
content changes, so unchanged pools do not rebuild the tree.
"""
import ast
import os
import re
import sys

STATIC_POOL = [
    None, "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__",
    "__delitem__", "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__",
    "__init__", "__int__", "__iter__", "__len__", "__main__", "__module__", "__name__",
    "__new__", "__next__", "__qualname__", "__repr__", "__setitem__", "__str__",
    "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "EOFError",
    "Ellipsis", "Exception", "GeneratorExit", "ImportError", "IndentationError",
    "IndexError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError",
    "NameError", "NoneType", "NotImplementedError", "OSError", "OverflowError",
    "RuntimeError", "StopIteration", "SyntaxError", "SystemExit", "TypeError",
    "ValueError", "ZeroDivisionError", "abs", "all", "any", "append", "args", "bool",
    "builtins", "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod",
    "clear", "close", "const", "copy", "count", "dict", "dir", "divmod", "end",
    "endswith", "eval", "exec", "extend", "find", "format", "from_bytes", "get",
    "getattr", "globals", "hasattr", "hash", "id", "index", "insert", "int", "isalpha",
    "isdigit", "isinstance", "islower", "isspace", "issubclass", "isupper", "items",
    "iter", "join", "key", "keys", "len", "list", "little", "locals", "lower", "lstrip",
    "main", "map", "kivo", "next", "object", "open", "ord", "pop", "popitem", "pow",
    "print", "range", "read", "readinto", "readline", "remove", "replace", "repr",
    "reverse", "rfind", "rindex", "round", "rsplit", "rstrip", "self", "send", "sep",
    "set", "setattr", "setdefault", "sort", "sorted", "split", "start", "startswith",
    "staticmethod", "step", "stop", "str", "strip", "sum", "super", "throw", "to_bytes",
    "tuple", "type", "update", "upper", "utf-8", "value", "values", "write", "zip",
    "<dictcomp>", "<genexpr>", "<lambda>", "<listcomp>", "<setcomp>", "__abs__",
    "__add__", "__and__", "__bool__", "__complex__", "__contains__", "__delete__",
    "__divmod__", "__eq__", "__float__", "__floordiv__", "__ge__", "__get__", "__gt__",
    "__iadd__", "__invert__", "__isub__", "__le__", "__lshift__", "__lt__", "__matmul__",
    "__mod__", "__mul__", "__ne__", "__neg__", "__or__", "__pos__", "__pow__", "__radd__",
    "__rand__", "__rfloordiv__", "__rlshift__", "__rmatmul__", "__rmod__", "__rmul__",
    "__ror__", "__rpow__", "__rrshift__", "__rshift__", "__rsub__", "__rtruediv__",
    "__rxor__", "__set__", "__sub__", "__truediv__", "__xor__",
]
assert len(STATIC_POOL) == 217

ASCII_CHARS = {chr(c) for c in range(32, 127)}

QSTR_RE = re.compile(rb"\bKV_QSTR_([A-Za-z0-9_]*)")
NOT_NAMES = {"NULL", "STATIC_COUNT", "number_of"}


def compute_hash(data: bytes) -> int:
    h = 5381
    for c in data:
        h = ((h * 33) ^ c) & 0xFFFFFFFF
    h &= 0xFF
    return h or 1


def load_specials(path):
    specials = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            ident, lit = line.split(None, 1)
            specials[ident] = ast.literal_eval(lit)
    return specials


def ident_for(text, specials_rev):
    if text in specials_rev:
        return specials_rev[text]
    assert re.fullmatch(r"[A-Za-z0-9_]+", text), f"qstr {text!r} needs an entry in interned_names.txt"
    return text


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def c_string(b: bytes) -> str:
    out = []
    for c in b:
        ch = chr(c)
        if ch == '"' or ch == "\\":
            out.append("\\" + ch)
        elif 32 <= c < 127 and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % c)
    return '"' + "".join(out) + '"'


def main():
    if len(sys.argv) < 4:
        print("usage: makeqstrs.py NAMES_FILE OUT_H OUT_CPP [sources or @listfile ...]", file=sys.stderr)
        return 2
    defs_path, out_h, out_cpp = sys.argv[1:4]
    sources = []
    for a in sys.argv[4:]:
        if a.startswith("@"):
            with open(a[1:]) as f:
                sources += [l.strip() for l in f.read().replace(";", "\n").splitlines() if l.strip()]
        else:
            sources.append(a)
    specials = load_specials(defs_path)
    specials_rev = {v: k for k, v in specials.items()}

    used = set()
    for path in sources:
        with open(path, "rb") as f:
            for m in QSTR_RE.finditer(f.read()):
                name = m.group(1).decode()
                if name not in NOT_NAMES:
                    used.add(name)
    # Every special is always available.
    used.update(specials.keys())

    static_texts = STATIC_POOL[1:]
    static_idents = {}
    for i, text in enumerate(STATIC_POOL):
        if text is None:
            continue
        static_idents[ident_for(text, specials_rev) if text else ""] = i

    main_texts = set()
    used_texts = set()
    for name in used:
        if name in static_idents:
            continue
        text = specials.get(name, name)
        main_texts.add(text)
        used_texts.add(text)
    # Every printable ASCII character is interned at build time: chr(),
    # indexing and iteration make one-character strings all the time, and
    # finding them through a table beats searching the pools.
    main_texts.update(ASCII_CHARS - set(STATIC_POOL[1:]))
    main_sorted = sorted(main_texts, key=lambda t: t.encode("utf-8"))

    ids = dict(static_idents)
    for i, text in enumerate(main_sorted):
        if text in used_texts:
            ids[ident_for(text, specials_rev)] = len(STATIC_POOL) + i
    total = len(STATIC_POOL) + len(main_sorted)
    all_ids = {t: i for i, t in enumerate(STATIC_POOL) if t is not None}
    all_ids.update({t: len(STATIC_POOL) + i for i, t in enumerate(main_sorted)})

    h = ["// Generated by tools/makeqstrs.py. Do not edit.", "#pragma once", "",
         "enum kv_qstr_id_t : size_t {", "    KV_QSTR_NULL = 0,"]
    for ident, i in sorted(ids.items(), key=lambda x: x[1]):
        h.append(f"    KV_QSTR_{ident} = {i},")
    h.append(f"    KV_QSTR_number_of = {total},")
    h.append("};")
    h.append("")
    write_if_changed(out_h, "\n".join(h))

    def pool(name, prev, total_prev, texts, sorted_flag):
        bs = [t.encode("utf-8") for t in texts]
        for b in bs:
            assert len(b) <= 255, b
        lines = []
        lines.append(f"static const qstr_hash_t {name}_hashes[] = {{{', '.join(str(compute_hash(b) if i or name != 'const' else 0) for i, b in enumerate(bs))}}};")
        lines.append(f"static const qstr_len_t {name}_lengths[] = {{{', '.join(str(len(b)) for b in bs)}}};")
        lines.append(f"KV_DEFINE_QSTR_POOL(kv_qstr_{name}_pool, {len(bs)}) = {{{prev}, {total_prev}, {1 if sorted_flag else 0}, 10, {len(bs)},")
        lines.append(f"    const_cast<qstr_hash_t *>({name}_hashes), const_cast<qstr_len_t *>({name}_lengths), {{")
        for b in bs:
            lines.append(f"        {c_string(b)},")
        lines.append("    }};")
        return lines

    c = ["// Generated by tools/makeqstrs.py. Do not edit.", '#include "py/qstr.h"', ""]
    # The null id: length 0 and stored hash 0.
    c += pool("const", "nullptr", 0, [""] + static_texts, False)
    c.append("")
    c += pool("main", "&kv_qstr_const_pool", len(STATIC_POOL), main_sorted, True)
    c.append("")
    ascii_ids = [all_ids.get(chr(ch), 0) for ch in range(128)]
    c.append("// The id of each one-character ASCII string in the pools above, or 0.")
    c.append(f"const uint16_t kv_qstr_ascii_ids[128] = {{{', '.join(str(i) for i in ascii_ids)}}};")
    c.append("")
    write_if_changed(out_cpp, "\n".join(c))
    return 0


if __name__ == "__main__":
    sys.exit(main())
