/*
 * Wraps one process-wide recursive mutex; each lock needs its own unlock from the same thread.
 */
#include "platform/drive_lock.h"

#include <pthread.h>

namespace {
pthread_mutex_t drive_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
}

void platform_drive_lock() {
    pthread_mutex_lock(&drive_mutex);
}

void platform_drive_unlock() {
    pthread_mutex_unlock(&drive_mutex);
}
