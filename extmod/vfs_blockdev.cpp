// The block-device protocol: native devices (function pointers) and Python
// objects with readblocks, writeblocks and ioctl (or the older sync and
// count) methods.
#include "extmod/vfs_fat.h"
#include "py/runtime.h"

namespace {

constexpr int KV_EIO = 5;
constexpr int KV_EINVAL_ = 22;
constexpr int KV_EROFS = 30;

// A Python method's answer: None or True is success, False is EIO, an
// integer <= 0 is passed on, anything else is -EINVAL.
int python_result(kv_obj_t ret) {
    if (ret == kv_const_none || ret == kv_const_true) {
        return 0;
    }
    if (ret == kv_const_false) {
        return -KV_EIO;
    }
    if (kv_obj_is_small_int(ret)) {
        kv_int_t v = KV_OBJ_SMALL_INT_VALUE(ret);
        return v <= 0 ? (int)v : -KV_EINVAL_;
    }
    return -KV_EINVAL_;
}

int call_rw(kv_obj_t *method, size_t block_num, size_t num_blocks, size_t block_size, uint8_t *buf) {
    // An exception inside the FAT library's callback would leave the volume
    // half-updated: the device's failure is reported as an I/O error instead.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kv_obj_t args[4] = {method[0], method[1], kv_obj_new_int_from_uint(block_num),
                            kv_obj_new_bytearray_by_ref(num_blocks * block_size, buf)};
        int ret = python_result(kv_call_method_n_kw(2, 0, args));
        nlr_pop();
        return ret;
    }
    return -KV_EIO;
}

}  // namespace

void kv_vfs_blockdev_init(kv_vfs_blockdev_t *bdev, kv_obj_t bdev_obj) {
    kv_load_method(bdev_obj, KV_QSTR_readblocks, bdev->readblocks);
    kv_load_method_maybe(bdev_obj, KV_QSTR_writeblocks, bdev->writeblocks);
    kv_load_method_maybe(bdev_obj, KV_QSTR_ioctl, bdev->ioctl);
    if (bdev->ioctl[0] != KV_OBJ_NULL) {
        bdev->flags |= KV_BLOCKDEV_FLAG_HAVE_IOCTL;
    } else {
        // The older protocol: count is required, sync optional.
        kv_load_method_maybe(bdev_obj, KV_QSTR_sync, bdev->ioctl);
        kv_load_method(bdev_obj, KV_QSTR_count, bdev->ioctl + 2);
    }
}

int kv_vfs_blockdev_read(kv_vfs_blockdev_t *bdev, size_t block_num, size_t num_blocks, uint8_t *buf) {
    if (bdev->flags & KV_BLOCKDEV_FLAG_NATIVE) {
        return bdev->native_read(bdev->native_dev, buf, (uint32_t)block_num, (uint32_t)num_blocks) == 0 ? 0 : -KV_EIO;
    }
    return call_rw(bdev->readblocks, block_num, num_blocks, bdev->block_size, buf);
}

int kv_vfs_blockdev_write(kv_vfs_blockdev_t *bdev, size_t block_num, size_t num_blocks, const uint8_t *buf) {
    if (bdev->flags & KV_BLOCKDEV_FLAG_NATIVE) {
        if (bdev->native_write == nullptr) {
            return -KV_EROFS;
        }
        return bdev->native_write(bdev->native_dev, buf, (uint32_t)block_num, (uint32_t)num_blocks) == 0 ? 0 : -KV_EIO;
    }
    if (bdev->writeblocks[0] == KV_OBJ_NULL) {
        return -KV_EROFS;
    }
    return call_rw(bdev->writeblocks, block_num, num_blocks, bdev->block_size, const_cast<uint8_t *>(buf));
}

kv_obj_t kv_vfs_blockdev_ioctl(kv_vfs_blockdev_t *bdev, uintptr_t cmd, uintptr_t arg) {
    if (bdev->flags & KV_BLOCKDEV_FLAG_HAVE_IOCTL) {
        if (bdev->flags & KV_BLOCKDEV_FLAG_NATIVE) {
            uint32_t out = 0;
            if (bdev->native_ioctl(bdev->native_dev, (uint32_t)cmd, (uint32_t)arg, &out)) {
                return kv_obj_new_int_from_uint(out);
            }
            return kv_const_none;
        }
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            kv_obj_t args[4] = {bdev->ioctl[0], bdev->ioctl[1], KV_OBJ_NEW_SMALL_INT((kv_int_t)cmd),
                                KV_OBJ_NEW_SMALL_INT((kv_int_t)arg)};
            kv_obj_t ret = kv_call_method_n_kw(2, 0, args);
            nlr_pop();
            return ret;
        }
        return KV_OBJ_NEW_SMALL_INT(-KV_EIO);
    }
    switch (cmd) {
        case KV_BLOCKDEV_IOCTL_SYNC:
            if (bdev->ioctl[0] != KV_OBJ_NULL) {
                kv_call_method_n_kw(0, 0, bdev->ioctl);
            }
            return kv_const_none;
        case KV_BLOCKDEV_IOCTL_BLOCK_COUNT:
            return kv_call_method_n_kw(0, 0, bdev->ioctl + 2);
        default:
            return kv_const_none;
    }
}
