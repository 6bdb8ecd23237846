// No display refresh: nothing is refreshed in the background. The display
// core's sources replace this file.
#include "supervisor/shared/subsystems.h"

void displayio_background() {}
