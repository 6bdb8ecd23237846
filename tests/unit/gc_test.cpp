// The collected heap: reachability, marking through the overflow path,
// finalisers, the allocation front end, reallocation, area growth and give
// back, exhaustion and the `gc` module.
//
// Reachability is checked with the collection phases and explicit roots,
// so that stale words on the machine stack cannot keep an object alive by
// chance; survival through the machine stack is checked with gc_collect.
#include <cstring>
#include <vector>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "tests/unit/test_support.h"

using kv_test::exception_text;
using kv_test::InterpreterTest;
using kv_test::raised_type;
using kv_test::run_catching;

namespace {

bool is_live(const void *p) {
    return gc_nbytes(p) > 0;
}

// A collection whose only roots besides the state are the given pointers.
void collect_with_roots(const std::vector<void *> &roots) {
    gc_collect_start();
    for (void *r : roots) {
        gc_collect_ptr(r);
    }
    gc_collect_end();
}

void **new_node(size_t words = 4) {
    return static_cast<void **>(m_malloc(words * sizeof(void *)));
}

size_t heap_total() {
    gc_info_t info;
    gc_info(&info);
    return info.total;
}

size_t count_areas() {
    size_t n = 0;
    for (kv_state_mem_area_t *a = &KV_STATE_MEM(area); a != nullptr; a = a->next) {
        n++;
    }
    return n;
}

// ---------------------------------------------------------------------------
// A native type with a __del__ that counts its calls.

int del_calls;
kv_obj_t last_deleted;
bool del_raises;

kv_obj_t test_del(kv_obj_t self) {
    del_calls++;
    last_deleted = self;
    if (del_raises) {
        kv_raise_msg(&kv_type_RuntimeError, KV_ERROR_TEXT("raised by __del__"));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(test_del_obj, test_del);

const kv_rom_map_elem_t finalised_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___del__), KV_ROM_PTR(&test_del_obj)},
};
KV_DEFINE_CONST_DICT(finalised_locals_dict, finalised_locals_table);

}  // namespace
// Type records are defined under their plain symbol names, at global scope.
KV_DEFINE_CONST_OBJ_TYPE(gc_test_type_finalised, KV_QSTR_gc, KV_TYPE_FLAG_NONE, locals_dict, &finalised_locals_dict);
namespace {

struct finalised_t {
    kv_obj_base_t base;
    kv_obj_t payload;
};

finalised_t *new_finalised() {
    finalised_t *o = static_cast<finalised_t *>(m_malloc_with_finaliser(sizeof(finalised_t)));
    o->base.type = &gc_test_type_finalised;
    return o;
}

class GcTest : public InterpreterTest {
   protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        del_calls = 0;
        last_deleted = KV_OBJ_NULL;
        del_raises = false;
    }
};

// ---------------------------------------------------------------------------
// Reachability.

struct reach_case_t {
    const char *name;
    // Allocates up to four objects into objs and names the roots.
    void (*build)(void **objs, std::vector<void *> &roots);
    std::vector<bool> alive;
};

const reach_case_t reach_cases[] = {
    {"direct root",
     [](void **o, std::vector<void *> &r) {
         o[0] = new_node();
         r.push_back(o[0]);
     },
     {true}},
    {"unrooted", [](void **o, std::vector<void *> &) { o[0] = new_node(); }, {false}},
    {"chain through scanned blocks",
     [](void **o, std::vector<void *> &r) {
         o[0] = new_node();
         o[1] = new_node();
         o[2] = new_node();
         static_cast<void **>(o[0])[3] = o[1];
         static_cast<void **>(o[1])[0] = o[2];
         r.push_back(o[0]);
     },
     {true, true, true}},
    {"interior pointer keeps nothing",
     [](void **o, std::vector<void *> &r) {
         o[0] = new_node(8);
         r.push_back(static_cast<char *>(o[0]) + 16);  // its second block
         r.push_back(static_cast<char *>(o[0]) + 4);   // inside the first
     },
     {false}},
    {"pointer into a child's middle keeps only the parent",
     [](void **o, std::vector<void *> &r) {
         o[0] = new_node();
         o[1] = new_node(8);
         static_cast<void **>(o[0])[0] = static_cast<char *>(o[1]) + 16;
         r.push_back(o[0]);
     },
     {true, false}},
    {"raw data is not scanned",
     [](void **o, std::vector<void *> &r) {
         o[0] = m_malloc_without_collect(16);
         o[1] = new_node();
         static_cast<void **>(o[0])[0] = o[1];
         r.push_back(o[0]);
     },
     {true, false}},
    {"unrooted cycle",
     [](void **o, std::vector<void *> &) {
         o[0] = new_node();
         o[1] = new_node();
         static_cast<void **>(o[0])[0] = o[1];
         static_cast<void **>(o[1])[0] = o[0];
     },
     {false, false}},
    {"rooted cycle",
     [](void **o, std::vector<void *> &r) {
         o[0] = new_node();
         o[1] = new_node();
         static_cast<void **>(o[0])[0] = o[1];
         static_cast<void **>(o[1])[0] = o[0];
         r.push_back(o[1]);
     },
     {true, true}},
    {"misaligned word is no pointer",
     [](void **o, std::vector<void *> &r) {
         o[0] = new_node();
         r.push_back(static_cast<char *>(o[0]) + 1);
     },
     {false}},
};

