// The kernel services over POSIX threads and CLOCK_MONOTONIC.
#include "ports/zephyr-ot/platform/kernel.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <atomic>

#include "ports/zephyr-ot/platform/platform.h"

namespace {

// Builds kernel time, blocking objects, a work queue and timers on POSIX threads. Timeouts become
// absolute uptime ticks and then monotonic deadlines offset by the shared boot time; semaphores,
// message queues and events wait through one predicate helper on their own mutex and condition
// variable. Work items and timers sit in intrusive linked lists, each list served by one thread
// started on first use. Timer functions run under the recursive interrupt lock with the list lock
// released. Objects need their init call before use.
int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Uptime counts from the start of this firmware run (each reset restarts the
// program image, so this is set once per run); moving the clock forward
// (platform_set_uptime_ms) moves this back.
std::atomic<int64_t> boot_ns{monotonic_ns()};

k_ticks_t absolute_ticks(k_timeout_t t) {
    if (t.ticks == K_TICKS_FOREVER) {
        return K_TICKS_FOREVER;
    }
    // From -2 down the count encodes an absolute tick: -2 is tick 0 and -102 is tick 100.
    if (t.ticks <= -2) {
        return -2 - t.ticks;
    }
    return k_uptime_ticks() + t.ticks;
}

// The absolute monotonic time of an absolute tick count, for timed waits.
timespec deadline_of(k_ticks_t abs_ticks) {
    // At 10000 ticks per second, for example, a tick is 100000 ns, so tick 25000 lies 2.5 s after
    // boot_ns. k_uptime_ticks divides by the same whole-number step, which keeps the two
    // conversions in agreement.
    int64_t ns = boot_ns + abs_ticks * (1000000000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC);
    timespec ts;
    ts.tv_sec = ns / 1000000000;
    ts.tv_nsec = ns % 1000000000;
    return ts;
}

// A condition variable measures timed waits on CLOCK_REALTIME by default. The deadlines here are
// monotonic, so the clock has to be chosen when the variable is made.
void init_cond(pthread_cond_t *cv) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cv, &attr);
    pthread_condattr_destroy(&attr);
}

// Waits on cv (m held) until pred() or the timeout; true if pred() holds.
template <typename Pred>
bool wait_until(pthread_mutex_t *m, pthread_cond_t *cv, k_timeout_t timeout, Pred pred) {
    if (pred()) {
        return true;
    }
    if (timeout.ticks == 0) {
        return false;
    }
    // The deadline is fixed once, so wake-ups that leave pred() false do not lengthen the wait.
    k_ticks_t end = absolute_ticks(timeout);
    if (end == K_TICKS_FOREVER) {
        while (!pred()) {
            pthread_cond_wait(cv, m);
        }
        return true;
    }
    timespec ts = deadline_of(end);
    while (!pred()) {
        if (pthread_cond_timedwait(cv, m, &ts) == ETIMEDOUT) {
            // The state may have changed just as the time ran out. The mutex is held again here,
            // so a last look decides.
            return pred();
        }
    }
    return true;
}

// --- Interrupt masking ------------------------------------------------------
// One recursive lock stands for the interrupt mask: the timer thread holds it
// while it runs an expiry function, so a masked section of the main thread
// and an "interrupt" never overlap.
pthread_mutex_t irq_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
thread_local unsigned irq_depth;
// Per thread, so k_is_in_isr answers for its caller and not for the timer thread.
thread_local bool in_isr;

// --- Scheduler lock ---------------------------------------------------------
pthread_mutex_t sched_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// --- Threads ----------------------------------------------------------------
struct thread_record_t {
    pthread_t id;
    int prio;
};
thread_record_t main_record;
thread_local k_thread *current_thread;

}  // namespace

struct k_thread {
    // Stays the first member: k_current_get casts main_record, a bare thread_record_t, to this
    // type.
    thread_record_t rec;
};

int64_t k_uptime_ticks() {
    return (monotonic_ns() - boot_ns) / (1000000000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC);
}
int64_t k_uptime_get() {
    return (monotonic_ns() - boot_ns) / 1000000;
}
uint32_t k_uptime_get_32() {
    // Wraps to 0 after 4294967296 ms, about 49.7 days; the unsigned difference of two readings
    // stays right across one wrap.
    return uint32_t(k_uptime_get());
}

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    return {absolute_ticks(timeout)};
}

