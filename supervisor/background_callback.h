// Background work: records queued from any context and run by the main
// thread at safe points.
#pragma once

typedef void (*background_callback_fun)(void *data);

struct background_callback_t {
    background_callback_fun fun;
    void *data;
    background_callback_t *next;
    background_callback_t *prev;
};

// Queues cb (once: a queued record stays where it is). Callable from
// interrupt context. Wakes the main thread.
void background_callback_add_core(background_callback_t *cb);
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Runs every record queued before the call, in order, never nested.
void background_callback_run_all();
// Drops records that lie in the interpreter heap or point into it.
void background_callback_reset();
void background_callback_gc_collect();
// True while the queue holds records.
bool background_callback_pending();
