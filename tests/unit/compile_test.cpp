// The compiler and the bytecode format: disassembly of small functions as
// fixtures, operand encodings, the line-number table, constant sharing,
// jump sizing, and every SyntaxError situation with its line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "test_support.h"

namespace {

using kv_test::InterpreterTest;

// Reads the whole file into memory. A file that can't be opened gives the same empty string as an
// empty file, so callers assert that the result is non-empty when the file has to exist.
std::string read_file(const std::string &path) {
    std::string src;
    // Binary mode keeps the bytes as they are on disk; text mode may translate line ends on some
    // platforms, which would change what the lexer sees.
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return src;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        // The last chunk is usually shorter than the buffer, so exactly n bytes are appended. The
        // explicit length also keeps zero bytes in the source.
        src.append(buf, n);
    }
    fclose(f);
    return src;
}

// The benchmark sources (NAME.py files): $BENCH_DIR/py, else
// ../shared/bench/py beside the repository; empty when neither exists.
std::string bench_py_dir() {
    std::string dir;
    // A BENCH_DIR that is set but empty counts as unset. Once it has a value there is no fallback:
    // if its py folder is missing, the result is empty even when the shared folder exists.
    if (const char *env = getenv("BENCH_DIR"); env != nullptr && *env != '\0') {
        dir = std::string(env) + "/py";
    } else {
        dir = std::string(KV_TEST_SOURCE_DIR) + "/../shared/bench/py";
    }
    // The error_code overload makes a missing path or a failed lookup come back as false, where
    // the plain overload could throw.
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir : std::string();
}

constexpr const char *NO_BENCH =
    "benchmark sources not found: set BENCH_DIR to the folder holding py/NAME.py, "
    "or put it at ../shared/bench beside the repository";

// The .py files under dir, recursively, in a fixed order.
std::vector<std::string> py_files_under(const std::string &dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // If dir can't be opened, ec is set and the loop runs zero times. Callers therefore check the
    // number of files, or a wrong path would pass without testing anything.
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir, ec)) {
        if (e.is_regular_file() && e.path().extension() == ".py") {
            out.push_back(e.path().string());
        }
    }
    // Directory iteration has no specified order, so the paths are sorted to make runs and their
    // failure output comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// Print callback for kv_print_t. The print object's first member is the std::string to fill and
// comes back here as data. The text is taken by its length and needs no terminator.
void append_to_string(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

// What one compilation leaves behind. KV_OBJ_NULL in exc means success; after an exception rc
// stays null, while context may already be set, because it is filled in before the compiler runs.
struct compiled_t {
    kv_raw_code_t *rc = nullptr;
    // Holds the constants that the bytecode refers to by index, so a disassembly needs it together
    // with rc.
    kv_module_context_t *context = nullptr;
    kv_obj_t exc = KV_OBJ_NULL;
};

// Lexes, parses and compiles src, turning a raised Python exception into out.exc. The lambda
// writes to out by reference, so fields assigned before the exception keep their values. Nothing
// is executed, so sources may use undefined names freely.
compiled_t compile_src(const std::string &src, bool is_repl = false) {
    compiled_t out;
    out.exc = kv_test::run_catching([&] {
        kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, src.data(), src.size(), 0);
        // The REPL grammar takes one interactive statement, the file grammar a whole module. The
        // same flag goes to the compiler below, where it decides whether an expression statement
        // prints its value.
        kv_parse_tree_t tree = kv_parse(lex, is_repl ? KV_PARSE_SINGLE_INPUT : KV_PARSE_FILE_INPUT);
        // The compiler is handed this context, so it must exist before the call. It starts zeroed,
        // then gets the module type and the current globals, which makes it a minimal module.
        out.context = m_new0<kv_module_context_t>(1);
        out.context->module.base.type = &kv_type_module;
        out.context->module.globals = kv_globals_get();
        // The source name is the same qstr the lexer got. It shows up again as "file <string>" in
        // listings and as the first item of a traceback entry.
        out.rc = kv_compile_to_raw_code(&tree, KV_QSTR__lt_string_gt_, is_repl, out.context);
    });
    return out;
}

// Returns the full disassembly of src, nested blocks included. A failed compilation gives a
// "raised TYPE: message" text instead, so a listing comparison that fails shows the reason in its
// output.
std::string dis(const std::string &src) {
    compiled_t c = compile_src(src);
    if (c.exc != KV_OBJ_NULL) {
        return std::string("raised ") + qstr_str(kv_obj_get_type(c.exc)->name) + ": " + kv_test::exception_text(c.exc);
    }
    std::string out;
    kv_print_t print = {&out, append_to_string};
    kv_bytecode_print(&print, c.rc, &c.context->constants);
    return out;
}

// Only the opcode lines of a disassembly (without offsets), one per line,
// for the first code block or the block named `block`.
std::string ops(const std::string &src, const char *block = nullptr) {
    // Works on the printed text, not on the bytecode: it follows the "code NAME (file ...)"
    // headers to know which block a line belongs to, and keeps the opcode lines of the wanted one.
    std::string text = dis(src);
    // The error text has no headers or offsets and would be filtered down to nothing, so it is
    // passed on whole.
    if (text.rfind("raised", 0) == 0) {
        return text;
    }
    std::string out;
    // With no name given, lines count from the start and the second header ends the scan. With a
    // name, each header switches collecting on or off.
    bool in_block = block == nullptr;
    bool seen_first = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.rfind("code ", 0) == 0) {
            if (block == nullptr) {
                if (seen_first) {
                    break;
                }
                seen_first = true;
            } else {
                // The space after the name makes it match whole: "f" does not select a block
                // called "foo". Two blocks with the same name would both be collected, one after
                // the other.
                in_block = line.rfind(std::string("code ") + block + " ", 0) == 0;
            }
            continue;
        }
        // An opcode line is two spaces, a four-digit offset, a space and the opcode, as in "  0002
        // LOAD_CONST_SMALL_INT 5". The digit in column 2 tells it from prelude lines such as "
        // args: a b", and substr(7) starts at the opcode.
        if (in_block && line.size() > 7 && line[2] >= '0' && line[2] <= '9') {
            out += line.substr(7) + "\n";
        }
    }
    return out;
}

// The raised exception's type name and traceback line, or "ok".
std::string error_of(const std::string &src, bool is_repl = false) {
    compiled_t c = compile_src(src, is_repl);
    if (c.exc == KV_OBJ_NULL) {
        return "ok";
    }
    size_t n = 0;
    size_t *tb = nullptr;
    kv_obj_exception_get_traceback(c.exc, &n, &tb);
    std::string out = qstr_str(kv_obj_get_type(c.exc)->name);
    // The traceback is a flat array with three values per entry: file, line, block name. tb[n - 2]
    // is thus the line of the last entry, tb[1] when n is 3. Without an entry the type name stands
    // alone.
    if (n >= 3) {
        out += " line " + std::to_string(tb[n - 2]);
    }
    return out;
}

using CompileTest = InterpreterTest;

