// Files of FAT volumes: binary (FileIO) and text (TextIOWrapper) stream
// objects, closed by the collector's finaliser when dropped while open; and
// the compiler's byte reader over such a file.
#include "extmod/vfs_fat.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

constexpr int KV_ENOSPC = 28;
constexpr int KV_EROFS = 30;

// One layout serves both the binary and the text type. The open flag guards fp: reading, writing,
// seeking and flushing are refused while it is false.
struct qel_file_obj_t {
    kv_obj_base_t base;
    kv_obj_t vfs;  // keeps the volume alive while the file is open
    bool open;
    uint32_t *cltbl;  // the cluster link map of a read-only file, or null
    FIL fp;
};

qel_file_obj_t *as_file(kv_obj_t o) {
    return KV_OBJ_TO_PTR<qel_file_obj_t>(o);
}

void file_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    // The name comes from the object's own type, so this one function prints both FileIO and
    // TextIOWrapper objects.
    kv_printf(print, "<io.%q %p>", (qstr)kv_obj_get_type(self_in)->name, KV_OBJ_TO_PTR<void>(self_in));
}

kv_uint_t file_read(kv_obj_t self_in, void *buf, kv_uint_t size, int *errcode) {
    qel_file_obj_t *self = as_file(self_in);
    if (!self->open) {
        *errcode = 9;  // EBADF
        return KV_STREAM_ERROR;
    }
    unsigned br;
    FRESULT res = f_read(&self->fp, buf, size, &br);
    if (res != FR_OK) {
        *errcode = kv_fresult_to_errno(res);
        return KV_STREAM_ERROR;
    }
    // At the end of the file f_read succeeds with fewer bytes than asked for, or with none, so a
    // short count here is not an error.
    return br;
}

kv_uint_t file_write(kv_obj_t self_in, const void *buf, kv_uint_t size, int *errcode) {
    qel_file_obj_t *self = as_file(self_in);
    if (!self->open) {
        *errcode = 9;
        return KV_STREAM_ERROR;
    }
    unsigned bw;
    FRESULT res = f_write(&self->fp, buf, size, &bw);
    self->cltbl = nullptr;  // a write drops the link map
    if (res != FR_OK) {
        *errcode = kv_fresult_to_errno(res);
        return KV_STREAM_ERROR;
    }
    // FatFs reports a full volume as FR_OK with a short count, so the count has to be compared as
    // well. The bytes that did fit are already in the file when ENOSPC is returned.
    if (bw != size) {
        *errcode = KV_ENOSPC;
        return KV_STREAM_ERROR;
    }
    return bw;
}

// Ends the use of fp and gives back the link map. An object whose open flag is false is left
// alone, so explicit close, the finaliser and a failed open can all end up here.
void file_close(qel_file_obj_t *self) {
    if (self->open) {
        self->open = false;
        f_close(&self->fp);
        if (self->cltbl != nullptr) {
            // The FIL holds the same pointer as self->cltbl, so it is cleared before the memory
            // goes back to the heap.
            self->fp.cltbl = nullptr;
            m_free(self->cltbl);
            self->cltbl = nullptr;
        }
    }
}