TEST_F(GcTest, ReachabilityTable) {
    for (const reach_case_t &c : reach_cases) {
        SCOPED_TRACE(c.name);
        void *objs[4] = {};
        std::vector<void *> roots;
        c.build(objs, roots);
        collect_with_roots(roots);
        for (size_t i = 0; i < c.alive.size(); i++) {
            EXPECT_EQ(is_live(objs[i]), c.alive[i]) << "object " << i;
        }
        collect_with_roots({});  // clean slate for the next case
    }
}

TEST_F(GcTest, StateAndPythonStackAreRoots) {
    void *list_items = KV_OBJ_TO_PTR<kv_obj_list_t>(KV_STATE_VM(sys_mutable)[0]);
    void **frame = static_cast<void **>(kv_pystack_alloc(16));
    frame[1] = new_node();
    void *in_frame = frame[1];
    KV_STATE_THREAD(stop_iteration_arg) = KV_OBJ_FROM_PTR(new_node());
    void *in_state = KV_OBJ_TO_PTR(KV_STATE_THREAD(stop_iteration_arg));
    collect_with_roots({});
    EXPECT_TRUE(is_live(list_items)) << "sys.path list";
    EXPECT_TRUE(is_live(in_frame)) << "word in an allocated Python-stack frame";
    EXPECT_TRUE(is_live(in_state)) << "state word";

    kv_pystack_free(frame);  // the frame's words are no longer roots
    KV_STATE_THREAD(stop_iteration_arg) = KV_OBJ_NULL;
    collect_with_roots({});
    EXPECT_FALSE(is_live(in_frame));
    EXPECT_FALSE(is_live(in_state));
}

// Each case needs far more than 64 pending entries on the mark stack, so
// only the overflow rescan can find every object.
struct deep_case_t {
    const char *name;
    size_t n;
    void *(*build)(std::vector<void *> &all, size_t n);
};

// The builders keep what they have built reachable from locals: the vector
// lives on the host heap, which the collector does not scan, and a
// collection may run at any allocation.
void *build_chain_forward(std::vector<void *> &all, size_t n) {
    void *volatile head = nullptr;
    void **volatile last = nullptr;
    for (size_t i = 0; i < n; i++) {
        void **node = new_node(2);
        all.push_back(node);
        if (last != nullptr) {
            last[1] = node;
        } else {
            head = node;
        }
        last = node;
    }
    return head;
}

void *build_chain_backward(std::vector<void *> &all, size_t n) {
    void *volatile last = nullptr;
    for (size_t i = 0; i < n; i++) {
        void **node = new_node(2);
        node[0] = last;
        all.push_back(node);
        last = node;
    }
    return last;
}

// A node with n/2 children, each with one child: the first node pushes them
// all at once.
void *build_wide(std::vector<void *> &all, size_t n) {
    size_t k = n / 2;
    void **parent = static_cast<void **>(m_malloc(k * sizeof(void *)));
    all.push_back(parent);
    for (size_t i = 0; i < k; i++) {
        void **child = new_node(2);
        parent[i] = child;
        all.push_back(child);
        child[0] = new_node(2);
        all.push_back(child[0]);
    }
    return parent;
}

// Small children are scanned as they are found; these are three blocks
// long, so each of them needs a stack entry, and each holds a small node
// that holds a further one (reached only through the small node's scan).
void *build_wide_large(std::vector<void *> &all, size_t n) {
    size_t k = n / 3;
    void **parent = static_cast<void **>(m_malloc(k * sizeof(void *)));
    all.push_back(parent);
    for (size_t i = 0; i < k; i++) {
        void **child = new_node(10);
        parent[i] = child;
        all.push_back(child);
        void **small = new_node(2);
        child[9] = small;
        all.push_back(small);
        small[1] = new_node(2);
        all.push_back(small[1]);
    }
    return parent;
}

TEST_F(GcTest, DeepStructuresSurviveTheMarkStackOverflow) {
    const deep_case_t cases[] = {
        {"chain, children at higher addresses", 300, build_chain_forward},
        {"chain, children at lower addresses", 300, build_chain_backward},
        {"wide fan-out", 200, build_wide},
        {"wide fan-out of three-block children", 600, build_wide_large},
    };
    for (const deep_case_t &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<void *> all;
        void *root = c.build(all, c.n);
        collect_with_roots({root});
        size_t alive = 0;
        for (void *p : all) {
            alive += is_live(p);
        }
        EXPECT_EQ(alive, all.size());
        collect_with_roots({});
        alive = 0;
        for (void *p : all) {
            alive += is_live(p);
        }
        EXPECT_EQ(alive, 0u);
    }
}

// The full collection scans the machine stack: an object referenced only
// from this frame survives.
TEST_F(GcTest, MachineStackIsARoot) {
    void **volatile head = nullptr;
    for (int i = 0; i < 100; i++) {
        void **n = new_node(2);
        n[0] = head;
        head = n;
    }
    gc_collect();
    gc_collect();
    int count = 0;
    for (void **n = head; n != nullptr; n = static_cast<void **>(n[0])) {
        ASSERT_TRUE(is_live(n));
        count++;
    }
    EXPECT_EQ(count, 100);
}

