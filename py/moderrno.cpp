// The errno module: error numbers, their names (errorcode) and the texts
// that OSError messages use.
#include "py/objexcept.h"
#include "py/runtime.h"

namespace {

// errorcode maps numbers to names, so its keys are not interned strings:
// the map must not claim all_keys_are_qstrs.
const kv_rom_map_elem_t errorcode_table[] = {
    {KV_ROM_INT(1), KV_ROM_QSTR(KV_QSTR_EPERM)},
    {KV_ROM_INT(2), KV_ROM_QSTR(KV_QSTR_ENOENT)},
    {KV_ROM_INT(5), KV_ROM_QSTR(KV_QSTR_EIO)},
    {KV_ROM_INT(9), KV_ROM_QSTR(KV_QSTR_EBADF)},
    {KV_ROM_INT(11), KV_ROM_QSTR(KV_QSTR_EAGAIN)},
    {KV_ROM_INT(12), KV_ROM_QSTR(KV_QSTR_ENOMEM)},
    {KV_ROM_INT(13), KV_ROM_QSTR(KV_QSTR_EACCES)},
    {KV_ROM_INT(17), KV_ROM_QSTR(KV_QSTR_EEXIST)},
    {KV_ROM_INT(19), KV_ROM_QSTR(KV_QSTR_ENODEV)},
    {KV_ROM_INT(21), KV_ROM_QSTR(KV_QSTR_EISDIR)},
    {KV_ROM_INT(22), KV_ROM_QSTR(KV_QSTR_EINVAL)},
    {KV_ROM_INT(28), KV_ROM_QSTR(KV_QSTR_ENOSPC)},
    {KV_ROM_INT(30), KV_ROM_QSTR(KV_QSTR_EROFS)},
    {KV_ROM_INT(95), KV_ROM_QSTR(KV_QSTR_EOPNOTSUPP)},
    {KV_ROM_INT(112), KV_ROM_QSTR(KV_QSTR_EADDRINUSE)},
    {KV_ROM_INT(113), KV_ROM_QSTR(KV_QSTR_ECONNABORTED)},
    {KV_ROM_INT(104), KV_ROM_QSTR(KV_QSTR_ECONNRESET)},
    {KV_ROM_INT(105), KV_ROM_QSTR(KV_QSTR_ENOBUFS)},
    {KV_ROM_INT(128), KV_ROM_QSTR(KV_QSTR_ENOTCONN)},
    {KV_ROM_INT(116), KV_ROM_QSTR(KV_QSTR_ETIMEDOUT)},
    {KV_ROM_INT(111), KV_ROM_QSTR(KV_QSTR_ECONNREFUSED)},
    {KV_ROM_INT(118), KV_ROM_QSTR(KV_QSTR_EHOSTUNREACH)},
    {KV_ROM_INT(120), KV_ROM_QSTR(KV_QSTR_EALREADY)},
    {KV_ROM_INT(119), KV_ROM_QSTR(KV_QSTR_EINPROGRESS)},
};

// The dict is laid out by hand so that its first flag can be 0, the one that would promise
// interned keys. Both sizes are the table's length, so the map has no spare slots. The const_cast
// only satisfies the field type; nothing may write through it.
const kv_obj_dict_t errorcode_dict = {{&kv_type_dict},
                                      {0, 1, 1, kv_array_size(errorcode_table), kv_array_size(errorcode_table),
                                       const_cast<kv_map_elem_t *>(errorcode_table)}};

// The numbers repeat those of errorcode_table and must be changed together with it, or
// errno.errorcode[errno.EIO] would no longer give back 'EIO'.
const kv_rom_map_elem_t errno_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_errno)},
    {KV_ROM_QSTR(KV_QSTR_errorcode), KV_ROM_PTR(&errorcode_dict)},
    {KV_ROM_QSTR(KV_QSTR_EPERM), KV_ROM_INT(1)},
    {KV_ROM_QSTR(KV_QSTR_ENOENT), KV_ROM_INT(2)},
    {KV_ROM_QSTR(KV_QSTR_EIO), KV_ROM_INT(5)},
    {KV_ROM_QSTR(KV_QSTR_EBADF), KV_ROM_INT(9)},
    {KV_ROM_QSTR(KV_QSTR_EAGAIN), KV_ROM_INT(11)},
    {KV_ROM_QSTR(KV_QSTR_ENOMEM), KV_ROM_INT(12)},
    {KV_ROM_QSTR(KV_QSTR_EACCES), KV_ROM_INT(13)},
    {KV_ROM_QSTR(KV_QSTR_EEXIST), KV_ROM_INT(17)},
    {KV_ROM_QSTR(KV_QSTR_ENODEV), KV_ROM_INT(19)},
    {KV_ROM_QSTR(KV_QSTR_EISDIR), KV_ROM_INT(21)},
    {KV_ROM_QSTR(KV_QSTR_EINVAL), KV_ROM_INT(22)},
    {KV_ROM_QSTR(KV_QSTR_ENOSPC), KV_ROM_INT(28)},
    {KV_ROM_QSTR(KV_QSTR_EROFS), KV_ROM_INT(30)},
    {KV_ROM_QSTR(KV_QSTR_EOPNOTSUPP), KV_ROM_INT(95)},
    {KV_ROM_QSTR(KV_QSTR_EADDRINUSE), KV_ROM_INT(112)},
    {KV_ROM_QSTR(KV_QSTR_ECONNABORTED), KV_ROM_INT(113)},
    {KV_ROM_QSTR(KV_QSTR_ECONNRESET), KV_ROM_INT(104)},
    {KV_ROM_QSTR(KV_QSTR_ENOBUFS), KV_ROM_INT(105)},
    {KV_ROM_QSTR(KV_QSTR_ENOTCONN), KV_ROM_INT(128)},
    {KV_ROM_QSTR(KV_QSTR_ETIMEDOUT), KV_ROM_INT(116)},
    {KV_ROM_QSTR(KV_QSTR_ECONNREFUSED), KV_ROM_INT(111)},
    {KV_ROM_QSTR(KV_QSTR_EHOSTUNREACH), KV_ROM_INT(118)},
    {KV_ROM_QSTR(KV_QSTR_EALREADY), KV_ROM_INT(120)},
    {KV_ROM_QSTR(KV_QSTR_EINPROGRESS), KV_ROM_INT(119)},
};

