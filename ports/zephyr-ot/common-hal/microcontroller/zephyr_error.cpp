/*
 * Prints the name of a negative driver error code, or its number when the table does not list it,
 * and raises an OSError with the sign turned round. Zero means success and simply returns.
 */
#include "shared-bindings/util/zephyr_error.h"

#include "ports/zephyr-ot/platform/kernel.h"
#include "py/runtime.h"

namespace {

struct error_name_t {
    int err;
    const char *name;
};
constexpr error_name_t names[] = {
    {-5, "EIO"},          {-22, "EINVAL"},           {-88, "ENOSYS"},
    {-112, "EADDRINUSE"}, {-120, "EALREADY"},        {-121, "EDESTADDRREQ"},
    {-122, "EMSGSIZE"},   {-123, "EPROTONOSUPPORT"}, {-125, "EADDRNOTAVAIL"},
    {-126, "ENETRESET"},  {-127, "EISCONN"},         {-128, "ENOTCONN"},
    {-134, "ENOTSUP"},
};

}  // namespace

void raise_zephyr_error(int err) {
    if (err == 0) {
        return;
    }
    const char *name = nullptr;
    for (const error_name_t &e : names) {
        if (e.err == err) {
            name = e.name;
        }
    }
    if (name != nullptr) {
        printk("%s\n", name);
    } else {
        printk("Zephyr error %d\n", err);
    }
    // OSError carries positive numbers: -22 prints EINVAL and raises 22.
    kv_raise_OSError(-err);
}
