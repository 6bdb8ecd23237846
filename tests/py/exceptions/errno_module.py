# Expected output written by hand: this system's errno numbering (the
# network codes differ from a Linux host's) and its own error texts.
import errno

print(errno.EPERM, errno.ENOENT, errno.EIO, errno.EBADF, errno.EAGAIN, errno.ENOMEM, errno.EACCES)
print(errno.EEXIST, errno.ENODEV, errno.EISDIR, errno.EINVAL, errno.ENOSPC, errno.EROFS, errno.EOPNOTSUPP)
print(errno.EADDRINUSE, errno.ECONNABORTED, errno.ECONNRESET, errno.ENOBUFS, errno.ENOTCONN)
print(errno.ETIMEDOUT, errno.ECONNREFUSED, errno.EHOSTUNREACH, errno.EALREADY, errno.EINPROGRESS)
print(errno.errorcode[errno.ENOENT], errno.errorcode[116], len(errno.errorcode))
print(2 in errno.errorcode, 3 in errno.errorcode)

try:
    raise OSError(errno.EROFS)
except OSError as e:
    print(e.errno == errno.EROFS, e)
for code in (errno.EEXIST, errno.ENOSPC, errno.EINVAL, errno.ENODEV, errno.EAGAIN, 77):
    print(code, OSError(code).strerror)