kv_uint_t file_ioctl(kv_obj_t self_in, kv_uint_t request, uintptr_t arg, int *errcode) {
    qel_file_obj_t *self = as_file(self_in);
    // Close is handled ahead of the open check so that closing a file twice succeeds instead of
    // giving EBADF.
    if (request == KV_STREAM_REQ_CLOSE) {
        file_close(self);
        return 0;
    }
    if (!self->open) {
        *errcode = 9;
        return KV_STREAM_ERROR;
    }
    if (request == KV_STREAM_REQ_SEEK) {
        kv_stream_seek_t *s = reinterpret_cast<kv_stream_seek_t *>(arg);
        // A whence of 0 leaves base at zero, which makes the offset absolute; 1 counts from the
        // current position and 2 from the end.
        kv_int_t base = 0;
        if (s->whence == 1) {
            base = (kv_int_t)f_tell(&self->fp);
        } else if (s->whence == 2) {
            base = (kv_int_t)f_size(&self->fp);
        }
        kv_int_t pos = base + s->offset;
        // A target before the start is clamped: in a 10-byte file, offset -20 from the end gives
        // -10 and becomes 0. FSIZE_t is unsigned, so a negative value would otherwise turn into a
        // huge position.
        if (pos < 0) {
            pos = 0;
        }
        f_lseek(&self->fp, (FSIZE_t)pos);
        // The caller gets back the position actually reached, which can differ from the request,
        // since FatFs stops at the end of a file opened only for reading.
        s->offset = (kv_int_t)f_tell(&self->fp);
        return 0;
    }
    if (request == KV_STREAM_REQ_FLUSH) {
        // Writes out cached data and the directory entry while the file stays open.
        FRESULT res = f_sync(&self->fp);
        if (res != FR_OK) {
            *errcode = kv_fresult_to_errno(res);
            return KV_STREAM_ERROR;
        }
        return 0;
    }
    *errcode = KV_EINVAL;
    return KV_STREAM_ERROR;
}

// Takes the file and the three exception values of a with statement. Only the file is used, so it
// is closed whether or not the body raised.
kv_obj_t file___exit__(size_t n_args, const kv_obj_t *args) {
    (void)n_args;
    return kv_stream_close(args[0]);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file___exit___obj, 4, 4, file___exit__);

const kv_rom_map_elem_t file_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_read), KV_ROM_PTR(&kv_stream_read_obj)},
    {KV_ROM_QSTR(KV_QSTR_readinto), KV_ROM_PTR(&kv_stream_readinto_obj)},
    {KV_ROM_QSTR(KV_QSTR_readline), KV_ROM_PTR(&kv_stream_unbuffered_readline_obj)},
    {KV_ROM_QSTR(KV_QSTR_readlines), KV_ROM_PTR(&kv_stream_unbuffered_readlines_obj)},
    {KV_ROM_QSTR(KV_QSTR_write), KV_ROM_PTR(&kv_stream_write_obj)},
    {KV_ROM_QSTR(KV_QSTR_flush), KV_ROM_PTR(&kv_stream_flush_obj)},
    {KV_ROM_QSTR(KV_QSTR_close), KV_ROM_PTR(&kv_stream_close_obj)},
    {KV_ROM_QSTR(KV_QSTR_seek), KV_ROM_PTR(&kv_stream_seek_obj)},
    {KV_ROM_QSTR(KV_QSTR_tell), KV_ROM_PTR(&kv_stream_tell_obj)},
    {KV_ROM_QSTR(KV_QSTR___del__), KV_ROM_PTR(&kv_stream_close_obj)},
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&kv_identity_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&file___exit___obj)},
};
KV_DEFINE_CONST_DICT(file_locals_dict, file_locals_table);

// The two protocol tables differ only in the fifth field, 0 for FileIO and 1 for TextIOWrapper;
// both move raw bytes through the same functions.
const kv_stream_p_t fileio_stream_p = {0, file_read, file_write, file_ioctl, 0, 0, 0, 0};
const kv_stream_p_t textio_stream_p = {0, file_read, file_write, file_ioctl, 1, 0, 0, 0};

