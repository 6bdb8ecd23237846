// The port's supervisor services over the platform: start-up, ticks,
// sleeping and waking, the kept word, stack bounds, interrupt masking, the
// device id, the status LED pin, faults and power.
#include "supervisor/port.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ports/zephyr-ot/boards/pins.h"
#include "ports/zephyr-ot/common-hal/microcontroller/Pin.h"
#include "ports/zephyr-ot/host_console.h"
#include "ports/zephyr-ot/platform/board_trace.h"
#include "ports/zephyr-ot/platform/devices/status_led.h"
#include "ports/zephyr-ot/platform/fatal.h"
#include "ports/zephyr-ot/platform/gpio.h"
#include "ports/zephyr-ot/platform/hwinfo.h"
#include "ports/zephyr-ot/platform/kernel.h"
#include "ports/zephyr-ot/platform/reboot.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/subsystems.h"
#include "supervisor/shared/tick.h"

namespace {

k_timer tick_timer;
k_event main_needed;
constexpr uint32_t EVENT_MAIN_NEEDED = 1u << 0;
constexpr uint32_t EVENT_CONSOLE_INPUT = 1u << 1;
k_timeout_t next_timeout = K_FOREVER;
k_timepoint_t next_timepoint = {K_TICKS_FOREVER};
bool port_inited;
unsigned irq_keys[16];
int irq_depth;
char *stack_top;

void tick_expired(k_timer *) {
    supervisor_tick();
}

void ensure_init() {
    if (!port_inited) {
        port_inited = true;
        k_event_init(&main_needed);
        k_timer_init(&tick_timer, tick_expired, nullptr);
    }
}

}  // namespace

safe_mode_t port_init() {
    ensure_init();
    k_thread_priority_set(k_current_get(), 14);
    stack_top = static_cast<char *>(__builtin_frame_address(0));
    return SAFE_MODE_NONE;
}

// End of a run: pins back to inputs (the status LED's stays with the
// supervisor) and the buses free for the next program.
void reset_port() {
    reset_all_pins();
    board_buses_reset();
}

void reset_cpu() {
    sys_reboot(SYS_REBOOT_WARM);
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    int64_t t = k_uptime_ticks() * 32768 / 10000;
    if (subticks != nullptr) {
        *subticks = uint8_t(t & 0x1f);
    }
    return uint64_t(t >> 5);
}

void port_enable_tick() {
    ensure_init();
    k_timer_start(&tick_timer, K_TICKS(10), K_TICKS(10));
}

void port_disable_tick() {
    k_timer_stop(&tick_timer);
}

void port_interrupt_after_ticks(uint32_t ticks) {
    k_timeout_t t = K_TIMEOUT_ABS_TICKS(k_uptime_ticks() + int64_t(ticks) * 10000 / 1024);
    k_timepoint_t tp = sys_timepoint_calc(t);
    if (K_TIMEOUT_EQ(next_timeout, K_FOREVER) || sys_timepoint_cmp(tp, next_timepoint) < 0) {
        next_timeout = t;
        next_timepoint = tp;
    }
}

void port_idle_until_interrupt() {
    ensure_init();
    k_event_wait(&main_needed, EVENT_MAIN_NEEDED, true, next_timeout);
    next_timeout = K_FOREVER;
    next_timepoint = {K_TICKS_FOREVER};
}

void port_wake_main_task() {
    ensure_init();
    k_event_post(&main_needed, EVENT_MAIN_NEEDED);
}

void port_console_notify_input() {
    ensure_init();
    k_event_post(&main_needed, EVENT_CONSOLE_INPUT);
}

void port_console_wait(uint32_t ms) {
    if (host_console_active()) {
        host_console_wait(ms);
        return;
    }
    ensure_init();
    // The caller has looked at the queue after clearing: input that arrived
    // since then is still announced by the bit.
    k_event_wait(&main_needed, EVENT_MAIN_NEEDED | EVENT_CONSOLE_INPUT, false, K_MSEC(ms));
    k_event_clear(&main_needed, EVENT_CONSOLE_INPUT);
}

uint32_t port_get_saved_word() {
    return platform_noinit_word_get();
}
void port_set_saved_word(uint32_t word) {
    platform_noinit_word_set(word);
}

// The board's main thread starts in port_init. A host program that runs the
// interpreter without the board (`ostrel run`, the unit tests) has the top of
// the calling thread's stack instead: every frame that can hold an object
// lies below it.
void *port_stack_get_top() {
    if (stack_top != nullptr) {
        return stack_top;
    }
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

void *port_stack_get_limit() {
    // The host's main thread has more stack than the board's 24288 bytes;
    // host frames are several times larger, so Python recursion is allowed
    // the same depth in spirit.
    return static_cast<char *>(port_stack_get_top()) - 512 * 1024;
}

// Masking nests: the first disable outside interrupt context also locks the
// scheduler, and the last enable gives both back. An enable without a
// disable is a firmware fault.
void common_hal_mcu_disable_interrupts() {
    if (irq_depth == 0 && !k_is_in_isr()) {
        k_sched_lock();
    }
    unsigned key = irq_lock();
    if (irq_depth < 16) {
        irq_keys[irq_depth] = key;
    }
    irq_depth++;
}

void common_hal_mcu_enable_interrupts() {
    if (irq_depth == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    irq_depth--;
    irq_unlock(irq_depth < 16 ? irq_keys[irq_depth] : 0);
    if (irq_depth == 0 && !k_is_in_isr()) {
        k_sched_unlock();
    }
}

void common_hal_mcu_processor_get_uid(uint8_t raw_id[32]) {
    memset(raw_id, 0, 32);
    ssize_t n = hwinfo_get_device_id(raw_id, 32);
    if (n < 0) {
        printk("UID retrieval failed: %d\n", int(n));
    } else if (n < 32) {
        printk("UID shorter %d than defined length %d\n", int(n), 32);
    }
}

void port_print_diagnostic(const char *fmt, ...) {
    char buf[200];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    printk("%s", buf);
}

// The pin starts at the level the current colour asks for, so taking it
// over does not flash the LED.
void port_status_led_init(bool on) {
    gpio_pin_configure(&gpio0_device, STATUS_LED_GPIO, on ? GPIO_OUTPUT_HIGH : GPIO_OUTPUT_LOW);
}
void port_status_led_set(bool on) {
    gpio_pin_set(&gpio0_device, STATUS_LED_GPIO, on ? 1 : 0);
}
void port_status_led_deinit() {
    gpio_pin_configure(&gpio0_device, STATUS_LED_GPIO, GPIO_DISCONNECTED);
}

// Processor faults and kernel panics: the next start is in safe mode.
void k_sys_fatal_error_handler(unsigned int reason) {
    reset_into_safe_mode(reason == K_ERR_CPU_EXCEPTION    ? SAFE_MODE_HARD_FAULT
                         : reason == K_ERR_STACK_CHK_FAIL ? SAFE_MODE_STACK_OVERFLOW
                                                          : SAFE_MODE_SDK_FATAL_ERROR);
}

// The lifecycle's notes for the simulated board's event log.
void board_note_safe_mode(safe_mode_t reason) {
    board_trace_safe_mode(int(reason));
}
void board_note_reload(supervisor_run_reason_t reason) {
    board_trace_reload(int(reason));
}
