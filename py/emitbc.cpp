// The bytecode emitter: writes the prelude and the opcodes of one scope,
// counting the stack depth and sizing the jumps.
//
// Before the emit pass nothing is stored: writers get a null cursor and
// only the offsets advance. Dead code (after an unconditional jump, return
// or raise, up to the next label) is counted for the stack but takes no
// bytes. Jumps count three bytes until the code-size pass; from then on a
// forward jump is sized against the label's offset from the previous pass,
// which can only be larger than the final one, so sizes only shrink and
// the emit pass is repeated until nothing moves.
#include <cassert>

#include "py/bc.h"
#include "py/emit.h"
#include "py/gc.h"
#include "py/runtime.h"

namespace {

// Token kinds of the constants (fixed by the lexer's numbering).
constexpr int TOK_ELLIPSIS = 13;
constexpr int TOK_KW_FALSE = 14;
constexpr int TOK_KW_NONE = 15;
constexpr int TOK_KW_TRUE = 16;

// The stack-size pass fills the label table with this value, so a slot still holding it belongs to
// a label that has not been assigned. Zero could not serve, since a label may sit at bytecode
// offset 0.
constexpr size_t LABEL_UNSET = (size_t)-1;

// The folded operator opcodes cover the operators the compiler emits.
static_assert(KV_BC_UNARY_OP_MULTI_NUM == KV_UNARY_OP_NOT + 1);
// The folded writer adds the operator's value to the first opcode of the run, so an operator
// beyond the run would turn into some other opcode. The negated forms `not in` and `is not` never
// get that far, as kv_emit_bc_binary_op rewrites them first.
static_assert(KV_BC_BINARY_OP_MULTI_NUM == KV_BINARY_OP_POWER + 1);
// Bounds the repeated emit passes of one scope. When the 32nd pass still finds a size change,
// kv_emit_bc_end_pass reports overflow instead of asking for another, so the caller's loop ends.
constexpr unsigned MAX_EMIT_REPEATS = 32;

}  // namespace

// State of the scope being emitted, reused for the next scope. kv_emit_bc_start_pass resets the
// cursors, flags and stack count, but label_offsets, the two sizes, n_info and n_cell carry over
// on purpose: each pass sizes its output from what the pass before it measured.
struct emit_t {
    pass_kind_t pass;
    // Set after an unconditional jump, a return or a raise, and cleared by the next label or pass.
    // While it is set the bytecode cursor returns null without advancing, though names, constants
    // and child indices are still allotted.
    bool suppress;
    bool overflow;     // a jump did not fit in 15 bits
    bool size_error;   // code grew in the emit pass (must not happen)
    bool stack_error;  // the stack count went negative
    bool last_emit_was_return_value;
    // Depth at the current point of the code. Its highest value is kept in the scope's stack_size,
    // from which later passes compute the frame size in the prelude.
    int stack_size;
    kv_emit_common_t *emit_common;
    scope_t *scope;
    // Bytecode offset and line of the last step written to the line table. Steps are stored as
    // differences from this pair, so both fields have to change together.
    size_t last_source_line_offset;
    size_t last_source_line;
    size_t max_num_labels;
    size_t *label_offsets;
    // The two offsets are this pass's write positions; the two sizes are the totals of an earlier
    // pass. In the emit pass code_info_size also fixes where the bytecode begins in code_base.
    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    size_t code_base_alloc;
    byte *code_base;
    size_t code_info_start;  // offset of the simple name
    // Length of the names and line steps, and the number of cells. Both are known only at the end
    // of a pass, so the prelude always carries the values measured by the pass before.
    size_t n_info;
    size_t n_cell;
    unsigned emit_repeats;
};

// ---------------------------------------------------------------------------
// Shared tables.

void kv_emit_common_init(kv_emit_common_t *emit, qstr source_file) {
    // The zeroed state is meaningful: an index_mask of 0 says that no name index exists yet, and
    // null tables with zero capacity are allocated on first use.
    memset(emit, 0, sizeof(*emit));
    kv_emit_common_use_qstr(emit, source_file);  // always index 0
}

// Releases the name table, its index and the constants. The children array is left alone, because
// kv_emit_bc_end_pass passes that pointer on together with the bytecode.
void kv_emit_common_deinit(kv_emit_common_t *emit) {
    m_free(emit->qstrs);
    m_free(emit->qstr_index);
    emit->qstrs = nullptr;
    emit->qstr_index = nullptr;
    emit->n_qstrs = emit->qstrs_alloc = emit->index_mask = 0;
    m_free(emit->const_objs);
    emit->const_objs = nullptr;
}

// Multiplicative hash: the 32-bit product is shifted so that well-mixed middle bits choose the
// slot. With 16 slots, qstr 1 gives 648055 & 15 = 7 and qstr 2 gives 247535 & 15 = 15, so
// neighbouring numbers land apart. Twenty bits remain after the shift, enough for the largest
// index that 65535 entries can need.
static inline size_t qstr_index_slot(qstr qst, size_t mask) {
    return (size_t)(((uint32_t)qst * 2654435761u) >> 12) & mask;
}

// Rebuilds the index with room for the next entries; the old one goes first
// so that only one index is ever held.
static void qstr_index_grow(kv_emit_common_t *emit) {
    // The slot count starts at 16 and doubles, so it stays a power of two and `slots - 1` works as
    // a mask.
    size_t slots = emit->index_mask == 0 ? 16 : (emit->index_mask + 1) * 2;
    m_free(emit->qstr_index);
    // Cleared before the allocation, so that the table never holds a freed pointer while m_new0
    // runs, even if that call does not return.
    emit->qstr_index = nullptr;
    emit->index_mask = 0;
    uint16_t *index = m_new0<uint16_t>(slots);
    // The index can be rebuilt from qstrs alone. Names keep their positions there, so indices
    // already written into bytecode stay valid.
    for (size_t i = 0; i < emit->n_qstrs; ++i) {
        size_t h = qstr_index_slot(emit->qstrs[i], slots - 1);
        while (index[h] != 0) {
            h = (h + 1) & (slots - 1);
        }
        // Stored plus one, because 0 marks an empty slot.
        index[h] = (uint16_t)(i + 1);
    }
    emit->qstr_index = index;
    emit->index_mask = slots - 1;
}