// A root provider registered the way subsystems outside the heap register
// theirs: the build puts it into the table every full collection walks. It
// needs external linkage, so it lives outside the unnamed namespace.
}  // namespace
void *gc_test_registered_slot;
int gc_test_provider_calls;
void gc_test_registered_roots() {
    gc_test_provider_calls++;
    gc_collect_root(&gc_test_registered_slot, 1);
}
KV_REGISTER_GC_ROOTS(gc_test_registered_roots);
namespace {

TEST_F(GcTest, RegisteredRootProvidersAreScanned) {
    bool listed = false;
    for (void (*const *p)() = kv_gc_root_providers; *p != nullptr; p++) {
        listed |= *p == gc_test_registered_roots;
    }
    EXPECT_TRUE(listed);
    // A chain reachable only from the provider's slot survives.
    for (int i = 0; i < 100; i++) {
        void **n = new_node(2);
        n[0] = gc_test_registered_slot;
        gc_test_registered_slot = n;
    }
    int calls_before = gc_test_provider_calls;
    gc_collect();
    gc_collect();
    EXPECT_EQ(gc_test_provider_calls, calls_before + 2);
    int count = 0;
    for (void **n = static_cast<void **>(gc_test_registered_slot); n != nullptr; n = static_cast<void **>(n[0])) {
        ASSERT_TRUE(is_live(n));
        count++;
    }
    EXPECT_EQ(count, 100);
    gc_test_registered_slot = nullptr;
}

// ---------------------------------------------------------------------------
// Finalisers.

TEST_F(GcTest, FinaliserRunsExactlyOnceWhenUnreachable) {
    finalised_t *o = new_finalised();
    EXPECT_TRUE(gc_has_finaliser(o));
    collect_with_roots({o});
    EXPECT_EQ(del_calls, 0) << "reachable: no __del__";
    collect_with_roots({});
    EXPECT_EQ(del_calls, 1);
    EXPECT_EQ(last_deleted, KV_OBJ_FROM_PTR(o));
    EXPECT_FALSE(is_live(o));
    collect_with_roots({});
    gc_collect();
    EXPECT_EQ(del_calls, 1);
}

TEST_F(GcTest, ExplicitFreeMeansNoFinaliser) {
    finalised_t *o = new_finalised();
    m_free(o);
    EXPECT_FALSE(gc_has_finaliser(o));
    collect_with_roots({});
    gc_collect();
    EXPECT_EQ(del_calls, 0);
}

TEST_F(GcTest, RaisingFinaliserDoesNotStopTheCollection) {
    del_raises = true;
    new_finalised();
    new_finalised();
    void *plain = new_node();
    (void)plain;
    collect_with_roots({});
    EXPECT_EQ(del_calls, 2);
    EXPECT_FALSE(gc_is_locked());
    EXPECT_FALSE(is_live(plain));
    EXPECT_NE(m_malloc(64), nullptr);
}

TEST_F(GcTest, FinaliserWithoutTypeIsSkipped) {
    void *o = m_malloc_with_finaliser(32);  // type word never set
    (void)o;
    collect_with_roots({});
    EXPECT_EQ(del_calls, 0);
    EXPECT_FALSE(is_live(o));
}

// __del__ runs while the heap is locked: it cannot allocate.
void *allocated_in_del;
bool locked_in_del;
kv_obj_t allocating_del(kv_obj_t) {
    locked_in_del = gc_is_locked();
    allocated_in_del = m_malloc_maybe(16);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(allocating_del_obj, allocating_del);
const kv_rom_map_elem_t allocating_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___del__), KV_ROM_PTR(&allocating_del_obj)},
};
KV_DEFINE_CONST_DICT(allocating_locals_dict, allocating_locals_table);
}  // namespace
KV_DEFINE_CONST_OBJ_TYPE(gc_test_type_allocating, KV_QSTR_gc, KV_TYPE_FLAG_NONE, locals_dict, &allocating_locals_dict);
namespace {

TEST_F(GcTest, FinaliserCannotAllocate) {
    allocated_in_del = reinterpret_cast<void *>(1);
    locked_in_del = false;
    finalised_t *o = static_cast<finalised_t *>(m_malloc_with_finaliser(sizeof(finalised_t)));
    o->base.type = &gc_test_type_allocating;
    collect_with_roots({});
    EXPECT_TRUE(locked_in_del);
    EXPECT_EQ(allocated_in_del, nullptr);
}

// A finaliser that asks for a collection (gc.collect() in __del__) does not
// start a second one inside the first.
int collecting_del_calls;
kv_obj_t collecting_del(kv_obj_t) {
    collecting_del_calls++;
    gc_collect();
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(collecting_del_obj, collecting_del);
const kv_rom_map_elem_t collecting_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___del__), KV_ROM_PTR(&collecting_del_obj)},
};
KV_DEFINE_CONST_DICT(collecting_locals_dict, collecting_locals_table);
}  // namespace
KV_DEFINE_CONST_OBJ_TYPE(gc_test_type_collecting, KV_QSTR_gc, KV_TYPE_FLAG_NONE, locals_dict, &collecting_locals_dict);
namespace {

TEST_F(GcTest, CollectionFromAFinaliserIsIgnored) {
    collecting_del_calls = 0;
    for (int i = 0; i < 3; i++) {
        finalised_t *o = static_cast<finalised_t *>(m_malloc_with_finaliser(sizeof(finalised_t)));
        o->base.type = &gc_test_type_collecting;
    }
    collect_with_roots({});
    EXPECT_EQ(collecting_del_calls, 3);
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(m_malloc(16), nullptr);
}

TEST(GcLifecycle, DeinitRunsPendingFinalisersAndDisablesTheHeap) {
    kv_test::interp_start();
    del_calls = 0;
    del_raises = false;
    finalised_t *volatile keep = new_finalised();
    gc_collect();
    EXPECT_EQ(del_calls, 0);
    EXPECT_TRUE(is_live(keep));
    kv_test::interp_stop();
    EXPECT_EQ(del_calls, 1);
    EXPECT_FALSE(gc_alloc_possible());
    kv_test::interp_start();
    EXPECT_TRUE(gc_alloc_possible());
    kv_test::interp_stop();
}

// ---------------------------------------------------------------------------
// The allocation front end.

TEST_F(GcTest, ZeroBytesIsNullWithoutError) {
    void *results[4] = {reinterpret_cast<void *>(1), reinterpret_cast<void *>(1), reinterpret_cast<void *>(1),
                        reinterpret_cast<void *>(1)};
    kv_obj_t exc = run_catching([&] {
        results[0] = m_malloc(0);
        results[1] = m_malloc_maybe(0);
        results[2] = m_malloc_without_collect(0);
        results[3] = m_malloc_with_finaliser(0);
    });
    EXPECT_EQ(exc, KV_OBJ_NULL);
    for (void *r : results) {
        EXPECT_EQ(r, nullptr);
    }
}

TEST_F(GcTest, AllocationIsZeroedAndRoundedToBlocks) {
    const size_t sizes[] = {1, 15, 16, 17, 100, 1000};
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        unsigned char *p = static_cast<unsigned char *>(m_malloc(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), (n + 15) / 16 * 16);
        memset(p, 0xa5, gc_nbytes(p));
        m_free(p);
        unsigned char *q = static_cast<unsigned char *>(m_malloc(n));
        for (size_t i = 0; i < gc_nbytes(q); i++) {
            ASSERT_EQ(q[i], 0) << "byte " << i;
        }
        m_free(q);
    }
}

