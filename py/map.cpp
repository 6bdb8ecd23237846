// Key/value maps and key sets.
//
// A map is either a hash table with linear probing (KV_OBJ_NULL = empty
// slot, KV_OBJ_SENTINEL = tombstone) or, with is_ordered, a plain array of
// `used` entries in insertion order. Hash tables grow only when completely
// full, so a table of n slots holds up to n keys.
#include <cassert>

#include "py/gc.h"
#include "py/hashpos.h"
#include "py/map_tags.h"
#include "py/obj.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

// Mostly primes; the small sizes keep tiny dicts tiny.
constexpr uint16_t hash_allocation_sizes[] = {0,    2,    4,    6,    8,    10,    12,    17,    23,    29,   37,  47,
                                              59,   73,   97,   127,  167,  223,   293,   389,   521,   691,  919, 1223,
                                              1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907};
static_assert(kv_array_size(hash_allocation_sizes) == 34);

constexpr size_t ORDERED_MAP_GROWTH = 4;

// Hash of a key as an unsigned number; raises TypeError for unhashable keys.
// The pool hash of an interned string; names in the newest pool (those of
// the running program, mostly) are read here without a call.
inline kv_uint_t interned_hash(qstr q) {
    const qstr_pool_t *pool = KV_STATE_VM(last_pool);
    if (q >= pool->total_prev_len) {
        return pool->hashes[q - pool->total_prev_len];
    }
    // Built-in names (looked up in module dicts before the builtins).
    const qstr_pool_t *main_pool = &kv_qstr_main_pool;
    if (q < main_pool->total_prev_len) {
        return kv_qstr_const_pool.hashes[q];
    }
    if (q < main_pool->total_prev_len + main_pool->len) {
        return main_pool->hashes[q - main_pool->total_prev_len];
    }
    return qstr_hash(q);
}

inline kv_uint_t key_hash(kv_obj_t key) {
    if (kv_obj_is_qstr(key)) {
        return interned_hash(KV_OBJ_QSTR_VALUE(key));
    }
    if (kv_obj_is_small_int(key)) {
        return (kv_uint_t)KV_OBJ_SMALL_INT_VALUE(key);
    }
    if (kv_obj_is_type(key, &kv_type_str) && KV_OBJ_TO_PTR<kv_obj_str_t>(key)->hash != 0) {
        return KV_OBJ_TO_PTR<kv_obj_str_t>(key)->hash;  // what the hash operation gives
    }
    return (kv_uint_t)KV_OBJ_SMALL_INT_VALUE(kv_unary_op(KV_UNARY_OP_HASH, key));
}

inline size_t start_position(kv_uint_t hash, size_t alloc) {
    return kv_map_start_position(hash, alloc);
}

