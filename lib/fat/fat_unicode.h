// Character conversions of the FAT library: UTF-8 at the interface, UTF-16
// in long-name entries, code page 850 in 8.3 names, and the case folding
// that name matching uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fat_unicode {

// Decodes one code point from s (at most `avail` bytes). Returns the bytes
// used, or 0 for malformed UTF-8 (overlong forms, surrogates, truncation,
// values beyond U+10FFFF).
unsigned utf8_decode(const char *s, size_t avail, uint32_t *cp);

// Appends code point cp to out (capacity cap, NUL not counted). Returns the
// bytes written, or 0 when it does not fit.
unsigned utf8_encode(uint32_t cp, char *out, size_t cap);

// UTF-16 units (n of them) to NUL-terminated UTF-8; a lone surrogate becomes
// U+FFFD. Returns false when the result does not fit cap bytes with the NUL.
bool utf16_to_utf8(const uint16_t *u, unsigned n, char *out, size_t cap);

// The length in bytes of utf16_to_utf8's result, without the NUL.
size_t utf8_length(const uint16_t *u, unsigned n);

// Upper case of a BMP character for case-insensitive name matching (ASCII,
// Latin-1, Latin Extended-A, Greek, Cyrillic, full-width Latin).
uint16_t upcase(uint16_t c);

// Code page 850 (the OEM set of 8.3 names) to Unicode and back; oem_from
// returns 0 for characters the page does not hold.
uint16_t oem_to_unicode(uint8_t b);
uint8_t oem_from_unicode(uint16_t c);

}  // namespace fat_unicode
