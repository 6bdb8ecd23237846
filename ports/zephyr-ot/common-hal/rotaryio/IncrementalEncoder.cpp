// The quadrature encoder over GPIO pin-change interrupts: each edge on
// either pin reads both and applies the new 2-bit state (A as bit 1).
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include <cerrno>
#include <cstddef>

#include "ports/zephyr-ot/common-hal/microcontroller/Pin.h"
#include "ports/zephyr-ot/platform/gpio.h"
#include "ports/zephyr-ot/platform/kernel.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/util/zephyr_error.h"

// Counts the steps of a quadrature encoder from interrupt callbacks. setup configures a pin and
// hooks edge to it; edge finds the encoder from the callback's address, reads both pins and hands
// the new state to apply, which gathers quarter steps and moves the position once the divisor is
// reached. A null pin_a means not live: edges are ignored and the object reads as deinitialised.
// Construction therefore sets the pins last, and deinit clears them only after the callbacks are
// gone.
KV_REGISTER_MODULE(KV_QSTR_rotaryio, kv_module_rotaryio);

// The driver hands back only the gpio_callback, so each one is wrapped with a pointer to its
// encoder. The wrapper is registered by address and has to stay in place until teardown removes
// it.
struct encoder_callback_t {
    gpio_callback cb;
    rotaryio_incrementalencoder_obj_t *encoder;
};

struct rotaryio_incrementalencoder_obj_t {
    kv_obj_base_t base;
    const mcu_pin_obj_t *pin_a;
    const mcu_pin_obj_t *pin_b;
    encoder_callback_t callback_a;
    encoder_callback_t callback_b;
    uint8_t state;               // A << 1 | B
    int8_t sub_count;            // quarter steps
    int8_t divisor;              // quarter steps a counted step
    volatile kv_int_t position;  // one word, written whole
};

namespace {

// Index old << 2 | new; both bits changing at once counts nothing.
constexpr int8_t transitions[16] = {0, -1, +1, 0, +1, 0, 0, -1, -1, 0, 0, +1, 0, +1, -1, 0};

// With a divisor of 4, the states 3, 1, 0, 2, 3 look up entries 13, 4, 2 and 11, each +1, so the
// fourth step raises position by one. Contact bounce cancels itself: 3 to 1 gives +1 and 1 back to
// 3, entry 7, gives -1.
void apply(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state) {
    self->sub_count = int8_t(self->sub_count + transitions[(self->state << 2) | new_state]);
    self->state = new_state;
    if (self->sub_count >= self->divisor) {
        self->position = self->position + 1;
        self->sub_count = 0;
    } else if (self->sub_count <= -self->divisor) {
        self->position = self->position - 1;
        self->sub_count = 0;
    }
}

void edge(const device *, gpio_callback *cb, uint32_t) {
    // Steps back from the cb member to the start of the wrapper that holds it.
    auto *ecb = reinterpret_cast<encoder_callback_t *>(reinterpret_cast<char *>(cb) - offsetof(encoder_callback_t, cb));
    rotaryio_incrementalencoder_obj_t *self = ecb->encoder;
    // Interrupts are already on while construction is still running, and the pins read below would
    // be null then.
    if (self->pin_a == nullptr) {
        return;
    }
    int a = gpio_pin_get(self->pin_a->port, self->pin_a->number);
    int b = gpio_pin_get(self->pin_b->port, self->pin_b->number);
    // A negative value is a driver error and would make a wrong table index, so the edge is
    // dropped and the old state kept.
    if (a < 0 || b < 0) {
        return;
    }
    apply(self, uint8_t((a << 1) | b));
}

// Returns zero or a negative error code. It does not undo its own steps on failure; the caller
// runs teardown for that.
int setup(rotaryio_incrementalencoder_obj_t *self, const mcu_pin_obj_t *pin, encoder_callback_t *ecb) {
    if (!device_is_ready(pin->port)) {
        return -ENODEV;
    }
    int r = gpio_pin_configure(pin->port, pin->number, GPIO_INPUT | GPIO_PULL_UP);
    if (r != 0) {
        return r;
    }
    // The encoder pointer and callback must be in place before the interrupt is enabled on the
    // last line, as an edge may arrive at once.
    ecb->encoder = self;
    gpio_init_callback(&ecb->cb, edge, 1u << pin->number);
    r = gpio_add_callback(pin->port, &ecb->cb);
    if (r != 0) {
        return r;
    }
    return gpio_pin_interrupt_configure(pin->port, pin->number, GPIO_INT_EDGE_BOTH);
}

// Stops the interrupt before removing its callback, then lets reset_pin drop the pull-up. Also
// runs after a setup that failed partway.
void teardown(const mcu_pin_obj_t *pin, encoder_callback_t *ecb) {
    gpio_pin_interrupt_configure(pin->port, pin->number, GPIO_INT_DISABLE);
    gpio_remove_callback(pin->port, &ecb->cb);
    reset_pin(pin);
}

}  // namespace

size_t common_hal_rotaryio_incrementalencoder_size() {
    return sizeof(rotaryio_incrementalencoder_obj_t);
}

void common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                      const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b) {
    self->pin_a = nullptr;
    self->pin_b = nullptr;
    self->sub_count = 0;
    self->divisor = 4;
    self->position = 0;
    // Zeroed so that teardown has a defined callback to pass on even when setup fails before
    // filling it in.
    self->callback_a = {};
    self->callback_b = {};
    int r = setup(self, pin_a, &self->callback_a);
    if (r != 0) {
        // Undone before the raise, which does not come back here.
        teardown(pin_a, &self->callback_a);
        raise_zephyr_error(r);
    }
    r = setup(self, pin_b, &self->callback_b);
    if (r != 0) {
        teardown(pin_a, &self->callback_a);
        teardown(pin_b, &self->callback_b);
        raise_zephyr_error(r);
    }
    // With interrupts off no edge can slip between reading the starting state and setting the
    // pins; such an edge would be ignored and the next one judged against a stale state.
    unsigned key = irq_lock();
    self->state = uint8_t((gpio_pin_get(pin_a->port, pin_a->number) == 1 ? 2 : 0) |
                          (gpio_pin_get(pin_b->port, pin_b->number) == 1 ? 1 : 0));
    self->pin_a = pin_a;
    self->pin_b = pin_b;
    irq_unlock(key);
    claim_pin(pin_a);
    claim_pin(pin_b);
}

bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self) {
    return self->pin_a == nullptr;
}

void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self) {
    if (self->pin_a == nullptr) {
        return;
    }
    teardown(self->pin_a, &self->callback_a);
    teardown(self->pin_b, &self->callback_b);
    self->pin_a = nullptr;
    self->pin_b = nullptr;
}

kv_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self) {
    return self->position;
}
// Leaves sub_count alone, so a step already partly turned still completes from where it was.
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, kv_int_t position) {
    self->position = position;
}
kv_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self) {
    return self->divisor;
}
void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, kv_int_t divisor) {
    self->divisor = int8_t(divisor);
}
