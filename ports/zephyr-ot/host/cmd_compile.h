// `ostrel compile FILE.py [-o FILE.kvy]`, run inside a started interpreter.
// Exit status 0, 1 when the file does not compile or cannot be written, 2
// for a usage error.
#pragma once

int compile_command(int argc, char **argv);
