// The USB mass-storage disk as an NBD export on a Unix socket (the host's
// view of the board's drive). Any export name names the one disk.
#pragma once

// Starts serving in the background; false (with a message on stderr) when
// the socket cannot be made.
bool nbd_server_start(const char *socket_path);
void nbd_server_stop();

// Serves one connected client on fd (handshake, then requests) until it
// ends, then closes fd. The background server runs one per connection.
void nbd_server_serve(int fd);