struct errno_text_t {
    // One byte holds the numbers used here; a constant above 255 would be a narrowing error in the
    // braces of errno_texts.
    uint8_t num;
    kv_rom_error_text_t text;
};

// Covers only part of errorcode_table. A number without a sentence, such as 11, is reported by its
// name instead.
const errno_text_t errno_texts[] = {
    {1, KV_ERROR_TEXT("Operation not permitted")},
    {2, KV_ERROR_TEXT("No such file/directory")},
    {5, KV_ERROR_TEXT("Input/output error")},
    {13, KV_ERROR_TEXT("Permission denied")},
    {17, KV_ERROR_TEXT("File exists")},
    {19, KV_ERROR_TEXT("No such device")},
    {22, KV_ERROR_TEXT("Invalid argument")},
    {28, KV_ERROR_TEXT("No space left on device")},
    {30, KV_ERROR_TEXT("Read-only filesystem")},
};

// Copies text into buf, cut to fit with its NUL.
const char *copy_text(const char *text, char *buf, size_t len) {
    size_t n = strlen(text);
    // len must be at least 1, since len - 1 would wrap at 0; the caller rules that out. "EAGAIN"
    // has 6 characters: with len 7 it fits whole, with len 4 n becomes 3 and buf holds "EAG".
    if (n >= len) {
        n = len - 1;
    }
    memcpy(buf, text, n);
    buf[n] = '\0';
    return buf;
}

}  // namespace

KV_DEFINE_CONST_DICT(kv_module_errno_globals, errno_module_globals_table);

const kv_obj_module_t kv_module_errno = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&kv_module_errno_globals)};
KV_REGISTER_EXTENSIBLE_MODULE(KV_QSTR_errno, kv_module_errno);

// Tries the sentences first, then the names: 2 gives "No such file/directory", 11 gives "EAGAIN",
// and 200 gives nullptr. A non-null result is always buf, so it lives only as long as the caller's
// buffer.
const char *kv_common_errno_to_str(kv_obj_t errno_val, char *buf, size_t len) {
    if (!kv_obj_is_small_int(errno_val) || len == 0) {
        return nullptr;
    }
    kv_int_t num = KV_OBJ_SMALL_INT_VALUE(errno_val);
    for (const errno_text_t &e : errno_texts) {
        // The byte is widened for the comparison, so 258 does not match entry 2.
        if (e.num == num) {
            kv_decompress_cut(e.text, buf, len);
            return buf;
        }
    }
    // The number object itself serves as the key. KV_MAP_LOOKUP asks for a search without
    // insertion, which matters because the map is constant.
    kv_map_elem_t *elem = kv_map_lookup(const_cast<kv_map_t *>(&errorcode_dict.map), errno_val, KV_MAP_LOOKUP);
    if (elem == nullptr) {
        return nullptr;
    }
    // Every value in errorcode_table is an interned string, so it can be unpacked without a type
    // check.
    return copy_text(qstr_str(KV_OBJ_QSTR_VALUE(elem->value)), buf, len);
}