// True when a stored key cannot equal a key of the given hash, decided
// without calling out: equal objects have equal hashes, and these keys
// carry theirs. String hashes have only eight bits, so a probe sequence
// passes many strings of other hashes; this keeps them from costing a full
// comparison each.
inline bool hash_differs(kv_obj_t key, kv_uint_t hash) {
    if (kv_obj_is_small_int(key)) {
        return (kv_uint_t)KV_OBJ_SMALL_INT_VALUE(key) != hash;
    }
    if (kv_obj_is_qstr(key)) {
        return interned_hash(KV_OBJ_QSTR_VALUE(key)) != hash;
    }
    if (kv_obj_is_obj(key)) {
        const kv_obj_type_t *type = KV_OBJ_TO_PTR<kv_obj_base_t>(key)->type;
        if (type == &kv_type_str || type == &kv_type_bytes) {
            size_t h = KV_OBJ_TO_PTR<kv_obj_str_t>(key)->hash;
            return h != 0 && h != hash;  // 0: not computed yet
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Tag bytes. A hash table of TAGGED_MIN_ALLOC slots or more carries one byte
// per slot after its slots (rounded up to 16): EMPTY for an empty slot, DEAD
// for a tombstone, a byte of the hash for a key whose hash follows from its
// value, ANY for a key that must always be compared. String hashes have
// eight bits and tables fill up completely before they grow, so lookups in
// large tables walk long runs of live keys and tombstones; the tags let a
// walk pass many slots a step and look only at the keys that can match,
// without touching the key objects, and skip tombstones unless a new key is
// being placed. Which slot a lookup finds or fills is as without tags.
//
// Invariant: in a tagged table every empty slot is EMPTY, every tombstone is
// DEAD, and every live key has its hash tag or ANY.
constexpr size_t TAGGED_MIN_ALLOC = 64;
constexpr size_t TAG_GROUP = KV_TAG_GROUP;
constexpr byte TAG_EMPTY = KV_TAG_EMPTY;
constexpr byte TAG_ANY = KV_TAG_ANY;
constexpr byte TAG_DEAD = KV_TAG_DEAD;
// probe_at_t::avail before anyone asked for it (see probe_tagged).
constexpr size_t AVAIL_UNKNOWN = SIZE_MAX;

inline bool is_tagged(size_t alloc) {
    return alloc >= TAGGED_MIN_ALLOC;
}
inline size_t tag_area_bytes(size_t alloc) {
    return is_tagged(alloc) ? (alloc + TAG_GROUP - 1) & ~(TAG_GROUP - 1) : 0;
}

template <typename Slot>
inline byte *table_tags(Slot *table, size_t alloc) {
    return reinterpret_cast<byte *>(table + alloc);
}

template <typename Slot>
inline Slot *new_table(size_t alloc) {
    return static_cast<Slot *>(m_malloc0(alloc * sizeof(Slot) + tag_area_bytes(alloc)));
}

template <typename Slot>
inline void set_tag(Slot *table, size_t alloc, size_t pos, byte tag) {
    if (is_tagged(alloc)) {
        table_tags(table, alloc)[pos] = tag;
    }
}

// The tag of a slot a removal has just emptied or made a tombstone.
inline byte erased_tag(kv_obj_t key) {
    return key == KV_OBJ_NULL ? TAG_EMPTY : TAG_DEAD;
}

inline byte hash_tag(kv_uint_t h) {
    h ^= h >> 16;
    h ^= h >> 8;
    byte t = (byte)h;
    return t == TAG_EMPTY || t == TAG_ANY || t == TAG_DEAD ? (byte)(t ^ 0x5a) : t;
}

// Keys that equal only keys of the same hash, decided without user code:
// the immediate values, exact str, bytes and int objects, and exact tuples
// of those. Two such keys whose hashes differ are never equal.
inline bool plain_type(const kv_obj_type_t *type) {
    return type == &kv_type_str || type == &kv_type_bytes || type == &kv_type_int;
}
__attribute__((noinline)) bool tuple_hash_follows_value(const kv_obj_tuple_t *t) {
    for (size_t i = 0; i < t->len; ++i) {
        if (kv_obj_is_obj(t->items[i]) && !plain_type(KV_OBJ_TO_PTR<kv_obj_base_t>(t->items[i])->type)) {
            return false;
        }
    }
    return true;
}

inline bool hash_follows_value(kv_obj_t key) {
    if (!kv_obj_is_obj(key)) {
        return true;
    }
    const kv_obj_type_t *type = KV_OBJ_TO_PTR<kv_obj_base_t>(key)->type;
    if (plain_type(type)) {
        return true;
    }
    return type == &kv_type_tuple && tuple_hash_follows_value(KV_OBJ_TO_PTR<kv_obj_tuple_t>(key));
}

inline byte key_tag(kv_obj_t key, kv_uint_t hash) {
    return hash_follows_value(key) ? hash_tag(hash) : TAG_ANY;
}

// The tag scanners of the build (see py/map_tags.h).
inline size_t next_candidate(const byte *tags, size_t pos, size_t end, byte want) {
    return kv_tags_next_candidate(tags, pos, end, want);
}
inline size_t next_dead(const byte *tags, size_t pos, size_t end) {
    return kv_tags_next_dead(tags, pos, end);
}

// The first tombstone on the walk from start up to (not including) stop,
// cyclically, or alloc; with full, the walk goes once round the table.
size_t first_dead(const byte *tags, size_t alloc, size_t start, size_t stop, bool full) {
    if (stop == start && !full) {
        return alloc;
    }
    size_t end = stop > start ? stop : alloc;
    size_t p = next_dead(tags, start, end);
    if (p < end) {
        return p;
    }
    if (stop <= start) {
        p = next_dead(tags, 0, stop);
        if (p < stop) {
            return p;
        }
    }
    return alloc;
}

// ---------------------------------------------------------------------------
// Probing. Tables fill up completely before they grow and interned-string
// hashes have eight bits, so a lookup often walks a long run of live keys.
// Each lookup picks a matcher from the kind of the looked-up key once, and
// the probe loop is compiled per matcher: the common mismatches (another
// interned string, another small integer, a heap string of another hash or
// length, a tuple whose first item differs) are settled inline, without a
// call. A matcher is asked only about live keys that are not the same word
// as the looked-up key, and answers exactly as kv_obj_equal(key, index).

// A matcher's answer. MATCH_NO is settled without calling out; after the
// other two, code may have run (a user __eq__) that changed the table.
enum match_t { MATCH_NO, MATCH_YES, MATCH_CALLED_NO };

inline match_t called(bool equal) {
    return equal ? MATCH_YES : MATCH_CALLED_NO;
}

// Any key: equal objects have equal hashes.
struct match_any {
    kv_obj_t index;
    kv_uint_t hash;
    static bool quick_no(kv_obj_t) { return false; }
    match_t operator()(kv_obj_t key) const {
        if (hash_differs(key, hash)) {
            return MATCH_NO;
        }
        return called(kv_obj_equal(key, index));
    }
};

// Every stored key is an interned string, or the looked-up key cannot equal
// any of them: only the same word matches.
struct match_identity {
    static bool quick_no(kv_obj_t) { return false; }
    match_t operator()(kv_obj_t) const { return MATCH_NO; }
};

// A small integer or an interned string: another word of either kind is
// another value, and an int never equals a str.
struct match_word {
    match_any any;
    KV_ALWAYSINLINE bool quick_no(kv_obj_t key) const {
        return (kv_obj_is_small_int(key) || kv_obj_is_qstr(key)) && key != any.index;
    }
    match_t operator()(kv_obj_t key) const {
        if (kv_obj_is_small_int(key) || kv_obj_is_qstr(key)) {
            return MATCH_NO;
        }
        return any(key);
    }
};

// A heap str with its hash stored.
struct match_str {
    kv_obj_t index;
    kv_uint_t hash;
    size_t len;
    const byte *data;
    // The common case of a long run, tested before anything else: another
    // heap str of another stored hash.
    KV_ALWAYSINLINE bool quick_no(kv_obj_t key) const {
        if (!kv_obj_is_obj(key) || key <= KV_OBJ_SENTINEL) {
            return false;
        }
        const kv_obj_str_t *s = KV_OBJ_TO_PTR<kv_obj_str_t>(key);
        return s->base.type == &kv_type_str && s->hash != hash && s->hash != 0;
    }
    match_t operator()(kv_obj_t key) const {
        if (KV_LIKELY(kv_obj_is_obj(key))) {
            const kv_obj_str_t *s = KV_OBJ_TO_PTR<kv_obj_str_t>(key);
            if (KV_LIKELY(s->base.type == &kv_type_str)) {
                if (s->hash != hash && KV_LIKELY(s->hash != 0)) {
                    return MATCH_NO;
                }
                return s->len == len && memcmp(s->data, data, len) == 0 ? MATCH_YES : MATCH_NO;
            }
            if (s->base.type == &kv_type_bytes) {
                return MATCH_NO;  // a str never equals bytes
            }
            return called(kv_obj_equal(key, index));
        }
        if (kv_obj_is_small_int(key)) {
            return MATCH_NO;
        }
        if (kv_obj_is_qstr(key)) {
            return interned_hash(KV_OBJ_QSTR_VALUE(key)) == hash && kv_obj_str_equal(key, index) ? MATCH_YES : MATCH_NO;
        }
        return called(kv_obj_equal(key, index));
    }
};

// An exact tuple: compared item by item without going through the tuple
// type. The length and the first items are checked inline; the rest of the
// comparison is out of line.
struct match_tuple {
    kv_obj_t index;
    kv_uint_t hash;
    const kv_obj_tuple_t *t;
    static bool quick_no(kv_obj_t) { return false; }
    KV_ALWAYSINLINE match_t operator()(kv_obj_t key) const {
        if (KV_LIKELY(kv_obj_is_obj(key)) && KV_OBJ_TO_PTR<kv_obj_base_t>(key)->type == &kv_type_tuple) {
            const kv_obj_tuple_t *u = KV_OBJ_TO_PTR<kv_obj_tuple_t>(key);
            if (u->len != t->len) {
                return MATCH_NO;
            }
            if (u->len != 0) {
                kv_obj_t a = u->items[0], b = t->items[0];
                if (a != b &&
                    ((kv_obj_is_small_int(a) && kv_obj_is_small_int(b)) || (kv_obj_is_qstr(a) && kv_obj_is_qstr(b)))) {
                    return MATCH_NO;
                }
            }
            return same_items(u);
        }
        if (kv_obj_is_small_int(key) || kv_obj_is_qstr(key)) {
            return MATCH_NO;
        }
        return other(key);
    }
    __attribute__((noinline)) match_t same_items(const kv_obj_tuple_t *u) const {
        return called(kv_seq_cmp_objs(KV_BINARY_OP_EQUAL, u->items, u->len, t->items, t->len));
    }
    __attribute__((noinline)) match_t other(kv_obj_t key) const { return match_any{index, hash}(key); }
};

inline kv_obj_t slot_key(const kv_map_elem_t *slot) {
    return slot->key;
}
inline kv_obj_t slot_key(const kv_obj_t *slot) {
    return *slot;
}

enum probe_end_t { PROBE_FOUND, PROBE_EMPTY, PROBE_FULL, PROBE_MOVED };

struct probe_at_t {
    probe_end_t end;
    size_t pos;    // the matching slot, or the empty slot that ended the walk
    size_t avail;  // the first tombstone passed, or alloc when none
};

// Walks the table from the key's start slot to its end, then from the
// table's start back to the start slot. When a matcher has called out, the
// table may have changed under the walk: the walk then stops with
// PROBE_MOVED and the lookup starts again on the new table.
template <typename Slot, typename Match>
KV_ALWAYSINLINE inline probe_at_t probe(Slot *const *table_ref, size_t alloc, kv_obj_t index, kv_uint_t hash,
                                        const Match &match) {
    Slot *table = *table_ref;
    Slot *start = table + start_position(hash, alloc);
    Slot *avail = nullptr;
    Slot *from = start;
    Slot *to = table + alloc;
    for (;;) {
        for (Slot *slot = from; slot != to; ++slot) {
            kv_obj_t key = slot_key(slot);
            if (match.quick_no(key)) {
                continue;
            }
            if (key == index) {
                return {PROBE_FOUND, (size_t)(slot - table), avail != nullptr ? (size_t)(avail - table) : alloc};
            }
            if ((key & ~KV_OBJ_SENTINEL) == 0) {  // empty or tombstone
                if (key == KV_OBJ_NULL) {
                    return {PROBE_EMPTY, (size_t)(slot - table), avail != nullptr ? (size_t)(avail - table) : alloc};
                }
                if (avail == nullptr) {
                    avail = slot;
                }
                continue;
            }
            match_t m = match(key);
            if (KV_LIKELY(m == MATCH_NO)) {
                continue;
            }
            if (KV_UNLIKELY(*table_ref != table)) {
                return {PROBE_MOVED, 0, 0};
            }
            if (m == MATCH_YES) {
                return {PROBE_FOUND, (size_t)(slot - table), avail != nullptr ? (size_t)(avail - table) : alloc};
            }
        }
        if (from == table) {
            break;
        }
        from = table;
        to = start;
    }
    return {PROBE_FULL, alloc, avail != nullptr ? (size_t)(avail - table) : alloc};
}

// probe() over a tagged table, for a looked-up key whose hash follows its
// value: slots whose tag shows a key of another hash, and tombstones, are
// passed unread. The first tombstone passed is left AVAIL_UNKNOWN; a caller
// that places a key asks for it with resolve_avail.
template <typename Slot, typename Match>
probe_at_t probe_tagged(Slot *const *table_ref, size_t alloc, kv_obj_t index, kv_uint_t hash, const Match &match) {
    Slot *table = *table_ref;
    const byte *tags = table_tags(table, alloc);
    byte want = hash_tag(hash);
    size_t start = start_position(hash, alloc);
    size_t pos = start;
    size_t end = alloc;
    for (;;) {
        pos = next_candidate(tags, pos, end, want);
        if (pos == end) {
            if (end != alloc || start == 0) {
                break;
            }
            pos = 0;
            end = start;
            continue;
        }
        byte tag = tags[pos];
        if (tag == want || (tag & 0x7f) == 0) {
            kv_obj_t key = slot_key(table + pos);
            if (key == index) {
                return {PROBE_FOUND, pos, AVAIL_UNKNOWN};
            }
            if (key == KV_OBJ_NULL) {
                return {PROBE_EMPTY, pos, AVAIL_UNKNOWN};
            }
            if (key != KV_OBJ_SENTINEL) {
                match_t m = match(key);
                if (KV_UNLIKELY(m != MATCH_NO)) {
                    if (KV_UNLIKELY(*table_ref != table)) {
                        return {PROBE_MOVED, 0, 0};
                    }
                    if (m == MATCH_YES) {
                        return {PROBE_FOUND, pos, AVAIL_UNKNOWN};
                    }
                }
            }
        }
        ++pos;
    }
    return {PROBE_FULL, alloc, AVAIL_UNKNOWN};
}

// Fills in the first tombstone of a walk that ended at an empty slot or
// came full circle, when the tagged walk left it unknown.
template <typename Slot>
inline void resolve_avail(probe_at_t &at, Slot *table, size_t alloc, kv_uint_t hash) {
    if (at.avail == AVAIL_UNKNOWN) {
        size_t start = start_position(hash, alloc);
        at.avail = first_dead(table_tags(table, alloc), alloc, start, at.end == PROBE_FULL ? start : at.pos,
                              at.end == PROBE_FULL);
    }
}

template <typename Slot, typename Match>
KV_ALWAYSINLINE inline probe_at_t probe_any(Slot *const *table_ref, size_t alloc, kv_obj_t index, kv_uint_t hash,
                                            const Match &match, bool tags_apply) {
    if (tags_apply && is_tagged(alloc)) {
        return probe_tagged(table_ref, alloc, index, hash, match);
    }
    return probe(table_ref, alloc, index, hash, match);
}

// The entry of index in an insertion-ordered array, or null. Read-only
// method and module tables take the word search, kept out of line so that
// its loop has the registers to itself.
__attribute__((noinline)) kv_map_elem_t *find_word(kv_map_elem_t *elem, kv_map_elem_t *top, kv_obj_t index) {
    // Four keys a step: built-in tables run to a hundred entries.
    for (; top - elem >= 4; elem += 4) {
        if (elem[0].key == index) {
            return elem;
        }
        if (elem[1].key == index) {
            return elem + 1;
        }
        if (elem[2].key == index) {
            return elem + 2;
        }
        if (elem[3].key == index) {
            return elem + 3;
        }
    }
    for (; elem < top; ++elem) {
        if (elem->key == index) {
            return elem;
        }
    }
    return nullptr;
}

inline kv_map_elem_t *find_ordered(kv_map_elem_t *elem, kv_map_elem_t *top, kv_obj_t index, bool compare_only_ptrs) {
    if (compare_only_ptrs) {
        return find_word(elem, top, index);
    }
    for (; elem < top; ++elem) {
        if (elem->key == index || kv_obj_equal(elem->key, index)) {
            return elem;
        }
    }
    return nullptr;
}

inline void key_may_join(const kv_map_t *map);

kv_map_elem_t *ordered_lookup(kv_map_t *map, kv_obj_t index, kv_map_lookup_kind_t lookup_kind, bool compare_only_ptrs) {
    kv_map_elem_t *elem = find_ordered(map->table, map->table + map->used, index, compare_only_ptrs);
    kv_map_elem_t *top = map->table + map->used;
    if (elem != nullptr) {
        if (lookup_kind == KV_MAP_LOOKUP_REMOVE_IF_FOUND) {
            // Close the gap, then park the removed value just past the new
            // end so the caller can still read it.
            kv_obj_t value = elem->value;
            map->used--;
            memmove(elem, elem + 1, (top - elem - 1) * sizeof(*elem));
            --top;
            top->key = KV_OBJ_NULL;
            top->value = value;
            return top;
        }
        return elem;
    }
    if (lookup_kind != KV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        size_t new_alloc = map->alloc + ORDERED_MAP_GROWTH;
        map->table = m_renew(map->table, new_alloc);
        memset(map->table + map->alloc, 0, ORDERED_MAP_GROWTH * sizeof(kv_map_elem_t));
        map->alloc = new_alloc;
    }
    elem = map->table + map->used;
    map->used++;
    key_may_join(map);
    elem->key = index;
    elem->value = KV_OBJ_NULL;
    if (!kv_obj_is_qstr(index)) {
        map->all_keys_are_qstrs = 0;
    }
    return elem;
}

// The outcome of the last hash-map probe. Code reads a key and then writes
// it (d[k] = d.get(k, 0) + 1, d[k] += 1, `if k in d: d[k]...`), and the
// second walk would end where the first did. The memo holds while no key of
// any table has been added or removed since: every such change made here
// advances map_epoch, and the one made elsewhere (popitem leaving a
// tombstone) changes `used`. A table is only made anew by this file or
// after a kv_map_init, so a reused address cannot pass for the old table.
struct probe_memo_t {
    const kv_map_elem_t *table;
    size_t alloc;
    size_t used;
    kv_obj_t index;
    size_t epoch;
    size_t pos;    // the key's slot, or the empty slot that ended the walk
    size_t avail;  // the first tombstone before pos, or alloc
    bool found;
};
probe_memo_t probe_memo;
size_t map_epoch = 1;

inline void keys_changed() {
    ++map_epoch;
}

}  // namespace

// The heap calls this whenever it frees memory: a key object that was freed
// could otherwise come back at the same address as a different key and pass
// for the remembered one.
void kv_map_forget_probe_memo() {
    ++map_epoch;
}

namespace {

// Watched maps: a few maps (module name spaces, in practice) for which
// other code remembers that a name is absent. watch_epoch advances whenever
// a key may have joined a watched map: a key is added to it, it is set up
// anew (a map at a reused address), or it leaves the watch set. Keys join a
// map only through store_new_key, ordered_lookup and the set-up functions
// here (copies set the map up first, and rehashing and spreading keep the
// same keys), so an absence noted at one epoch holds while it lasts.
constexpr size_t WATCHED_MAPS = 4;
const kv_map_t *watched[WATCHED_MAPS];
size_t watch_next;
size_t watch_epoch = 1;

inline void key_may_join(const kv_map_t *map) {
    for (const kv_map_t *w : watched) {
        if (w == map) {
            ++watch_epoch;
            return;
        }
    }
}

inline kv_map_elem_t *store_new_key(kv_map_t *map, kv_map_elem_t *slot, kv_obj_t index, kv_uint_t hash) {
    keys_changed();
    key_may_join(map);
    map->used++;
    set_tag(map->table, map->alloc, (size_t)(slot - map->table), key_tag(index, hash));
    slot->key = index;
    slot->value = KV_OBJ_NULL;
    if (!kv_obj_is_qstr(index)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}

// Re-adding the distinct keys of a table to a fresh one needs no
// comparisons: each key lands in the first empty slot from its start, as an
// insertion would. The new table takes over only when it is complete, so a
// hash operation that raises leaves the old one in place; one that changes
// the table under the rebuild (a user __hash__) abandons the rebuild.
//
// In a large table the keys of a long run would each walk the run to its
// end; a forest of next-free links with path halving finds the slot in
// near constant time instead, in a scratch array freed afterwards (without
// one, the rebuild walks).
class free_slots_t {
   public:
    explicit free_slots_t(size_t alloc) : alloc_(alloc), next_(nullptr) {
        if (alloc >= 64 && alloc < 0xffff) {
            next_ = static_cast<uint16_t *>(m_malloc_maybe_without_collect((alloc + 1) * sizeof(uint16_t)));
            if (next_ != nullptr) {
                for (size_t i = 0; i <= alloc; ++i) {
                    next_[i] = (uint16_t)i;
                }
            }
        }
    }
    void release() {
        if (next_ != nullptr) {
            m_free(next_);
            next_ = nullptr;
        }
    }
    // Takes the first free slot at or after start, cyclically; is_free
    // tells the walk without links whether a slot is free.
    template <typename IsFree>
    size_t take(size_t start, const IsFree &is_free) {
        if (next_ == nullptr) {
            size_t pos = start;
            while (!is_free(pos)) {
                pos = pos + 1 == alloc_ ? 0 : pos + 1;
            }
            return pos;
        }
        size_t pos = find(start);
        if (pos == alloc_) {
            pos = find(0);
        }
        next_[pos] = (uint16_t)(pos + 1);
        return pos;
    }

   private:
    size_t find(size_t i) {
        while (next_[i] != i) {
            next_[i] = next_[next_[i]];
            i = next_[i];
        }
        return i;
    }
    size_t alloc_;
    uint16_t *next_;  // next_[alloc_] stands for the end of the table
};

void map_rehash(kv_map_t *map) {
    size_t old_alloc = map->alloc;
    kv_map_elem_t *old_table = map->table;
    size_t new_alloc = kv_map_next_size(old_alloc + 1);
    kv_map_elem_t *new_table = ::new_table<kv_map_elem_t>(new_alloc);
    free_slots_t free_slots(new_alloc);
    size_t used = 0;
    bool all_qstrs = true;
    for (size_t i = 0; i < old_alloc; ++i) {
        kv_obj_t key = old_table[i].key;
        if ((key & ~KV_OBJ_SENTINEL) == 0) {
            continue;
        }
        kv_uint_t hash = key_hash(key);
        if (KV_UNLIKELY(map->table != old_table)) {
            free_slots.release();
            m_del(new_table);
            return;
        }
        size_t pos = free_slots.take(start_position(hash, new_alloc),
                                     [new_table](size_t p) { return new_table[p].key == KV_OBJ_NULL; });
        new_table[pos].key = key;
        new_table[pos].value = old_table[i].value;
        set_tag(new_table, new_alloc, pos, key_tag(key, hash));
        ++used;
        all_qstrs = all_qstrs && kv_obj_is_qstr(key);
    }
    free_slots.release();
    keys_changed();
    map->alloc = new_alloc;
    map->table = new_table;
    map->used = used;
    map->all_keys_are_qstrs = all_qstrs;
    m_del(old_table);
}

void set_rehash(kv_set_t *set) {
    size_t old_alloc = set->alloc;
    kv_obj_t *old_table = set->table;
    size_t new_alloc = kv_map_next_size(old_alloc + 1);
    kv_obj_t *new_table = ::new_table<kv_obj_t>(new_alloc);
    free_slots_t free_slots(new_alloc);
    size_t used = 0;
    for (size_t i = 0; i < old_alloc; ++i) {
        kv_obj_t key = old_table[i];
        if ((key & ~KV_OBJ_SENTINEL) == 0) {
            continue;
        }
        kv_uint_t hash = key_hash(key);
        if (KV_UNLIKELY(set->table != old_table)) {
            free_slots.release();
            m_del(new_table);
            return;
        }
        size_t pos = free_slots.take(start_position(hash, new_alloc),
                                     [new_table](size_t p) { return new_table[p] == KV_OBJ_NULL; });
        new_table[pos] = key;
        set_tag(new_table, new_alloc, pos, key_tag(key, hash));
        ++used;
    }
    free_slots.release();
    set->alloc = new_alloc;
    set->table = new_table;
    set->used = used;
    m_del(old_table);
}

template <typename Match>
kv_map_elem_t *map_lookup_hashed(kv_map_t *map, kv_obj_t index, kv_uint_t hash, kv_map_lookup_kind_t lookup_kind,
                                 const Match &match, bool tags_apply) {
    for (;;) {
        size_t alloc = map->alloc;
        if (KV_UNLIKELY(alloc == 0)) {  // emptied by a user __eq__
            if (lookup_kind != KV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                return nullptr;
            }
            map_rehash(map);
            continue;
        }
        probe_at_t at;
        const probe_memo_t &memo = probe_memo;
        if (memo.index == index && memo.table == map->table && memo.epoch == map_epoch && memo.alloc == alloc &&
            memo.used == map->used) {
            at = {memo.found ? PROBE_FOUND : PROBE_EMPTY, memo.pos, memo.avail};
        } else {
            size_t epoch = map_epoch;
            at = probe_any(&map->table, alloc, index, hash, match, tags_apply);
            if (at.end <= PROBE_EMPTY && epoch == map_epoch) {
                probe_memo = {map->table, alloc, map->used, index, epoch, at.pos, at.avail, at.end == PROBE_FOUND};
            }
        }
        kv_map_elem_t *table = map->table;
        switch (at.end) {
            case PROBE_FOUND: {
                kv_map_elem_t *slot = &table[at.pos];
                if (lookup_kind == KV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    keys_changed();
                    map->used--;
                    size_t next = at.pos + 1 == alloc ? 0 : at.pos + 1;
                    slot->key = table[next].key == KV_OBJ_NULL ? KV_OBJ_NULL : KV_OBJ_SENTINEL;
                    set_tag(table, alloc, at.pos, erased_tag(slot->key));
                }
                return slot;
            }
            case PROBE_EMPTY:
                if (lookup_kind != KV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                resolve_avail(at, table, alloc, hash);
                return store_new_key(map, &table[at.avail < alloc ? at.avail : at.pos], index, hash);
            case PROBE_FULL:
                // Every slot is live or a tombstone.
                if (lookup_kind != KV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                resolve_avail(at, table, alloc, hash);
                if (at.avail < alloc) {
                    return store_new_key(map, &table[at.avail], index, hash);
                }
                map_rehash(map);
                break;
            case PROBE_MOVED:
                break;
        }
    }
}

template <typename Match>
kv_obj_t set_lookup_hashed(kv_set_t *set, kv_obj_t index, kv_uint_t hash, kv_map_lookup_kind_t lookup_kind,
                           const Match &match, bool tags_apply) {
    bool adding = (lookup_kind & KV_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool removing = (lookup_kind & KV_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    for (;;) {
        size_t alloc = set->alloc;
        if (KV_UNLIKELY(alloc == 0)) {  // emptied by a user __eq__
            if (!adding) {
                return KV_OBJ_NULL;
            }
            set_rehash(set);
            continue;
        }
        probe_at_t at = probe_any(&set->table, alloc, index, hash, match, tags_apply);
        kv_obj_t *table = set->table;
        switch (at.end) {
            case PROBE_FOUND: {
                kv_obj_t elem = table[at.pos];
                if (removing) {
                    set->used--;
                    size_t next = at.pos + 1 == alloc ? 0 : at.pos + 1;
                    table[at.pos] = table[next] == KV_OBJ_NULL ? KV_OBJ_NULL : KV_OBJ_SENTINEL;
                    set_tag(table, alloc, at.pos, erased_tag(table[at.pos]));
                }
                return elem;
            }
            case PROBE_EMPTY: {
                if (!adding) {
                    return KV_OBJ_NULL;
                }
                resolve_avail(at, table, alloc, hash);
                set->used++;
                size_t pos = at.avail < alloc ? at.avail : at.pos;
                table[pos] = index;
                set_tag(table, alloc, pos, key_tag(index, hash));
                return index;
            }
            case PROBE_FULL:
                if (!adding) {
                    return KV_OBJ_NULL;
                }
                resolve_avail(at, table, alloc, hash);
                if (at.avail < alloc) {
                    set->used++;
                    table[at.avail] = index;
                    set_tag(table, alloc, at.avail, key_tag(index, hash));
                    return index;
                }
                set_rehash(set);
                break;
            case PROBE_MOVED:
                break;
        }
    }
}

// Picks the matcher for the kind of the looked-up key, with its hash.
// identity: no stored key can equal the key unless it is the same word.
template <typename Lookup>
KV_ALWAYSINLINE inline auto lookup_by_kind(kv_obj_t index, bool identity, const Lookup &lookup) {
    if (kv_obj_is_qstr(index)) {
        kv_uint_t hash = interned_hash(KV_OBJ_QSTR_VALUE(index));
        return identity ? lookup(hash, match_identity{}, true) : lookup(hash, match_word{{index, hash}}, true);
    }
    if (kv_obj_is_small_int(index)) {
        kv_uint_t hash = (kv_uint_t)KV_OBJ_SMALL_INT_VALUE(index);
        return identity ? lookup(hash, match_identity{}, true) : lookup(hash, match_word{{index, hash}}, true);
    }
    if (kv_obj_is_obj(index)) {
        const kv_obj_type_t *type = KV_OBJ_TO_PTR<kv_obj_base_t>(index)->type;
        if (type == &kv_type_str && !identity) {
            const kv_obj_str_t *s = KV_OBJ_TO_PTR<kv_obj_str_t>(index);
            if (s->hash != 0) {
                return lookup(s->hash, match_str{index, s->hash, s->len, s->data}, true);
            }
        } else if (type == &kv_type_tuple) {
            kv_uint_t hash = (kv_uint_t)kv_obj_tuple_hash(index);
            return identity ? lookup(hash, match_identity{}, true)
                            : lookup(hash, match_tuple{index, hash, KV_OBJ_TO_PTR<kv_obj_tuple_t>(index)},
                                     hash_follows_value(index));
        }
    }
    kv_uint_t hash = key_hash(index);
    // Only the same word can match in identity mode, and the same key has
    // the same tag (or ANY).
    return identity ? lookup(hash, match_identity{}, true)
                    : lookup(hash, match_any{index, hash}, hash_follows_value(index));
}

}  // namespace

size_t kv_map_next_size(size_t n) {
    for (uint16_t size : hash_allocation_sizes) {
        if (size >= n) {
            return size;
        }
    }
    return (n + n / 2) | 1;
}

void kv_map_init(kv_map_t *map, size_t n) {
    keys_changed();
    key_may_join(map);
    map->table = n == 0 ? nullptr : new_table<kv_map_elem_t>(n);
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void kv_map_init_fixed_table(kv_map_t *map, size_t n, const kv_obj_t *table) {
    key_may_join(map);
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = reinterpret_cast<kv_map_elem_t *>(const_cast<kv_obj_t *>(table));
}

kv_map_t *kv_map_new(size_t n) {
    kv_map_t *map = m_new<kv_map_t>(1);
    kv_map_init(map, n);
    return map;
}

void kv_map_deinit(kv_map_t *map) {
    keys_changed();
    if (!map->is_fixed) {
        m_del(map->table);
    }
    map->used = 0;
    map->alloc = 0;
}

void kv_map_free(kv_map_t *map) {
    kv_map_deinit(map);
    m_del(map);
}

void kv_map_clear(kv_map_t *map) {
    keys_changed();
    if (!map->is_fixed) {
        m_del(map->table);
    }
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
}

kv_map_elem_t *kv_map_lookup(kv_map_t *map, kv_obj_t index, kv_map_lookup_kind_t lookup_kind) {
    // Read-only maps only ever see plain lookups.
    assert(!map->is_fixed || lookup_kind == KV_MAP_LOOKUP);

    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !kv_obj_is_qstr(index)) {
        if (kv_obj_is_type(index, &kv_type_str)) {
            // A heap string may equal one of the interned keys.
            compare_only_ptrs = false;
        } else if (lookup_kind != KV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;  // every key is an interned string: cannot be here
        }
    }

    if (map->is_ordered) {
        return ordered_lookup(map, index, lookup_kind, compare_only_ptrs);
    }

    if (map->alloc == 0) {
        if (lookup_kind != KV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        map_rehash(map);
    }

    return lookup_by_kind(index, compare_only_ptrs,
                          [map, index, lookup_kind](kv_uint_t hash, const auto &match, bool tags_apply) {
                              return map_lookup_hashed(map, index, hash, lookup_kind, match, tags_apply);
                          });
}

// ---------------------------------------------------------------------------
// Sets.

void kv_set_init(kv_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : new_table<kv_obj_t>(n);
}

kv_obj_t kv_set_lookup(kv_set_t *set, kv_obj_t index, kv_map_lookup_kind_t lookup_kind) {
    if (set->alloc == 0) {
        if ((lookup_kind & KV_MAP_LOOKUP_ADD_IF_NOT_FOUND) == 0) {
            return KV_OBJ_NULL;
        }
        set_rehash(set);
    }
    return lookup_by_kind(index, false, [set, index, lookup_kind](kv_uint_t hash, const auto &match, bool tags_apply) {
        return set_lookup_hashed(set, index, hash, lookup_kind, match, tags_apply);
    });
}

void kv_set_add_absent(kv_set_t *set, kv_obj_t key) {
    if (set->alloc == 0) {
        set_rehash(set);
    }
    kv_uint_t hash = key_hash(key);
    for (;;) {
        kv_obj_t *table = set->table;
        kv_obj_t *end = table + set->alloc;
        kv_obj_t *start = table + start_position(hash, set->alloc);
        kv_obj_t *slot = start;
        kv_obj_t *avail = nullptr;
        do {
            kv_obj_t elem = *slot;
            if ((elem & ~KV_OBJ_SENTINEL) == 0) {
                if (elem == KV_OBJ_NULL) {
                    avail = avail != nullptr ? avail : slot;
                    break;
                }
                avail = avail != nullptr ? avail : slot;
            }
            if (++slot == end) {
                slot = table;
            }
        } while (slot != start);
        if (avail != nullptr) {
            *avail = key;
            set_tag(table, set->alloc, (size_t)(avail - table), key_tag(key, hash));
            set->used++;
            return;
        }
        set_rehash(set);
    }
}

kv_obj_t kv_set_remove_first(kv_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; ++pos) {
        if (kv_set_slot_is_filled(set, pos)) {
            kv_obj_t elem = set->table[pos];
            set->used--;
            size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
            set->table[pos] = set->table[next] == KV_OBJ_NULL ? KV_OBJ_NULL : KV_OBJ_SENTINEL;
            set_tag(set->table, set->alloc, pos, erased_tag(set->table[pos]));
            return elem;
        }
    }
    return KV_OBJ_NULL;
}

void kv_set_clear(kv_set_t *set) {
    m_del(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}

size_t kv_map_table_bytes(size_t alloc) {
    return alloc * sizeof(kv_map_elem_t) + tag_area_bytes(alloc);
}

size_t kv_set_table_bytes(size_t alloc) {
    return alloc * sizeof(kv_obj_t) + tag_area_bytes(alloc);
}

void kv_map_erase_slot(kv_map_t *map, size_t pos) {
    keys_changed();
    map->table[pos].key = KV_OBJ_SENTINEL;
    map->table[pos].value = KV_OBJ_NULL;
    set_tag(map->table, map->alloc, pos, TAG_DEAD);
}

void kv_map_watch(const kv_map_t *map) {
    for (const kv_map_t *w : watched) {
        if (w == map) {
            return;
        }
    }
    if (watched[watch_next] != nullptr) {
        ++watch_epoch;  // absences noted for the map leaving the set lapse
    }
    watched[watch_next] = map;
    watch_next = (watch_next + 1) % WATCHED_MAPS;
}

size_t kv_map_watch_epoch() {
    return watch_epoch;
}
