// Devices: each driver instance is a device record found by name at build
// time on the real platform; here the stand-in defines them.
#pragma once

struct device {
    const char *name;
    const void *api;
    void *data;
};

bool device_is_ready(const device *dev);