// Returns the table index of a name, adding it on first use. Entries are never removed or moved,
// so a name gets the same index, and the same encoded length, in each later pass. Sizes could not
// settle otherwise.
size_t kv_emit_common_use_qstr(kv_emit_common_t *emit, qstr qst) {
    if (emit->index_mask != 0) {
        // Linear probing from the hashed slot. An empty slot proves the name absent, because
        // nothing is ever deleted; the three-quarters limit guarantees that one exists, so the
        // loop ends.
        for (size_t h = qstr_index_slot(qst, emit->index_mask);; h = (h + 1) & emit->index_mask) {
            size_t e = emit->qstr_index[h];
            if (e == 0) {
                break;
            }
            if (emit->qstrs[e - 1] == qst) {
                return e - 1;
            }
        }
    }
    // The highest index handed out is 0xfffe, stored in the name index as 0xffff. One more entry
    // would wrap to 0 and read as an empty slot.
    if (emit->n_qstrs >= 0xffff) {
        m_malloc_fail(SIZE_MAX);  // entries are 16 bits
    }
    if (emit->n_qstrs == emit->qstrs_alloc) {
        // Grows by half each time: 16, 24, 36, 54. Doubling would leave more unused room in the
        // tables of large modules.
        size_t alloc = emit->qstrs_alloc < 16 ? 16 : emit->qstrs_alloc + emit->qstrs_alloc / 2;
        emit->qstrs = m_renew(emit->qstrs, alloc);
        emit->qstrs_alloc = alloc;
    }
    // Checked before inserting. With no index yet, 1 * 4 > 1 * 3 holds, so the first name creates
    // the 16 slots. These take 12 names; the 13th gives 52 > 48 and doubles them to 32.
    if ((emit->n_qstrs + 1) * 4 > (emit->index_mask + 1) * 3) {
        qstr_index_grow(emit);
    }
    // The new entry is added after any rebuild, so qstr_index_grow does not see it and it is
    // inserted into the index once, below.
    size_t idx = emit->n_qstrs++;
    emit->qstrs[idx] = (qstr_short_t)qst;
    // Hashed anew, since the mask may just have changed. The lookup above already ruled out a
    // duplicate, so the first empty slot is the right one.
    size_t h = qstr_index_slot(qst, emit->index_mask);
    while (emit->qstr_index[h] != 0) {
        h = (h + 1) & emit->index_mask;
    }
    emit->qstr_index[h] = (uint16_t)(idx + 1);
    return idx;
}

// Constants are equal when they are the same object, or of the same type
// with equal values; tuples compare item by item with this rule and a float
// zero only matches a zero of the same sign, so 0.0/-0.0, 1/1.0 and 1/True
// stay distinct.
static bool const_obj_equal(kv_obj_t a, kv_obj_t b) {
    // Identity comes first, so a NaN object matches itself although its value does not equal
    // itself.
    if (a == b) {
        return true;
    }
    const kv_obj_type_t *ta = kv_obj_get_type(a);
    // The type test keeps 1, 1.0 and True apart even though they compare equal in Python; sharing
    // one entry would change the type of a constant.
    if (ta != kv_obj_get_type(b)) {
        return false;
    }
    if (ta == &kv_type_tuple) {
        const kv_obj_tuple_t *x = KV_OBJ_TO_PTR<kv_obj_tuple_t>(a);
        const kv_obj_tuple_t *y = KV_OBJ_TO_PTR<kv_obj_tuple_t>(b);
        if (x->len != y->len) {
            return false;
        }
        for (size_t i = 0; i < x->len; ++i) {
            // The recursion applies the strict rule inside tuples as well: (1, 2) and (1.0, 2) get
            // separate entries, where ordinary tuple equality would merge them.
            if (!const_obj_equal(x->items[i], y->items[i])) {
                return false;
            }
        }
        return true;
    }
    if (ta == &kv_type_float) {
        kv_float_t fa = kv_obj_float_get(a), fb = kv_obj_float_get(b);
        // The sign is compared because 0.0 == -0.0 is true. Two distinct NaN objects compare
        // unequal here and so take an entry each, which costs space but is correct.
        return fa == fb && __builtin_signbit(fa) == __builtin_signbit(fb);
    }
    if (ta == &kv_type_complex) {
        kv_float_t ra, ia, rb, ib;
        kv_obj_complex_get(a, &ra, &ia);
        kv_obj_complex_get(b, &rb, &ib);
        return ra == rb && ia == ib && __builtin_signbit(ra) == __builtin_signbit(rb) &&
               __builtin_signbit(ia) == __builtin_signbit(ib);
    }
    if (ta == &kv_type_str || ta == &kv_type_bytes) {
        size_t la, lb;
        const byte *da = kv_obj_str_data_len(a, &la);
        const byte *db = kv_obj_str_data_len(b, &lb);
        return la == lb && memcmp(da, db, la) == 0;
    }
    if (ta == &kv_type_int) {
        return kv_obj_equal(a, b);
    }
    // Objects of other types, such as the ellipsis, are shared by identity only.
    return false;
}

// Returns the index of an equal constant or appends a new one. Entries stay in place, so passing
// equal constants again in a later pass yields the same indices. The search is linear, so the cost
// of a lookup grows with the number of distinct constants in the source text.
size_t kv_emit_common_use_const_obj(kv_emit_common_t *emit, kv_obj_t const_obj) {
    for (size_t i = 0; i < emit->const_objs_len; ++i) {
        if (const_obj_equal(emit->const_objs[i], const_obj)) {
            return i;
        }
    }
    if (emit->const_objs_len >= emit->const_objs_alloc) {
        size_t n = emit->const_objs_alloc == 0 ? 4 : emit->const_objs_alloc * 2;
        emit->const_objs = m_renew(emit->const_objs, n);
        emit->const_objs_alloc = n;
    }
    emit->const_objs[emit->const_objs_len] = const_obj;
    return emit->const_objs_len++;
}

void kv_emit_common_populate_module_context(kv_emit_common_t *emit, qstr source_file, kv_module_context_t *context) {
    (void)source_file;
    // Sized to the final counts, so this has to run after the last scope has been emitted; a name
    // or constant added later would have no entry in the context. The contents are copied, not
    // shared.
    kv_module_context_alloc_tables(context, emit->n_qstrs, emit->const_objs_len);
    memcpy(context->constants.qstr_table, emit->qstrs, emit->n_qstrs * sizeof(qstr_short_t));
    // With no constants const_objs is still null, and memcpy must not be given a null pointer even
    // for zero bytes. The name table needs no such test, because kv_emit_common_init has added the
    // source file name.
    if (emit->const_objs_len != 0) {
        memcpy(context->constants.obj_table, emit->const_objs, emit->const_objs_len * sizeof(kv_obj_t));
    }
}

// ---------------------------------------------------------------------------
// Identifiers.