k_timeout_t sys_timepoint_timeout(k_timepoint_t tp) {
    if (tp.tick == K_TICKS_FOREVER) {
        return K_FOREVER;
    }
    k_ticks_t left = tp.tick - k_uptime_ticks();
    return K_TICKS(left);
}

int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
    if (a.tick == b.tick) {
        return 0;
    }
    // Forever is a marker and not a large tick number, so it is picked out before the numeric
    // comparison and ranks after every finite time.
    if (a.tick == K_TICKS_FOREVER) {
        return 1;
    }
    if (b.tick == K_TICKS_FOREVER) {
        return -1;
    }
    return a.tick < b.tick ? -1 : 1;
}

k_tid_t k_current_get() {
    if (current_thread == nullptr) {
        // Threads not made by the kernel (the program's main thread) get the
        // shared main record.
        main_record.id = pthread_self();
        current_thread = reinterpret_cast<k_thread *>(&main_record);
    }
    return current_thread;
}

void k_thread_priority_set(k_tid_t thread, int prio) {
    // Only recorded for k_thread_priority_get; the host's scheduler is not told.
    thread->rec.prio = prio;
}
int k_thread_priority_get(k_tid_t thread) {
    return thread->rec.prio;
}

int32_t k_sleep(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        for (;;) {
            // pause() returns after a signal handler has run, hence the loop.
            pause();
        }
    }
    k_ticks_t end = absolute_ticks(timeout);
    timespec ts = deadline_of(end);
    // The wake-up time is absolute, so starting again after a signal does not stretch the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    return 0;
}

int32_t k_msleep(int32_t ms) {
    return k_sleep(K_MSEC(ms));
}
void k_yield() {
    sched_yield();
}
void k_sched_lock() {
    // Keeps out only threads that take this lock too; the others go on running. It is recursive,
    // so nested locks need as many unlocks.
    pthread_mutex_lock(&sched_mutex);
}
void k_sched_unlock() {
    pthread_mutex_unlock(&sched_mutex);
}
bool k_is_in_isr() {
    return in_isr;
}

// Holding the interrupt lock keeps fn from overlapping a timer function or another thread's masked
// section. The earlier in_isr value is put back, so a nested call leaves its caller still in
// interrupt context.
void platform_run_as_isr(void (*fn)(void *), void *arg) {
    unsigned key = irq_lock();
    bool was = in_isr;
    in_isr = true;
    fn(arg);
    in_isr = was;
    irq_unlock(key);
}

unsigned int irq_lock() {
    pthread_mutex_lock(&irq_mutex);
    // The key is the depth before this lock: two nested calls return 0 and 1, and their unlocks
    // put back 1, then 0.
    return irq_depth++;
}

void irq_unlock(unsigned int key) {
    irq_depth = key;
    // Releases one level of the recursive mutex whatever the key says, so each irq_lock needs one
    // irq_unlock on the same thread.
    pthread_mutex_unlock(&irq_mutex);
}

// --- Mutexes ----------------------------------------------------------------

int k_mutex_init(k_mutex *mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // The owner may lock again, and must then unlock as many times.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex->m, &attr);
    pthread_mutexattr_destroy(&attr);
    mutex->inited = true;
    return 0;
}

int k_mutex_lock(k_mutex *mutex, k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        pthread_mutex_lock(&mutex->m);
        return 0;
    }
    if (timeout.ticks == 0) {
        return pthread_mutex_trylock(&mutex->m) == 0 ? 0 : -EBUSY;
    }
    timespec ts = deadline_of(absolute_ticks(timeout));
    // pthread_mutex_timedlock measures CLOCK_REALTIME; clocklock takes ours.
    return pthread_mutex_clocklock(&mutex->m, CLOCK_MONOTONIC, &ts) == 0 ? 0 : -EAGAIN;
}

