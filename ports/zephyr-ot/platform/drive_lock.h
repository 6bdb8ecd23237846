// The lock around the drive's block operations, shared by the main thread and
// the mass-storage thread. Taken without a time-out; recursive, so a block
// operation may call another under it.
#pragma once

void platform_drive_lock();
void platform_drive_unlock();