TEST_F(GcTest, FrontEndFlags) {
    struct {
        const char *name;
        void *(*alloc)(size_t);
        bool finaliser;
        bool scanned;
    } cases[] = {
        {"m_malloc", m_malloc, false, true},
        {"m_malloc_maybe", m_malloc_maybe, false, true},
        {"m_malloc_without_collect", m_malloc_without_collect, false, false},
        {"m_malloc_maybe_without_collect", m_malloc_maybe_without_collect, false, false},
        {"m_malloc_with_finaliser", m_malloc_with_finaliser, true, true},
        {"m_malloc0", m_malloc0, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        void **p = static_cast<void **>(c.alloc(32));
        void **child = new_node();
        p[1] = child;
        EXPECT_EQ(gc_has_finaliser(p), c.finaliser);
        collect_with_roots({p});
        EXPECT_EQ(is_live(child), c.scanned);
        m_free(p);
        collect_with_roots({});
    }
}

// Holds a pointer that gc_realloc's neighbour checks treat as an obstacle.
TEST_F(GcTest, ReallocTable) {
    struct realloc_case_t {
        const char *name;
        size_t old_bytes, new_bytes;
        bool neighbour;  // an allocation right after the block
        bool allow_move;
        enum { SAME, MOVED, NONE } expect;
    };
    const realloc_case_t cases[] = {
        {"same block count", 20, 30, true, true, realloc_case_t::SAME},
        {"grow into free blocks", 32, 96, false, true, realloc_case_t::SAME},
        {"shrink", 96, 20, true, true, realloc_case_t::SAME},
        {"grow past a neighbour moves", 32, 96, true, true, realloc_case_t::MOVED},
        {"grow past a neighbour without moving fails", 32, 96, true, false, realloc_case_t::NONE},
    };
    for (const realloc_case_t &c : cases) {
        SCOPED_TRACE(c.name);
        collect_with_roots({});
        // Plug the holes that garbage of the start-up left, so that the
        // case's blocks follow each other after the last used block. The
        // plugs are chained from this frame, so that collections during the
        // case keep them.
        void **volatile plugs = nullptr;
        for (;;) {
            kv_state_mem_area_t *area = &KV_STATE_MEM(area);
            size_t last_used = area->gc_last_used_block;
            void **plug = new_node(2);
            plug[0] = plugs;
            plugs = plug;
            if (static_cast<size_t>(reinterpret_cast<byte *>(plug) - area->gc_pool_start) / KV_GC_BLOCK_BYTES >
                last_used) {
                break;
            }
        }
        unsigned char *p = static_cast<unsigned char *>(m_malloc(c.old_bytes));
        void *neighbour = c.neighbour ? m_malloc(16) : nullptr;
        if (c.neighbour) {
            ASSERT_EQ(static_cast<unsigned char *>(neighbour), p + gc_nbytes(p)) << "fixture layout";
        }
        for (size_t i = 0; i < c.old_bytes; i++) {
            p[i] = static_cast<unsigned char>(i + 1);
        }
        unsigned char *q = static_cast<unsigned char *>(m_realloc_maybe(p, c.new_bytes, c.allow_move));
        size_t kept = c.old_bytes < c.new_bytes ? c.old_bytes : c.new_bytes;
        switch (c.expect) {
            case realloc_case_t::SAME:
                EXPECT_EQ(q, p);
                break;
            case realloc_case_t::MOVED:
                EXPECT_NE(q, p);
                EXPECT_FALSE(is_live(p)) << "old block freed";
                break;
            case realloc_case_t::NONE:
                EXPECT_EQ(q, nullptr);
                EXPECT_EQ(gc_nbytes(p), (c.old_bytes + 15) / 16 * 16) << "old block unchanged";
                continue;
        }
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(gc_nbytes(q), (c.new_bytes + 15) / 16 * 16);
        for (size_t i = 0; i < kept; i++) {
            ASSERT_EQ(q[i], static_cast<unsigned char>(i + 1)) << "byte " << i;
        }
        if (c.new_bytes > c.old_bytes && q == p) {
            for (size_t i = (c.old_bytes + 15) / 16 * 16; i < gc_nbytes(q); i++) {
                ASSERT_EQ(q[i], 0) << "added byte " << i;
            }
        }
        if (c.neighbour) {
            EXPECT_TRUE(is_live(neighbour));
        }
    }
}

TEST_F(GcTest, ReallocEdgeCases) {
    void *p = m_realloc(nullptr, 40);  // null allocates
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_nbytes(p), 48u);
    EXPECT_EQ(m_realloc(p, 0), nullptr);  // 0 frees
    EXPECT_FALSE(is_live(p));

    // A moved block keeps its finaliser; the old address loses it.
    finalised_t *o = new_finalised();
    void *neighbour = m_malloc(16);
    (void)neighbour;
    finalised_t *moved = static_cast<finalised_t *>(m_realloc(o, 200));
    ASSERT_NE(moved, o);
    EXPECT_TRUE(gc_has_finaliser(moved));
    EXPECT_FALSE(gc_has_finaliser(o));
    EXPECT_EQ(moved->base.type, &gc_test_type_finalised);
    collect_with_roots({});
    EXPECT_EQ(del_calls, 1);
    EXPECT_EQ(last_deleted, KV_OBJ_FROM_PTR(moved));
}