int k_mutex_unlock(k_mutex *mutex) {
    // A recursive mutex knows its owner, so an unlock by a thread that does not hold it fails and
    // gives -EPERM.
    return pthread_mutex_unlock(&mutex->m) == 0 ? 0 : -EPERM;
}

// --- Semaphores -------------------------------------------------------------

int k_sem_init(k_sem *sem, unsigned int initial_count, unsigned int limit) {
    if (limit == 0 || initial_count > limit) {
        return -EINVAL;
    }
    pthread_mutex_init(&sem->m, nullptr);
    init_cond(&sem->cv);
    sem->count = initial_count;
    sem->limit = limit;
    return 0;
}

int k_sem_take(k_sem *sem, k_timeout_t timeout) {
    pthread_mutex_lock(&sem->m);
    // The count is lowered under the same hold of the mutex in which it was seen above zero, so
    // two takers cannot use up one unit.
    bool ok = wait_until(&sem->m, &sem->cv, timeout, [sem] { return sem->count > 0; });
    if (ok) {
        sem->count--;
    }
    pthread_mutex_unlock(&sem->m);
    if (ok) {
        return 0;
    }
    return timeout.ticks == 0 ? -EBUSY : -EAGAIN;
}

void k_sem_give(k_sem *sem) {
    pthread_mutex_lock(&sem->m);
    // A give at the limit is dropped: with limit 1, two gives before a take leave a count of 1.
    if (sem->count < sem->limit) {
        sem->count++;
    }
    pthread_cond_broadcast(&sem->cv);
    pthread_mutex_unlock(&sem->m);
}

unsigned int k_sem_count_get(k_sem *sem) {
    pthread_mutex_lock(&sem->m);
    unsigned int n = sem->count;
    pthread_mutex_unlock(&sem->m);
    return n;
}

void k_sem_reset(k_sem *sem) {
    pthread_mutex_lock(&sem->m);
    sem->count = 0;
    pthread_mutex_unlock(&sem->m);
}

// --- Message queues ---------------------------------------------------------

void k_msgq_init(k_msgq *q, char *buffer, size_t msg_size, uint32_t max_msgs) {
    pthread_mutex_init(&q->m, nullptr);
    init_cond(&q->cv);
    // Only the pointer is kept. The buffer must hold msg_size * max_msgs bytes and outlive the
    // queue.
    q->buffer = buffer;
    q->msg_size = msg_size;
    q->max_msgs = max_msgs;
    q->read_index = 0;
    q->used = 0;
}

int k_msgq_put(k_msgq *q, const void *data, k_timeout_t timeout) {
    pthread_mutex_lock(&q->m);
    bool ok = wait_until(&q->m, &q->cv, timeout, [q] { return q->used < q->max_msgs; });
    if (ok) {
        // The slots form a ring. With max_msgs 4, read_index 3 and used 2, slots 3 and 0 are taken
        // and the new message goes to (3 + 2) % 4 = 1.
        uint32_t slot = (q->read_index + q->used) % q->max_msgs;
        memcpy(q->buffer + slot * q->msg_size, data, q->msg_size);
        q->used++;
        // Senders and receivers wait on the same condition variable. A single signal could wake
        // one that still cannot go on, so all are woken and test again.
        pthread_cond_broadcast(&q->cv);
    }
    pthread_mutex_unlock(&q->m);
    if (ok) {
        return 0;
    }
    return timeout.ticks == 0 ? -ENOMSG : -EAGAIN;
}

int k_msgq_get(k_msgq *q, void *data, k_timeout_t timeout) {
    pthread_mutex_lock(&q->m);
    bool ok = wait_until(&q->m, &q->cv, timeout, [q] { return q->used > 0; });
    if (ok) {
        memcpy(data, q->buffer + q->read_index * q->msg_size, q->msg_size);
        q->read_index = (q->read_index + 1) % q->max_msgs;
        q->used--;
        pthread_cond_broadcast(&q->cv);
    }
    pthread_mutex_unlock(&q->m);
    if (ok) {
        return 0;
    }
    return timeout.ticks == 0 ? -ENOMSG : -EAGAIN;
}