// Compares whole listings, so any change in code generation shows up here. Jump operands are
// printed as absolute offsets in the block. In the range(n) row JUMP 0014 goes first to the test
// at the bottom, and POP_JUMP_IF_TRUE 0004 returns to the body, which saves a jump per round. In
// the first for-else row, break pops the four stack slots an iterator takes before it jumps past
// the else part.
TEST_F(CompileTest, DisassemblyTable) {
    // A row is a source, the block to look at and its exact opcode lines. To add one, choose a
    // source that needs just the construct under test, since unrelated opcodes make the row break
    // for other reasons.
    struct {
        const char *src;
        // nullptr selects the first block, which is the module itself. Functions, classes and
        // comprehensions are blocks of their own, named as in "f", "C" or "<listcomp>".
        const char *block;
        // Must match completely, including the final implicit LOAD_CONST_NONE and RETURN_VALUE.
        // They are missing where the compiler knows the end can't be reached: in the row with
        // three raise statements just RAISE_LAST remains.
        const char *listing;
    } cases[] = {
        {"x = 47\ny = 48\nz = -17\nw = 64\nv = -65\nu = -16\n", nullptr,
         "LOAD_CONST_SMALL_INT 47\n"
         "STORE_NAME x\n"
         "LOAD_CONST_SMALL_INT 48\n"
         "STORE_NAME y\n"
         "LOAD_CONST_SMALL_INT -17\n"
         "STORE_NAME z\n"
         "LOAD_CONST_SMALL_INT 64\n"
         "STORE_NAME w\n"
         "LOAD_CONST_SMALL_INT -65\n"
         "STORE_NAME v\n"
         "LOAD_CONST_SMALL_INT -16\n"
         "STORE_NAME u\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(a, b):\n    return a + b\n", "f",
         "LOAD_FAST 0\n"
         "LOAD_FAST 1\n"
         "BINARY_OP 27 +\n"
         "RETURN_VALUE\n"},
        {"def f(a, b):\n    a, b = b, a\n", "f",
         "LOAD_FAST 1\n"
         "LOAD_FAST 0\n"
         "ROT_TWO\n"
         "STORE_FAST 0\n"
         "STORE_FAST 1\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(n):\n    for i in range(n):\n        g(i)\n", "f",
         "LOAD_FAST 0\n"
         "LOAD_CONST_SMALL_INT 0\n"
         "JUMP 0014\n"
         "DUP_TOP\n"
         "STORE_FAST 1\n"
         "LOAD_GLOBAL g\n"
         "LOAD_FAST 1\n"
         "CALL_FUNCTION n=1 nkw=0\n"
         "POP_TOP\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "BINARY_OP 14 +=\n"
         "DUP_TOP_TWO\n"
         "ROT_TWO\n"
         "BINARY_OP 0 <\n"
         "POP_JUMP_IF_TRUE 0004\n"
         "POP_TOP\n"
         "POP_TOP\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f():\n    for i in range(10, 0, -2):\n        pass\n", "f",
         "LOAD_CONST_SMALL_INT 10\n"
         "JUMP 0007\n"
         "DUP_TOP\n"
         "STORE_FAST 0\n"
         "LOAD_CONST_SMALL_INT -2\n"
         "BINARY_OP 14 +=\n"
         "DUP_TOP\n"
         "LOAD_CONST_SMALL_INT 0\n"
         "BINARY_OP 1 >\n"
         "POP_JUMP_IF_TRUE 0003\n"
         "POP_TOP\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(xs):\n    for x in xs:\n        if x:\n            break\n    else:\n        return 1\n", "f",
         "LOAD_FAST 0\n"
         "GET_ITER_STACK\n"
         "FOR_ITER 0016\n"
         "STORE_FAST 1\n"
         "LOAD_FAST 1\n"
         "POP_JUMP_IF_FALSE 0014\n"
         "POP_TOP\n"
         "POP_TOP\n"
         "POP_TOP\n"
         "POP_TOP\n"
         "JUMP 0018\n"
         "JUMP 0002\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "RETURN_VALUE\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(n):\n    while n:\n        n -= 1\n        if n == 3:\n            continue\n", "f",
         "JUMP 0013\n"
         "LOAD_FAST 0\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "BINARY_OP 15 -=\n"
         "STORE_FAST 0\n"
         "LOAD_FAST 0\n"
         "LOAD_CONST_SMALL_INT 3\n"
         "BINARY_OP 2 ==\n"
         "POP_JUMP_IF_FALSE 0013\n"
         "JUMP 0013\n"
         "LOAD_FAST 0\n"
         "POP_JUMP_IF_TRUE 0002\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(a):\n    if a:\n        return 1\n    elif a is None:\n        return 2\n    else:\n        return 3\n",
         "f",
         "LOAD_FAST 0\n"
         "POP_JUMP_IF_FALSE 0005\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "RETURN_VALUE\n"
         "LOAD_FAST 0\n"
         "LOAD_CONST_NONE\n"
         "BINARY_OP 7 is\n"
         "POP_JUMP_IF_FALSE 0012\n"
         "LOAD_CONST_SMALL_INT 2\n"
         "RETURN_VALUE\n"
         "LOAD_CONST_SMALL_INT 3\n"
         "RETURN_VALUE\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(a, b, c):\n    return a < b < c\n", "f",
         "LOAD_FAST 0\n"
         "LOAD_FAST 1\n"
         "DUP_TOP\n"
         "ROT_THREE\n"
         "BINARY_OP 0 <\n"
         "JUMP_IF_FALSE_OR_POP 0011\n"
         "LOAD_FAST 2\n"
         "BINARY_OP 0 <\n"
         "JUMP 0013\n"
         "ROT_TWO\n"
         "POP_TOP\n"
         "RETURN_VALUE\n"},
        {"def f(a, b, c):\n    if a and b or c:\n        return 1\n", "f",
         "LOAD_FAST 0\n"
         "POP_JUMP_IF_FALSE 0006\n"
         "LOAD_FAST 1\n"
         "POP_JUMP_IF_TRUE 0009\n"
         "LOAD_FAST 2\n"
         "POP_JUMP_IF_FALSE 0011\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "RETURN_VALUE\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(a, b):\n    return a or b and not a\n", "f",
         "LOAD_FAST 0\n"
         "JUMP_IF_TRUE_OR_POP 0008\n"
         "LOAD_FAST 1\n"
         "JUMP_IF_FALSE_OR_POP 0008\n"
         "LOAD_FAST 0\n"
         "UNARY_OP 3 not\n"
         "RETURN_VALUE\n"},
        {"def f():\n    try:\n        g()\n    except ValueError as e:\n        h(e)\n    except:\n        pass\n", "f",
         "SETUP_EXCEPT 0009\n"
         "LOAD_GLOBAL g\n"
         "CALL_FUNCTION n=0 nkw=0\n"
         "POP_TOP\n"
         "POP_EXCEPT_JUMP 0035\n"
         "DUP_TOP\n"
         "LOAD_GLOBAL ValueError\n"
         "BINARY_OP 8 exc_match\n"
         "POP_JUMP_IF_FALSE 0032\n"
         "STORE_FAST 0\n"
         "SETUP_FINALLY 0025\n"
         "LOAD_GLOBAL h\n"
         "LOAD_FAST 0\n"
         "CALL_FUNCTION n=1 nkw=0\n"
         "POP_TOP\n"
         "LOAD_CONST_NONE\n"
         "LOAD_CONST_NONE\n"
         "STORE_FAST 0\n"
         "DELETE_FAST 0\n"
         "END_FINALLY\n"
         "POP_EXCEPT_JUMP 0035\n"
         "POP_TOP\n"
         "POP_EXCEPT_JUMP 0035\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f():\n    try:\n        g()\n    finally:\n        h()\n", "f",
         "SETUP_FINALLY 0008\n"
         "LOAD_GLOBAL g\n"
         "CALL_FUNCTION n=0 nkw=0\n"
         "POP_TOP\n"
         "LOAD_CONST_NONE\n"
         "LOAD_GLOBAL h\n"
         "CALL_FUNCTION n=0 nkw=0\n"
         "POP_TOP\n"
         "END_FINALLY\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f():\n    with g() as x:\n        h(x)\n", "f",
         "LOAD_GLOBAL g\n"
         "CALL_FUNCTION n=0 nkw=0\n"
         "SETUP_WITH 0014\n"
         "STORE_FAST 0\n"
         "LOAD_GLOBAL h\n"
         "LOAD_FAST 0\n"
         "CALL_FUNCTION n=1 nkw=0\n"
         "POP_TOP\n"
         "LOAD_CONST_NONE\n"
         "WITH_CLEANUP\n"
         "END_FINALLY\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(xs):\n    return [x * 2 for x in xs if x]\n", "f",
         "MAKE_FUNCTION 0\n"
         "LOAD_FAST 0\n"
         "CALL_FUNCTION n=1 nkw=0\n"
         "RETURN_VALUE\n"},
        {"def f(xs):\n    return [x * 2 for x in xs if x]\n", "<listcomp>",
         "BUILD_LIST 0\n"
         "LOAD_FAST 0\n"
         "GET_ITER_STACK\n"
         "FOR_ITER 0017\n"
         "STORE_FAST 1\n"
         "LOAD_FAST 1\n"
         "POP_JUMP_IF_FALSE 0004\n"
         "LOAD_FAST 1\n"
         "LOAD_CONST_SMALL_INT 2\n"
         "BINARY_OP 29 *\n"
         "STORE_COMP list 5\n"
         "JUMP 0004\n"
         "RETURN_VALUE\n"},
        {"def f(xs):\n    return {k: v for k, v in xs}\n", "<dictcomp>",
         "BUILD_MAP 0\n"
         "LOAD_FAST 0\n"
         "GET_ITER_STACK\n"
         "FOR_ITER 0016\n"
         "UNPACK_SEQUENCE 2\n"
         "STORE_FAST 1\n"
         "STORE_FAST 2\n"
         "LOAD_FAST 2\n"
         "LOAD_FAST 1\n"
         "STORE_COMP dict 6\n"
         "JUMP 0004\n"
         "RETURN_VALUE\n"},
        {"def f(xs):\n    return (x for x in xs)\n", "<genexpr>",
         "LOAD_NULL\n"
         "LOAD_FAST 0\n"
         "LOAD_NULL\n"
         "LOAD_NULL\n"
         "FOR_ITER 0012\n"
         "STORE_FAST 1\n"
         "LOAD_FAST 1\n"
         "YIELD_VALUE\n"
         "POP_TOP\n"
         "JUMP 0004\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(a, b):\n    return {a: b, b: a}, {a, b}, [a], (a, b), ()\n", "f",
         "BUILD_MAP 2\n"
         "LOAD_FAST 1\n"
         "LOAD_FAST 0\n"
         "STORE_MAP\n"
         "LOAD_FAST 0\n"
         "LOAD_FAST 1\n"
         "STORE_MAP\n"
         "LOAD_FAST 0\n"
         "LOAD_FAST 1\n"
         "BUILD_SET 2\n"
         "LOAD_FAST 0\n"
         "BUILD_LIST 1\n"
         "LOAD_FAST 0\n"
         "LOAD_FAST 1\n"
         "BUILD_TUPLE 2\n"
         "BUILD_TUPLE 0\n"
         "BUILD_TUPLE 5\n"
         "RETURN_VALUE\n"},
        {"def f():\n    x = 1\n    def g():\n        nonlocal x\n        x += 1\n    return g\n", "f",
         "LOAD_CONST_SMALL_INT 1\n"
         "STORE_DEREF 1\n"
         "LOAD_FAST 1\n"
         "MAKE_CLOSURE 0 1\n"
         "STORE_FAST 0\n"
         "LOAD_FAST 0\n"
         "RETURN_VALUE\n"},
        {"def f():\n    x = 1\n    def g():\n        nonlocal x\n        x += 1\n    return g\n", "g",
         "LOAD_DEREF 0\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "BINARY_OP 14 +=\n"
         "STORE_DEREF 0\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"class C(B):\n    def m(self, a):\n        return super().m(a)\n", "m",
         "LOAD_GLOBAL super\n"
         "LOAD_DEREF 0\n"
         "LOAD_FAST 1\n"
         "LOAD_SUPER_METHOD m\n"
         "LOAD_FAST 2\n"
         "CALL_METHOD n=1 nkw=0\n"
         "RETURN_VALUE\n"},
        {"class C(B):\n    def m(self, a):\n        return super().m(a)\n", "C",
         "LOAD_NAME __name__\n"
         "STORE_NAME __module__\n"
         "LOAD_CONST_STRING 'C'\n"
         "STORE_NAME __qualname__\n"
         "LOAD_FAST 0\n"
         "MAKE_CLOSURE 0 1\n"
         "STORE_NAME m\n"
         "LOAD_FAST 0\n"
         "RETURN_VALUE\n"},
        {"class C:\n    x = 1\n", nullptr,
         "LOAD_BUILD_CLASS\n"
         "MAKE_FUNCTION 0\n"
         "LOAD_CONST_STRING 'C'\n"
         "CALL_FUNCTION n=2 nkw=0\n"
         "STORE_NAME C\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(a, k):\n    g(*a, **k)\n    g(x=1, *a)\n    a.m(1, y=2)\n    a.m(*a)\n", "f",
         "LOAD_GLOBAL g\n"
         "LOAD_FAST 0\n"
         "LOAD_NULL\n"
         "LOAD_FAST 1\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "CALL_FUNCTION_VAR_KW n=1 nkw=1\n"
         "POP_TOP\n"
         "LOAD_GLOBAL g\n"
         "LOAD_FAST 0\n"
         "LOAD_CONST_STRING 'x'\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "CALL_FUNCTION_VAR_KW n=1 nkw=1\n"
         "POP_TOP\n"
         "LOAD_FAST 0\n"
         "LOAD_METHOD m\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "LOAD_CONST_STRING 'y'\n"
         "LOAD_CONST_SMALL_INT 2\n"
         "CALL_METHOD n=1 nkw=1\n"
         "POP_TOP\n"
         "LOAD_FAST 0\n"
         "LOAD_METHOD m\n"
         "LOAD_FAST 0\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "CALL_METHOD_VAR_KW n=1 nkw=0\n"
         "POP_TOP\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"import a.b.c\nimport a.b as d\nfrom . import x\nfrom ..m import y as z\nfrom m import *\n", nullptr,
         "LOAD_CONST_SMALL_INT 0\n"
         "LOAD_CONST_NONE\n"
         "IMPORT_NAME a.b.c\n"
         "STORE_NAME a\n"
         "LOAD_CONST_SMALL_INT 0\n"
         "LOAD_CONST_NONE\n"
         "IMPORT_NAME a.b\n"
         "LOAD_ATTR b\n"
         "STORE_NAME d\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "LOAD_CONST_STRING 'x'\n"
         "BUILD_TUPLE 1\n"
         "IMPORT_NAME \n"
         "IMPORT_FROM x\n"
         "STORE_NAME x\n"
         "POP_TOP\n"
         "LOAD_CONST_SMALL_INT 2\n"
         "LOAD_CONST_STRING 'y'\n"
         "BUILD_TUPLE 1\n"
         "IMPORT_NAME m\n"
         "IMPORT_FROM y\n"
         "STORE_NAME z\n"
         "POP_TOP\n"
         "LOAD_CONST_SMALL_INT 0\n"
         "LOAD_CONST_STRING '*'\n"
         "BUILD_TUPLE 1\n"
         "IMPORT_NAME m\n"
         "IMPORT_STAR\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(o, a):\n    del o.x, a[0], a\n", "f",
         "LOAD_FAST 0\n"
         "LOAD_NULL\n"
         "ROT_TWO\n"
         "STORE_ATTR x\n"
         "LOAD_FAST 1\n"
         "LOAD_CONST_SMALL_INT 0\n"
         "LOAD_NULL\n"
         "ROT_THREE\n"
         "STORE_SUBSCR\n"
         "DELETE_FAST 1\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(o, a):\n    o.x += 1\n    a[0] *= 2\n", "f",
         "LOAD_FAST 0\n"
         "DUP_TOP\n"
         "LOAD_ATTR x\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "BINARY_OP 14 +=\n"
         "ROT_TWO\n"
         "STORE_ATTR x\n"
         "LOAD_FAST 1\n"
         "LOAD_CONST_SMALL_INT 0\n"
         "DUP_TOP_TWO\n"
         "LOAD_SUBSCR\n"
         "LOAD_CONST_SMALL_INT 2\n"
         "BINARY_OP 16 *=\n"
         "ROT_THREE\n"
         "STORE_SUBSCR\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(a, x, y, z):\n    return a[1:2], a[::2], a[:], a[x:y:z], a[x:]\n", "f",
         "LOAD_FAST 0\n"
         "LOAD_CONST_SMALL_INT 1\n"
         "LOAD_CONST_SMALL_INT 2\n"
         "BUILD_SLICE 2\n"
         "LOAD_SUBSCR\n"
         "LOAD_FAST 0\n"
         "LOAD_CONST_NONE\n"
         "LOAD_CONST_NONE\n"
         "LOAD_CONST_SMALL_INT 2\n"
         "BUILD_SLICE 3\n"
         "LOAD_SUBSCR\n"
         "LOAD_FAST 0\n"
         "LOAD_CONST_NONE\n"
         "LOAD_CONST_NONE\n"
         "BUILD_SLICE 2\n"
         "LOAD_SUBSCR\n"
         "LOAD_FAST 0\n"
         "LOAD_FAST 1\n"
         "LOAD_FAST 2\n"
         "LOAD_FAST 3\n"
         "BUILD_SLICE 3\n"
         "LOAD_SUBSCR\n"
         "LOAD_FAST 0\n"
         "LOAD_FAST 1\n"
         "LOAD_CONST_NONE\n"
         "BUILD_SLICE 2\n"
         "LOAD_SUBSCR\n"
         "BUILD_TUPLE 5\n"
         "RETURN_VALUE\n"},
        {"@d1\n@d2.e(3)\ndef f():\n    pass\n", nullptr,
         "LOAD_NAME d1\n"
         "LOAD_NAME d2\n"
         "LOAD_ATTR e\n"
         "LOAD_CONST_SMALL_INT 3\n"
         "CALL_FUNCTION n=1 nkw=0\n"
         "MAKE_FUNCTION 0\n"
         "CALL_FUNCTION n=1 nkw=0\n"
         "CALL_FUNCTION n=1 nkw=0\n"
         "STORE_NAME f\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"g = lambda a, *, k=2: a\n", nullptr,
         "LOAD_NULL\n"
         "BUILD_MAP 0\n"
         "LOAD_CONST_SMALL_INT 2\n"
         "LOAD_CONST_STRING 'k'\n"
         "STORE_MAP\n"
         "MAKE_FUNCTION_DEFARGS 0\n"
         "STORE_NAME g\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(x):\n    yield x\n    yield\n    yield from x\n", "f",
         "LOAD_FAST 0\n"
         "YIELD_VALUE\n"
         "POP_TOP\n"
         "LOAD_CONST_NONE\n"
         "YIELD_VALUE\n"
         "POP_TOP\n"
         "LOAD_FAST 0\n"
         "GET_ITER\n"
         "LOAD_CONST_NONE\n"
         "YIELD_FROM\n"
         "POP_TOP\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(x):\n    assert x, 'msg'\n", "f",
         "LOAD_FAST 0\n"
         "POP_JUMP_IF_TRUE 0010\n"
         "LOAD_GLOBAL AssertionError\n"
         "LOAD_CONST_STRING 'msg'\n"
         "CALL_FUNCTION n=1 nkw=0\n"
         "RAISE_OBJ\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(x):\n    raise\n    raise x\n    raise x from None\n", "f", "RAISE_LAST\n"},
        {"def f():\n    global G\n    G = len(G)\n", "f",
         "LOAD_GLOBAL len\n"
         "LOAD_GLOBAL G\n"
         "CALL_FUNCTION n=1 nkw=0\n"
         "STORE_GLOBAL G\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"async def f(x):\n    return await x\n", "f",
         "LOAD_FAST 0\n"
         "LOAD_METHOD __await__\n"
         "CALL_METHOD n=0 nkw=0\n"
         "LOAD_CONST_NONE\n"
         "YIELD_FROM\n"
         "RETURN_VALUE\n"},
        {"import kivo\n@kivo.bytecode\ndef f():\n    pass\n", nullptr,
         "LOAD_CONST_SMALL_INT 0\n"
         "LOAD_CONST_NONE\n"
         "IMPORT_NAME kivo\n"
         "STORE_NAME kivo\n"
         "MAKE_FUNCTION 0\n"
         "STORE_NAME f\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(a):\n    return OrderedDict({'x': a, 'y': 2})\n", "f",
         "LOAD_GLOBAL OrderedDict\n"
         "CALL_FUNCTION n=0 nkw=0\n"
         "LOAD_FAST 0\n"
         "LOAD_CONST_STRING 'x'\n"
         "STORE_MAP\n"
         "LOAD_CONST_SMALL_INT 2\n"
         "LOAD_CONST_STRING 'y'\n"
         "STORE_MAP\n"
         "RETURN_VALUE\n"},
        {"def f(a, b):\n    return a not in b, a is not b\n", "f",
         "LOAD_FAST 0\n"
         "LOAD_FAST 1\n"
         "BINARY_OP 6 in\n"
         "UNARY_OP 3 not\n"
         "LOAD_FAST 0\n"
         "LOAD_FAST 1\n"
         "BINARY_OP 7 is\n"
         "UNARY_OP 3 not\n"
         "BUILD_TUPLE 2\n"
         "RETURN_VALUE\n"},
        {"def f(v):\n    x: int = v\n    y: int\n", "f",
         "LOAD_FAST 0\n"
         "STORE_FAST 1\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(s):\n    a, *b, c = s\n", "f",
         "LOAD_FAST 0\n"
         "UNPACK_EX 1 1\n"
         "STORE_FAST 1\n"
         "STORE_FAST 2\n"
         "STORE_FAST 3\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f():\n    return 1 + 2 * 3, 2 ** 100, 1.5, 'long string here'\n", "f",
         "LOAD_CONST_OBJ 0 (7, 1267650600228229401496703205376, 1.5, 'long string here')\n"
         "RETURN_VALUE\n"},
        {"x = 0.0\ny = -0.0\nz = 1.5\nw = 1.5\n", nullptr,
         "LOAD_CONST_OBJ 0 0.0\n"
         "STORE_NAME x\n"
         "LOAD_CONST_OBJ 1 -0.0\n"
         "STORE_NAME y\n"
         "LOAD_CONST_OBJ 2 1.5\n"
         "STORE_NAME z\n"
         "LOAD_CONST_OBJ 2 1.5\n"
         "STORE_NAME w\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
        {"def f(x):\n    for i in x:\n        try:\n            break\n        finally:\n            pass\n", "f",
         "LOAD_FAST 0\n"
         "GET_ITER_STACK\n"
         "FOR_ITER 0013\n"
         "STORE_FAST 1\n"
         "SETUP_FINALLY 0010\n"
         "UNWIND_JUMP 0013 1 for\n"
         "END_FINALLY\n"
         "JUMP 0002\n"
         "LOAD_CONST_NONE\n"
         "RETURN_VALUE\n"},
    };
    for (const auto &c : cases) {
        // A mismatch does not end the loop, so one run reports all rows that changed, each with
        // its source.
        EXPECT_EQ(ops(c.src, c.block), c.listing) << "source:\n" << c.src;
    }
}

}  // namespace

