// A grammar-driven program generator: the fuzz input is read as a stream of
// choices that build a valid program of the dialect (expressions over ints,
// big ints, floats, strings, bytes and containers; functions with defaults,
// star and keyword arguments; classes with special methods; generators;
// try/except/finally and with), so runs reach deep into the VM and the
// built-in types instead of stopping in the lexer. Every statement is
// guarded by try/except, so one error does not end the program.
#include <cstdio>
#include <string>

#include "tests/fuzz/fuzz_support.h"

namespace {

// Writes one program from the input bytes. Every choice goes through pick, which moves pos_
// forward, and the methods return finished text that their callers splice together. depth_ counts
// the expr calls in progress and is 0 again between statements. The input is borrowed, so it must
// outlive program().
class generator_t {
   public:
    generator_t(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    std::string program() {
        std::string out = prelude();
        int n = 1 + pick(12);
        for (int i = 0; i < n && !exhausted(); i++) {
            out += guarded(statement(0), 0);
        }
        return out;
    }

   private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    int depth_ = 0;

    bool exhausted() const { return pos_ >= size_; }
    // Past the end of the input the answer is 0, so case 0 of a switch is what an exhausted input
    // gets and has to lead to an end. Otherwise one byte is reduced modulo n: 200 with n = 12
    // gives 8. An n of 0 uses up no byte.
    unsigned pick(unsigned n) { return n == 0 ? 0 : (exhausted() ? 0 : data_[pos_++]) % n; }

    static std::string indent(int level) { return std::string(4 * level, ' '); }

    // Binds every variable that name() can pick before a generated statement reads it, and defines
    // the C, D, f and g that the templates below call. D has Exception among its bases so that it
    // can be raised and still act as a C.
    static std::string prelude() {
        return "class C:\n"
               "    def __init__(self, v=0): self.v = v\n"
               "    def __add__(self, o): return C(self.v + (o.v if isinstance(o, C) else o))\n"
               "    def __eq__(self, o): return isinstance(o, C) and self.v == o.v\n"
               "    def __hash__(self): return hash(self.v)\n"
               "    def __len__(self): return abs(self.v) % 7\n"
               "    def __getitem__(self, i): return self.v * i\n"
               "    def __iter__(self): return iter(range(abs(self.v) % 5))\n"
               "    def __repr__(self): return 'C(%r)' % (self.v,)\n"
               "    def __lt__(self, o): return self.v < o.v\n"
               "class D(C, Exception):\n"
               "    def m(self, *a, **k): return (a, sorted(k))\n"
               "def f(a, b=2, *c, d=4, **e): return a + b + len(c) + d + len(e)\n"
               "def g(n):\n"
               "    for i in range(n): yield i * 2\n"
               "x = 1\ny = 'ab'\nz = [1, 2, 3]\nw = {1: 'a', 'b': 2}\nv = 2.5\nu = b'xy'\nt = (1, 'a', None)\ns = {1, "
               "2}\n";
    }

    std::string name() {
        static const char *const names[] = {"x", "y", "z", "w", "v", "u", "t", "s"};
        return names[pick(8)];
    }

    std::string literal() {
        switch (pick(12)) {
            case 0:
                // The cast has to come before the subtraction because pick is unsigned: 30 - 100
                // would wrap to 4294967226 instead of giving -70. An exhausted input gives -100.
                return std::to_string((int)pick(200) - 100);
            case 1:
                return "12345678901234567890123";
            case 2:
                return "-(2 ** " + std::to_string(pick(200)) + ")";
            case 3:
                return std::to_string(pick(100)) + ".25";
            case 4:
                return "'s" + std::to_string(pick(10)) + "\\u00e9'";
            case 5:
                return "b'\\x00\\xff'";
            case 6:
                return "None";
            case 7:
                return pick(2) ? "True" : "False";
            case 8:
                return "float('nan')";
            case 9:
                return "1e38";
            case 10:
                return "(1+2j)";
            default:
                return "C(" + std::to_string(pick(20)) + ")";
        }
    }

    // Past depth 6, or without input, only a name or a literal comes out, which ends the
    // recursion. A larger form spends at least one byte on its own choice, so the text grows with
    // the input and not with the branching.
    std::string expr() {
        if (depth_ > 6 || exhausted()) {
            return pick(2) ? name() : literal();
        }
        ++depth_;
        std::string r;
        // The counts given to pick below are the lengths of these tables: 21 operators, 25 calls,
        // 28 methods. A count that is too large would read past the end of a table, and one that
        // is too small would leave its last entries out.
        static const char *const binops[] = {"+", "-", "*",  "//", "%",  "**", "<<",     ">>", "&",   "|", "^",
                                             "/", "<", "==", "!=", ">=", "in", "not in", "is", "and", "or"};
        static const char *const calls[] = {"len",  "str",      "repr", "sorted",    "list",  "tuple",     "set",
                                            "abs",  "hash",     "bool", "int",       "float", "min",       "max",
                                            "sum",  "reversed", "iter", "enumerate", "bytes", "bytearray", "dict",
                                            "type", "id",       "chr",  "ord"};
        static const char *const methods[] = {
            "split",  "join",  "upper",  "find", "replace", "startswith", "format",   "strip",      "encode", "decode",
            "append", "pop",   "insert", "sort", "keys",    "items",      "get",      "setdefault", "update", "copy",
            "count",  "index", "extend", "add",  "union",   "hex",        "to_bytes", "bit_length"};
        switch (pick(15)) {
            case 0:
                r = literal();
                break;
            case 1:
                r = name();
                break;
            case 2:
                r = "(" + expr() + " " + binops[pick(21)] + " " + expr() + ")";
                break;
            case 3:
                r = "(" + std::string(pick(2) ? "-" : "not ") + expr() + ")";
                break;
            case 4:
                r = std::string(calls[pick(25)]) + "(" + expr() + ")";
                break;
            case 5:
                // Parentheses go round the receiver because an int followed by a dot would be read
                // as a float: (5).hex() is a call, 5.hex() is not.
                r = "(" + expr() + ")." + methods[pick(28)] + "(" + (pick(2) ? expr() : "") + ")";
                break;
            case 6:
                r = "[" + expr() + ", " + expr() + "]";
                break;
            case 7:
                r = "{" + expr() + ": " + expr() + "}";
                break;
            case 8:
                r = "(" + expr() + ")[" + expr() + "]";
                break;
            case 9:
                r = "(" + expr() + ")[" + expr() + ":" + expr() + (pick(2) ? ":-1]" : "]");
                break;
            case 10:
                // Takes only the first 12 operators (arithmetic, shifts and bit operations), so
                // the order of binops matters.
                r = "[i " + std::string(binops[pick(12)]) + " " + expr() + " for i in " + expr() + "]";
                break;
            case 11:
                r = "f(" + expr() + ", " + expr() + ", *" + expr() + ", d=" + expr() + ")";
                break;
            case 12:
                r = "(lambda q, *r: (q, r))(" + expr() + ")";
                break;
            // f-strings cannot nest strings of their own quote, so they
            // take names; str.format takes any expression.
            case 13:
                r = "f'{" + name() + "!r:>" + std::to_string(pick(9)) + "}'";
                break;
            default:
                r = "'{:>4}|{!r}'.format(" + expr() + ", " + expr() + ")";
                break;
        }
        --depth_;
        return r;
    }

    // The body must come already indented for level + 1. KeyboardInterrupt is not an Exception, so
    // the interrupt of the step and time budget passes this guard and can end the program.
    std::string guarded(const std::string &body, int level) {
        return indent(level) + "try:\n" + body + indent(level) + "except Exception as e:\n" + indent(level + 1) +
               "str(e)\n";
    }

    // Returns lines indented for level + 1, one step inside the try that guarded writes for the
    // same level. From level 4 on only an assignment is written, which bounds the nesting; a loop
    // body goes two levels down, an if branch one.
    std::string statement(int level) {
        int inner = level + 1;
        std::string in = indent(inner);
        if (level > 3) {
            return in + name() + " = " + expr() + "\n";
        }
        switch (pick(12)) {
            case 0:
            case 1:
                return in + name() + " = " + expr() + "\n";
            case 2:
                return in + name() + " += " + expr() + "\n";
            case 3:
                return in + "print(" + expr() + ", " + expr() + ")\n";
            case 4:
                return in + "for i in " + expr() + ":\n" + guarded(statement(inner + 1), inner + 1);
            case 5:
                return in + "while " + expr() + ":\n" + indent(inner + 1) + "break\n";
            case 6:
                return in + "if " + expr() + ":\n" + statement(inner) + in + "else:\n" + statement(inner);
            case 7:
                // The default of q is evaluated at the def, the body only in a call. Only h0 is
                // ever called, and the test in globals() leaves x as it is while no h0 exists.
                return in + "def h" + std::to_string(pick(3)) + "(p, q=" + expr() + "):\n" + indent(inner + 1) +
                       "return p * q + " + expr() + "\n" + in + "x = h0(" + expr() + ") if 'h0' in globals() else x\n";
            case 8:
                // A pick of 3 gives [0, 2, 4], then 0 as the first value of the second generator,
                // so z becomes [0, 2, 4, 0].
                return in + "z = list(g(" + std::to_string(pick(30)) + ")) + [next(g(3), 0)]\n";
            case 9:
                // If the argument of D raises first, the except clause does not match, and the
                // error goes on to the outer guard after the finally clause has run.
                return in + "try:\n" + indent(inner + 1) + "raise D(" + expr() + ")\n" + in + "except D as d:\n" +
                       indent(inner + 1) + "x = d.m(" + expr() + ", k=" + expr() + ")\n" + in + "finally:\n" +
                       indent(inner + 1) + "y = repr(" + expr() + ")\n";
            case 10:
                return in + "w[" + expr() + "] = " + expr() + "\n";
            default:
                // The two names are picked separately, so a deleted variable can stay missing.
                // Later uses of it raise NameError, which the guard round that statement catches.
                return in + "del " + name() + "\n" + in + name() + " = " + literal() + "\n";
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    generator_t gen(data, size);
    std::string src = gen.program();
    if (getenv("OSTREL_FUZZ_PRINT") != nullptr) {
        fputs(src.c_str(), stderr);
    }
    kv_fuzz::options_t opts;
    opts.port_heap_bytes = 96 * 1024;
    kv_fuzz::start(__builtin_frame_address(0), opts);
    const kv_obj_type_t *exc_type = nullptr;
    kv_fuzz::compile_and_maybe_run(reinterpret_cast<const uint8_t *>(src.data()), src.size(), true, &exc_type);
    // Other exceptions, such as a MemoryError while compiling or the interrupt of the budget, are
    // accepted here. A syntax error points at a template above that writes bad text.
    if (exc_type != nullptr && (exc_type == &kv_type_SyntaxError || exc_type == &kv_type_IndentationError)) {
        // The generator only writes valid programs.
        fprintf(stderr, "generated program does not compile:\n%s\n", src.c_str());
        abort();
    }
    kv_fuzz::stop();
    return 0;
}