id_info_t *kv_emit_common_get_id_for_modification(scope_t *scope, qstr qst) {
    // A name not seen before starts as an implicit global, which the test below then turns into a
    // binding of this scope.
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    // Only undecided and implicit kinds change. A name already declared global, or already local,
    // cell or free, keeps its kind when it is bound again.
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT || id->kind == ID_INFO_KIND_UNDECIDED) {
        id->kind = scope_is_func_like(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    return id;
}

// Picks the access for a name from the kind recorded in its scope. Whether it loads, stores or
// deletes depends on the ops table passed in, so the choice between local, cell and global is made
// in one place.
void kv_emit_common_id_op(emit_t *emit, const kv_emit_id_ops_t *ops, scope_t *scope, qstr qst) {
    id_info_t *id = scope_find(scope, qst);
    if (id == nullptr) {
        // Unknown here (compile error paths): treat as a global by name.
        ops->global(emit, qst, KV_EMIT_IDOP_GLOBAL_NAME);
        return;
    }
    switch (id->kind) {
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            ops->global(emit, qst, KV_EMIT_IDOP_GLOBAL_GLOBAL);
            break;
        case ID_INFO_KIND_LOCAL:
            ops->local(emit, qst, id->local_num, KV_EMIT_IDOP_LOCAL_FAST);
            break;
        // Cells and free variables have local numbers as plain locals do, but need the DEREF
        // opcodes, which go through the cell instead of using the slot itself.
        case ID_INFO_KIND_CELL:
        case ID_INFO_KIND_FREE:
            ops->local(emit, qst, id->local_num, KV_EMIT_IDOP_LOCAL_DEREF);
            break;
        // Implicit globals, assigned or not, are accessed by name. Only an explicit `global`
        // declaration selects the GLOBAL opcodes.
        default:
            ops->global(emit, qst, KV_EMIT_IDOP_GLOBAL_NAME);
            break;
    }
}

// The tables handed to kv_emit_common_id_op, one for each kind of access. Their local and global
// entries share signatures, so the caller only swaps the table.
const kv_emit_id_ops_t kv_emit_bc_load_id_ops = {kv_emit_bc_load_local, kv_emit_bc_load_global};
const kv_emit_id_ops_t kv_emit_bc_store_id_ops = {kv_emit_bc_store_local, kv_emit_bc_store_global};
const kv_emit_id_ops_t kv_emit_bc_delete_id_ops = {kv_emit_bc_delete_local, kv_emit_bc_delete_global};

// ---------------------------------------------------------------------------
// Emitter life cycle.

emit_t *emit_bc_new(kv_emit_common_t *emit_common) {
    // Zeroed, so label_offsets and code_base are null and max_num_labels is 0 until they are set.
    emit_t *emit = m_new0<emit_t>(1);
    emit->emit_common = emit_common;
    return emit;
}

// Has to come before the stack-size pass, which sets the slots to LABEL_UNSET; the memory is not
// initialised here. Each call allocates a new array without releasing the previous one. A count of
// 0 still allocates one slot, so the request is never empty.
void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    emit->label_offsets =
        static_cast<size_t *>(m_malloc_without_collect(sizeof(size_t) * (max_num_labels == 0 ? 1 : max_num_labels)));
}

// Frees the label table and the emitter itself. The code buffer is not freed here, since after a
// successful emit pass the raw code has been given that pointer.
void emit_bc_free(emit_t *emit) {
    m_free(emit->label_offsets);
    m_free(emit);
}

// ---------------------------------------------------------------------------
// Cursors. A null cursor means "count only".

static byte *emit_get_cur_to_write_code_info(emit_t *emit, size_t n) {
    size_t off = emit->code_info_offset;
    emit->code_info_offset += n;
    if (emit->pass < KV_PASS_EMIT) {
        return nullptr;
    }
    // More output than the sizing pass allowed for. Nothing is written past the reserved part, but
    // the offset has already advanced, so kv_emit_bc_end_pass learns the true size and can repeat
    // the pass.
    if (off + n > emit->code_info_size) {
        emit->size_error = true;
        return nullptr;
    }
    return emit->code_base + off;
}

// Reserves n bytes of bytecode and returns where to write them, or null when the bytes are only
// counted, suppressed or out of room. Callers must test the result or go through put.
static byte *emit_get_cur_to_write_bytecode(emit_t *emit, size_t n) {
    if (emit->suppress) {
        return nullptr;
    }
    size_t off = emit->bytecode_offset;
    emit->bytecode_offset += n;
    if (emit->pass < KV_PASS_EMIT) {
        return nullptr;
    }
    if (off + n > emit->bytecode_size) {
        emit->size_error = true;
        return nullptr;
    }
    // Bytecode follows the code info directly, placed by the size from the previous pass: with 20
    // bytes of code info, offset 5 is byte 25. If the code info shrinks during this pass the
    // position is stale, which is one reason why any size change forces a repeat.
    return emit->code_base + emit->code_info_size + off;
}

static inline void put(byte *p, size_t i, byte b) {
    if (p != nullptr) {
        p[i] = b;
    }
}

static void emit_write_code_info_uint(emit_t *emit, kv_uint_t val) {
    // The encoder is called twice: with null it only returns the length, which is needed to
    // reserve the room, and then it writes. The other variable-length writers work the same way.
    byte *c = emit_get_cur_to_write_code_info(emit, kv_encode_uint(nullptr, val));
    if (c != nullptr) {
        kv_encode_uint(c, val);
    }
}

static void emit_write_code_info_qstr(emit_t *emit, qstr qst) {
    emit_write_code_info_uint(emit, kv_emit_common_use_qstr(emit->emit_common, qst));
}

static void emit_write_bytecode_raw_byte(emit_t *emit, byte b) {
    put(emit_get_cur_to_write_bytecode(emit, 1), 0, b);
}

// Common first step of the opcode writers. It runs before the suppress test in the cursor, so
// opcodes in dead code still change the stack count and clear the return flag.
static void emit_bc_pre(emit_t *emit, int stack_size_delta) {
    if (stack_size_delta != 0) {
        kv_emit_bc_adjust_stack_size(emit, stack_size_delta);
    }
    emit->last_emit_was_return_value = false;
}

static void write_op(emit_t *emit, int delta, byte b) {
    emit_bc_pre(emit, delta);
    emit_write_bytecode_raw_byte(emit, b);
}

static void write_op_uint(emit_t *emit, int delta, byte b, kv_uint_t val) {
    emit_bc_pre(emit, delta);
    byte *c = emit_get_cur_to_write_bytecode(emit, 1 + kv_encode_uint(nullptr, val));
    if (c != nullptr) {
        c[0] = b;
        kv_encode_uint(c + 1, val);
    }
}

static void write_op_int(emit_t *emit, int delta, byte b, kv_int_t val) {
    emit_bc_pre(emit, delta);
    byte *c = emit_get_cur_to_write_bytecode(emit, 1 + kv_encode_int(nullptr, val));
    if (c != nullptr) {
        c[0] = b;
        kv_encode_int(c + 1, val);
    }
}

static void write_op_qstr(emit_t *emit, int delta, byte b, qstr qst) {
    // The name is interned before anyone looks at suppress, so a name used only in dead code also
    // takes a table entry. That keeps the numbering independent of what is suppressed.
    write_op_uint(emit, delta, b, kv_emit_common_use_qstr(emit->emit_common, qst));
}

static void write_op_obj(emit_t *emit, int delta, byte b, kv_obj_t obj) {
    write_op_uint(emit, delta, b, kv_emit_common_use_const_obj(emit->emit_common, obj));
}

// Child raw codes are numbered in the order the bytecode refers to them.
static void write_op_child(emit_t *emit, int delta, byte b, kv_raw_code_t *rc, int extra = -1) {
    kv_emit_common_t *common = emit->emit_common;
    // The index is taken even in dead code or beyond the array, so numbers agree from pass to pass
    // and ct_cur_child ends as the full number of children.
    size_t idx = common->ct_cur_child++;
    if (emit->pass == KV_PASS_EMIT && idx < common->n_children) {
        common->children[idx] = rc;
    }
    emit_bc_pre(emit, delta);
    // The length of the index varies, so the optional extra byte is placed from the end, at n - 1.
    size_t n = 1 + kv_encode_uint(nullptr, idx) + (extra >= 0 ? 1 : 0);
    byte *c = emit_get_cur_to_write_bytecode(emit, n);
    if (c != nullptr) {
        c[0] = b;
        kv_encode_uint(c + 1, idx);
        if (extra >= 0) {
            c[n - 1] = (byte)extra;
        }
    }
}