namespace {

// The bytes of the first opcodes of the module block.
std::vector<byte> module_opcodes(const std::string &src, size_t n) {
    // Returns up to n raw bytes from where the opcodes begin, to check encodings that the
    // disassembler would hide behind its text.
    compiled_t c = compile_src(src);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which this non-void function
    // can't do. The null check below then ends the helper after a failed compilation.
    EXPECT_EQ(c.exc, KV_OBJ_NULL);
    std::vector<byte> out;
    if (c.rc == nullptr) {
        return out;
    }
    kv_bc_prelude_t prelude;
    // The function data starts with a prelude of variable length, so the first opcode can be found
    // just by decoding it.
    kv_bc_decode_prelude(c.rc->fun_data, &prelude);
    // The second condition stops at the end of the function data when the block is shorter than n.
    // The comparison with the expected bytes then fails on length, without a read past the end.
    for (size_t i = 0; i < n && prelude.opcodes + i < c.rc->fun_data + c.rc->fun_data_len; ++i) {
        out.push_back(prelude.opcodes[i]);
    }
    return out;
}

// Two forms are pinned down. From -16 to 47 the value sits in the opcode as 0x80 + value: 47 gives
// 0xaf and -16 gives 0x70. Other values follow opcode 0x22 in groups of seven bits, high group
// first, with 0x80 marking that more bytes follow.
TEST_F(CompileTest, SmallIntegerEncodings) {
    EXPECT_EQ(module_opcodes("x = 47", 1), std::vector<byte>({0xaf}));
    EXPECT_EQ(module_opcodes("x = -16", 1), std::vector<byte>({0x70}));
    EXPECT_EQ(module_opcodes("x = 48", 2), std::vector<byte>({0x22, 0x30}));
    // Bit 6 of the first group is the sign. -17 in seven bits is 0x6f, with that bit set, so one
    // byte is enough.
    EXPECT_EQ(module_opcodes("x = -17", 2), std::vector<byte>({0x22, 0x6f}));
    // 64 is 0x40, and alone its bit 6 would read as a minus sign. A leading zero group, written
    // 0x80, keeps it positive.
    EXPECT_EQ(module_opcodes("x = 64", 3), std::vector<byte>({0x22, 0x80, 0x40}));
    // -65 does not fit seven signed bits, which end at -64. In fourteen bits it is the groups 0x7f
    // and 0x3f; the first gets the continuation bit and becomes 0xff.
    EXPECT_EQ(module_opcodes("x = -65", 3), std::vector<byte>({0x22, 0xff, 0x3f}));
    // Round trip over the range of small integers.
    for (kv_int_t v : {0, 1, -1, 63, -64, 8191, -8192, 8192, (1 << 29), -(1 << 30), (1 << 30) - 1}) {
        byte buf[8];
        size_t n = kv_encode_int(buf, v);
        const byte *p = buf;
        EXPECT_EQ(kv_decode_int(&p), v);
        // The decoder must stop exactly where the encoder did. A right value with a wrong length
        // would make the reader take the next opcode from the wrong byte.
        EXPECT_EQ((size_t)(p - buf), n);
    }
}

TEST_F(CompileTest, UintAndPreludeRoundTrip) {
    byte buf[8];
    EXPECT_EQ(kv_encode_uint(buf, 127), 1u);
    EXPECT_EQ(buf[0], 0x7f);
    // Unsigned numbers have no sign bit, so one byte reaches 127. 128 splits into the groups 1 and
    // 0, written high group first as 0x81 0x00.
    EXPECT_EQ(kv_encode_uint(buf, 128), 2u);
    EXPECT_EQ(buf[0], 0x81);
    EXPECT_EQ(buf[1], 0x00);
    for (kv_uint_t v : {0u, 300u, 65535u, 0x12345678u, 0xffffffffu}) {
        size_t n = kv_encode_uint(buf, v);
        EXPECT_EQ(kv_decode_uint_value(buf), v);
        // Skipping must agree with decoding on the length, since code that steps over an operand
        // uses no value to check itself against.
        EXPECT_EQ(kv_decode_uint_skip(buf), buf + n);
    }
    // Signatures: every count survives, including the generator/async flags
    // that need several continuation bytes.
    byte sbuf[32];
    // The members are, in order, state slots, exception stack, scope flags, positional,
    // keyword-only and defaulted positional counts, as the checks below show. The values differ
    // from one another, so two swapped fields would be noticed.
    kv_bc_signature_t in = {300, 5, 0x1f, 70, 9, 3};
    size_t n = kv_bc_encode_signature(sbuf, &in);
    const byte *p = sbuf;
    kv_bc_signature_t out;
    kv_bc_decode_signature(&p, &out);
    EXPECT_EQ((size_t)(p - sbuf), n);
    EXPECT_EQ(out.n_state, 300u);
    EXPECT_EQ(out.n_exc_stack, 5u);
    EXPECT_EQ(out.scope_flags, 0x1fu);
    EXPECT_EQ(out.n_pos_args, 70u);
    EXPECT_EQ(out.n_kwonly_args, 9u);
    EXPECT_EQ(out.n_def_pos_args, 3u);
    size_t ns, ne;
    // This shorter decoder reads the two sizes from the start of the same bytes. It has to agree
    // with the full one on where their bits are, so a change of layout must be made in both.
    kv_bc_decode_state_size(sbuf, &ns, &ne);
    EXPECT_EQ(ns, 300u);
    EXPECT_EQ(ne, 5u);
    kv_bc_signature_t one = {1, 0, 0, 0, 0, 0};
    // With a null buffer the encoder writes nothing and reports the length, which allows measuring
    // before allocating. A signature of one state slot and zeros fits in a single byte.
    EXPECT_EQ(kv_bc_encode_signature(nullptr, &one), 1u);
    // 63 is the largest number six bits hold and 64 the first that needs seven; the other values
    // cover an empty table and one of several bytes. Each is combined with the cell counts because
    // both numbers share one encoding.
    for (size_t info : {0u, 63u, 64u, 5000u}) {
        for (size_t cells : {0u, 1u, 2u, 7u}) {
            byte zbuf[8];
            size_t len = kv_bc_encode_sizes(zbuf, info, cells);
            const byte *q = zbuf;
            size_t i2, c2;
            kv_bc_decode_sizes(&q, &i2, &c2);
            EXPECT_EQ(i2, info);
            EXPECT_EQ(c2, cells);
            EXPECT_EQ((size_t)(q - zbuf), len);
        }
    }
}

// Lines 1, 2 and 30: one one-byte entry (1 line), one two-byte entry (28
// lines), nothing for line 1.
TEST_F(CompileTest, LineTable) {
    std::string src = "a = 1\nb = 2\n";
    for (int i = 3; i < 30; ++i) {
        src += "\n";
    }
    src += "c = 3\n";
    compiled_t c = compile_src(src);
    ASSERT_EQ(c.exc, KV_OBJ_NULL);
    kv_bc_prelude_t pr;
    kv_bc_decode_prelude(c.rc->fun_data, &pr);
    ASSERT_EQ(pr.line_info_top - pr.line_info, 3);
    // A short entry keeps the byte count in its low five bits and the line count in the two bits
    // above, so it can advance three lines at most.
    EXPECT_EQ(pr.line_info[0], (1 << 5) | 3);  // 3 bytes (x = 1), 1 line
    // 28 lines don't fit in two bits, so the high bit marks a two-byte entry whose second byte
    // holds the low part of the line count.
    EXPECT_EQ(pr.line_info[1], 0x80 | 3);      // 3 bytes, 28 lines
    EXPECT_EQ(pr.line_info[2], 28);
    EXPECT_EQ(kv_bc_get_line(pr.line_info, pr.line_info_top, 0), 1u);
    EXPECT_EQ(kv_bc_get_line(pr.line_info, pr.line_info_top, 3), 2u);
    EXPECT_EQ(kv_bc_get_line(pr.line_info, pr.line_info_top, 6), 30u);
    // Encoder splits: long byte runs and large line steps.
    byte buf[64];
    // 40 bytes exceed the 31 that five bits can count. The encoder first writes an entry of 31
    // bytes and no lines, then one with the remaining 9 bytes and both lines.
    size_t n = kv_bc_encode_line_step(buf, 40, 2);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buf[0], 31);
    EXPECT_EQ(buf[1], (2 << 5) | 9);
    EXPECT_EQ(kv_bc_get_line(buf, buf + n, 39), 1u);
    EXPECT_EQ(kv_bc_get_line(buf, buf + n, 40), 3u);
    n = kv_bc_encode_line_step(buf, 1, 3000);
    // Just the sum is checked: however many entries the encoder needs for 3000 lines, the lookup
    // must arrive at 1 + 3000.
    EXPECT_EQ(kv_bc_get_line(buf, buf + n, 1), 3001u);
}

