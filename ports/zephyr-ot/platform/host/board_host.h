// The simulated board as the host program starts it.
#pragma once

enum board_console_mode_t {
    BOARD_CONSOLE_TTY,    // the terminal standard input is, in raw mode
    BOARD_CONSOLE_PTY,    // a pseudo-terminal whose path the board prints
    BOARD_CONSOLE_STDIO,  // standard input and output as they are
};

struct board_options_t {
    const char *flash;  // the flash image (its identity gives the device id)
    const char *root;   // host folder serving as the drive until the drive lands
    board_console_mode_t console;
    const char *events;                  // device-event log, or null
    const char *control;                 // control socket path, or null
    const char *log;                     // platform log, or null
    const char *disk;                    // the USB disk's NBD socket, or null for the default
    unsigned long long power_cut_after;  // 0, or the flash operation to stop before
    bool uart_pty;                       // board.UART()'s wires on a pseudo-terminal
    bool data_pty;                       // the USB data port on a pseudo-terminal
};

// Parses the board's options from argv[first...]; prints a message and
// returns false on a usage error.
bool board_parse_options(int argc, char **argv, int first, board_options_t *opts);
// The options' help text.
extern const char board_options_help[];

// Powers the board on (or continues it after a reset) and runs the firmware
// until power-off; returns the host program's exit status.
int board_run(int argc, char **argv, const board_options_t &opts);

// --i2c MODEL@ADDR[:FILE]: attaches a device model to the I2C bus; prints a
// message and returns false on a malformed option.
bool board_attach_i2c_option(const char *option);
// --spi MODEL@PIN[:FILE]: a device model on the SPI bus.
bool board_attach_spi_option(const char *option);
// --panel MODEL[,KEY=VALUE]...: attaches a display panel.
bool board_attach_panel_option(const char *option);
// --screenshots DIR: a PNG of each panel after every refresh.
bool board_screenshots_option(const char *dir);
// Writes the screenshots still pending (the end of `ostrel run`).
void board_screenshots_flush();
// --sd FILE[,sdsc][,cs=PIN]: an SD card in the board's card slot.
bool board_attach_sd_option(const char *option);
// --uart MODE / --data MODE: only "pty"; false (with a message) otherwise.
bool board_serial_option(const char *option, const char *value);
