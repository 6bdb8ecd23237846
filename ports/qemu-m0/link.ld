/* The board's budget: 1.5 MiB of image flash, 264 KiB of RAM. The port heap
   takes the RAM the image leaves free, between the end of .bss and the
   bottom of the main stack. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 1536K
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 264K
}

_stack_size = 24K;

ENTRY(kv_reset_handler)

SECTIONS
{
    .text :
    {
        KEEP(*(.vectors))
        *(.text*)
        *(.rodata*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(.init_array*))
        __init_array_end = .;
        . = ALIGN(4);
    } > FLASH

    .ARM.exidx : { *(.ARM.exidx*) } > FLASH

    _sidata = LOADADDR(.data);
    .data :
    {
        _sdata = .;
        *(.data*)
        . = ALIGN(4);
        _edata = .;
    } > RAM AT > FLASH

    .bss (NOLOAD) :
    {
        _sbss = .;
        *(.bss*)
        *(COMMON)
        . = ALIGN(8);
        _ebss = .;
    } > RAM

    _heap_start = _ebss;
    _stack_top = ORIGIN(RAM) + LENGTH(RAM);
    _heap_end = _stack_top - _stack_size;
    ASSERT(_heap_end - _heap_start >= 218384, "static RAM leaves the port heap less than its 218384 bytes")
}