// Writes a jump: opcode, one- or two-byte offset, and the optional extra
// byte of KV_BC_UNWIND_JUMP.
static void write_op_label(emit_t *emit, int delta, byte op, bool is_signed, unsigned label, int extra = -1) {
    emit_bc_pre(emit, delta);
    size_t n_extra = extra >= 0 ? 1 : 0;
    // Tested after the stack effect was counted and before any offset arithmetic, since a
    // suppressed jump has no position of its own.
    if (emit->suppress) {
        return;
    }
    // In the stack-size pass forward labels are still unknown, so the longest form is assumed.
    // This gives label offsets that can only be too high, as the later passes need.
    if (emit->pass < KV_PASS_CODE_SIZE) {
        emit_get_cur_to_write_bytecode(emit, 3 + n_extra);
        return;
    }
    size_t target = label < emit->max_num_labels ? emit->label_offsets[label] : LABEL_UNSET;
    if (target == LABEL_UNSET) {
        target = emit->bytecode_offset;  // only on error paths; any size will do
    }
    // Measured from the end of the two-byte form, not counting the extra byte. A jump at offset
    // 100 to label 150 gives 48; a signed opcode stores 48 + 0x40 = 0x70, an unsigned one stores
    // 48. A backward target was already updated in this pass, while a forward one still comes from
    // the previous pass.
    long off = (long)target - (long)emit->bytecode_offset - 2;
    bool one_byte = is_signed ? (off >= -64 && off <= 63) : (off >= 0 && off <= 127);
    byte *c;
    if (one_byte) {
        c = emit_get_cur_to_write_bytecode(emit, 2 + n_extra);
        put(c, 0, op);
        put(c, 1, (byte)(is_signed ? off + 0x40 : off));
    } else {
        // The long form is one byte longer, so its base moves by one. From 100 to 300 the offset
        // is 198, then 197. Signed, v is 197 + 0x4000 = 0x40c5, written as 0xc5 and 0x81: the low
        // seven bits with the top bit as the long-form mark, then the upper eight bits.
        off -= 1;
        long v = is_signed ? off + 0x4000 : off;
        // Fifteen bits reach -16384 to 16383 signed, or 0 to 32767 unsigned. Only the emit pass
        // raises the flag, because earlier offsets may be larger than the final ones, and
        // kv_emit_bc_start_pass clears it before a repeat.
        if (v < 0 || v > 0x7fff) {
            if (emit->pass == KV_PASS_EMIT) {
                emit->overflow = true;
            }
            // A harmless operand in place of the one that does not fit; the instruction keeps its
            // three bytes and the pass can run to its end.
            v = 0;
        }
        c = emit_get_cur_to_write_bytecode(emit, 3 + n_extra);
        put(c, 0, op);
        put(c, 1, (byte)(0x80 | (v & 0x7f)));
        put(c, 2, (byte)(v >> 7));
    }
    if (extra >= 0 && c != nullptr) {
        c[one_byte ? 2 : 3] = (byte)extra;
    }
}

// The opcode writers the entry points use: each counts its opcode's stack
// effect from the opcode table (n as the table's meaning of the opcode
// says). They are inlined so that the effect of a constant opcode is a
// constant too, and the table stays out of the image.
#define EMIT_INLINE static inline __attribute__((always_inline))
EMIT_INLINE void emit_write_bytecode_byte(emit_t *emit, byte b) {
    write_op(emit, kv_bc_stack_effect(b), b);
}
// An opcode of a folded run: the first of the run and the operand.
EMIT_INLINE void emit_write_bytecode_folded(emit_t *emit, byte first, unsigned k) {
    // The stack effect is looked up for the first opcode only, so a run may hold only opcodes that
    // share one effect.
    write_op(emit, kv_bc_stack_effect(first), (byte)(first + k));
}
EMIT_INLINE void emit_write_bytecode_byte_uint(emit_t *emit, byte b, kv_uint_t val, int n = 0) {
    write_op_uint(emit, kv_bc_stack_effect(b, n), b, val);
}
EMIT_INLINE void emit_write_bytecode_byte_int(emit_t *emit, byte b, kv_int_t val) {
    write_op_int(emit, kv_bc_stack_effect(b), b, val);
}
EMIT_INLINE void emit_write_bytecode_byte_qstr(emit_t *emit, byte b, qstr qst) {
    write_op_qstr(emit, kv_bc_stack_effect(b), b, qst);
}
EMIT_INLINE void emit_write_bytecode_byte_obj(emit_t *emit, byte b, kv_obj_t obj) {
    write_op_obj(emit, kv_bc_stack_effect(b), b, obj);
}
// The extra byte of the closures is the number of cells they take.
EMIT_INLINE void emit_write_bytecode_byte_child(emit_t *emit, byte b, kv_raw_code_t *rc, int extra = -1) {
    write_op_child(emit, kv_bc_stack_effect(b, extra >= 0 ? extra : 0), b, rc, extra);
}
EMIT_INLINE void emit_write_bytecode_byte_label(emit_t *emit, byte op, unsigned label, int extra = -1) {
    write_op_label(emit, kv_bc_stack_effect(op), op, kv_bc_jump_is_signed(op), label, extra);
}
#undef EMIT_INLINE

// ---------------------------------------------------------------------------
// Passes.

void kv_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    emit->pass = pass;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->overflow = false;
    emit->size_error = false;
    emit->stack_error = false;
    emit->last_emit_was_return_value = false;
    emit->scope = scope;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->bytecode_offset = 0;
    emit->code_info_offset = 0;
    // Starting from 0 in each pass gives the same child the same index every time.
    emit->emit_common->ct_cur_child = 0;
    if (pass == KV_PASS_SCOPE) {
        return;
    }
    // First counting pass of a new scope. The labels of the previous scope are forgotten, and the
    // old code_base is dropped rather than freed, since it may now belong to that scope's raw
    // code.
    if (pass == KV_PASS_STACK_SIZE) {
        for (size_t i = 0; i < emit->max_num_labels; ++i) {
            emit->label_offsets[i] = LABEL_UNSET;
        }
        emit->emit_repeats = 0;
        emit->code_base = nullptr;
        emit->code_base_alloc = 0;
    }

    kv_bc_signature_t sig;
    // Locals and value stack share one area: 3 locals and a depth of 4 give 7 slots. The depth is
    // complete only after the stack-size pass, so the signature encoded during that pass may be
    // too short; the code-size pass encodes it again.
    size_t n_state = (size_t)scope->num_locals + scope->stack_size;
    sig.n_state = n_state == 0 ? 1 : n_state;
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    byte *c = emit_get_cur_to_write_code_info(emit, kv_bc_encode_signature(nullptr, &sig));
    if (c != nullptr) {
        kv_bc_encode_signature(c, &sig);
    }
    // Skipped in the stack-size pass, where n_info and n_cell have not yet been measured for this
    // scope. In later passes they come from the previous one, and a change in their encoded length
    // shows up as a size change.
    if (pass >= KV_PASS_CODE_SIZE) {
        c = emit_get_cur_to_write_code_info(emit, kv_bc_encode_sizes(nullptr, emit->n_info, emit->n_cell));
        if (c != nullptr) {
            kv_bc_encode_sizes(c, emit->n_info, emit->n_cell);
        }
    }
    // Taken after the signature and the sizes, so n_info covers the names and line steps but not
    // the fields that describe them.
    emit->code_info_start = emit->code_info_offset;
    emit_write_code_info_qstr(emit, scope->simple_name);

    // Parameter names in local-number order: positional first, then
    // keyword-only. A slot of a closed-over cell gets "*", which no keyword
    // argument can match.
    size_t n_args = (size_t)scope->num_pos_args + scope->num_kwonly_args;
    // The record array need not be in local-number order, so each slot searches it for the
    // parameter with that number.
    for (size_t i = 0; i < n_args; ++i) {
        qstr qst = KV_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            const id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                qst = id->qst;
                break;
            }
        }
        emit_write_code_info_qstr(emit, qst);
    }
}

