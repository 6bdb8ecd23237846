// `ostrel run` with the board's flash drive mounted at "/".
//
//   --flash FILE            the flash image (created erased when missing);
//                           the drive is formatted with the default files on
//                           first use and writable by the program
//   --fat IMAGE             instead of the flash: a FAT image file (a volume at
//                           sector 0 or in the first partition) at "/"
//   --disk SOCKET           serve the drive as the USB disk, an NBD export on
//                           a Unix socket, while the program runs
//   --flash-stats           print the flash's erase and program counts on
//                           standard error at the end
//   --power-cut-after N     stop the process before the N-th erase or program
#pragma once

// Consumes the drive options at argv[*argi]; false on a malformed option.
bool run_drive_parse_option(int *argi, int argc, char **argv);
// After the interpreter started: opens the flash and mounts the drive.
// False (with a message) when the drive cannot be used.
bool run_drive_start(const char *script);
// After the run: writes the drive back, prints the counts if asked.
void run_drive_finish();
