// The background-callback queue. Shared with interrupt context and guarded
// by interrupt masking; callbacks run on the main thread with interrupts
// enabled and never nested.
#include "supervisor/background_callback.h"

#include "py/gc.h"
#include "supervisor/port.h"

namespace {
// Doubly linked through prev and next. The head's prev is null, as is that of an unqueued entry.
background_callback_t *callback_head;
background_callback_t *callback_tail;
// Nonzero while a pass is running, which makes a nested background_callback_run_all return at
// once.
volatile int background_prevention_count;
}  // namespace

volatile uint8_t kv_background_queued;

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    // A null prev alone can't tell the head from an unqueued entry, hence the second test. With A,
    // B queued, adding A matches the head and B has prev A, so neither is linked twice.
    if (cb->prev == nullptr && callback_head != cb) {
        cb->next = nullptr;
        cb->prev = callback_tail;
        if (callback_tail != nullptr) {
            callback_tail->next = cb;
        } else {
            callback_head = cb;
        }
        callback_tail = cb;
        kv_background_queued = 1;
    }
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    // An entry that is already queued keeps its place but takes the new function and data.
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

bool background_callback_pending() {
    return callback_head != nullptr;
}

void background_callback_run_all() {
    if (callback_head == nullptr) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    background_prevention_count = 1;
    // The whole list is detached first, so a callback that queues itself again lands in a fresh
    // list for a later call and can't keep this loop going.
    background_callback_t *cb = callback_head;
    callback_head = nullptr;
    callback_tail = nullptr;
    kv_background_queued = 0;
    while (cb != nullptr) {
        // Read before the callback runs, since queuing the entry again rewrites its links.
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        if (fun != nullptr) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    background_prevention_count = background_prevention_count - 1;
    common_hal_mcu_enable_interrupts();
}

// Drops entries whose record or data lies on the collected heap and relinks the rest in their
// order.
void background_callback_reset() {
    common_hal_mcu_disable_interrupts();
    background_callback_t *kept_head = nullptr;
    background_callback_t *kept_tail = nullptr;
    for (background_callback_t *cb = callback_head; cb != nullptr;) {
        background_callback_t *next = cb->next;
        if (gc_ptr_on_heap(cb) || gc_ptr_on_heap(cb->data)) {
            cb->next = nullptr;
            cb->prev = nullptr;
        } else {
            cb->prev = kept_tail;
            cb->next = nullptr;
            if (kept_tail != nullptr) {
                kept_tail->next = cb;
            } else {
                kept_head = cb;
            }
            kept_tail = cb;
        }
        cb = next;
    }
    callback_head = kept_head;
    callback_tail = kept_tail;
    kv_background_queued = kept_head != nullptr;
    // Left nonzero, this would make every later run return early.
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

// Marks the data of queued callbacks, which may have no other reference.
void background_callback_gc_collect() {
    for (background_callback_t *cb = callback_head; cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb->data);
    }
}
KV_REGISTER_GC_ROOTS(background_callback_gc_collect);

// The interpreter's safe points run the queue.
void kv_background_run_if_due() {
    background_callback_run_all();
}
