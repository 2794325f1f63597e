// Start-up: the program's entry, its instance and its window class.
#pragma once

#include "win16.h"

extern HINSTANCE hInst;
extern const char szApplication[7];

int16_t WINMAIN(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int16_t nCmdShow);
BOOL InitApplication(HINSTANCE hInstance);
BOOL InitInstance(HINSTANCE hInstance, int16_t nCmdShow);