// The opcode table against the format's own list of values: which bytes are
// invalid, the operand of each family, the extra bytes and the stack counts
// of the variable opcodes.
TEST_F(CompileTest, OpcodeTableMatchesFormat) {
    // Both ends are inclusive, so a single byte is written as {0x41, 0x41}.
    struct range_t {
        unsigned first, last;
    };
    // Kept by hand as a second source beside the opcode table. Adding or removing an opcode means
    // changing the matching range here too.
    const range_t invalid[] = {{0x00, 0x0f}, {0x1d, 0x1f}, {0x38, 0x3f}, {0x41, 0x41}, {0x4c, 0x4f},
                               {0x60, 0x61}, {0x6a, 0x6f}, {0xd4, 0xd6}, {0xfa, 0xff}};
    // The counter is an unsigned int because a uint8_t would wrap to 0 after 255 and the loop
    // would not end. It also lets std::hex print a number in the messages, where a uint8_t prints
    // as a character.
    for (unsigned op = 0; op < 256; ++op) {
        bool is_invalid = false;
        for (const range_t &r : invalid) {
            is_invalid = is_invalid || (op >= r.first && op <= r.last);
        }
        kv_bc_format_t f = kv_bc_format((uint8_t)op);
        // Compares both ways: a listed byte the table accepts fails, and so does an unlisted byte
        // that the table calls invalid.
        EXPECT_EQ(is_invalid, f == KV_BC_FORMAT_INVALID) << std::hex << op;
        if (is_invalid) {
            continue;
        }
        // The kind of operand follows from the opcode's range, so a new opcode has to be placed in
        // the range of its operand: below 0x20 a qstr, then numbers, jump offsets from 0x40, and
        // plain bytes from 0x50.
        kv_bc_format_t want = op < 0x20   ? KV_BC_FORMAT_QSTR
                              : op < 0x40 ? KV_BC_FORMAT_VAR_UINT
                              : op < 0x50 ? KV_BC_FORMAT_OFFSET
                                          : KV_BC_FORMAT_BYTE;
        EXPECT_EQ(want, f) << std::hex << op;
        EXPECT_EQ(op == 0x20 || op == 0x21 || op == 0x40, kv_bc_has_extra_byte((uint8_t)op)) << std::hex << op;
        EXPECT_EQ(op == 0x40 || (op >= 0x42 && op <= 0x44), kv_bc_jump_is_signed((uint8_t)op)) << std::hex << op;
    }
    // Stack effects with their counts: n_pos = 2, n_kw = 1 makes 4 argument slots.
    EXPECT_EQ(-4, kv_bc_stack_effect(KV_BC_CALL_FUNCTION, 4));
    // A plain call drops the function and 4 argument slots and pushes the result, so -4. The star
    // form takes one more slot, the bitmap that is pushed last.
    EXPECT_EQ(-5, kv_bc_stack_effect(KV_BC_CALL_FUNCTION_VAR_KW, 4));
    // A method call has the method and self below its arguments, one slot more than a function
    // call. With the bitmap as well the effect is -6.
    EXPECT_EQ(-5, kv_bc_stack_effect(KV_BC_CALL_METHOD, 4));
    EXPECT_EQ(-6, kv_bc_stack_effect(KV_BC_CALL_METHOD_VAR_KW, 4));
    // Three cells are replaced by one closure, 1 - 3 = -2. The form with defaults also takes the
    // positional and keyword defaults, two slots more.
    EXPECT_EQ(-2, kv_bc_stack_effect(KV_BC_MAKE_CLOSURE, 3));
    EXPECT_EQ(-4, kv_bc_stack_effect(KV_BC_MAKE_CLOSURE_DEFARGS, 3));
    EXPECT_EQ(-2, kv_bc_stack_effect(KV_BC_BUILD_TUPLE, 3));
    // The count is just a size for the new dict. The pairs are pushed later and stored one by one
    // with STORE_MAP, so this opcode adds a single slot whatever the count.
    EXPECT_EQ(1, kv_bc_stack_effect(KV_BC_BUILD_MAP, 3));
    // The sequence is popped and three items are pushed, 3 - 1 = 2.
    EXPECT_EQ(2, kv_bc_stack_effect(KV_BC_UNPACK_SEQUENCE, 3));
    // The count is that of the plain targets. The list for the starred one adds a slot and the
    // popped sequence takes it away again, so the effect equals the count.
    EXPECT_EQ(5, kv_bc_stack_effect(KV_BC_UNPACK_EX, 5));
    // With count 1 two slots go, as in the dict comprehension listing, where key and value are
    // pushed before the store.
    EXPECT_EQ(-2, kv_bc_stack_effect(KV_BC_STORE_COMP, 1));
    EXPECT_EQ(-1, kv_bc_stack_effect(KV_BC_BINARY_OP_MULTI + 27));
    EXPECT_EQ(-3, kv_bc_stack_effect(KV_BC_STORE_SUBSCR));
    // The iterable is replaced by an iterator state of four slots, a net gain of three. This is
    // the reason a break out of a for loop pops four times.
    EXPECT_EQ(3, kv_bc_stack_effect(KV_BC_GET_ITER_STACK));
}

