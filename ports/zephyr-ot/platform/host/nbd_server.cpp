// The USB disk's host end: an NBD server (newstyle, fixed handshake) on a
// Unix socket. Each connection is served on its own thread, playing the
// mass-storage thread; its reads and writes go through the USB unit
// (platform/usb_msc.h), so they take the same disk operations, locks and
// reload triggers as a host on the real bus.
#include "platform/host/nbd_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb_msc.h"

namespace {

// Both this and IHAVEOPT go out in the greeting. IHAVEOPT also begins each option from the client,
// and REPLY_MAGIC each answer to one. A wrong value on input ends the connection, since the place
// in the stream is lost.
constexpr uint64_t NBDMAGIC = 0x4e42444d41474943ull;
constexpr uint64_t IHAVEOPT = 0x49484156454F5054ull;
constexpr uint64_t REPLY_MAGIC = 0x3e889045565a9ull;
constexpr uint32_t REQUEST_MAGIC = 0x25609513;
constexpr uint32_t SIMPLE_REPLY_MAGIC = 0x67446698;

constexpr uint16_t FLAG_FIXED_NEWSTYLE = 1;
constexpr uint16_t FLAG_NO_ZEROES = 2;
constexpr uint32_t FLAG_C_NO_ZEROES = 2;

enum : uint32_t {
    OPT_EXPORT_NAME = 1,
    OPT_ABORT = 2,
    OPT_LIST = 3,
    OPT_INFO = 6,
    OPT_GO = 7,
};
enum : uint32_t {
    REP_ACK = 1,
    REP_SERVER = 2,
    REP_INFO = 3,
    // Reply types with the top bit set are errors; the client may go on to send another option
    // after one.
    REP_ERR_UNSUP = 0x80000001,
    REP_ERR_INVALID = 0x80000003,
};
enum : uint16_t {
    INFO_EXPORT = 0,
    INFO_BLOCK_SIZE = 3,
};
enum : uint16_t {
    TFLAG_HAS_FLAGS = 1,
    TFLAG_READ_ONLY = 2,
    TFLAG_SEND_FLUSH = 4,
    TFLAG_SEND_TRIM = 32,
};
enum : uint16_t {
    CMD_READ = 0,
    CMD_WRITE = 1,
    CMD_DISC = 2,
    CMD_FLUSH = 3,
    CMD_TRIM = 4,
};
// Announced to the client as the largest payload and enforced in transmission, where it also
// bounds the buffer. Both places must use the same value.
constexpr uint32_t MAX_REQUEST = 32 * 1024 * 1024;

// Holds -1 while nothing is being served. It is atomic so that nbd_server_stop can take the
// descriptor in one step.
std::atomic<int> listen_fd{-1};
// Kept so that nbd_server_stop can remove the file. It is written before listen_fd, so whoever
// sees the descriptor there also sees the path.
std::string socket_path;

bool read_all(int fd, void *buf, size_t len) {
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = read(fd, p, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of stream counts as failure even after some bytes have arrived: callers need the
        // whole length or nothing.
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= (size_t)n;
    }
    return true;
}

bool write_all(int fd, const void *buf, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        // With MSG_NOSIGNAL a client that has gone away gives an error here instead of a SIGPIPE,
        // whose default action would end the process.
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= (size_t)n;
    }
    return true;
}

// NBD numbers are sent with the high byte first. The wider versions build on this one, so put32 of
// 4096 appends 00 00 10 00.
void put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back((uint8_t)(x >> 8));
    v.push_back((uint8_t)x);
}
void put32(std::vector<uint8_t> &v, uint32_t x) {
    put16(v, (uint16_t)(x >> 16));
    put16(v, (uint16_t)x);
}
void put64(std::vector<uint8_t> &v, uint64_t x) {
    put32(v, (uint32_t)(x >> 32));
    put32(v, (uint32_t)x);
}
uint16_t get16(const uint8_t *p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}
uint32_t get32(const uint8_t *p) {
    // The cast comes before the shift because get16's result would be promoted to a signed int,
    // which a high half from 0x8000 up would overflow.
    return (uint32_t)get16(p) << 16 | get16(p + 2);
}
uint64_t get64(const uint8_t *p) {
    return (uint64_t)get32(p) << 32 | get32(p + 4);
}

// The header is 20 bytes: magic, the option being answered, reply type and data length. It goes
// out together with the data in one buffer.
bool option_reply(int fd, uint32_t opt, uint32_t type, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> v;
    put64(v, REPLY_MAGIC);
    put32(v, opt);
    put32(v, type);
    put32(v, (uint32_t)data.size());
    v.insert(v.end(), data.begin(), data.end());
    return write_all(fd, v.data(), v.size());
}