// Closes a pass. The code-size pass fixes the sizes and allocates the buffer; the emit pass checks
// its output against those sizes and hands the result to the raw code. False means that the caller
// must start the emit pass again and compile the same scope once more.
bool kv_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == KV_PASS_SCOPE) {
        return true;
    }
    if (emit->stack_size != 0) {
        emit->stack_error = true;
    }

    // Has to be read before the cell list is appended, because n_info must not include the cells,
    // which are counted separately in n_cell.
    emit->n_info = emit->code_info_offset - emit->code_info_start;
    size_t n_cell = 0;
    scope_t *scope = emit->scope;
    // Lists the local number of each cell variable, one byte each, after the line steps.
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            put(emit_get_cur_to_write_code_info(emit, 1), 0, (byte)id->local_num);
            ++n_cell;
        }
    }
    emit->n_cell = n_cell;

    if (emit->pass == KV_PASS_CODE_SIZE) {
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        emit->code_base_alloc = emit->code_info_size + emit->bytecode_size;
        // Bytecode holds no pointers: the collector need not scan it.
        emit->code_base =
            static_cast<byte *>(m_malloc_without_collect(emit->code_base_alloc == 0 ? 1 : emit->code_base_alloc));
        memset(emit->code_base, 0, emit->code_base_alloc);
        return true;
    }
    if (emit->pass == KV_PASS_EMIT) {
        // Any difference means that label offsets or the start of the bytecode came from a longer
        // layout, so operands already written may be wrong. Only a pass that reproduces the
        // expected sizes is accepted.
        if (emit->size_error || emit->code_info_offset != emit->code_info_size ||
            emit->bytecode_offset != emit->bytecode_size) {
            // The sizes just measured become the expectation for the repeat. If a pass planned for
            // 200 bytes of bytecode and produced 196, the next one places and checks against 196.
            emit->code_info_size = emit->code_info_offset;
            emit->bytecode_size = emit->bytecode_offset;
            size_t need = emit->code_info_size + emit->bytecode_size;
            if (need > emit->code_base_alloc) {
                // Code is only ever expected to shrink; recover anyway.
                emit->code_base = m_renew(emit->code_base, need);
                emit->code_base_alloc = need;
            }
            if (++emit->emit_repeats < MAX_EMIT_REPEATS) {
                return false;
            }
            emit->overflow = true;
        }
        if (emit->code_info_size + emit->bytecode_size > KV_RAW_CODE_MAX_LEN ||
            emit->emit_common->ct_cur_child > KV_RAW_CODE_MAX_CHILDREN) {
            emit->overflow = true;  // reported as bytecode too large
        }
        // After an overflow no raw code is assigned, and true is still returned so that the loop
        // ends; callers have to ask kv_emit_bc_overflowed.
        if (!emit->overflow) {
            size_t total = emit->code_info_size + emit->bytecode_size;
            if (total < emit->code_base_alloc && total > 0) {
                // Repeated emit passes only shrink the code: give the tail back.
                byte *p = static_cast<byte *>(m_realloc_maybe(emit->code_base, total, false));
                // Giving memory back is optional. On null the old block stays in use with its
                // spare tail, which does no harm because the exact length is passed on below.
                if (p != nullptr) {
                    emit->code_base = p;
                    emit->code_base_alloc = total;
                }
            }
            kv_emit_glue_assign_bytecode(scope->raw_code, emit->code_base, emit->code_info_size + emit->bytecode_size,
                                         emit->emit_common->children,
                                         emit->emit_common->ct_cur_child < emit->emit_common->n_children
                                             ? emit->emit_common->ct_cur_child
                                             : emit->emit_common->n_children,
                                         scope->scope_flags);
        }
    }
    return true;
}

bool kv_emit_bc_overflowed(emit_t *emit) {
    return emit->overflow;
}

bool kv_emit_bc_stack_error(emit_t *emit) {
    return emit->stack_error;
}

bool kv_emit_bc_last_emit_was_return_value(emit_t *emit) {
    return emit->last_emit_was_return_value;
}

// Tracks the depth and records its maximum in the scope. Besides the opcode writers, constructs
// that need temporary room call it directly with a raise and a matching drop.
void kv_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    if (emit->pass == KV_PASS_SCOPE) {
        return;
    }
    emit->stack_size += delta;
    if (emit->stack_size < 0) {
        // Only after a compile error has cut code short; otherwise a bug.
        emit->stack_error = true;
        // Back to 0, so that counting can continue and one fault does not make each later depth
        // negative too.
        emit->stack_size = 0;
    }
    if (emit->stack_size > emit->scope->stack_size) {
        emit->scope->stack_size = (uint16_t)emit->stack_size;
    }
}

void kv_emit_bc_set_source_line(emit_t *emit, size_t line) {
    // The table can only step forward, so code from the same or an earlier line stays attributed
    // to the last line recorded.
    if (emit->pass == KV_PASS_SCOPE || line <= emit->last_source_line) {
        return;
    }
    size_t bytes = emit->bytecode_offset - emit->last_source_line_offset;
    size_t lines = line - emit->last_source_line;
    byte *c = emit_get_cur_to_write_code_info(emit, kv_bc_encode_line_step(nullptr, bytes, lines));
    if (c != nullptr) {
        kv_bc_encode_line_step(c, bytes, lines);
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = line;
}

// ---------------------------------------------------------------------------
// Opcodes. Every entry point does nothing in the scope pass except yield,
// which marks the scope a generator.

#define EMIT_SKIP_SCOPE_PASS(emit)         \
    do {                                   \
        if ((emit)->pass == KV_PASS_SCOPE) \
            return;                        \
    } while (0)

void kv_emit_bc_load_const_tok(emit_t *emit, int tok) {
    EMIT_SKIP_SCOPE_PASS(emit);
    switch (tok) {
        case TOK_KW_FALSE:
            emit_write_bytecode_byte(emit, KV_BC_LOAD_CONST_FALSE);
            break;
        case TOK_KW_NONE:
            emit_write_bytecode_byte(emit, KV_BC_LOAD_CONST_NONE);
            break;
        case TOK_KW_TRUE:
            emit_write_bytecode_byte(emit, KV_BC_LOAD_CONST_TRUE);
            break;
        default:
            // The ellipsis has no opcode of its own and is loaded from the constant table like
            // other objects.
            assert(tok == TOK_ELLIPSIS);
            emit_write_bytecode_byte_obj(emit, KV_BC_LOAD_CONST_OBJ, kv_const_ellipsis);
            break;
    }
}

void kv_emit_bc_load_const_small_int(emit_t *emit, kv_int_t arg) {
    EMIT_SKIP_SCOPE_PASS(emit);
    // Values within the folded range need no operand: the distance from the minimum is added to
    // the opcode, so the minimum itself is the first opcode of the run.
    if (arg >= KV_BC_LOAD_CONST_SMALL_INT_MULTI_MIN && arg <= KV_BC_LOAD_CONST_SMALL_INT_MULTI_MAX) {
        emit_write_bytecode_folded(emit, KV_BC_LOAD_CONST_SMALL_INT_MULTI,
                                   (unsigned)(arg - KV_BC_LOAD_CONST_SMALL_INT_MULTI_MIN));
    } else {
        emit_write_bytecode_byte_int(emit, KV_BC_LOAD_CONST_SMALL_INT, arg);
    }
}

void kv_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte_qstr(emit, KV_BC_LOAD_CONST_STRING, qst);
}

