// The platform services Tolvan and Harlun call.  Nothing of the host toolkit,
// X11 or termios shows through this header.
#pragma once

#include "w16/types.h"
#include "w16/kernel.h"
#include "w16/profile.h"
#include "w16/user.h"
#include "w16/resource.h"
#include "w16/gdi.h"
#include "w16/comm.h"
#include "w16/keyboard.h"
