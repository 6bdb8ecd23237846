// The kernel services the port calls: time, sleeping, locks, queues,
// events, poll signals, work items, timers and interrupt masking. The names
// and semantics are those of the RTOS the firmware runs on; this stand-in
// implements them over POSIX threads and the monotonic clock so that the
// real kernel can take its place.
//
// Contexts: the program's main thread; "interrupt context" is the timer
// thread while it runs an expiry function (with interrupts masked, so it
// never overlaps a masked section of the main thread); the system work
// queue is a thread of its own that the main thread cannot preempt.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Time. OS ticks run at 10000 per second from the last reset.

constexpr int64_t CONFIG_SYS_CLOCK_TICKS_PER_SEC = 10000;

typedef int64_t k_ticks_t;

// A timeout: relative ticks, no wait, forever, or an absolute tick count.
struct k_timeout_t {
    k_ticks_t ticks;
};
constexpr k_ticks_t K_TICKS_FOREVER = -1;
// Absolute timeouts are stored as -2 - ticks (below every relative value).
constexpr k_timeout_t K_FOREVER = {K_TICKS_FOREVER};
constexpr k_timeout_t K_NO_WAIT = {0};
constexpr k_timeout_t K_TICKS(k_ticks_t t) {
    return {t < 0 ? 0 : t};
}
constexpr k_timeout_t K_MSEC(int64_t ms) {
    return K_TICKS(ms * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1000);
}
constexpr k_timeout_t K_USEC(int64_t us) {
    return K_TICKS(us * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1000000);
}
constexpr k_timeout_t K_TIMEOUT_ABS_TICKS(k_ticks_t t) {
    return {-2 - (t < 0 ? 0 : t)};
}
constexpr bool K_TIMEOUT_EQ(k_timeout_t a, k_timeout_t b) {
    return a.ticks == b.ticks;
}

int64_t k_uptime_ticks();
int64_t k_uptime_get();  // milliseconds
uint32_t k_uptime_get_32();

// An absolute point in time made from a timeout (forever stays forever).
struct k_timepoint_t {
    k_ticks_t tick;  // K_TICKS_FOREVER for never
};
k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);
// <0, 0, >0 as a is earlier than, equal to or later than b (never is latest).
int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b);

// ---------------------------------------------------------------------------
// Threads and scheduling.

struct k_thread;
typedef k_thread *k_tid_t;
k_tid_t k_current_get();
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);
int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);
void k_yield();
void k_sched_lock();
void k_sched_unlock();
// True while an expiry function of a timer (interrupt context) runs.
bool k_is_in_isr();

// Interrupt masking: nests; the key returned by irq_lock is given back to
// irq_unlock in reverse order.
unsigned int irq_lock();
void irq_unlock(unsigned int key);

// ---------------------------------------------------------------------------
// Mutexes (recursive for the owner, as the RTOS's are).

struct k_mutex {
    pthread_mutex_t m;
    bool inited;
};
int k_mutex_init(k_mutex *mutex);
// 0, -EBUSY for a failed no-wait try, -EAGAIN after a time-out.
int k_mutex_lock(k_mutex *mutex, k_timeout_t timeout);
int k_mutex_unlock(k_mutex *mutex);

// ---------------------------------------------------------------------------
// Counting semaphores.

struct k_sem {
    pthread_mutex_t m;
    pthread_cond_t cv;
    unsigned int count;
    unsigned int limit;
};
int k_sem_init(k_sem *sem, unsigned int initial_count, unsigned int limit);
int k_sem_take(k_sem *sem, k_timeout_t timeout);  // 0, -EBUSY or -EAGAIN
void k_sem_give(k_sem *sem);
unsigned int k_sem_count_get(k_sem *sem);
void k_sem_reset(k_sem *sem);

// ---------------------------------------------------------------------------
// Message queues of fixed-size messages over caller-owned storage.

struct k_msgq {
    pthread_mutex_t m;
    pthread_cond_t cv;
    char *buffer;
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t read_index;
    uint32_t used;
};
void k_msgq_init(k_msgq *q, char *buffer, size_t msg_size, uint32_t max_msgs);
int k_msgq_put(k_msgq *q, const void *data, k_timeout_t timeout);  // 0, -ENOMSG, -EAGAIN
int k_msgq_get(k_msgq *q, void *data, k_timeout_t timeout);        // 0, -ENOMSG, -EAGAIN
void k_msgq_purge(k_msgq *q);
uint32_t k_msgq_num_used_get(k_msgq *q);
uint32_t k_msgq_num_free_get(k_msgq *q);

// ---------------------------------------------------------------------------
// Events: a 32-bit set of event bits that threads wait on.

struct k_event {
    pthread_mutex_t m;
    pthread_cond_t cv;
    uint32_t events;
};
void k_event_init(k_event *event);
// Sets bits (keeping the others) and wakes waiters; returns the old set.
uint32_t k_event_post(k_event *event, uint32_t events);
// Replaces the whole set.
uint32_t k_event_set(k_event *event, uint32_t events);
uint32_t k_event_clear(k_event *event, uint32_t events);
// Waits until any of the bits is set; with reset the set is cleared first.
// Returns the matching bits, 0 after a time-out.
uint32_t k_event_wait(k_event *event, uint32_t events, bool reset, k_timeout_t timeout);

// ---------------------------------------------------------------------------
// Poll signals: a flag with a result, raised by one side and polled.

struct k_poll_signal {
    volatile int signaled;
    volatile int result;
};
void k_poll_signal_init(k_poll_signal *sig);
int k_poll_signal_raise(k_poll_signal *sig, int result);
void k_poll_signal_check(k_poll_signal *sig, unsigned int *signaled, int *result);
void k_poll_signal_reset(k_poll_signal *sig);

// ---------------------------------------------------------------------------
// Work items run by the system work-queue thread.

struct k_work;
typedef void (*k_work_handler_t)(k_work *work);
struct k_work {
    k_work_handler_t handler;
    k_work *next;
    bool queued;
};
void k_work_init(k_work *work, k_work_handler_t handler);
// 1 when queued now, 0 when it was already queued.
int k_work_submit(k_work *work);

// ---------------------------------------------------------------------------
// Timers. The expiry function runs in interrupt context.

struct k_timer;
typedef void (*k_timer_expiry_t)(k_timer *timer);
typedef void (*k_timer_stop_t)(k_timer *timer);
struct k_timer {
    k_timer_expiry_t expiry_fn;
    k_timer_stop_t stop_fn;
    k_ticks_t next_expiry;  // absolute ticks; valid while active
    k_ticks_t period;       // 0 for one shot
    bool active;
    uint32_t status;  // expiries since the last status read
    k_timer *next;
    void *user_data;
};
void k_timer_init(k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
void k_timer_start(k_timer *timer, k_timeout_t duration, k_timeout_t period);
void k_timer_stop(k_timer *timer);
uint32_t k_timer_status_get(k_timer *timer);

// ---------------------------------------------------------------------------
// Kernel printing: the platform log (standard error of the host program, or
// nothing unless logging was asked for).

void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