// Every jump target must be the start of an opcode, in every block.
void check_jump_targets(const kv_raw_code_t *rc, size_t *n_long_jumps) {
    // Decodes the jump operands by hand instead of calling the runtime's decoder, so the two can't
    // share a mistake. The opcode starts and the targets of a block are gathered first and
    // compared afterwards, because forward jumps point at code not yet visited.
    kv_bc_prelude_t pr;
    kv_bc_decode_prelude(rc->fun_data, &pr);
    const byte *end = rc->fun_data + rc->fun_data_len;
    std::vector<size_t> starts, targets;
    // Steps by whole opcodes. A wrong size for one opcode would make the walk read operand bytes
    // as opcodes, so this also exercises kv_bc_opcode_size.
    for (const byte *ip = pr.opcodes; ip < end; ip += kv_bc_opcode_size(ip)) {
        starts.push_back(ip - pr.opcodes);
        if (kv_bc_format(*ip) == KV_BC_FORMAT_OFFSET) {
            const byte *p = ip + 1;
            long off;
            bool sgn = kv_bc_jump_is_signed(*ip);
            // The high bit of the first byte selects the two-byte form: seven low bits here, eight
            // high bits in the next byte. 0x81 0x02 gives 1 + 2 * 128 = 257, or 257 - 0x4000 =
            // -16127 for a signed jump.
            if (*p & 0x80) {
                long v = (p[0] & 0x7f) | ((long)p[1] << 7);
                off = sgn ? v - 0x4000 : v;
                p += 2;
                ++*n_long_jumps;
            } else {
                // The short form has seven bits. Signed jumps store the offset plus 0x40, so 0x3e
                // means -2 and the reach is -64 to 63; unsigned ones reach 127 forward.
                off = sgn ? (long)p[0] - 0x40 : p[0];
                p += 1;
            }
            // Offsets count from the end of the operand, so p has to be advanced first. An extra
            // byte after the operand is not included. A negative target would become a huge
            // size_t, match no start and be reported.
            targets.push_back((size_t)((p - pr.opcodes) + off));
        }
    }
    // The end of the block is accepted as a target as well.
    starts.push_back(end - pr.opcodes);
    for (size_t t : targets) {
        EXPECT_NE(std::find(starts.begin(), starts.end(), t), starts.end()) << "jump into an opcode at " << t;
    }
    // Functions, classes and comprehensions are child blocks with offsets of their own. The
    // counter is shared, so the caller gets the total for the whole module.
    for (size_t i = 0; i < rc->n_children; ++i) {
        check_jump_targets(rc->children[i], n_long_jumps);
    }
}

