// The drive partition as 512-byte blocks.
//
// Writes into erased blocks go straight to flash. A rewrite of a written
// block needs its whole erase page erased, so such writes gather in a RAM
// copy of one page (the cache) until another page is needed or the cache is
// flushed; only then is the page erased and programmed again.
//
// Power safety: between the erase of a page and the end of its programming
// the page's only copy is in RAM. Whenever a page holding data that is not
// being rewritten is written back, its new contents are first staged in the
// scratch page (the partition's last erase page, never part of the drive) and
// a record naming the page and the checksum of the staged copy is appended to
// the journal partition. At start, a page that the last record names and that
// looks like an interrupted write-back of the staged copy (each 256-byte
// program unit either equal to the copy's or still erased) is written again
// from the copy. A write-back costs one more erase and the programs of the
// copy; pages whose every block is being rewritten (or erased) skip staging.
//
// Without RAM for the cache the scratch page itself holds the page being
// rewritten, and is staged the same way before the page is erased.
#include <cstring>

#include "platform/diag.h"
#include "platform/drive_lock.h"
#include "platform/flash_map.h"
#include "supervisor/flash.h"
#include "supervisor/port_heap.h"

namespace {

constexpr uint32_t BLOCK = FILESYSTEM_BLOCK_SIZE;
constexpr uint32_t PROGRAM_UNIT = 256;  // the flash's program page

// Row flags.
constexpr uint8_t ROW_IN_CACHE = 0x01;
constexpr uint8_t ROW_DIRTY = 0x02;
constexpr uint8_t ROW_ERASED = 0x04;

const flash_area *filesystem_area;
const flash_area *journal_area;
uint8_t _erase_value = 0xFF;
uint32_t _page_size;
uint32_t _page_mask;
uint32_t _blocks_per_page;
uint32_t _scratch_page_address;
int32_t _current_page_address = -1;
uint8_t **flash_cache_table;
uint8_t *_row_flags;

// Journal: 16-byte records appended in erased slots.
struct journal_record_t {
    uint32_t magic;
    uint32_t page;   // partition-relative address, or JOURNAL_NO_PAGE
    uint32_t crc;    // of the staged copy (the whole scratch page)
    uint32_t check;  // ~page
};
static_assert(sizeof(journal_record_t) == 16, "one program of 16 bytes");
constexpr uint32_t JOURNAL_MAGIC = 0x4c4e524a;
constexpr uint32_t JOURNAL_NO_PAGE = 0x7fffffff;
uint32_t journal_next_slot;
uint32_t journal_slots;
int32_t journal_last_page = -1;  // page of the last record, -1 when none is live

struct lock_t {
    lock_t() { platform_drive_lock(); }
    ~lock_t() { platform_drive_unlock(); }
};

uint32_t crc32_update(uint32_t crc, const uint8_t *p, size_t n) {
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

bool is_erased(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (p[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

bool flash_read(uint32_t addr, void *dst, size_t len) {
    int rc = flash_area_read(filesystem_area, addr, dst, len);
    if (rc != 0) {
        drive_diag("flash read failed: %d\n", rc);
        drive_diag("  address %x length %d\n", (unsigned)addr, (int)len);
        return false;
    }
    return true;
}

bool flash_write(uint32_t addr, const void *src, size_t len) {
    int rc = flash_area_write(filesystem_area, addr, src, len);
    if (rc != 0) {
        drive_diag("flash write failed: %d\n", rc);
        drive_diag("  address %x length %d\n", (unsigned)addr, (int)len);
        return false;
    }
    return true;
}

bool flash_erase(uint32_t addr) {
    int rc = flash_area_erase(filesystem_area, addr, _page_size);
    if (rc != 0) {
        drive_diag("Erase of %d failed: %d\n", (int)addr, rc);
        return false;
    }
    return true;
}

// Programs len bytes, skipping program units that are to stay erased (the
// page was just erased, so they already are).
bool flash_write_skipping_erased(uint32_t addr, const uint8_t *src, size_t len) {
    for (size_t off = 0; off < len; off += PROGRAM_UNIT) {
        size_t n = len - off < PROGRAM_UNIT ? len - off : PROGRAM_UNIT;
        if (!is_erased(src + off, n) && !flash_write(addr + off, src + off, n)) {
            return false;
        }
    }
    return true;
}

// Is the whole block at addr erased? The first 4 bytes decide most blocks.
bool block_is_erased(uint32_t addr) {
    uint8_t buf[PROGRAM_UNIT];
    if (!flash_read(addr, buf, 4) || !is_erased(buf, 4)) {
        return false;
    }
    for (uint32_t off = 0; off < BLOCK; off += PROGRAM_UNIT) {
        if (!flash_read(addr + off, buf, PROGRAM_UNIT) || !is_erased(buf, PROGRAM_UNIT)) {
            return false;
        }
    }
    return true;
}

uint32_t scratch_crc() {
    uint8_t buf[PROGRAM_UNIT];
    uint32_t crc = 0;
    for (uint32_t off = 0; off < _page_size; off += PROGRAM_UNIT) {
        if (!flash_read(_scratch_page_address + off, buf, PROGRAM_UNIT)) {
            return 0;
        }
        crc = crc32_update(crc, buf, PROGRAM_UNIT);
    }
    return crc;
}

// --- Journal -------------------------------------------------------------------

bool journal_read(uint32_t slot, journal_record_t *r) {
    return flash_area_read(journal_area, slot * sizeof(journal_record_t), r, sizeof(*r)) == 0;
}

bool record_is_erased(const journal_record_t &r) {
    return is_erased(reinterpret_cast<const uint8_t *>(&r), sizeof(r));
}

bool journal_append(uint32_t page, uint32_t crc) {
    if (journal_area == nullptr) {
        return true;
    }
    if (journal_next_slot >= journal_slots) {
        if (flash_area_erase(journal_area, 0, journal_area->fa_size) != 0) {
            return false;
        }
        journal_next_slot = 0;
    }
    journal_record_t r = {JOURNAL_MAGIC, page, crc, ~page};
    if (flash_area_write(journal_area, journal_next_slot * sizeof(r), &r, sizeof(r)) != 0) {
        return false;
    }
    journal_next_slot++;
    journal_last_page = page == JOURNAL_NO_PAGE ? -1 : (int32_t)page;
    return true;
}

// A page rewritten without staging must not be "restored" later from an
// older staged copy of it.
bool journal_forget(uint32_t page) {
    if (journal_last_page != (int32_t)page) {
        return true;
    }
    return journal_append(JOURNAL_NO_PAGE, 0);
}

// At start: find the next free slot and finish an interrupted write-back.
void journal_recover() {
    if (flash_area_open(FLASH_AREA_DRIVE_JOURNAL, &journal_area) != 0) {
        journal_area = nullptr;
        return;
    }
    journal_slots = journal_area->fa_size / sizeof(journal_record_t);
    journal_record_t last = {};
    bool have_last = false;
    journal_next_slot = journal_slots;
    for (uint32_t slot = 0; slot < journal_slots; slot++) {
        journal_record_t r;
        if (!journal_read(slot, &r)) {
            journal_area = nullptr;
            return;
        }
        if (record_is_erased(r)) {
            journal_next_slot = slot;
            break;
        }
        if (r.magic == JOURNAL_MAGIC && r.check == ~r.page) {
            last = r;
            have_last = true;
        }
    }
    journal_last_page = -1;
    if (!have_last || last.page == JOURNAL_NO_PAGE || last.page % _page_size != 0 ||
        last.page >= _scratch_page_address || scratch_crc() != last.crc) {
        return;
    }
    journal_last_page = (int32_t)last.page;
    // Compare the page with the staged copy, one program unit at a time.
    bool equal = true;
    for (uint32_t off = 0; off < _page_size; off += PROGRAM_UNIT) {
        uint8_t p[PROGRAM_UNIT], s[PROGRAM_UNIT];
        if (!flash_read(last.page + off, p, PROGRAM_UNIT) ||
            !flash_read(_scratch_page_address + off, s, PROGRAM_UNIT)) {
            return;
        }
        if (memcmp(p, s, PROGRAM_UNIT) == 0) {
            continue;
        }
        if (!is_erased(p, PROGRAM_UNIT)) {
            return;  // changed since (straight writes into erased blocks): not ours to undo
        }
        equal = false;
    }
    if (equal || !flash_erase(last.page)) {
        return;
    }
    drive_diag("finishing an interrupted write-back of page %x\n", (unsigned)last.page);
    for (uint32_t off = 0; off < _page_size; off += PROGRAM_UNIT) {
        uint8_t s[PROGRAM_UNIT];
        if (!flash_read(_scratch_page_address + off, s, PROGRAM_UNIT) ||
            !flash_write_skipping_erased(last.page + off, s, PROGRAM_UNIT)) {
            return;
        }
    }
}

// --- Cache ----------------------------------------------------------------------

void release_cache_buffers() {
    if (flash_cache_table != nullptr) {
        for (uint32_t i = 0; i < _blocks_per_page; i++) {
            port_free(flash_cache_table[i]);
        }
        port_free(flash_cache_table);
        flash_cache_table = nullptr;
    }
}

void close_page() {
    _current_page_address = -1;
    memset(_row_flags, 0, _blocks_per_page);
}

// Stages the page's new contents (the cache buffers) in the scratch page.
bool stage_cached_page() {
    if (!flash_erase(_scratch_page_address)) {
        return false;
    }
    uint32_t crc = 0;
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        const uint8_t *buf = flash_cache_table[i];
        if (!(_row_flags[i] & ROW_ERASED) &&
            !flash_write_skipping_erased(_scratch_page_address + i * BLOCK, buf, BLOCK)) {
            return false;
        }
        crc = crc32_update(crc, buf, BLOCK);
    }
    return journal_append((uint32_t)_current_page_address, crc);
}

bool flush_cached_page() {
    bool any_dirty = false;
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        any_dirty |= (_row_flags[i] & ROW_DIRTY) != 0;
    }
    if (!any_dirty) {
        return true;
    }
    uint32_t page = (uint32_t)_current_page_address;
    bool keeps_data = false;  // data the write-back must not lose: stage it
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (!(_row_flags[i] & ROW_IN_CACHE)) {
            if (!flash_read(page + i * BLOCK, flash_cache_table[i], BLOCK)) {
                return false;
            }
            _row_flags[i] |= ROW_IN_CACHE;
            if (is_erased(flash_cache_table[i], BLOCK)) {
                _row_flags[i] |= ROW_ERASED;
            } else {
                keeps_data = true;
            }
        } else if (!(_row_flags[i] & ROW_DIRTY) && !is_erased(flash_cache_table[i], BLOCK)) {
            keeps_data = true;
        }
    }
    if (keeps_data ? !stage_cached_page() : !journal_forget(page)) {
        return false;
    }
    if (!flash_erase(page)) {
        return false;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (!(_row_flags[i] & ROW_ERASED) &&
            !flash_write_skipping_erased(page + i * BLOCK, flash_cache_table[i], BLOCK)) {
            return false;
        }
        _row_flags[i] &= (uint8_t)~ROW_DIRTY;
    }
    return true;
}

// Scratch mode: the scratch page holds the blocks written since the page was
// opened; the others are copied in, then the page is rewritten from it.
bool flush_scratch_page() {
    uint32_t page = (uint32_t)_current_page_address;
    uint8_t buf[PROGRAM_UNIT];
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (_row_flags[i] & ROW_DIRTY) {
            continue;
        }
        for (uint32_t off = 0; off < BLOCK; off += PROGRAM_UNIT) {
            if (!flash_read(page + i * BLOCK + off, buf, PROGRAM_UNIT) ||
                !flash_write_skipping_erased(_scratch_page_address + i * BLOCK + off, buf, PROGRAM_UNIT)) {
                return false;
            }
        }
    }
    if (!journal_append(page, scratch_crc()) || !flash_erase(page)) {
        return false;
    }
    for (uint32_t off = 0; off < _page_size; off += PROGRAM_UNIT) {
        if (!flash_read(_scratch_page_address + off, buf, PROGRAM_UNIT) ||
            !flash_write_skipping_erased(page + off, buf, PROGRAM_UNIT)) {
            return false;
        }
    }
    return true;
}

bool flush_keep_cache(bool keep) {
    bool ok = true;
    if (_current_page_address != -1) {
        if (flash_cache_table != nullptr) {
            ok = flush_cached_page();
        } else {
            ok = flush_scratch_page();
            close_page();
        }
    }
    if (!keep) {
        release_cache_buffers();
        if (_row_flags != nullptr) {
            close_page();
        }
    }
    return ok;
}

// Opens the page of addr in the cache (allocating it if need be) or, without
// RAM for it, in the scratch page.
bool open_page(uint32_t page) {
    if (flash_cache_table == nullptr) {
        flash_cache_table = static_cast<uint8_t **>(port_malloc(_blocks_per_page * sizeof(uint8_t *)));
        if (flash_cache_table == nullptr) {
            drive_diag("Unable to allocate ram cache table\n");
        } else {
            bool ok = true;
            for (uint32_t i = 0; i < _blocks_per_page; i++) {
                flash_cache_table[i] = ok ? static_cast<uint8_t *>(port_malloc(BLOCK)) : nullptr;
                ok = ok && flash_cache_table[i] != nullptr;
            }
            if (!ok) {
                drive_diag("Unable to allocate ram cache pages\n");
                release_cache_buffers();
            }
        }
        if (flash_cache_table == nullptr && !flash_erase(_scratch_page_address)) {
            return false;
        }
    }
    _current_page_address = (int32_t)page;
    memset(_row_flags, 0, _blocks_per_page);
    return true;
}

bool write_block(const uint8_t *src, uint32_t block) {
    uint32_t addr = block * BLOCK;
    uint32_t page = addr & _page_mask;
    uint32_t row = (addr - page) / BLOCK;
    if ((int32_t)page != _current_page_address) {
        if (block_is_erased(addr)) {
            return flash_write_skipping_erased(addr, src, BLOCK);
        }
        if (!flush_keep_cache(true) || !open_page(page)) {
            return false;
        }
    } else if (flash_cache_table == nullptr && (_row_flags[row] & ROW_DIRTY)) {
        // The scratch page holds this block already and cannot be
        // programmed twice: finish the page and start it again.
        if (!flush_keep_cache(true) || !open_page(page)) {
            return false;
        }
    }
    _row_flags[row] = ROW_IN_CACHE | ROW_DIRTY;
    if (flash_cache_table != nullptr) {
        memcpy(flash_cache_table[row], src, BLOCK);
        return true;
    }
    return flash_write_skipping_erased(_scratch_page_address + row * BLOCK, src, BLOCK);
}

}  // namespace

