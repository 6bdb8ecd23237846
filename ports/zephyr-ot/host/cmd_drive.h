// `ostrel drive [--disk SOCKET] ls|cat|cp|rm|mkdir ...`: a running board's
// drive through its USB disk export. Exit status 0, 1 on failure, 2 for a
// usage error.
#pragma once

int drive_command(int argc, char **argv);
