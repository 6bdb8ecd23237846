// The processor's GPIO bank: per-pin direction, drive, pulls and the level at
// each pad. A pad's level comes from the pin itself while it drives, else
// from whatever drives it from outside (another pin wired to it, or a level
// set through the control socket), else from its pull. Changes of a pad's
// level reach the status LED and any edge handler.
#include "ports/zephyr-ot/platform/gpio.h"

#include <cerrno>

#include "ports/zephyr-ot/platform/devices/gpio_model.h"
#include "ports/zephyr-ot/platform/devices/status_led.h"
#include "ports/zephyr-ot/platform/kernel.h"

namespace {

struct pin_state_t {
    bool output;
    bool open_drain;
    bool pull_up, pull_down;
    bool out_level;  // the level the pin is set to
    bool pad;        // the level at the pad, as last computed
    // Level applied from outside: 0 or 1, or -1 for none.
    int8_t external;
    // The partner pin's number, or -1. Links are kept in pairs: if a names b, b names a.
    int8_t wired_to;
    gpio_model_edge_fn edge;
    void *edge_data;
    gpio_model_source_fn source;
    void *source_data;
};
pin_state_t pins[GPIO_PIN_COUNT];
bool pins_ready;
gpio_callback *callbacks;
gpio_flags_t irq_edges[GPIO_PIN_COUNT];

// Runs once, at the first use of the bank, and again after a reset. Zeroed fields are not enough:
// external 0 would mean held low, and wired_to 0 would mean wired to pin 0.
void init_pins() {
    if (pins_ready) {
        return;
    }
    pins_ready = true;
    for (pin_state_t &p : pins) {
        p = pin_state_t{};
        p.external = -1;
        p.wired_to = -1;
    }
}

// An open-drain output set high lets go of the pad, so the other sources in pad_level decide its
// level.
bool drives(const pin_state_t &p) {
    return p.output && !(p.open_drain && p.out_level);
}

// The pad's level from the pin and its outside. A wired pin that drives
// wins over an external level; two pins driving each other disagree only
// through a short, which reads as the pin's own level.
bool pad_level(int n) {
    const pin_state_t &p = pins[n];
    if (drives(p)) {
        return p.out_level;
    }
    if (p.wired_to >= 0 && drives(pins[p.wired_to])) {
        return pins[p.wired_to].out_level;
    }
    if (p.external >= 0) {
        return p.external != 0;
    }
    if (p.source != nullptr) {
        // A negative answer means the source is not driving, and the search goes on.
        int level = p.source(p.source_data);
        if (level >= 0) {
            return level != 0;
        }
    }
    if (p.wired_to >= 0) {
        const pin_state_t &q = pins[p.wired_to];
        if (q.external >= 0) {
            return q.external != 0;
        }
        if (q.pull_up || q.pull_down) {
            // gpio_pin_configure refuses both pulls at once, so pull_up alone tells the direction.
            // The partner's pull is taken before this pin's own.
            return q.pull_up;
        }
    }
    // With no driver and no pull the pad reads low.
    return p.pull_up;
}

// Recomputes one pad and reports a change against the level stored last time. The edge handler
// hears both directions; the callbacks hear only edges enabled in irq_edges. Both run with
// interrupts locked.
void update_one(int n) {
    pin_state_t &p = pins[n];
    bool level = pad_level(n);
    bool changed = level != p.pad;
    // Stored before any handler runs, so a handler that sets a pin and re-enters here compares
    // with the new level and does not report the same edge again.
    p.pad = level;
    if (n == STATUS_LED_GPIO) {
        // The LED follows what the pin itself drives, not the pad, so an external level cannot
        // light it.
        status_led_model_pin_changed(p.out_level, p.output);
    }
    if (changed && p.edge != nullptr) {
        unsigned key = irq_lock();
        p.edge(n, level, p.edge_data);
        irq_unlock(key);
    }
    gpio_flags_t want = level ? GPIO_INT_EDGE_RISING : GPIO_INT_EDGE_FALLING;
    if (changed && (irq_edges[n] & want)) {
        unsigned key = irq_lock();
        for (gpio_callback *cb = callbacks; cb != nullptr; cb = cb->next) {
            if (cb->pin_mask & (1u << n)) {
                cb->handler(&gpio0_device, cb, 1u << n);
            }
        }
        irq_unlock(key);
    }
}

// A wired partner's level may depend on this pin, so it is recomputed too. One hop is enough
// because wires join pins only in pairs.
void update(int n) {
    update_one(n);
    if (pins[n].wired_to >= 0) {
        update_one(pins[n].wired_to);
    }
}

bool valid(const device *port, gpio_pin_t pin) {
    init_pins();
    return port == &gpio0_device && pin < GPIO_PIN_COUNT;
}

}  // namespace

const device gpio0_device = {"gpio0", nullptr, pins};

int gpio_pin_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags) {
    if (!valid(port, pin)) {
        return -EINVAL;
    }
    if ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) {
        return -ENOTSUP;
    }
    pin_state_t &p = pins[pin];
    p.output = (flags & GPIO_OUTPUT) != 0;
    // Each bit of the open-drain mask must be set; a partial match leaves the output push-pull.
    p.open_drain = p.output && (flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN;
    p.pull_up = (flags & GPIO_PULL_UP) != 0;
    p.pull_down = (flags & GPIO_PULL_DOWN) != 0;
    // With neither initial-level flag the pin keeps its earlier out_level, even one set while it
    // was an input.
    if (flags & GPIO_OUTPUT_INIT_HIGH) {
        p.out_level = true;
    } else if (flags & GPIO_OUTPUT_INIT_LOW) {
        p.out_level = false;
    }
    update(pin);
    return 0;
}