// A long random workload against a shadow of every live block: contents
// survive allocation, reallocation and collection; blocks never overlap;
// after a collection exactly the live blocks are in use. Live blocks are
// held in a heap table that a local keeps reachable, so collections at any
// allocation (the stress build) see them. Fill bytes never form a 16-byte
// aligned word, so no contents can pose as a pointer.
TEST_F(GcTest, RandomWorkloadMatchesShadow) {
    constexpr size_t SLOTS = 64;
    void **volatile table = m_new<void *>(SLOTS);
    struct shadow_t {
        size_t size;
        unsigned char fill;
    };
    shadow_t shadow[SLOTS] = {};
    collect_with_roots({table});
    gc_info_t info;
    gc_info(&info);
    const size_t baseline = info.used;
    uint32_t rng = 12345;
    auto next = [&rng]() {
        rng = rng * 1103515245u + 12345u;
        return rng >> 8;
    };
    auto fill_byte = [&next]() {
        unsigned char f;
        do {
            f = static_cast<unsigned char>(0x61 + next() % 31);
        } while ((f & 0x0f) == 0);
        return f;
    };
    auto intact = [&](size_t slot, size_t upto) {
        const unsigned char *p = static_cast<const unsigned char *>(table[slot]);
        for (size_t i = 0; i < upto && i < shadow[slot].size; i++) {
            if (p[i] != shadow[slot].fill) {
                return false;
            }
        }
        return true;
    };
    for (int step = 0; step < 4000; step++) {
        size_t slot = next() % SLOTS;
        unsigned op = next() % 10;
        if (table[slot] == nullptr) {
            size_t n = 1 + next() % (next() % 8 == 0 ? 3000 : 200);
            void *p = (next() & 1) ? m_malloc_maybe(n) : m_malloc_maybe_without_collect(n);
            if (p == nullptr) {
                continue;
            }
            table[slot] = p;
            shadow[slot] = {n, fill_byte()};
            memset(p, shadow[slot].fill, n);
        } else if (op < 3) {
            ASSERT_TRUE(intact(slot, SIZE_MAX)) << "step " << step;
            m_free(table[slot]);
            table[slot] = nullptr;
        } else if (op < 5) {
            table[slot] = nullptr;  // dropped: only a collection reclaims it
        } else if (op < 8) {
            size_t n = 1 + next() % 400;
            void *q = m_realloc_maybe(table[slot], n, (next() & 3) != 0);
            if (q == nullptr) {
                ASSERT_TRUE(intact(slot, SIZE_MAX)) << "failed realloc keeps the block, step " << step;
                continue;
            }
            table[slot] = q;
            ASSERT_TRUE(intact(slot, n)) << "step " << step;
            shadow[slot] = {n, fill_byte()};
            memset(q, shadow[slot].fill, n);
        } else {
            collect_with_roots({table});
            size_t live = 0;
            for (size_t i = 0; i < SLOTS; i++) {
                if (table[i] != nullptr) {
                    ASSERT_TRUE(is_live(table[i])) << "step " << step;
                    ASSERT_TRUE(intact(i, SIZE_MAX)) << "step " << step;
                    live += gc_nbytes(table[i]);
                }
            }
            gc_info(&info);
            ASSERT_EQ(info.used, baseline + live) << "step " << step;
        }
        // No two live blocks overlap.
        if (step % 64 == 0) {
            for (size_t i = 0; i < SLOTS; i++) {
                for (size_t j = i + 1; j < SLOTS; j++) {
                    if (table[i] == nullptr || table[j] == nullptr) {
                        continue;
                    }
                    const char *a = static_cast<const char *>(table[i]);
                    const char *b = static_cast<const char *>(table[j]);
                    ASSERT_TRUE(a + gc_nbytes(a) <= b || b + gc_nbytes(b) <= a) << "step " << step;
                }
            }
        }
    }
}