// A read-only file gets a cluster link map so that seeks do not walk the
// chain; without memory for one, seeking still works, only slower.
void make_link_map(qel_file_obj_t *f) {
    // First pass, to learn the size: the first word tells FatFs how many words the table has. One
    // is too few for any map, so f_lseek answers FR_NOT_ENOUGH_CORE and stores the number needed
    // in probe[0].
    uint32_t probe[1] = {1};
    f->fp.cltbl = probe;
    FRESULT res = f_lseek(&f->fp, CREATE_LINKMAP);
    // The probe lives on the stack, so the FIL must not keep pointing at it after this function
    // returns.
    f->fp.cltbl = nullptr;
    if (res != FR_NOT_ENOUGH_CORE && res != FR_OK) {
        return;
    }
    uint32_t n = probe[0];
    if (n == 0) {
        return;
    }
    // The count is in 32-bit words, two for each contiguous run of clusters plus two more: a file
    // in three runs needs 8 words, or 32 bytes.
    uint32_t *tbl = static_cast<uint32_t *>(m_malloc_maybe_without_collect(n * sizeof(uint32_t)));
    if (tbl == nullptr) {
        return;
    }
    // Second pass: the capacity goes in the first word again, and this time FatFs fills in the
    // runs.
    tbl[0] = n;
    f->fp.cltbl = tbl;
    if (f_lseek(&f->fp, CREATE_LINKMAP) != FR_OK) {
        f->fp.cltbl = nullptr;
        m_free(tbl);
        return;
    }
    // Recorded only once the map is complete, so that file_close frees it.
    f->cltbl = tbl;
}

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(kv_type_vfs_fat_fileio, KV_QSTR_FileIO, KV_TYPE_FLAG_ITER_IS_STREAM, print, file_print,
                         iternext, kv_stream_unbuffered_iter, protocol, &fileio_stream_p, locals_dict,
                         &file_locals_dict);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_vfs_fat_textio, KV_QSTR_TextIOWrapper, KV_TYPE_FLAG_ITER_IS_STREAM, print, file_print,
                         iternext, kv_stream_unbuffered_iter, protocol, &textio_stream_p, locals_dict,
                         &file_locals_dict);

// Parses the mode, checks write access, then opens the file. Mode letters may come in any order:
// "rb" gives FA_READ and a FileIO object, while "r+" gives FA_READ | FA_WRITE and a text object.
kv_obj_t fat_vfs_open(fs_user_mount_t *vfs, const char *path, kv_obj_t mode_in) {
    const char *mode_s = kv_obj_str_get_str(mode_in);
    uint8_t mode = 0;
    int n_rwxa = 0, n_bt = 0, n_plus = 0;
    const kv_obj_type_t *type = &kv_type_vfs_fat_textio;
    for (const char *m = mode_s; *m != '\0'; m++) {
        switch (*m) {
            case 'r':
                mode |= FA_READ;
                n_rwxa++;
                break;
            case 'w':
                mode |= FA_WRITE | FA_CREATE_ALWAYS;
                n_rwxa++;
                break;
            case 'x':
                mode |= FA_WRITE | FA_CREATE_NEW;
                n_rwxa++;
                break;
            case 'a':
                mode |= FA_WRITE | FA_OPEN_APPEND;
                n_rwxa++;
                break;
            case '+':
                mode |= FA_READ | FA_WRITE;
                n_plus++;
                break;
            case 'b':
                type = &kv_type_vfs_fat_fileio;
                n_bt++;
                break;
            case 't':
                type = &kv_type_vfs_fat_textio;
                n_bt++;
                break;
            default:
                // An unknown letter pushes the count far past 1, so the check after the loop
                // rejects the mode whatever letters follow.
                n_rwxa = 99;
                break;
        }
    }
    // Exactly one of r, w, x and a is required, so an empty mode, "b" alone and "rw" are refused,
    // as is "rbt" for naming both kinds.
    if (n_rwxa != 1 || n_bt > 1 || n_plus > 1) {
        kv_arg_error_invalid(KV_QSTR_mode);
    }
    // This has to come before f_open, which already truncates or creates the file for the writing
    // modes. "r+" is checked too, since '+' adds FA_WRITE.
    if ((mode & FA_WRITE) && !filesystem_is_writable_by_python(vfs)) {
        kv_raise_OSError(KV_EROFS);
    }
    qel_file_obj_t *o =
        static_cast<qel_file_obj_t *>(kv_obj_malloc_with_finaliser_helper(sizeof(qel_file_obj_t), type));
    o->vfs = KV_OBJ_FROM_PTR(vfs);
    // Stays false until f_open succeeds. If the open raises, the finaliser still meets this object
    // later, and file_close then skips the unopened FIL.
    o->open = false;
    o->cltbl = nullptr;
    FRESULT res = f_open(&vfs->fatfs, &o->fp, path, mode);
    if (res != FR_OK) {
        kv_raise_OSError_errno_str(kv_fresult_to_errno(res), kv_obj_new_str(path, strlen(path)));
    }
    o->open = true;
    // Matches only plain reading. A map describes the cluster chain as it stood when built, so a
    // file that may grow gets none.
    if (mode == FA_READ) {
        make_link_map(o);
    }
    return KV_OBJ_FROM_PTR(o);
}