void k_msgq_purge(k_msgq *q) {
    pthread_mutex_lock(&q->m);
    q->used = 0;
    q->read_index = 0;
    // Senders waiting for room can go on now.
    pthread_cond_broadcast(&q->cv);
    pthread_mutex_unlock(&q->m);
}

uint32_t k_msgq_num_used_get(k_msgq *q) {
    pthread_mutex_lock(&q->m);
    uint32_t n = q->used;
    pthread_mutex_unlock(&q->m);
    return n;
}

uint32_t k_msgq_num_free_get(k_msgq *q) {
    return q->max_msgs - k_msgq_num_used_get(q);
}

// --- Events -----------------------------------------------------------------

void k_event_init(k_event *event) {
    pthread_mutex_init(&event->m, nullptr);
    init_cond(&event->cv);
    event->events = 0;
}

// Bits outside keep_mask are dropped, then set is added, in one locked step. From 0x5, posting 0x2
// gives 0x7, setting 0x2 gives 0x2 and clearing 0x1 gives 0x4. The return value is the state
// before the change.
static uint32_t event_update(k_event *event, uint32_t set, uint32_t keep_mask) {
    pthread_mutex_lock(&event->m);
    uint32_t old = event->events;
    event->events = (old & keep_mask) | set;
    pthread_cond_broadcast(&event->cv);
    pthread_mutex_unlock(&event->m);
    return old;
}

uint32_t k_event_post(k_event *event, uint32_t events) {
    return event_update(event, events, ~0u);
}
uint32_t k_event_set(k_event *event, uint32_t events) {
    return event_update(event, events, 0);
}
uint32_t k_event_clear(k_event *event, uint32_t events) {
    return event_update(event, 0, ~events);
}

uint32_t k_event_wait(k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    pthread_mutex_lock(&event->m);
    // Drops every bit, not just the awaited ones, before the wait begins, so only events posted
    // from here on can end it.
    if (reset) {
        event->events = 0;
    }
    uint32_t got = 0;
    if (wait_until(&event->m, &event->cv, timeout, [event, events] { return (event->events & events) != 0; })) {
        // One of the awaited bits is enough. The bits stay set in the object afterwards, and a
        // result of 0 means the time ran out.
        got = event->events & events;
    }
    pthread_mutex_unlock(&event->m);
    return got;
}

// --- Poll signals -----------------------------------------------------------

void k_poll_signal_init(k_poll_signal *sig) {
    sig->signaled = 0;
    sig->result = 0;
}

int k_poll_signal_raise(k_poll_signal *sig, int result) {
    // The result goes in before the flag, while k_poll_signal_check reads the flag first, so a
    // reader that sees this raise's flag gets its result or a newer one.
    __atomic_store_n(&sig->result, result, __ATOMIC_SEQ_CST);
    __atomic_store_n(&sig->signaled, 1, __ATOMIC_SEQ_CST);
    return 0;
}

void k_poll_signal_check(k_poll_signal *sig, unsigned int *signaled, int *result) {
    *signaled = __atomic_load_n(&sig->signaled, __ATOMIC_SEQ_CST);
    *result = __atomic_load_n(&sig->result, __ATOMIC_SEQ_CST);
}

void k_poll_signal_reset(k_poll_signal *sig) {
    __atomic_store_n(&sig->signaled, 0, __ATOMIC_SEQ_CST);
}

// --- The system work queue --------------------------------------------------

namespace {

pthread_mutex_t work_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t work_cv = PTHREAD_COND_INITIALIZER;
// First in, first out, linked through next; head and tail are both null when the queue is empty.
// Guarded by work_mutex.
k_work *work_head;
k_work *work_tail;
bool work_thread_started;
k_thread work_thread_record;

void *work_thread(void *) {
    work_thread_record.rec.id = pthread_self();
    work_thread_record.rec.prio = -1;  // cooperative
    current_thread = &work_thread_record;
    pthread_mutex_lock(&work_mutex);
    for (;;) {
        while (work_head == nullptr) {
            pthread_cond_wait(&work_cv, &work_mutex);
        }
        k_work *w = work_head;
        work_head = w->next;
        if (work_head == nullptr) {
            work_tail = nullptr;
        }
        w->next = nullptr;
        // Cleared before the handler runs, so a submit from then on, even from the handler itself,
        // queues another run.
        w->queued = false;
        pthread_mutex_unlock(&work_mutex);
        // Runs without work_mutex, which k_work_submit takes and which is not recursive. The item
        // is not touched again after the handler returns.
        w->handler(w);
        pthread_mutex_lock(&work_mutex);
    }
    return nullptr;
}

}  // namespace

