// The board's control socket: one JSON request a line, one JSON reply a
// line, on a Unix socket.
#pragma once

// Starts serving; fd is a listening socket handed over from before a reset,
// or -1 to create path. Returns the listening descriptor or -1.
int control_socket_start(const char *path, int fd);
