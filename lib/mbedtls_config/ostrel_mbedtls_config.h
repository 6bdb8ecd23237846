// The mbed TLS features the firmware compiles for the Cortex-M0+ image:
// SHA-1 and SHA-256 for hashlib, the AES block cipher for aesio. The AES
// tables live in flash, not in RAM.
#pragma once

#define MBEDTLS_AES_C
#define MBEDTLS_AES_ROM_TABLES
#define MBEDTLS_SHA1_C
#define MBEDTLS_SHA256_C
#define MBEDTLS_SHA256_SMALLER

#include "mbedtls/check_config.h"
