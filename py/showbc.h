// The disassembler: prints a raw code's prelude and opcodes, then those of
// its children, in a stable text form (no addresses), e.g.
//
//   code f (file t.py)
//     args: a b
//     n_state 4, n_exc_stack 0, flags 0x00, pos 2, kwonly 0, defaults 0
//     lines: 0:2 6:3
//     0000 LOAD_FAST 0
//     0001 LOAD_FAST 1
//     0002 BINARY_OP 27 __add__
//     0003 RETURN_VALUE
#pragma once

#include "py/emitglue.h"
#include "py/kvprint.h"

// Prints rc and, recursively, its children. constants gives the qstr and
// object tables the bytecode indexes.
void kv_bytecode_print(const kv_print_t *print, const kv_raw_code_t *rc, const kv_module_constants_t *constants);

// Prints one opcode at ip (bytecode offsets are relative to base) and
// returns the address of the next one.
const byte *kv_bytecode_print_opcode(const kv_print_t *print, const byte *base, const byte *ip,
                                     const kv_module_constants_t *constants);

// Compiles a source text and prints its disassembly. Raises like the
// compiler.
void kv_disassemble_str(const kv_print_t *print, qstr source_name, const char *src, size_t len);

// `ostrel dis FILE.py`: compiles the file and prints the disassembly to the
// console. Returns 0, or 1 after printing the exception when compiling
// failed. The interpreter must be running.
int kv_disassemble_file(const char *path);