void k_work_init(k_work *work, k_work_handler_t handler) {
    work->handler = handler;
    // Must not be done to a queued item: clearing next would cut off the items behind it.
    work->next = nullptr;
    work->queued = false;
}

int k_work_submit(k_work *work) {
    pthread_mutex_lock(&work_mutex);
    // Tested and set under work_mutex, so two first submitters cannot start two threads.
    if (!work_thread_started) {
        work_thread_started = true;
        pthread_t t;
        platform_thread_create(&t, work_thread, nullptr);
    }
    int ret = 0;
    // An item waits in the queue at most once: two submits before it runs return 1 and 0 and lead
    // to one run.
    if (!work->queued) {
        work->queued = true;
        work->next = nullptr;
        if (work_tail != nullptr) {
            work_tail->next = work;
        } else {
            work_head = work;
        }
        work_tail = work;
        pthread_cond_signal(&work_cv);
        ret = 1;
    }
    pthread_mutex_unlock(&work_mutex);
    return ret;
}

// --- Timers -----------------------------------------------------------------
// One timer thread keeps the active timers in a list and sleeps until the
// earliest expiry; with no timer active it waits without a time-out, so an
// idle board has no periodic wake-up at all.

namespace {

pthread_mutex_t timer_mutex = PTHREAD_MUTEX_INITIALIZER;
// Has no static initializer because it needs the monotonic clock; the first k_timer_start sets it
// up, and timer_thread_started tells others that it can be used.
pthread_cond_t timer_cv;
k_timer *timer_list;
bool timer_thread_started;
k_thread timer_thread_record;

void *timer_thread(void *) {
    timer_thread_record.rec.id = pthread_self();
    timer_thread_record.rec.prio = -16;  // above every thread: interrupt context
    current_thread = &timer_thread_record;
    pthread_mutex_lock(&timer_mutex);
    for (;;) {
        k_timer *first = nullptr;
        // The list is unsorted, so each pass looks at every active timer. Among equal expiries the
        // one nearest the head, the latest started, wins.
        for (k_timer *t = timer_list; t != nullptr; t = t->next) {
            if (first == nullptr || t->next_expiry < first->next_expiry) {
                first = t;
            }
        }
        if (first == nullptr) {
            pthread_cond_wait(&timer_cv, &timer_mutex);
            continue;
        }
        if (k_uptime_ticks() < first->next_expiry) {
            timespec ts = deadline_of(first->next_expiry);
            pthread_cond_timedwait(&timer_cv, &timer_mutex, &ts);
            // The lock was free during the wait, so first may have been stopped or overtaken by an
            // earlier timer; the search starts over.
            continue;
        }
        // Expired: reschedule or retire it, then run its function in
        // interrupt context without the list lock (it may start or stop
        // timers).
        k_timer_expiry_t fn = first->expiry_fn;
        first->status++;
        if (first->period > 0) {
            // Counted from the planned expiry, so small delays do not add up. With period 100, a
            // timer due at 1000 but served at 1030 is next due at 1100; served at 1250, it would
            // be due at 1350.
            first->next_expiry += first->period;
            k_ticks_t now = k_uptime_ticks();
            if (first->next_expiry <= now) {
                // A late thread does not replay missed periods in a burst.
                first->next_expiry = now + first->period;
            }
        } else {
            k_timer **pp = &timer_list;
            // Needs no end check: first was found in this list and the lock has been held since.
            while (*pp != first) {
                pp = &(*pp)->next;
            }
            *pp = first->next;
            first->active = false;
        }
        // Released before the interrupt lock is taken. A masked section may call k_timer_start,
        // and holding both locks in the opposite order here could deadlock with it.
        pthread_mutex_unlock(&timer_mutex);
        if (fn != nullptr) {
            unsigned key = irq_lock();
            in_isr = true;
            fn(first);
            in_isr = false;
            irq_unlock(key);
        }
        pthread_mutex_lock(&timer_mutex);
    }
    return nullptr;
}

// The caller holds timer_mutex. Walking the links rather than the nodes makes the head no special
// case.
void unlink_timer(k_timer *timer) {
    for (k_timer **pp = &timer_list; *pp != nullptr; pp = &(*pp)->next) {
        if (*pp == timer) {
            *pp = timer->next;
            break;
        }
    }
    timer->active = false;
}

}  // namespace