// Worked out when the client asks, so a connection keeps the write protection it was told of
// during negotiation.
uint16_t transmission_flags() {
    uint16_t f = TFLAG_HAS_FLAGS | TFLAG_SEND_FLUSH | TFLAG_SEND_TRIM;
    if (usb_msc_write_protected()) {
        f |= TFLAG_READ_ONLY;
    }
    return f;
}

// Option haggling. True when the client asked to enter transmission.
bool negotiate(int fd, bool no_zeroes) {
    for (;;) {
        uint8_t hdr[16];
        // An option header is 16 bytes: the magic at 0, the option number at 8 and the length of
        // its data at 12.
        if (!read_all(fd, hdr, sizeof(hdr)) || get64(hdr) != IHAVEOPT) {
            return false;
        }
        uint32_t opt = get32(hdr + 8);
        uint32_t len = get32(hdr + 12);
        // The length comes from the client, so it is limited before memory is set aside for it.
        if (len > 65536) {
            return false;
        }
        std::vector<uint8_t> data(len);
        // The data is read for every option, even an unsupported one, so that the next header is
        // found where it begins.
        if (len > 0 && !read_all(fd, data.data(), len)) {
            return false;
        }
        switch (opt) {
            case OPT_EXPORT_NAME: {
                // No reply header: size, flags, and the zero padding.
                std::vector<uint8_t> v;
                put64(v, usb_msc_size_bytes());
                put16(v, transmission_flags());
                if (!no_zeroes) {
                    // Size and flags take 10 bytes, so a client that did not agree to leave out
                    // the padding gets 134 in all.
                    v.resize(v.size() + 124, 0);
                }
                return write_all(fd, v.data(), v.size());
            }
            case OPT_ABORT:
                option_reply(fd, opt, REP_ACK, {});
                return false;
            case OPT_LIST: {
                // A list request carries no data. One that does is answered with an error, and the
                // haggling goes on.
                if (len != 0) {
                    if (!option_reply(fd, opt, REP_ERR_INVALID, {})) {
                        return false;
                    }
                    break;
                }
                std::vector<uint8_t> v;
                put32(v, 0);  // the default (empty) export name
                if (!option_reply(fd, opt, REP_SERVER, v) || !option_reply(fd, opt, REP_ACK, {})) {
                    return false;
                }
                break;
            }
            case OPT_INFO:
            case OPT_GO: {
                // Name length, name, request count, requests: any name names
                // the one disk.
                if (len < 6 || get32(data.data()) > len - 6 ||
                    6 + get32(data.data()) + 2 * (size_t)get16(data.data() + 4 + get32(data.data())) != len) {
                    // The checks run in an order that keeps the reads inside data: at least 6
                    // bytes, then a name that fits, and only then the count behind it. A 4-letter
                    // name with one request must have 6 + 4 + 2 = 12 bytes.
                    if (!option_reply(fd, opt, REP_ERR_INVALID, {})) {
                        return false;
                    }
                    break;
                }
                // Both information blocks are sent whatever the client listed; its requests are
                // checked for length only.
                std::vector<uint8_t> info;
                put16(info, INFO_EXPORT);
                put64(info, usb_msc_size_bytes());
                put16(info, transmission_flags());
                std::vector<uint8_t> bs;
                put16(bs, INFO_BLOCK_SIZE);
                put32(bs, 1);     // any alignment works
                put32(bs, 4096);  // an erase page
                put32(bs, MAX_REQUEST);
                if (!option_reply(fd, opt, REP_INFO, info) || !option_reply(fd, opt, REP_INFO, bs) ||
                    !option_reply(fd, opt, REP_ACK, {})) {
                    return false;
                }
                // After the acknowledgement OPT_GO moves on to transmission, while OPT_INFO stays
                // here for the next option.
                if (opt == OPT_GO) {
                    return true;
                }
                break;
            }
            default:
                if (!option_reply(fd, opt, REP_ERR_UNSUP, {})) {
                    return false;
                }
                break;
        }
    }
}

bool simple_reply(int fd, uint32_t error, uint64_t cookie, const uint8_t *data, size_t len) {
    std::vector<uint8_t> v;
    put32(v, SIMPLE_REPLY_MAGIC);
    put32(v, error);
    put64(v, cookie);
    // A failed read is answered with the 16-byte header alone. The client tells from the error
    // that no data follows, so sending some would put the stream out of step.
    if (error == 0 && data != nullptr) {
        v.insert(v.end(), data, data + len);
    }
    return write_all(fd, v.data(), v.size());
}