void supervisor_flash_init() {
    if (filesystem_area != nullptr) {
        return;
    }
    int rc = flash_area_open(FLASH_AREA_OSTREL, &filesystem_area);
    if (rc != 0) {
        drive_diag("Unable to open OSTREL flash area: %d\n", rc);
        drive_diag("no flash found for filesystem\n");
        filesystem_area = nullptr;
        return;
    }
    const flash_dev *dev = flash_area_get_device(filesystem_area);
    _erase_value = flash_get_parameters(dev)->erase_value;
    flash_pages_info first, last;
    if (flash_get_page_info_by_offs(dev, filesystem_area->fa_off, &first) != 0 ||
        flash_get_page_info_by_offs(dev, filesystem_area->fa_off + filesystem_area->fa_size - BLOCK, &last) != 0) {
        filesystem_area = nullptr;
        return;
    }
    _page_size = first.size < BLOCK ? BLOCK : (uint32_t)first.size;
    _page_mask = (uint32_t) - (int32_t)_page_size;
    _blocks_per_page = _page_size / BLOCK;
    drive_diag("  erase page size %d\n", (int)_page_size);
    drive_diag("  blocks per page %d\n", (int)_blocks_per_page);
    _scratch_page_address = (uint32_t)(last.start_offset - filesystem_area->fa_off);
    _row_flags = static_cast<uint8_t *>(port_malloc(_blocks_per_page));
    if (_row_flags == nullptr) {
        drive_diag("Unable to allocate row flags (%d bytes)\n", (int)_blocks_per_page);
        filesystem_area = nullptr;
        return;
    }
    memset(_row_flags, 0, _blocks_per_page);
    _current_page_address = -1;
    lock_t lock;
    journal_recover();
}