// The first fit over the first area, found by walking its allocations.
size_t expected_first_fit(size_t n_blocks) {
    const kv_state_mem_area_t &a = KV_STATE_MEM(area);
    size_t total = a.gc_alloc_table_byte_len * 4;
    size_t run = 0;
    for (size_t b = 0; b < total;) {
        size_t used = gc_nbytes(a.gc_pool_start + 16 * b) / 16;
        if (used > 0) {
            run = 0;
            b += used;
            continue;
        }
        if (++run == n_blocks) {
            return b + 1 - n_blocks;
        }
        b++;
    }
    return SIZE_MAX;
}

// Whatever the hints, every allocation lands on the first fit: a table of
// request sizes across the word and byte paths of the search, in a heap
// fragmented by random frees.
TEST_F(GcTest, AllocationIsExactFirstFit) {
    constexpr size_t SLOTS = 48;
    void **volatile table = m_new<void *>(SLOTS);
    // No collection may change the heap between the model and the search.
    KV_STATE_MEM(gc_auto_collect_enabled) = 0;
    const size_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 20, 31, 33, 40};
    uint32_t rng = 99;
    auto next = [&rng]() {
        rng = rng * 1664525u + 1013904223u;
        return rng >> 8;
    };
    size_t checked = 0;
    for (int step = 0; step < 3000; step++) {
        if (step % 250 == 0) {
            gc_collect();  // hints start again from the bottom
        }
        size_t slot = next() % SLOTS;
        if (table[slot] != nullptr) {
            m_free(table[slot]);
            table[slot] = nullptr;
            continue;
        }
        size_t n = sizes[next() % kv_array_size(sizes)];
        size_t expect = expected_first_fit(n);
        if (expect == SIZE_MAX) {
            continue;  // the heap would grow
        }
        void *p = m_malloc_maybe(n * 16);
        ASSERT_EQ(p, KV_STATE_MEM(area).gc_pool_start + 16 * expect) << "step " << step << ", " << n << " blocks";
        table[slot] = p;
        checked++;
    }
    KV_STATE_MEM(gc_auto_collect_enabled) = 1;
    EXPECT_GT(checked, 1000u);
    EXPECT_EQ(KV_STATE_MEM(area).next, nullptr) << "stayed in one area";
}

// The first fit over all areas in list order, or null when none has room.
void *expected_first_fit_all(size_t n_blocks) {
    for (const kv_state_mem_area_t *a = &KV_STATE_MEM(area); a != nullptr; a = a->next) {
        size_t total = a->gc_alloc_table_byte_len * 4;
        size_t run = 0;
        for (size_t b = 0; b < total;) {
            size_t used = gc_nbytes(a->gc_pool_start + 16 * b) / 16;
            if (used > 0) {
                run = 0;
                b += used;
                continue;
            }
            if (++run == n_blocks) {
                return a->gc_pool_start + 16 * (b + 1 - n_blocks);
            }
            b++;
        }
    }
    return nullptr;
}

// The same over a heap of several areas, with frees and shrinking
// reallocations in earlier areas than the latest placements, and requests
// of similar large sizes one after another.
TEST_F(GcTest, AllocationIsExactFirstFitAcrossAreas) {
    constexpr size_t SLOTS = 160;
    void **volatile table = m_new<void *>(SLOTS);
    KV_STATE_MEM(gc_auto_collect_enabled) = 0;
    const size_t sizes[] = {2, 3, 5, 5, 9, 16, 17, 18, 19, 24, 25, 60, 61, 62, 130};
    uint32_t rng = 7;
    auto next = [&rng]() {
        rng = rng * 1664525u + 1013904223u;
        return rng >> 8;
    };
    size_t checked = 0;
    for (int step = 0; step < 6000; step++) {
        if (step == 3000) {
            gc_collect();  // the table is a root: only the hints start again
        }
        size_t slot = next() % SLOTS;
        if (table[slot] != nullptr) {
            if (next() % 4 == 0 && gc_nbytes(table[slot]) > 32) {
                // Shrinking in place frees the allocation's tail.
                table[slot] = m_realloc(table[slot], 16);
            } else {
                m_free(table[slot]);
                table[slot] = nullptr;
            }
            continue;
        }
        size_t n = sizes[next() % kv_array_size(sizes)];
        void *expect = expected_first_fit_all(n);
        void *p = m_malloc_maybe(n * 16);
        ASSERT_NE(p, nullptr);
        if (expect != nullptr) {
            ASSERT_EQ(p, expect) << "step " << step << ", " << n << " blocks";
            checked++;
        }
        table[slot] = p;
    }
    KV_STATE_MEM(gc_auto_collect_enabled) = 1;
    EXPECT_GT(checked, 2000u);
    EXPECT_GT(count_areas(), 2u) << "the heap grew by several areas";
}

