// Model of the board's external flash: a generic 64 Mbit SPI NOR chip.
//
// Behaviour taken from the usual datasheet of such chips, not from any driver:
// - 8 MiB array, read at any address and length;
// - sector erase of 4 KiB sets every byte of the sector to 0xFF;
// - page program of up to 256 bytes inside one 256-byte program page: each
//   byte becomes old AND new (programming only clears bits); an address range
//   that runs past the page end wraps to the page start, as the chip does.
//
// The array is a host file (created erased on first use) mapped shared, so the
// file holds every change the moment it is made, whenever the process stops. Erase and program operations are counted;
// with a power-cut point set, the process ends just before the N-th operation would start.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t SPI_NOR_SIZE = 8u * 1024 * 1024;
constexpr uint32_t SPI_NOR_SECTOR_SIZE = 4096;
constexpr uint32_t SPI_NOR_PROGRAM_PAGE_SIZE = 256;

// Exit status of a process stopped by the power-cut point.
constexpr int SPI_NOR_POWER_CUT_EXIT = 3;

struct spi_nor_stats_t {
    uint64_t erases;
    uint64_t programs;
    uint64_t bytes_programmed;
    uint64_t bytes_read;
};

// Opens (or creates erased) the backing file. False with a message on
// stderr when the file cannot be used.
bool spi_nor_open(const char *path);
// A backing store in memory only (unit tests).
void spi_nor_open_memory();
void spi_nor_close();
bool spi_nor_is_open();

// 0 on success, a negative errno otherwise (out of range, no chip).
int spi_nor_read(uint32_t addr, void *buf, size_t len);
int spi_nor_program_page(uint32_t addr, const void *buf, size_t len);
int spi_nor_erase_sector(uint32_t addr);

// Stop the process just before erase/program operation number n (counted
// from 1 since the chip was opened); 0 turns the point off.
void spi_nor_set_power_cut_after(uint64_t n);
spi_nor_stats_t spi_nor_get_stats();
void spi_nor_reset_stats();