void kv_emit_bc_load_const_obj(emit_t *emit, kv_obj_t obj) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte_obj(emit, KV_BC_LOAD_CONST_OBJ, obj);
}

void kv_emit_bc_load_null(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte(emit, KV_BC_LOAD_NULL);
}

void kv_emit_bc_load_local(emit_t *emit, qstr qst, kv_uint_t local_num, int kind) {
    (void)qst;
    EMIT_SKIP_SCOPE_PASS(emit);
    if (kind == KV_EMIT_IDOP_LOCAL_FAST) {
        // The lowest slots have the number folded into the opcode and take one byte; higher ones
        // are followed by an encoded operand.
        if (local_num < KV_BC_LOAD_FAST_MULTI_NUM) {
            emit_write_bytecode_folded(emit, KV_BC_LOAD_FAST_MULTI, local_num);
        } else {
            emit_write_bytecode_byte_uint(emit, KV_BC_LOAD_FAST_N, local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, KV_BC_LOAD_DEREF, local_num);
    }
}

void kv_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte_qstr(emit, kind == KV_EMIT_IDOP_GLOBAL_NAME ? KV_BC_LOAD_NAME : KV_BC_LOAD_GLOBAL, qst);
}

void kv_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    EMIT_SKIP_SCOPE_PASS(emit);
    if (is_super) {
        emit_write_bytecode_byte_qstr(emit, KV_BC_LOAD_SUPER_METHOD, qst);
    } else {
        emit_write_bytecode_byte_qstr(emit, KV_BC_LOAD_METHOD, qst);
    }
}

void kv_emit_bc_load_build_class(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte(emit, KV_BC_LOAD_BUILD_CLASS);
}

void kv_emit_bc_store_local(emit_t *emit, qstr qst, kv_uint_t local_num, int kind) {
    (void)qst;
    EMIT_SKIP_SCOPE_PASS(emit);
    if (kind == KV_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < KV_BC_STORE_FAST_MULTI_NUM) {
            emit_write_bytecode_folded(emit, KV_BC_STORE_FAST_MULTI, local_num);
        } else {
            emit_write_bytecode_byte_uint(emit, KV_BC_STORE_FAST_N, local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, KV_BC_STORE_DEREF, local_num);
    }
}

void kv_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte_qstr(emit, kind == KV_EMIT_IDOP_GLOBAL_NAME ? KV_BC_STORE_NAME : KV_BC_STORE_GLOBAL, qst);
}

void kv_emit_bc_delete_local(emit_t *emit, qstr qst, kv_uint_t local_num, int kind) {
    (void)qst;
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte_uint(emit, kind == KV_EMIT_IDOP_LOCAL_FAST ? KV_BC_DELETE_FAST : KV_BC_DELETE_DEREF,
                                  local_num);
}

void kv_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte_qstr(emit, kind == KV_EMIT_IDOP_GLOBAL_NAME ? KV_BC_DELETE_NAME : KV_BC_DELETE_GLOBAL,
                                  qst);
}

// Binds a label to the current offset. Later jumps back to it use this value in the same pass,
// earlier jumps forward to it only in the next.
void kv_emit_bc_label_assign(emit_t *emit, unsigned label) {
    EMIT_SKIP_SCOPE_PASS(emit);
    // Code after a label can be reached by a jump, so it is emitted again even if the code before
    // it was dead. This comes before the range test, so a label without a slot also ends dead
    // code.
    emit->suppress = false;
    if (label >= emit->max_num_labels) {
        return;
    }
    // From the code-size pass on labels may only move down.
    assert(emit->pass == KV_PASS_STACK_SIZE || emit->label_offsets[label] == LABEL_UNSET ||
           emit->bytecode_offset <= emit->label_offsets[label]);
    emit->label_offsets[label] = emit->bytecode_offset;
}

void kv_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    EMIT_SKIP_SCOPE_PASS(emit);
    if (kind == KV_EMIT_IMPORT_NAME) {
        emit_write_bytecode_byte_qstr(emit, KV_BC_IMPORT_NAME, qst);
    } else if (kind == KV_EMIT_IMPORT_FROM) {
        emit_write_bytecode_byte_qstr(emit, KV_BC_IMPORT_FROM, qst);
    } else {
        emit_write_bytecode_byte(emit, KV_BC_IMPORT_STAR);
    }
}

void kv_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    EMIT_SKIP_SCOPE_PASS(emit);
    if (kind == KV_EMIT_ATTR_LOAD) {
        emit_write_bytecode_byte_qstr(emit, KV_BC_LOAD_ATTR, qst);
    } else {
        // Deleting is storing null. The object is on top; loading null and rotating two puts the
        // null beneath it, where the store opcode expects the value.
        if (kind == KV_EMIT_ATTR_DELETE) {
            kv_emit_bc_load_null(emit);
            kv_emit_bc_rot_two(emit);
        }
        emit_write_bytecode_byte_qstr(emit, KV_BC_STORE_ATTR, qst);
    }
}

void kv_emit_bc_subscr(emit_t *emit, int kind) {
    EMIT_SKIP_SCOPE_PASS(emit);
    if (kind == KV_EMIT_SUBSCR_LOAD) {
        emit_write_bytecode_byte(emit, KV_BC_LOAD_SUBSCR);
    } else {
        // The same trick with one more operand: base, index, null becomes null, base, index, the
        // order in which a subscript store finds its operands.
        if (kind == KV_EMIT_SUBSCR_DELETE) {
            kv_emit_bc_load_null(emit);
            kv_emit_bc_rot_three(emit);
        }
        emit_write_bytecode_byte(emit, KV_BC_STORE_SUBSCR);
    }
}

void kv_emit_bc_dup_top(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte(emit, KV_BC_DUP_TOP);
}

void kv_emit_bc_dup_top_two(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte(emit, KV_BC_DUP_TOP_TWO);
}

void kv_emit_bc_pop_top(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte(emit, KV_BC_POP_TOP);
}

void kv_emit_bc_rot_two(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte(emit, KV_BC_ROT_TWO);
}

void kv_emit_bc_rot_three(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte(emit, KV_BC_ROT_THREE);
}

void kv_emit_bc_jump(emit_t *emit, unsigned label) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte_label(emit, KV_BC_JUMP, label);
    // Set after the jump is written; set earlier, it would suppress the jump itself.
    emit->suppress = true;
}