TEST_F(GcTest, InfoCountsAllocations) {
    collect_with_roots({});
    gc_info_t before;
    gc_info(&before);
    void *a = m_malloc(16);
    void *b = m_malloc(32);
    void *c = m_malloc(16 * 20);
    gc_info_t after;
    gc_info(&after);
    EXPECT_EQ(after.total, before.total);
    EXPECT_EQ(after.used, before.used + 16 * 23);
    EXPECT_EQ(after.free, before.free - 16 * 23);
    EXPECT_EQ(after.num_1block, before.num_1block + 1);
    EXPECT_EQ(after.num_2block, before.num_2block + 1);
    EXPECT_GE(after.max_block, 20u);
    EXPECT_EQ(after.max_new_split, port_heap_get_largest_free_size());
    EXPECT_EQ(after.used + after.free, after.total);
    m_free(a);
    m_free(b);
    m_free(c);
}

// ---------------------------------------------------------------------------
// Areas: growth from the port heap and give back.

TEST_F(GcTest, HeapGrowsByAreasAndGivesEmptyOnesBack) {
    size_t initial_total = heap_total();
    size_t port_free_before = port_heap_get_largest_free_size();
    EXPECT_EQ(count_areas(), 1u);
    // Keep everything reachable through a chain so collections cannot help.
    void **volatile head = nullptr;
    for (int i = 0; i < 2000; i++) {
        void **n = new_node(4);
        n[0] = head;
        head = n;
    }
    EXPECT_GT(count_areas(), 1u);
    EXPECT_GT(heap_total(), 2000u * 16);
    size_t grown = heap_total();
    // The first added area at least doubles the heap.
    EXPECT_GE(grown, 2 * initial_total);

    head = nullptr;
    collect_with_roots({});
    EXPECT_EQ(count_areas(), 1u);
    EXPECT_EQ(heap_total(), initial_total);
    EXPECT_EQ(port_heap_get_largest_free_size(), port_free_before);
}

TEST_F(GcTest, AreaWithAnAllocationInItsFirstBlockIsKept) {
    // Fill the first area with garbage that the collector will reclaim, then
    // disable collection so the next allocation must add an area.
    KV_STATE_MEM(gc_auto_collect_enabled) = 0;
    void *p;
    while (count_areas() == 1) {
        p = m_malloc(16);
    }
    kv_state_mem_area_t *added = KV_STATE_MEM(area).next;
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(p, added->gc_pool_start) << "the allocation that added the area starts it";
    KV_STATE_MEM(gc_auto_collect_enabled) = 1;
    collect_with_roots({p});
    EXPECT_EQ(count_areas(), 2u);
    EXPECT_TRUE(is_live(p));
    collect_with_roots({});
    EXPECT_EQ(count_areas(), 1u);
}

TEST_F(GcTest, DisabledCollectionGrowsInsteadOfCollecting) {
    kv_obj_t gc_disable =
        kv_map_lookup(&kv_module_gc.globals->map, KV_OBJ_NEW_QSTR(KV_QSTR_disable), KV_MAP_LOOKUP)->value;
    kv_call_function_0(gc_disable);
    EXPECT_EQ(KV_STATE_MEM(gc_auto_collect_enabled), 0);
    size_t initial_total = heap_total();
    gc_info_t info;
    gc_info(&info);
    size_t used_before = info.used;
    // Garbage only: with collection on, the first area would be reused.
    for (int i = 0; i < 1000; i++) {
        m_malloc(16);
    }
    gc_info(&info);
    EXPECT_GT(heap_total(), initial_total);
    EXPECT_GE(info.used, used_before + 1000 * 16) << "nothing was collected";
    KV_STATE_MEM(gc_auto_collect_enabled) = 1;
}

class SmallPortHeapTest : public InterpreterTest {
   protected:
    kv_test::interp_config_t config() const override {
        kv_test::interp_config_t c;
        c.port_heap_bytes = 48 * 1024;
        return c;
    }
};

