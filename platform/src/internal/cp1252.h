// Windows-1252, the code page in which texts cross the platform's interface.
#pragma once

#include "w16/types.h"

namespace w16 {

// The Unicode character of a byte; 0 for the five bytes the code page
// leaves unassigned.
W16API char32_t Cp1252ToUnicode(BYTE ch);
// The byte of a Unicode character; -1 when the code page has none.
int16_t UnicodeToCp1252(char32_t u);

}  // namespace w16