TEST_F(CompileTest, LongJumpsUseThreeBytesOnlyWhereNeeded) {
    std::string src = "def f(x):\n    if x:\n";
    // Each statement takes 6 bytes: the constants from 100 up need three, the other three opcodes
    // one each. The body is thus 240 bytes, beyond the reach of a one-byte operand, while the loop
    // after it stays well inside.
    for (int i = 0; i < 40; ++i) {
        src += "        x = x + " + std::to_string(100 + i) + "\n";
    }
    src += "    while x:\n        x -= 1\n    return x\n";
    compiled_t c = compile_src(src);
    ASSERT_EQ(c.exc, KV_OBJ_NULL);
    size_t n_long = 0;
    check_jump_targets(c.rc, &n_long);
    EXPECT_EQ(n_long, 1u);  // only the if's forward jump over the long body
    std::string listing = ops(src, "f");
    // The 30 characters are the first line (12) and the next opcode with its space (18). The cut
    // leaves out the jump target, which would depend on the body's exact size.
    EXPECT_EQ(listing.substr(0, 30), "LOAD_FAST 0\nPOP_JUMP_IF_FALSE ");
}

// Compiles one file and checks its jumps. With syntax_error set, the file has to fail instead, and
// with exactly SyntaxError: the type is compared by pointer, so a subclass would not do.
void expect_compiles_with_consistent_jumps(const std::string &path, bool syntax_error = false) {
    std::string src = read_file(path);
    // Guards against an unreadable path, as an empty source would compile and pass. The fatal
    // assertion leaves just this helper, so the caller's loop goes on with the next file.
    ASSERT_FALSE(src.empty()) << path;
    compiled_t c = compile_src(src);
    if (syntax_error) {
        EXPECT_TRUE(c.exc != KV_OBJ_NULL && kv_obj_get_type(c.exc) == &kv_type_SyntaxError) << path;
        return;
    }
    EXPECT_EQ(c.exc, KV_OBJ_NULL) << path << ": " << (c.exc != KV_OBJ_NULL ? kv_test::exception_text(c.exc) : "");
    if (c.exc == KV_OBJ_NULL) {
        size_t n_long = 0;
        check_jump_targets(c.rc, &n_long);
    }
    // Gives the memory of this file's tree and code back before the next one is compiled in the
    // same interpreter.
    gc_collect();
}

TEST_F(CompileTest, EveryBenchmarkCompilesWithConsistentJumps) {
    std::string dir = bench_py_dir();
    if (dir.empty()) {
        GTEST_SKIP() << NO_BENCH;
    }
    std::vector<std::string> files = py_files_under(dir);
    // A folder that exists but holds few or no files would otherwise let the loop pass with
    // nothing tested.
    EXPECT_GE(files.size(), 10u) << dir;
    for (const std::string &path : files) {
        expect_compiles_with_consistent_jumps(path);
    }
}

// Every script of the repository's own script tests (and the modules they
// import) compiles, but for the modules that exist to fail an import.
TEST_F(CompileTest, EveryScriptTestCompilesWithConsistentJumps) {
    // The trailing slash matters: rel below is the path with this prefix cut off, and without it
    // the names would begin with a slash and not match the bad_syntax list.
    const std::string root = std::string(KV_TEST_SOURCE_DIR) + "/tests/py/";
    // Paths relative to the root. A new script that is meant not to parse has to be listed here,
    // or the test fails on it.
    const char *bad_syntax[] = {"import/bad_syntax.py"};
    std::vector<std::string> files = py_files_under(root);
    EXPECT_GE(files.size(), 100u);
    for (const std::string &path : files) {
        std::string rel = path.substr(root.size());
        bool bad = std::find_if(std::begin(bad_syntax), std::end(bad_syntax),
                                [&](const char *b) { return rel == b; }) != std::end(bad_syntax);
        expect_compiles_with_consistent_jumps(path, bad);
    }
}

TEST_F(CompileTest, PreludeOfKeywordOnlyAndStarParameters) {
    // Locals a 0, b 1, d 2, c 3, args 4, kw 5; names read a, b, d, c.
    std::string text = dis("def f(a, b=1, *args, c, d=2, **kw):\n    return a, b, c, d, args, kw\n");
    // n_state 12 is six locals plus the six values on the stack before BUILD_TUPLE. The defaults
    // count covers positional parameters, so it is 1 for b; the default of d is not in it.
    EXPECT_NE(text.find("code f (file <string>)\n  args: a b d c\n  n_state 12, n_exc_stack 0, flags 0x0e, pos 2, "
                        "kwonly 2, defaults 1\n"),
              std::string::npos)
        << text;
    // The values are loaded in source order, but c comes from slot 3 and d from slot 2, in line
    // with the prelude's order of names.
    EXPECT_EQ(
        ops("def f(a, b=1, *args, c, d=2, **kw):\n    return a, b, c, d, args, kw\n", "f"),
        "LOAD_FAST 0\nLOAD_FAST 1\nLOAD_FAST 3\nLOAD_FAST 2\nLOAD_FAST 4\nLOAD_FAST 5\nBUILD_TUPLE 6\nRETURN_VALUE\n");
    // No locals and an empty stack still give one state slot.
    EXPECT_NE(dis("def g():\n    pass\n").find("code g (file <string>)\n  n_state 1,"), std::string::npos);
    // A closure receives its cells first: the prelude names the slot "*".
    std::string closure = dis("def h(x):\n    def inner(y):\n        return x + y\n    return inner\n");
    EXPECT_NE(closure.find("code inner (file <string>)\n  args: * y\n"), std::string::npos) << closure;
    EXPECT_NE(closure.find("  cells: 0\n"), std::string::npos) << closure;
}

TEST_F(CompileTest, ReplPrintsExpressionStatements) {
    compiled_t c = compile_src("5\n", true);
    ASSERT_EQ(c.exc, KV_OBJ_NULL);
    std::string out;
    kv_print_t print = {&out, append_to_string};
    kv_bytecode_print(&print, c.rc, &c.context->constants);
    // The value is passed to __repl_print__ by an ordinary call. The offsets are part of the
    // match, so it also fixes that the name is loaded first, at offset 0 with two bytes.
    EXPECT_NE(out.find("LOAD_NAME __repl_print__\n  0002 LOAD_CONST_SMALL_INT 5\n  0003 CALL_FUNCTION n=1 nkw=0\n"),
              std::string::npos)
        << out;
    // In a file the lone constant makes no code at all.
    EXPECT_EQ(ops("5\n'doc'\n"), "LOAD_CONST_NONE\nRETURN_VALUE\n");
}

