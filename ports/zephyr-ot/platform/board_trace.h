// What the firmware tells the simulated board's event log beyond what its
// devices show (a real board has no such channel; these calls are no-ops
// there).
#pragma once

void board_trace_safe_mode(int reason);
void board_trace_reload(int run_reason);
