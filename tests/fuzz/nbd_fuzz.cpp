// Arbitrary bytes from an NBD client to the USB disk's server: the
// handshake's options, then requests of every kind with any offset and
// length. Over a disk of 64 KiB in memory (this target's own mass-storage
// unit): every request is answered or ends the connection; never a crash,
// an access outside the disk or a hang.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ports/zephyr-ot/platform/host/nbd_server.h"
#include "ports/zephyr-ot/platform/usb_msc.h"

namespace {

constexpr size_t kDisk = 64 * 1024;
uint8_t disk[kDisk];

bool in_range(uint64_t offset, size_t len) {
    return offset <= kDisk && len <= kDisk - offset;
}

}  // namespace

bool usb_msc_attach(const char *disk_name) {
    (void)disk_name;
    return true;
}
bool usb_msc_present() {
    return true;
}
uint64_t usb_msc_size_bytes() {
    return kDisk;
}
bool usb_msc_write_protected() {
    return false;
}
int usb_msc_read(uint64_t offset, void *buf, size_t len) {
    if (!in_range(offset, len)) {
        return EINVAL;
    }
    if (len != 0) {  // a zero-length request may come with no buffer
        memcpy(buf, disk + offset, len);
    }
    return 0;
}
int usb_msc_write(uint64_t offset, const void *buf, size_t len) {
    if (!in_range(offset, len)) {
        return EINVAL;
    }
    if (len != 0) {
        memcpy(disk + offset, buf, len);
    }
    return 0;
}
int usb_msc_sync() {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        abort();
    }
    // The client: sends the input, then reads and drops the answers until
    // the server closes its end.
    std::thread client([&] {
        size_t off = 0;
        while (off < size) {
            ssize_t n = send(sv[1], data + off, size - off, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            off += size_t(n);
        }
        shutdown(sv[1], SHUT_WR);
        uint8_t sink[4096];
        while (read(sv[1], sink, sizeof(sink)) > 0) {
        }
        close(sv[1]);
    });
    nbd_server_serve(sv[0]);
    client.join();
    return 0;
}