TEST_F(CompileTest, SyntaxErrorsWithTheirLines) {
    struct {
        const char *src;
        const char *expect;
    } cases[] = {
        // assignment targets
        {"x = 1\nf() = 1\n", "SyntaxError line 2"},
        {"\n1 = x\n", "SyntaxError line 2"},
        {"x = 1\n(a for a in b) = 1\n", "SyntaxError line 2"},
        {"x = 1\nx + 1 = 2\n", "SyntaxError line 2"},
        {"a, b += 1\n", "SyntaxError line 1"},
        {"x = 1\nf() += 1\n", "SyntaxError line 2"},
        {"x = 1\n[a for a in b] += 1\n", "SyntaxError line 2"},
        {"x = 1\nif (a.b := 3): pass\n", "SyntaxError line 2"},
        {"x = 1\n*a, *b = c\n", "SyntaxError line 2"},
        // del
        {"x = 1\ndel f()\n", "SyntaxError line 2"},
        {"x = 1\ndel (a for a in b)\n", "SyntaxError line 2"},
        {"del 1\n", "SyntaxError line 1"},
        // starred expressions
        {"x = 1\ny = *a, 1\n", "SyntaxError line 2"},
        {"x = 1\ny = [*a, 1]\n", "SyntaxError line 2"},
        {"x = 1\nprint(-*a)\n", "SyntaxError line 2"},
        // displays
        {"x = 1\nd = {1: 2, 3}\n", "SyntaxError line 2"},
        {"x = 1\ns = {1, 2: 3}\n", "SyntaxError line 2"},
        // loops
        {"x = 1\nbreak\n", "SyntaxError line 2"},
        {"def f():\n    continue\n", "SyntaxError line 2"},
        {"while x:\n    def f():\n        break\n", "SyntaxError line 3"},
        // return / yield / await
        {"x = 1\nreturn x\n", "SyntaxError line 2"},
        {"class C:\n    return 1\n", "SyntaxError line 2"},
        {"x = 1\nyield x\n", "SyntaxError line 2"},
        {"class C:\n    x = yield\n", "SyntaxError line 2"},
        {"x = [(yield) for a in b]\n", "SyntaxError line 1"},
        {"async def f():\n    yield from g()\n", "SyntaxError line 2"},
        {"x = 1\nawait x\n", "SyntaxError line 2"},
        {"def f():\n    async for a in b:\n        pass\n", "SyntaxError line 2"},
        {"def f():\n    async with a:\n        pass\n", "SyntaxError line 2"},
        // import *
        {"def f():\n    from m import *\n", "SyntaxError line 2"},
        // global / nonlocal
        {"x = 1\nnonlocal x\n", "SyntaxError line 2"},
        {"def f():\n    nonlocal q\n", "SyntaxError line 2"},
        {"def f():\n    x = 1\n    global x\n", "SyntaxError line 3"},
        {"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n", "SyntaxError line 5"},
        {"def f(a):\n    global a\n", "SyntaxError line 2"},
        // parameters
        {"def f(**k, a):\n    pass\n", "SyntaxError line 1"},
        {"def f(*a, *b):\n    pass\n", "SyntaxError line 1"},
        {"def f(a, a):\n    pass\n", "SyntaxError line 1"},
        {"x = 1\ndef f(a=1, b):\n    pass\n", "SyntaxError line 2"},
        {"f = lambda a, a: 0\n", "SyntaxError line 1"},
        // call arguments
        {"x = 1\nf(**k, a)\n", "SyntaxError line 2"},
        {"x = 1\nf(a=1, b)\n", "SyntaxError line 2"},
        {"x = 1\nf(**k, *a)\n", "SyntaxError line 2"},
        {"x = 1\nf(a.b=1)\n", "SyntaxError line 2"},
        // except ordering
        {"try:\n    pass\nexcept:\n    pass\nexcept ValueError:\n    pass\n", "SyntaxError line 3"},
        // super() without a first parameter
        {"class C:\n    def m():\n        super().f()\n", "SyntaxError line 3"},
        // kivo decorators
        {"x = 1\n@kivo.native\ndef f():\n    pass\n", "SyntaxError line 2"},
        // accepted forms
        {"def f(*a, b, **c):\n    return a, b, c\n", "ok"},
        {"print(*a, *b, sep='')\n", "ok"},
        {"f(x=1, *a)\n", "ok"},
        {"class C(*bases):\n    pass\n", "ok"},
        {"*a, b = x\n", "ok"},
        {"print(*a)\n", "ok"},
        {"def f():\n    x = yield\n    async for a in b:\n        pass\n", "ok"},
        {"import kivo\n@kivo.bytecode\ndef f():\n    pass\n", "ok"},
        {"f = lambda: (yield)\n", "ok"},
        {"def f():\n    global g\n    g = 1\n", "ok"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(error_of(c.src), c.expect) << "source:\n" << c.src;
    }
    // The position of a * argument among the positional items is limited by
    // the bitmap word.
    std::string many = "f(";
    // Puts 30 plain arguments before the starred one, which is too many for the bitmap. The second
    // check has one argument before it and must compile, so the limit itself is what fails.
    for (int i = 0; i < 30; ++i) {
        many += "a, ";
    }
    EXPECT_EQ(error_of(many + "*b)\n"), "SyntaxError line 1");
    EXPECT_EQ(error_of("f(" + std::string("a, ") + "*b)\n"), "ok");
}

TEST_F(CompileTest, ErrorTracebackNamesTheScope) {
    compiled_t c = compile_src("def outer():\n    def inner():\n        return\n    break\n");
    ASSERT_NE(c.exc, KV_OBJ_NULL);
    size_t n = 0;
    size_t *tb = nullptr;
    kv_obj_exception_get_traceback(c.exc, &n, &tb);
    // Three values are one entry, and the checks below read all of them.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(tb[0], (size_t)KV_QSTR__lt_string_gt_);
    EXPECT_EQ(tb[1], 4u);
    // The third value is the qstr number of the block's name, so it has to be turned back into
    // text to be compared.
    EXPECT_STREQ(qstr_str(tb[2]), "outer");
}

// Mangled sources (truncated, bytes dropped, replaced or inserted) must
// give a Python exception or compile, never crash. KV_COMPILE_FUZZ_ITERS
// sets the number of rounds for longer runs.
TEST_F(CompileTest, MangledSourcesNeverCrash) {
    std::vector<std::string> bases;
    std::string bench = bench_py_dir();
    if (!bench.empty()) {
        for (const char *name : {"richards.py", "pystone.py", "bigint.py", "strings.py", "nbody.py"}) {
            bases.push_back(read_file(bench + "/" + name));
            // An empty base must not get into the list: the edits below take a random position
            // modulo the source's size, which would divide by zero.
            ASSERT_FALSE(bases.back().empty()) << bench << "/" << name;
        }
    }
    // A few constructs the benchmarks lack, so that mangling reaches them.
    bases.push_back(
        "async def f(a, *b, c=1, **d):\n    async with a as x, b:\n        async for i in x:\n"
        "            yield await i\n    return [j async for j in b] if c else {k: v for k, v in d}\n"
        "class C(B, metaclass=M):\n    @property\n    def p(self):\n        return super().p\n"
        "try:\n    from .m import (a as b, c)\nexcept (E, F) as e:\n    del e.x[1:2:3]\n"
        "finally:\n    nonlocal_ = lambda *, q: (yield from q)\n");
    int iters = 300;
    if (const char *env = getenv("KV_COMPILE_FUZZ_ITERS")) {
        // Text that is not a number gives 0, and then no round runs at all.
        iters = atoi(env);
    }
    // The fixed seed repeats the same edits in each run with the same C library and the same
    // bases. With the benchmark files absent the bases differ, so a given round then mangles
    // another text.
    srand(1234);
    // Mostly characters with a meaning in the syntax, since random letters would tend to give just
    // another name. The index uses sizeof - 1 to leave out the terminating zero.
    const char junk[] = "()[]{}:,.=*+-@ \n\tabcx1'\"#\\";
    for (int iter = 0; iter < iters; ++iter) {
        // Takes the bases in turn and works on a copy, so damage does not add up from round to
        // round.
        std::string src = bases[(size_t)iter % bases.size()];
        int edits = 1 + rand() % 4;
        for (int e = 0; e < edits; ++e) {
            // Relies on src not being empty, which holds for the bases and is restored after each
            // edit.
            size_t pos = (size_t)rand() % src.size();
            switch (rand() % 5) {
                case 0:
                    src[pos] = junk[rand() % (sizeof(junk) - 1)];
                    break;
                case 1:
                    // Removes up to 39 bytes; erase stops at the end of the text by itself, and a
                    // length of 0 changes nothing.
                    src.erase(pos, (size_t)rand() % 40);
                    break;
                case 2:
                    src.insert(pos, 1, junk[rand() % (sizeof(junk) - 1)]);
                    break;
                case 3: {
                    // Swap two lines' worth of text.
                    size_t other = (size_t)rand() % src.size();
                    // At most 20 bytes, and no more than what is left after either position, so
                    // both indexes stay inside the text.
                    size_t len = std::min<size_t>(20, std::min(src.size() - pos, src.size() - other));
                    // Stops where the first range would run into the second. When other is not
                    // after pos, no byte is swapped.
                    for (size_t k = 0; k < len && pos + k < other; ++k) {
                        std::swap(src[pos + k], src[other + k]);
                    }
                    break;
                }
                default:
                    // Cuts the text off at a random point, as in a file that ends in the middle of
                    // a construct. Position 0 leaves nothing, hence the check below.
                    src.resize(pos);
                    break;
            }
            if (src.empty()) {
                src = "x";
            }
        }
        compiled_t c = compile_src(src);
        if (c.exc != KV_OBJ_NULL) {
            const kv_obj_type_t *t = kv_obj_get_type(c.exc);
            // Just these exact types count as a proper refusal. Another one, such as a TypeError
            // from inside the compiler, fails the test and prints the source that caused it.
            EXPECT_TRUE(t == &kv_type_SyntaxError || t == &kv_type_IndentationError || t == &kv_type_MemoryError ||
                        t == &kv_type_ValueError)
                << qstr_str(t->name) << ": " << kv_test::exception_text(c.exc) << "\nsource:\n"
                << src;
        } else {
            size_t n_long = 0;
            // Text that still compiles after the edits must give well-formed code too, so its
            // jumps are checked like those of any other source.
            check_jump_targets(c.rc, &n_long);
        }
        if (iter % 50 == 0) {
            gc_collect();
        }
    }
    // The built-in source has been tested by now. The skip at the end makes the smaller coverage
    // visible in the results, and failures recorded earlier still count.
    if (bench.empty()) {
        GTEST_SKIP() << "mangled only the built-in source; " << NO_BENCH;
    }
}

}  // namespace

#include <chrono>

