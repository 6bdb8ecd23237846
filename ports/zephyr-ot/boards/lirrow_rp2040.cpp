/*
 * Holds the constant strings that name the board and its chip.
 */
#include "supervisor/port.h"

const char kv_board_name[] = "Lirrow RP2040";
const char kv_board_id[] = "tamsel_lirrow_rp2040_zephyr";
const char kv_mcu_name[] = "rp2040";