void transmission(int fd) {
    std::vector<uint8_t> buf;
    for (;;) {
        uint8_t req[28];
        // A request is 28 bytes: magic, flags at 4, type at 6, cookie at 8, offset at 16 and
        // length at 24. The flags are not looked at.
        if (!read_all(fd, req, sizeof(req)) || get32(req) != REQUEST_MAGIC) {
            return;
        }
        uint16_t type = get16(req + 6);
        uint64_t cookie = get64(req + 8);
        uint64_t offset = get64(req + 16);
        uint32_t len = get32(req + 24);
        if (len > MAX_REQUEST) {
            return;  // cannot even skip a payload that large safely
        }
        switch (type) {
            case CMD_READ: {
                buf.resize(len);
                // The result goes to the client unchanged as the NBD error, so the usb_msc
                // functions have to return 0 or a positive errno number.
                int err = usb_msc_read(offset, buf.data(), len);
                if (!simple_reply(fd, (uint32_t)err, cookie, buf.data(), len)) {
                    return;
                }
                break;
            }
            case CMD_WRITE: {
                buf.resize(len);
                // The payload is taken in before the write is tried, so even a write that fails
                // leaves the stream at the next request.
                if (len > 0 && !read_all(fd, buf.data(), len)) {
                    return;
                }
                int err = usb_msc_write(offset, buf.data(), len);
                if (!simple_reply(fd, (uint32_t)err, cookie, nullptr, 0)) {
                    return;
                }
                break;
            }
            case CMD_FLUSH:
                if (!simple_reply(fd, (uint32_t)usb_msc_sync(), cookie, nullptr, 0)) {
                    return;
                }
                break;
            case CMD_TRIM:
                // A hint only: the blocks keep their data.
                if (!simple_reply(fd, 0, cookie, nullptr, 0)) {
                    return;
                }
                break;
            case CMD_DISC:
                // A disconnect gets no reply; nbd_server_serve closes the socket.
                return;
            default:
                if (!simple_reply(fd, EINVAL, cookie, nullptr, 0)) {
                    return;
                }
                break;
        }
    }
}

}  // namespace

// Takes over fd, runs greeting, negotiation and transmission in that order, and closes it however
// they end.
void nbd_server_serve(int fd) {
    // A host that connects while the board starts waits for the disk, as a
    // host waits for a USB device to enumerate.
    for (int i = 0; i < 1000 && !usb_msc_present(); i++) {
        // Waits up to 1000 times 10 ms, about ten seconds. If the disk is still not there, the
        // handshake goes ahead all the same.
        usleep(10000);
    }
    std::vector<uint8_t> hello;
    put64(hello, NBDMAGIC);
    put64(hello, IHAVEOPT);
    put16(hello, FLAG_FIXED_NEWSTYLE | FLAG_NO_ZEROES);
    uint8_t cflags[4];
    if (write_all(fd, hello.data(), hello.size()) && read_all(fd, cflags, 4)) {
        bool no_zeroes = (get32(cflags) & FLAG_C_NO_ZEROES) != 0;
        if (negotiate(fd, no_zeroes)) {
            transmission(fd);
        }
    }
    close(fd);
}

namespace {

void accept_loop(int fd) {
    for (;;) {
        int c = accept(fd, nullptr, nullptr);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // the listening socket was closed
        }
        // The detached thread owns c from here on, so a slow client does not hold up the next
        // accept.
        std::thread(nbd_server_serve, c).detach();
    }
}

}  // namespace

bool nbd_server_start(const char *path) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof(addr.sun_path)) {
        fprintf(stderr, "ostrel: disk socket path too long: %s\n", path);
        return false;
    }
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    unlink(path);  // a stale socket of an earlier run
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(fd, 4) != 0) {
        fprintf(stderr, "ostrel: cannot serve the disk on %s: %s\n", path, strerror(errno));
        close(fd);
        return false;
    }
    socket_path = path;
    listen_fd = fd;
    // The loop gets its own copy of the descriptor and does not read listen_fd, which
    // nbd_server_stop sets back to -1.
    std::thread(accept_loop, fd).detach();
    return true;
}

void nbd_server_stop() {
    // The exchange hands the descriptor to one caller only, so a second stop, or a stop without a
    // start, does nothing.
    int fd = listen_fd.exchange(-1);
    if (fd >= 0) {
        // Closing alone need not wake a thread blocked in accept; the shutdown makes that call
        // fail, which ends accept_loop. Connections already accepted have their own descriptors
        // and go on.
        shutdown(fd, SHUT_RDWR);
        close(fd);
        unlink(socket_path.c_str());
    }
}