// --- The compiler's byte reader ----------------------------------------------------------

namespace {

constexpr uint8_t READER_BUF_SIZE = 25;

// Positions and lengths are 8-bit, so the buffer that follows the header in the same allocation
// can be at most 255 bytes.
struct kv_reader_vfs_t {
    kv_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    bool short_fill;  // the last fill was shorter than the buffer
    byte buf[];
};

// Refills the buffer from its start. A failed read either raises or, with raise false, counts as
// zero bytes, which reader_readbyte turns into the end of input.
void reader_fill(kv_reader_vfs_t *r, bool raise) {
    int errcode = 0;
    kv_uint_t n = file_read(r->file, r->buf, r->bufsize, &errcode);
    if (n == KV_STREAM_ERROR) {
        if (raise) {
            kv_raise_OSError(errcode);
        }
        n = 0;
    }
    r->bufpos = 0;
    r->buflen = (uint8_t)n;
    r->short_fill = n < r->bufsize;
}

kv_uint_t reader_readbyte(void *data) {
    kv_reader_vfs_t *r = static_cast<kv_reader_vfs_t *>(data);
    if (r->bufpos >= r->buflen) {
        // A short fill means the end was reached, which saves a further read. A 60-byte file fills
        // 25, 25 and 10, and the 61st call stops here; a 50-byte file needs a third, empty fill to
        // find its end.
        if (r->short_fill) {
            return KV_READER_EOF;
        }
        reader_fill(r, false);
        if (r->buflen == 0) {
            return KV_READER_EOF;
        }
    }
    return r->buf[r->bufpos++];
}

void reader_close(void *data) {
    kv_reader_vfs_t *r = static_cast<kv_reader_vfs_t *>(data);
    file_close(as_file(r->file));
    m_free(r);
}

}  // namespace

void kv_reader_new_fat_file(kv_reader_t *reader, fs_user_mount_t *vfs, const char *path) {
    kv_obj_t file = fat_vfs_open(vfs, path, KV_OBJ_NEW_QSTR(KV_QSTR_rb));
    // FAT files have no buffer size of their own to offer: the small default.
    kv_reader_vfs_t *r = static_cast<kv_reader_vfs_t *>(m_malloc_maybe(sizeof(kv_reader_vfs_t) + READER_BUF_SIZE));
    if (r == nullptr) {
        // m_malloc_fail raises, so the file is closed first rather than staying open until it is
        // collected.
        file_close(as_file(file));
        m_malloc_fail(sizeof(kv_reader_vfs_t) + READER_BUF_SIZE);
    }
    r->file = file;
    r->bufsize = READER_BUF_SIZE;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // The first fill happens here so that a read error reaches the caller as an exception;
        // later fills report it as the end of input.
        reader_fill(r, true);
        nlr_pop();
    } else {
        // Closes the file and frees the reader before passing the exception on. The caller's
        // reader structure has not been touched at this point.
        reader_close(r);
        nlr_jump(nlr.ret_val);
    }
    reader->data = r;
    reader->readbyte = reader_readbyte;
    reader->close = reader_close;
}