bool platform_set_uptime_ms(int64_t ms) {
    int64_t now = monotonic_ns();
    int64_t base = boot_ns.load();
    for (;;) {
        // With boot_ns at 5 s and the clock at 8 s, uptime is 3000 ms. Asking for 10000 puts the
        // boot time at -2 s; asking for 2000 would need 6 s, later than now recorded, and is
        // refused.
        int64_t want = now - ms * 1000000;
        if (want > base) {
            return false;  // the clock never goes back
        }
        // On failure this loads the current boot_ns into base, so a move made by another thread
        // meanwhile is checked against too.
        if (boot_ns.compare_exchange_weak(base, want)) {
            break;
        }
    }
    // Timers are due earlier now: the timer thread looks again.
    pthread_mutex_lock(&timer_mutex);
    if (timer_thread_started) {
        pthread_cond_broadcast(&timer_cv);
    }
    pthread_mutex_unlock(&timer_mutex);
    return true;
}

void k_timer_init(k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    timer->expiry_fn = expiry_fn;
    timer->stop_fn = stop_fn;
    timer->active = false;
    timer->status = 0;
    // Only for a timer that is not running: clearing next on a listed one would cut off the timers
    // behind it.
    timer->next = nullptr;
    timer->period = 0;
    timer->user_data = nullptr;
}

void k_timer_start(k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    pthread_mutex_lock(&timer_mutex);
    if (!timer_thread_started) {
        timer_thread_started = true;
        init_cond(&timer_cv);
        pthread_t t;
        platform_thread_create(&t, timer_thread, nullptr);
    }
    // Linking a listed timer a second time would tie the list into a loop, so a restart takes it
    // out first, without calling stop_fn.
    if (timer->active) {
        unlink_timer(timer);
    }
    // A duration of forever leaves the timer stopped.
    if (duration.ticks != K_TICKS_FOREVER) {
        timer->next_expiry = absolute_ticks(duration);
        // Zero, forever and other negative periods all make a one-shot timer.
        timer->period = period.ticks > 0 ? period.ticks : 0;
        timer->status = 0;
        timer->active = true;
        timer->next = timer_list;
        timer_list = timer;
        // The thread may be asleep until a later expiry than this one, or without any deadline.
        pthread_cond_signal(&timer_cv);
    }
    pthread_mutex_unlock(&timer_mutex);
}

void k_timer_stop(k_timer *timer) {
    pthread_mutex_lock(&timer_mutex);
    bool was_active = timer->active;
    if (was_active) {
        unlink_timer(timer);
    }
    pthread_mutex_unlock(&timer_mutex);
    // Called on the stopping thread with the list lock released, so it may start timers itself. A
    // one-shot timer that has already expired is inactive and gets no call.
    if (was_active && timer->stop_fn != nullptr) {
        timer->stop_fn(timer);
    }
}

uint32_t k_timer_status_get(k_timer *timer) {
    pthread_mutex_lock(&timer_mutex);
    uint32_t s = timer->status;
    // Reading clears the count, so the result is the number of expiries since the last read or
    // start.
    timer->status = 0;
    pthread_mutex_unlock(&timer_mutex);
    return s;
}

void printk(const char *fmt, ...) {
    int fd = platform_log_fd();
    if (fd < 0) {
        return;
    }
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (n > 0) {
        // vsnprintf returns the full length even when it cuts the text: for a 300-character
        // message n is 300, but 255 bytes are written, without the closing zero.
        ssize_t w = write(fd, buf, size_t(n) < sizeof(buf) ? size_t(n) : sizeof(buf) - 1);
        (void)w;
    }
}