void kv_emit_bc_pop_jump_if(emit_t *emit, bool cond, unsigned label) {
    EMIT_SKIP_SCOPE_PASS(emit);
    // Since both opcodes agree in effect and operand form, cond only has to choose the opcode
    // byte. The same holds for the pair in kv_emit_bc_jump_if_or_pop.
    static_assert(kv_bc_stack_effect(KV_BC_POP_JUMP_IF_TRUE) == kv_bc_stack_effect(KV_BC_POP_JUMP_IF_FALSE) &&
                  kv_bc_jump_is_signed(KV_BC_POP_JUMP_IF_TRUE) == kv_bc_jump_is_signed(KV_BC_POP_JUMP_IF_FALSE));
    write_op_label(emit, kv_bc_stack_effect(KV_BC_POP_JUMP_IF_TRUE),
                   cond ? KV_BC_POP_JUMP_IF_TRUE : KV_BC_POP_JUMP_IF_FALSE,
                   kv_bc_jump_is_signed(KV_BC_POP_JUMP_IF_TRUE), label);
}

void kv_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, unsigned label) {
    EMIT_SKIP_SCOPE_PASS(emit);
    static_assert(kv_bc_stack_effect(KV_BC_JUMP_IF_TRUE_OR_POP) == kv_bc_stack_effect(KV_BC_JUMP_IF_FALSE_OR_POP) &&
                  kv_bc_jump_is_signed(KV_BC_JUMP_IF_TRUE_OR_POP) == kv_bc_jump_is_signed(KV_BC_JUMP_IF_FALSE_OR_POP));
    write_op_label(emit, kv_bc_stack_effect(KV_BC_JUMP_IF_TRUE_OR_POP),
                   cond ? KV_BC_JUMP_IF_TRUE_OR_POP : KV_BC_JUMP_IF_FALSE_OR_POP,
                   kv_bc_jump_is_signed(KV_BC_JUMP_IF_TRUE_OR_POP), label);
}

// Leaves a loop for break or continue. Without enclosing exception blocks a plain jump is enough;
// otherwise the unwind opcode carries their number, so that they are dealt with on the way out.
void kv_emit_bc_unwind_jump(emit_t *emit, unsigned label, size_t except_depth) {
    EMIT_SKIP_SCOPE_PASS(emit);
    bool from_for = (label & KV_EMIT_BREAK_FROM_FOR) != 0;
    // The flag bit has to go before the label is used as an index into label_offsets, which also
    // means that real labels must stay below 0x8000.
    label &= ~KV_EMIT_BREAK_FROM_FOR;
    if (except_depth == 0) {
        if (from_for) {
            // The iterator's four slots; the count stays, since the code
            // after this jump still runs with them in place.
            emit_bc_pre(emit, 0);
            // Written as raw bytes, since the usual opcode writer would take four items off the
            // stack count.
            for (int i = 0; i < 4; ++i) {
                emit_write_bytecode_raw_byte(emit, KV_BC_POP_TOP);
            }
        }
        emit_write_bytecode_byte_label(emit, KV_BC_JUMP, label);
    } else {
        // The extra byte holds the depth in its low seven bits plus the for-loop flag. The four
        // iterator slots are then left to the opcode, and no pops are emitted here.
        emit_write_bytecode_byte_label(emit, KV_BC_UNWIND_JUMP, label,
                                       (int)((except_depth & 0x7f) | (from_for ? KV_BC_UNWIND_JUMP_FROM_FOR : 0)));
    }
    emit->suppress = true;
}

void kv_emit_bc_setup_block(emit_t *emit, unsigned label, int kind) {
    EMIT_SKIP_SCOPE_PASS(emit);
    if (kind == KV_EMIT_SETUP_BLOCK_WITH) {
        // The context manager becomes __exit__, its self and __enter__'s result.
        emit_write_bytecode_byte_label(emit, KV_BC_SETUP_WITH, label);
    } else if (kind == KV_EMIT_SETUP_BLOCK_EXCEPT) {
        emit_write_bytecode_byte_label(emit, KV_BC_SETUP_EXCEPT, label);
    } else {
        emit_write_bytecode_byte_label(emit, KV_BC_SETUP_FINALLY, label);
    }
}

void kv_emit_bc_with_cleanup(emit_t *emit, unsigned label) {
    EMIT_SKIP_SCOPE_PASS(emit);
    // The normal path pushes None and falls through into the label, where the exceptional path
    // arrives with a value already on the stack, so one cleanup sequence serves both.
    kv_emit_bc_load_const_tok(emit, TOK_KW_NONE);
    kv_emit_bc_label_assign(emit, label);
    // Room for the three arguments of __exit__ while it is called.
    emit_write_bytecode_byte(emit, KV_BC_WITH_CLEANUP);
    // Lowered only after the opcode was counted, so the scope's maximum depth includes the
    // temporary room.
    kv_emit_bc_adjust_stack_size(emit, -4);
}

void kv_emit_bc_async_with_setup_finally(emit_t *emit, unsigned label_aexit_no_exc, unsigned label_finally_block,
                                         unsigned label_ret_unwind_jump) {
    EMIT_SKIP_SCOPE_PASS(emit);
    // Normal completion: None tells end-finally there is no exception.
    kv_emit_bc_load_const_tok(emit, TOK_KW_NONE);
    // Moves the None beneath the item that was on top, which leaves that item uppermost at
    // label_aexit_no_exc.
    kv_emit_bc_rot_two(emit);
    kv_emit_bc_jump(emit, label_aexit_no_exc);
    // Entered by an exception, a return or an unwind jump; only an exception
    // is an instance of BaseException.
    kv_emit_bc_label_assign(emit, label_finally_block);
    // The match consumes its operands, so it works on a copy and the original value is still there
    // on both branches.
    kv_emit_bc_dup_top(emit);
    kv_emit_bc_load_global(emit, KV_QSTR_BaseException, KV_EMIT_IDOP_GLOBAL_GLOBAL);
    kv_emit_bc_binary_op(emit, KV_BINARY_OP_EXCEPTION_MATCH);
    kv_emit_bc_pop_jump_if(emit, false, label_ret_unwind_jump);
}

void kv_emit_bc_end_finally(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte(emit, KV_BC_END_FINALLY);
}

void kv_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    EMIT_SKIP_SCOPE_PASS(emit);
    if (use_stack) {
        emit_write_bytecode_byte(emit, KV_BC_GET_ITER_STACK);
    } else {
        emit_write_bytecode_byte(emit, KV_BC_GET_ITER);
    }
}

void kv_emit_bc_for_iter(emit_t *emit, unsigned label) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte_label(emit, KV_BC_FOR_ITER, label);
}

void kv_emit_bc_for_iter_end(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    // Emits no code: the loop is over here and its four iterator slots leave the count.
    kv_emit_bc_adjust_stack_size(emit, -4);
}

void kv_emit_bc_pop_except_jump(emit_t *emit, unsigned label, bool within_exc_handler) {
    (void)within_exc_handler;
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte_label(emit, KV_BC_POP_EXCEPT_JUMP, label);
    emit->suppress = true;
}

void kv_emit_bc_unary_op(emit_t *emit, kv_unary_op_t op) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_folded(emit, KV_BC_UNARY_OP_MULTI, op);
}

