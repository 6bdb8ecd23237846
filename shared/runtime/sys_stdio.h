// sys.stdin, sys.stdout and sys.stderr: constant stream objects on the
// console. The objects and the console functions under them are declared
// with the rest of what the core takes from the system (py/kvport.h).
#pragma once

#include "py/kvport.h"