TEST_F(SmallPortHeapTest, ExhaustionRaisesMemoryErrorAndTheHeapRecovers) {
    void **volatile head = nullptr;
    size_t n = 0;
    kv_obj_t exc = run_catching([&] {
        for (;;) {
            void **node = new_node(16);
            node[0] = head;
            head = node;
            n++;
        }
    });
    ASSERT_NE(exc, KV_OBJ_NULL);
    EXPECT_EQ(kv_obj_get_type(exc), &kv_type_MemoryError);
    // A full heap may have no room left for the message text itself.
    std::string text = exception_text(exc);
    EXPECT_TRUE(text.empty() || text.find("64") != std::string::npos) << text;
    EXPECT_GT(n * 64, 30u * 1024) << "the heap grew into most of the port heap";
    EXPECT_EQ(m_malloc_maybe(64), nullptr);
    head = nullptr;
    gc_collect();
    EXPECT_NE(m_malloc_maybe(64), nullptr);
}

TEST_F(SmallPortHeapTest, DisabledCollectionStillEndsInMemoryError) {
    KV_STATE_MEM(gc_auto_collect_enabled) = 0;
    const kv_obj_type_t *t = raised_type([] {
        for (;;) {
            m_malloc(256);
        }
    });
    KV_STATE_MEM(gc_auto_collect_enabled) = 1;
    EXPECT_EQ(t, &kv_type_MemoryError);
    gc_collect();
    EXPECT_NE(m_malloc_maybe(256), nullptr);
}

TEST_F(GcTest, ImpossibleRequestsFailCleanly) {
    const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 8, SIZE_MAX / 2, 100u << 20};
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        EXPECT_EQ(m_malloc_maybe(n), nullptr);
        kv_obj_t exc = run_catching([n] { m_malloc(n); });
        ASSERT_NE(exc, KV_OBJ_NULL);
        EXPECT_EQ(kv_obj_get_type(exc), &kv_type_MemoryError);
        EXPECT_NE(exception_text(exc).find(std::to_string(n)), std::string::npos) << exception_text(exc);
        void *p = m_malloc(16);
        EXPECT_EQ(m_realloc_maybe(p, n, true), nullptr);
        EXPECT_EQ(gc_nbytes(p), 16u);
    }
}

TEST_F(GcTest, LockedHeapRefusesAndSaysSo) {
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(m_malloc_maybe(16), nullptr);
    kv_obj_t exc = run_catching([] { m_malloc(16); });
    gc_unlock();
    ASSERT_NE(exc, KV_OBJ_NULL);
    EXPECT_EQ(kv_obj_get_type(exc), &kv_type_MemoryError);
    // Nothing can be allocated for the message while the heap is locked; if
    // one is there, it names the reason.
    std::string text = exception_text(exc);
    EXPECT_TRUE(text.empty() || text.find("locked") != std::string::npos) << text;
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(m_malloc_maybe(16), nullptr);
}

// ---------------------------------------------------------------------------
// The gc module.

kv_obj_t gc_call(qstr name) {
    kv_map_elem_t *e = kv_map_lookup(&kv_module_gc.globals->map, KV_OBJ_NEW_QSTR(name), KV_MAP_LOOKUP);
    EXPECT_NE(e, nullptr);
    return kv_call_function_0(e->value);
}

TEST_F(GcTest, GcModule) {
    EXPECT_EQ(gc_call(KV_QSTR_isenabled), kv_const_true);
    EXPECT_EQ(gc_call(KV_QSTR_disable), kv_const_none);
    EXPECT_EQ(gc_call(KV_QSTR_isenabled), kv_const_false);
    EXPECT_EQ(gc_call(KV_QSTR_enable), kv_const_none);
    EXPECT_EQ(gc_call(KV_QSTR_isenabled), kv_const_true);

    EXPECT_EQ(gc_call(KV_QSTR_collect), kv_const_none);
    gc_info_t info;
    gc_info(&info);
    kv_obj_t alloc = gc_call(KV_QSTR_mem_alloc);
    kv_obj_t free = gc_call(KV_QSTR_mem_free);
    ASSERT_TRUE(kv_obj_is_small_int(alloc) && kv_obj_is_small_int(free));
    EXPECT_EQ((size_t)KV_OBJ_SMALL_INT_VALUE(alloc), info.used);
    EXPECT_EQ((size_t)KV_OBJ_SMALL_INT_VALUE(free), info.free + port_heap_get_largest_free_size());

    void *p = m_malloc(160);
    EXPECT_EQ((size_t)KV_OBJ_SMALL_INT_VALUE(gc_call(KV_QSTR_mem_alloc)), info.used + 160);
    m_free(p);
}

}  // namespace

namespace {

// Free pool memory is poisoned for the sanitizer and overwritten in the
// stress build, so a use of a reclaimed object cannot go unnoticed.
#if KV_ASAN
TEST(GcSanitizerDeathTest, UseOfAFreedBlockIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            kv_test::interp_start();
            volatile int *p = static_cast<int *>(m_malloc(32));
            m_free(const_cast<int *>(p));
            (void)p[1];
        },
        "use-after-poison");
}
#endif

#if KV_GC_STRESS
TEST_F(GcTest, ReclaimedBlocksAreOverwritten) {
    unsigned char *p = static_cast<unsigned char *>(m_malloc_without_collect(48));
    memset(p, 0, 48);
    collect_with_roots({});
    EXPECT_FALSE(is_live(p));
    for (int i = 0; i < 48; i++) {
        ASSERT_EQ(p[i], 0xa5) << i;
    }
}
#endif

}  // namespace