void kv_emit_bc_binary_op(emit_t *emit, kv_binary_op_t op) {
    EMIT_SKIP_SCOPE_PASS(emit);
    bool invert = false;
    // The negated operators have no opcode of their own. `a not in b` becomes IN followed by NOT,
    // two one-byte opcodes.
    if (op == KV_BINARY_OP_NOT_IN) {
        invert = true;
        op = KV_BINARY_OP_IN;
    } else if (op == KV_BINARY_OP_IS_NOT) {
        invert = true;
        op = KV_BINARY_OP_IS;
    }
    emit_write_bytecode_folded(emit, KV_BC_BINARY_OP_MULTI, op);
    if (invert) {
        emit_write_bytecode_folded(emit, KV_BC_UNARY_OP_MULTI, KV_UNARY_OP_NOT);
    }
}

void kv_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    EMIT_SKIP_SCOPE_PASS(emit);
    // The count is passed twice, as the encoded operand and as the number from which the stack
    // effect is computed. Each case names its opcode as a constant, so the effect lookup can be
    // folded.
    switch (kind) {
        case KV_EMIT_BUILD_TUPLE:
            emit_write_bytecode_byte_uint(emit, KV_BC_BUILD_TUPLE, n_args, (int)n_args);
            break;
        case KV_EMIT_BUILD_LIST:
            emit_write_bytecode_byte_uint(emit, KV_BC_BUILD_LIST, n_args, (int)n_args);
            break;
        case KV_EMIT_BUILD_MAP:
            emit_write_bytecode_byte_uint(emit, KV_BC_BUILD_MAP, n_args, (int)n_args);
            break;
        case KV_EMIT_BUILD_SET:
            emit_write_bytecode_byte_uint(emit, KV_BC_BUILD_SET, n_args, (int)n_args);
            break;
        default:
            emit_write_bytecode_byte_uint(emit, KV_BC_BUILD_SLICE, n_args, (int)n_args);
            break;
    }
}

void kv_emit_bc_store_map(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte(emit, KV_BC_STORE_MAP);
}

void kv_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    EMIT_SKIP_SCOPE_PASS(emit);
    int n;
    byte t;
    if (kind == SCOPE_LIST_COMP) {
        n = 0;
        t = KV_BC_STORE_COMP_LIST;
    } else if (kind == SCOPE_DICT_COMP) {
        // A dict item is a key and a value, one stack item more than in a list or set, so the
        // collection lies one slot deeper.
        n = 1;
        t = KV_BC_STORE_COMP_DICT;
    } else {
        n = 0;
        t = KV_BC_STORE_COMP_SET;
    }
    // The low two bits give the collection type and the rest its depth. For index 2 the depth part
    // is 2 << 2 = 8 for a list, but 3 << 2 = 12 for a dict.
    emit_write_bytecode_byte_uint(emit, KV_BC_STORE_COMP, ((collection_stack_index + n) << 2) | t, n);
}

void kv_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte_uint(emit, KV_BC_UNPACK_SEQUENCE, n_args, (int)n_args);
}

void kv_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    EMIT_SKIP_SCOPE_PASS(emit);
    // Both counts share one operand, the left one in the low eight bits: `a, *b, c, d` has 1 on
    // the left and 2 on the right, giving 0x201, and a count of 3 for the stack effect.
    emit_write_bytecode_byte_uint(emit, KV_BC_UNPACK_EX, n_left | (n_right << 8), (int)(n_left + n_right));
}

void kv_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    EMIT_SKIP_SCOPE_PASS(emit);
    // The default counts only select the opcode and are not encoded. Either kind of default is
    // enough to need the DEFARGS form.
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_write_bytecode_byte_child(emit, KV_BC_MAKE_FUNCTION, scope->raw_code);
    } else {
        emit_write_bytecode_byte_child(emit, KV_BC_MAKE_FUNCTION_DEFARGS, scope->raw_code);
    }
}

void kv_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    EMIT_SKIP_SCOPE_PASS(emit);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        // The cell count goes into a single extra byte, which also sets how many stack items the
        // opcode is counted as taking.
        emit_write_bytecode_byte_child(emit, KV_BC_MAKE_CLOSURE, scope->raw_code, (int)(n_closed_over & 0xff));
    } else {
        emit_write_bytecode_byte_child(emit, KV_BC_MAKE_CLOSURE_DEFARGS, scope->raw_code, (int)(n_closed_over & 0xff));
    }
}

// The _VAR_KW form follows each call opcode; its bitmap of star arguments
// is one more stack item.
static inline __attribute__((always_inline)) void emit_bc_call_function_method_helper(emit_t *emit, byte op,
                                                                                      size_t n_positional,
                                                                                      size_t n_keyword,
                                                                                      size_t star_flags) {
    // A keyword argument takes two stack items, its name and its value. For f(a, b, k=c) n is 2 +
    // 2 * 1 = 4, while the operand packs the counts as 2 | 1 << 8 = 0x102.
    int n = (int)(n_positional + 2 * n_keyword);
    // star_flags only chooses between the two opcode forms; the bitmap itself is not in the
    // operand, since the code has already pushed it.
    write_op_uint(emit, star_flags != 0 ? kv_bc_stack_effect(op + 1, n) : kv_bc_stack_effect(op, n),
                  star_flags != 0 ? op + 1 : op, n_positional | (n_keyword << 8));
}

void kv_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_bc_call_function_method_helper(emit, KV_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

void kv_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_bc_call_function_method_helper(emit, KV_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}

void kv_emit_bc_return_value(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    emit_write_bytecode_byte(emit, KV_BC_RETURN_VALUE);
    emit->suppress = true;
    // Set last, because writing the opcode clears this flag and would also be skipped if suppress
    // were already on.
    emit->last_emit_was_return_value = true;
}

void kv_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    EMIT_SKIP_SCOPE_PASS(emit);
    if (n_args == 0) {
        emit_write_bytecode_byte(emit, KV_BC_RAISE_LAST);
    } else if (n_args == 1) {
        emit_write_bytecode_byte(emit, KV_BC_RAISE_OBJ);
    } else {
        emit_write_bytecode_byte(emit, KV_BC_RAISE_FROM);
    }
    // Control does not continue past a raise, so what follows is dead until a label.
    emit->suppress = true;
}

void kv_emit_bc_yield(emit_t *emit, int kind) {
    // Marked before the scope-pass exit, because the prelude with the scope flags is written at
    // the start of a pass, ahead of the body. If the flag were first set in a later pass, that
    // pass's signature would already lack it.
    emit->scope->scope_flags |= KV_SCOPE_FLAG_GENERATOR;
    EMIT_SKIP_SCOPE_PASS(emit);
    if (kind == KV_EMIT_YIELD_VALUE) {
        emit_write_bytecode_byte(emit, KV_BC_YIELD_VALUE);
    } else {
        emit_write_bytecode_byte(emit, KV_BC_YIELD_FROM);
    }
}

void kv_emit_bc_start_except_handler(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    // The exception, plus room for an unwind record.
    kv_emit_bc_adjust_stack_size(emit, 4);
}

void kv_emit_bc_end_except_handler(emit_t *emit) {
    EMIT_SKIP_SCOPE_PASS(emit);
    // Gives back the three slots reserved for the unwind record; the one counted for the exception
    // is not released here.
    kv_emit_bc_adjust_stack_size(emit, -3);
}
