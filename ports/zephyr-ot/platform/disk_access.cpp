/*
 * Keeps a linked list of disks, newest first, that registration extends and lookup searches by
 * name, both under one mutex.
 */
#include "platform/disk_access.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {
std::mutex disks_lock;
disk_info *disks;
}  // namespace

int disk_access_register(disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> g(disks_lock);
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        // Refusing the same node twice keeps the list from looping; refusing a repeated name keeps
        // each lookup unambiguous.
        if (d == disk || strcmp(d->name, disk->name) == 0) {
            return -EALREADY;
        }
    }
    disk->next = disks;
    disks = disk;
    return 0;
}

disk_info *disk_access_find(const char *name) {
    std::lock_guard<std::mutex> g(disks_lock);
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        if (strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}