namespace {

// The ten benchmark sources one after the other; empty when they are absent.
std::string bench_sources() {
    std::string dir = bench_py_dir();
    std::string all;
    if (dir.empty()) {
        return all;
    }
    // A fixed list, so that more files in the folder don't change what the time and heap tests
    // measure.
    for (const char *name : {"bigint.py", "dicts.py", "fannkuch.py", "fib.py", "nbody.py", "pystone.py", "richards.py",
                             "sort.py", "spectral_norm.py", "strings.py"}) {
        std::string src = read_file(dir + "/" + name);
        EXPECT_FALSE(src.empty()) << dir << "/" << name;
        // The extra newline keeps a file that ends without one from joining its last line with the
        // first of the next file.
        all += src + "\n";
    }
    return all;
}

// The first top-level statements of the benchmark sources, about n lines.
std::string first_lines(const std::string &src, size_t n) {
    size_t pos = 0, lines = 0;
    while (pos < src.size()) {
        size_t nl = src.find('\n', pos);
        // The last line may lack its newline. Then pos ends one past the size, which ends the
        // loop, and substr cuts the length back to the text.
        if (nl == std::string::npos) {
            nl = src.size();
        }
        if (lines >= n && pos < src.size() && src[pos] != ' ' && src[pos] != '\t' && src[pos] != '\n' &&
            src[pos] != '#') {
            break;
        }
        pos = nl + 1;
        ++lines;
    }
    return src.substr(0, pos);
}

class CompileBigTest : public InterpreterTest {
   protected:
    kv_test::interp_config_t config() const override {
        // A first heap area large enough that collections stay rare: this
        // measures the compiler, not the collector.
        kv_test::interp_config_t c;
        c.port_heap_bytes = 8 * 1024 * 1024;
        c.heap_bytes = 4 * 1024 * 1024;
        return c;
    }
};

TEST_F(CompileBigTest, CompilesThousandsOfLinesQuickly) {
    std::string one = bench_sources();
    if (one.empty()) {
        GTEST_SKIP() << NO_BENCH;
    }
    // Three copies of the same text are valid as one module, since later definitions simply rebind
    // the names.
    std::string big = one + one + one;
    auto t0 = std::chrono::steady_clock::now();
    const int reps = 5;
    for (int i = 0; i < reps; ++i) {
        compiled_t c = compile_src(big);
        // The message is evaluated just when the check fails, so exception_text is not called with
        // KV_OBJ_NULL.
        ASSERT_EQ(c.exc, KV_OBJ_NULL) << kv_test::exception_text(c.exc);
    }
    // The average of the runs, garbage from earlier ones included, because the interpreter is not
    // restarted in between.
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / reps;
    size_t n_lines = (size_t)std::count(big.begin(), big.end(), '\n');
    printf("[ perf ] lex+parse+compile of %u lines: %.1f ms\n", (unsigned)n_lines, ms);
    // The parse alone, for comparison.
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
        kv_obj_t exc = kv_test::run_catching([&] {
            // Repeats the first steps of compile_src without the compiler. Here the tree is
            // released by hand, as no compiler call receives it.
            kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, big.data(), big.size(), 0);
            kv_parse_tree_t tree = kv_parse(lex, KV_PARSE_FILE_INPUT);
            kv_parse_tree_clear(&tree);
        });
        ASSERT_EQ(exc, KV_OBJ_NULL);
    }
    double parse_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / reps;
    printf("[ perf ] of which lex+parse: %.1f ms\n", parse_ms);
    // The bound applies to the full compilation, for one run on average. The time for parsing
    // alone is printed and not checked.
    EXPECT_LT(ms, 2000.0);
}

// A jump too long for its 15-bit operand cannot be encoded.
TEST_F(CompileBigTest, JumpTooLongIsRuntimeError) {
    // Each statement takes about 14 bytes, as both constants need an opcode and three bytes. 4000
    // of them make some 56000 bytes for the if to jump over, more than the 32767 that 15 bits can
    // hold. The variable x keeps the sums from being folded into constants.
    std::string body;
    for (int i = 0; i < 4000; ++i) {
        body += "    y = x + 100000 + " + std::to_string(1000000 + i) + "\n";
    }
    compiled_t c = compile_src("if x:\n" + body);
    ASSERT_NE(c.exc, KV_OBJ_NULL);
    EXPECT_EQ(kv_obj_get_type(c.exc), &kv_type_RuntimeError) << kv_test::exception_text(c.exc);
    // Just under the limit it compiles, with consistent long jumps.
    body.resize(body.size() / 5);  // signed jumps reach 16 KiB
    compiled_t ok = compile_src("if x:\n" + body + "while x:\n    x -= 1\n");
    ASSERT_EQ(ok.exc, KV_OBJ_NULL) << kv_test::exception_text(ok.exc);
    size_t n_long = 0;
    check_jump_targets(ok.rc, &n_long);
    // The if needs the long form, while the two jumps of the small loop stay short.
    EXPECT_EQ(n_long, 1u);
}

// Nesting is bounded by the heap, not by the parser; the compiler's
// recursion must stop with RuntimeError before the machine stack runs out.
class CompileSmallStackTest : public InterpreterTest {
   protected:
    kv_test::interp_config_t config() const override {
        kv_test::interp_config_t c;
        c.port_heap_bytes = 8 * 1024 * 1024;
        c.heap_bytes = 4 * 1024 * 1024;
        // Lowers the limit that the interpreter checks its recursion against, which is what has to
        // turn deep nesting into an exception.
        c.stack_limit = 128 * 1024;
        return c;
    }
};

TEST_F(CompileSmallStackTest, DeepNestingRaisesInsteadOfCrashing) {
    // With an optimised build's small frames this depth may fit the stack
    // and compile; either way it must not overflow the machine stack.
    const int depth = 5000;
    // Three shapes of nesting that lead the compiler into different recursive paths: list displays
    // as values, lists as assignment targets, and not operators in a condition.
    std::string lists = "x = " + std::string(depth, '[') + std::string(depth, ']') + "\n";
    std::string targets = std::string(depth, '[') + "a" + std::string(depth, ']') + " = y\n";
    std::string nots = "if ";
    for (int i = 0; i < depth; ++i) {
        nots += "not ";
    }
    nots += "x:\n    pass\n";
    for (const std::string &src : {lists, targets, nots}) {
        compiled_t c = compile_src(src);
        if (c.exc != KV_OBJ_NULL) {
            const kv_obj_type_t *t = kv_obj_get_type(c.exc);
            // MemoryError is accepted as well, because the parse tree of such a source may use up
            // the heap before the compiler reaches its recursion limit.
            EXPECT_TRUE(t == &kv_type_RuntimeError || t == &kv_type_MemoryError) << qstr_str(t->name);
        }
    }
    // Moderate nesting must still compile. It also shows that the interpreter remains usable after
    // the exceptions above.
    EXPECT_EQ(error_of("x = " + std::string(50, '[') + std::string(50, ']') + "\n"), "ok");
}

// Derives from the plain gtest class because the test starts and stops interpreters of its own,
// one for each heap size it tries.
class CompileHeapTest : public ::testing::Test {};

// The smallest heap (no growth allowed) in which a ~500-line module
// compiles, less what an empty module needs.
size_t min_heap_for(const std::string &src, bool parse_only = false) {
    // Bisects between a size taken to fail and one taken to work; neither end is tried itself, so
    // a source that needs more gives a result of 256 KiB. The figure is the gross heap size:
    // nothing is subtracted, and the caller prints the empty module's need beside it.
    size_t lo = 1024, hi = 256 * 1024;
    // Stops at a gap of 256 bytes, which is the precision of the result. The starting gap of
    // 261120 bytes is halved ten times to 255, so a call starts ten interpreters.
    while (hi - lo > 256) {
        size_t mid = (lo + hi) / 2;
        kv_test::interp_config_t cfg;
        cfg.heap_bytes = mid;
        // The outer area has room for this heap, the Python stack and 8 KiB more. Sizing it from
        // mid leaves no space for a second heap area, so a source that does not fit fails.
        cfg.port_heap_bytes = mid + cfg.pystack_bytes + 8192;
        // A new interpreter for each size, so objects left from the previous try don't count. The
        // matching stop below has to run before the next start, whether the source compiled or
        // not.
        kv_test::interp_start(cfg);
        bool ok;
        if (parse_only) {
            ok = kv_test::run_catching([&] {
                     kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, src.data(), src.size(), 0);
                     kv_parse_tree_t tree = kv_parse(lex, KV_PARSE_FILE_INPUT);
                     (void)tree;
                 }) == KV_OBJ_NULL;
        } else {
            // Any exception counts as not fitting, not just MemoryError. A source with a syntax
            // error would therefore push the result up to the 256 KiB limit.
            ok = compile_src(src).exc == KV_OBJ_NULL;
        }
        kv_test::interp_stop();
        if (ok) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return hi;
}

TEST_F(CompileHeapTest, HeapNeededForA500LineModule) {
    std::string one = bench_sources();
    if (one.empty()) {
        GTEST_SKIP() << NO_BENCH;
    }
    // Usually somewhat more than 500 lines, as the cut waits for the next top-level statement. The
    // true number is counted for the report.
    std::string m500 = first_lines(one, 500);
    size_t n_lines = (size_t)std::count(m500.begin(), m500.end(), '\n');
    size_t base = min_heap_for("pass\n");
    size_t need = min_heap_for(m500);
    size_t parse_need = min_heap_for(m500, true);
    printf("[ heap ] %u-line module: %u bytes of heap to compile (parse alone: %u; empty module: %u)\n",
           (unsigned)n_lines, (unsigned)need, (unsigned)parse_need, (unsigned)base);
    // Just the full compilation is limited, to 96 KiB; the other two figures are printed to show
    // where the memory goes.
    EXPECT_LT(need, 96u * 1024);
    // min_heap_for leaves the interpreter stopped, so one with the default settings is started
    // again before the test ends.
    kv_test::interp_start();
}

}  // namespace
