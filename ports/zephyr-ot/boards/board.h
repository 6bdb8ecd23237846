// The board this port is built for.
#pragma once

extern const char kv_board_name[];  // shown in the banner and boot_out.txt
extern const char kv_board_id[];    // the board id reported to tools
extern const char kv_mcu_name[];
