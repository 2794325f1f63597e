// The program's one serial port, until the start-up file defines it with the
// other global objects.
#include "com.h"

CommPort GlobalPort;
