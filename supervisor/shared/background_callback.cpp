// Background work at the interpreter's safe points. The queue of background
// callbacks is run here; until a subsystem queues work, a run is the port's
// own background task.
#include "supervisor/port.h"

void kv_background_run_if_due() {
    port_background_task();
}
