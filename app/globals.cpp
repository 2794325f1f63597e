// The program's settings-file accessor.  It lives here until the start-up
// file defines the program's static objects in their order.
#include "map.h"

IniFile Ini;
