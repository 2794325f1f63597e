// The program's resources: dialog templates, string table and icon.
#pragma once

#include "resources_dialogs.h"
#include "win16.h"

constexpr UINT IDD_MAIN = 103;
constexpr UINT IDI_TOLVAN = 107;

extern const DLGTEMPLATE g_shellDialogs[];  // the About box (100) and the main window (103)
extern const int16_t g_cShellDialogs;
extern const ICONRESOURCE g_tolvanIcon;

// Hands every template, string and the icon of the program to the platform
// for the instance hInst.  Called once, before the window class is made.
void RegisterTolvanResources(HINSTANCE hInst);
