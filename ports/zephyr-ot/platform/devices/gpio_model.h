// The outside of the GPIO bank, for the simulated board's host ends and
// tests: what each pin drives, external levels, and wires between pins.
#pragma once

#include <cstdint>

struct gpio_model_pin_t {
    bool output;      // configured as an output
    bool open_drain;  // an output that only drives low
    bool pull_up, pull_down;
    bool driven;   // the pin drives its pad (output, not released open drain)
    bool level;    // the level at the pad
    int external;  // level set from outside: 0, 1, or -1 when released
    int wired_to;  // the pin this one is wired to, or -1
};

// Pin changes seen by interrupt-driven drivers: called with the pin whose
// pad level changed, in "interrupt context" (under the irq lock).
typedef void (*gpio_model_edge_fn)(int pin, bool level, void *data);

gpio_model_pin_t gpio_model_get(int pin);
// level 0 or 1 drives the pad from outside; -1 releases it.
bool gpio_model_set_external(int pin, int level);
// Wires two pins together (a loopback); a pin is wired to at most one other.
// Wiring a pin to -1 removes its wire.
bool gpio_model_wire(int a, int b);
// Back to power-on: every pin an unpulled input, no wires or external levels.
void gpio_model_reset_all();
void gpio_model_set_edge_handler(int pin, gpio_model_edge_fn fn, void *data);

// A device model driving a pin from outside, asked for the level each time
// the pad is read: 0 or 1, or -1 while it releases the pin. A level set
// through gpio_model_set_external takes precedence. Pin-change handlers do
// not see the changes of such a level. The function must not take locks
// held around GPIO calls.
typedef int (*gpio_model_source_fn)(void *data);
void gpio_model_set_source(int pin, gpio_model_source_fn fn, void *data);