void supervisor_flash_deinit() {
    lock_t lock;
    release_cache_buffers();
    port_free(_row_flags);
    _row_flags = nullptr;
    _current_page_address = -1;
    filesystem_area = nullptr;
    journal_area = nullptr;
    journal_last_page = -1;
}

uint32_t supervisor_flash_get_block_size() {
    return BLOCK;
}

uint32_t supervisor_flash_get_block_count() {
    return filesystem_area == nullptr ? 0 : _scratch_page_address / BLOCK;
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    if (filesystem_area == nullptr) {
        return 1;
    }
    lock_t lock;
    uint32_t n_blocks = supervisor_flash_get_block_count();
    for (uint32_t i = 0; i < count; i++, block++, dest += BLOCK) {
        if (block >= n_blocks) {
            drive_diag("error reading block %04d\n", (int)block);
            return 1;
        }
        uint32_t addr = block * BLOCK;
        uint32_t page = addr & _page_mask;
        uint32_t row = (addr - page) / BLOCK;
        if ((int32_t)page == _current_page_address && (_row_flags[row] & ROW_IN_CACHE)) {
            if (flash_cache_table != nullptr) {
                memcpy(dest, flash_cache_table[row], BLOCK);
                continue;
            }
            addr = _scratch_page_address + row * BLOCK;
        }
        if (!flash_read(addr, dest, BLOCK)) {
            return 1;
        }
    }
    return 0;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    if (filesystem_area == nullptr) {
        return 1;
    }
    lock_t lock;
    uint32_t n_blocks = supervisor_flash_get_block_count();
    for (uint32_t i = 0; i < count; i++, block++, src += BLOCK) {
        if (block >= n_blocks) {
            drive_diag("error writing block %04d\n", (int)block);
            return 1;
        }
        if (!write_block(src, block)) {
            return 1;
        }
    }
    return 0;
}

void port_internal_flash_flush() {
    if (filesystem_area == nullptr) {
        return;
    }
    lock_t lock;
    flush_keep_cache(true);
}

void supervisor_flash_release_cache() {
    if (filesystem_area == nullptr) {
        return;
    }
    lock_t lock;
    flush_keep_cache(false);
}