int gpio_pin_set(const device *port, gpio_pin_t pin, int value) {
    if (!valid(port, pin)) {
        return -EINVAL;
    }
    pins[pin].out_level = value != 0;
    update(pin);
    return 0;
}

int gpio_pin_get(const device *port, gpio_pin_t pin) {
    if (!valid(port, pin)) {
        return -EINVAL;
    }
    // Computed afresh instead of taken from the stored pad, so a source whose answer has changed
    // is seen without an update.
    return pad_level(pin) ? 1 : 0;
}

int gpio_port_get_raw(const device *port, gpio_port_value_t *value) {
    if (!valid(port, 0)) {
        return -EINVAL;
    }
    gpio_port_value_t v = 0;
    for (int n = 0; n < GPIO_PIN_COUNT; n++) {
        v |= gpio_port_value_t(pad_level(n)) << n;
    }
    *value = v;
    return 0;
}

gpio_model_pin_t gpio_model_get(int n) {
    init_pins();
    gpio_model_pin_t r = {};
    if (n < 0 || n >= GPIO_PIN_COUNT) {
        return r;
    }
    const pin_state_t &p = pins[n];
    r.output = p.output;
    r.open_drain = p.open_drain;
    r.pull_up = p.pull_up;
    r.pull_down = p.pull_down;
    r.driven = drives(p);
    r.level = pad_level(n);
    r.external = p.external;
    r.wired_to = p.wired_to;
    return r;
}

bool gpio_model_set_external(int n, int level) {
    init_pins();
    if (n < 0 || n >= GPIO_PIN_COUNT || level < -1 || level > 1) {
        return false;
    }
    pins[n].external = int8_t(level);
    update(n);
    return true;
}

// Wires a to b, or frees a when b is -1. Old partners are released first: with 4-5 and 6-7 wired,
// joining 4 and 6 frees 5 and 7.
bool gpio_model_wire(int a, int b) {
    init_pins();
    if (a < 0 || a >= GPIO_PIN_COUNT || b < -1 || b >= GPIO_PIN_COUNT || a == b) {
        return false;
    }
    int old = pins[a].wired_to;
    if (old >= 0) {
        // Both ends are cleared before the old partner is recomputed, or its level would still be
        // taken through the wire.
        pins[old].wired_to = -1;
        pins[a].wired_to = -1;
        update_one(old);
    }
    if (b >= 0) {
        if (pins[b].wired_to >= 0) {
            int other = pins[b].wired_to;
            pins[other].wired_to = -1;
            update_one(other);
        }
        pins[a].wired_to = int8_t(b);
        pins[b].wired_to = int8_t(a);
    }
    update(a);
    return true;
}

// Returns every pin to an unconnected input and drops its edge handler and source. The callback
// list and irq_edges lie outside pin_state_t and are kept, and no edges are reported.
void gpio_model_reset_all() {
    pins_ready = false;
    init_pins();
}

int gpio_add_callback(const device *port, gpio_callback *cb) {
    if (!valid(port, 0) || cb == nullptr) {
        return -EINVAL;
    }
    unsigned key = irq_lock();
    // The node is linked through its own next field, so the caller must keep it alive until it is
    // removed and must not add it while it is already listed. The newest callback runs first.
    cb->next = callbacks;
    callbacks = cb;
    irq_unlock(key);
    return 0;
}

int gpio_remove_callback(const device *port, gpio_callback *cb) {
    if (!valid(port, 0)) {
        return -EINVAL;
    }
    unsigned key = irq_lock();
    // Walking the links rather than the nodes lets the head be removed like any other entry.
    for (gpio_callback **p = &callbacks; *p != nullptr; p = &(*p)->next) {
        if (*p == cb) {
            *p = cb->next;
            irq_unlock(key);
            return 0;
        }
    }
    irq_unlock(key);
    return -EINVAL;
}

int gpio_pin_interrupt_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags) {
    if (!valid(port, pin)) {
        return -EINVAL;
    }
    unsigned key = irq_lock();
    irq_edges[pin] = flags & GPIO_INT_DISABLE ? 0 : flags & GPIO_INT_EDGE_BOTH;
    // Brings the stored level up to date, so a change from before this call is not reported as an
    // edge later.
    pins[pin].pad = pad_level(pin);
    irq_unlock(key);
    return 0;
}

void gpio_model_set_edge_handler(int n, gpio_model_edge_fn fn, void *data) {
    init_pins();
    if (n < 0 || n >= GPIO_PIN_COUNT) {
        return;
    }
    // The handler is not called for the present level, only for changes from it.
    pins[n].pad = pad_level(n);
    pins[n].edge_data = data;
    pins[n].edge = fn;
}

void gpio_model_set_source(int n, gpio_model_source_fn fn, void *data) {
    init_pins();
    if (n < 0 || n >= GPIO_PIN_COUNT) {
        return;
    }
    pins[n].source_data = data;
    pins[n].source = fn;
    // Takes the source's level quietly: installing it reports no edge, and later changes are
    // reported only when something updates the pin.
    pins[n].pad = pad_level(n);
}
