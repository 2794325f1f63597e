// Resources as data: the program describes its dialog templates, string table
// and icons in C++ tables and hands them to the platform once at start-up.
#pragma once

#include "w16/types.h"

// One control of a dialog template.  Class names as the old dialog manager
// knew them: "button", "static", "edit", "listbox", "combobox".  For an icon
// static the text is "#<icon id>".
struct DLGITEMTEMPLATE {
    int16_t id;
    LPCSTR lpszClass;
    LPCSTR lpszText;
    int16_t x, y, cx, cy;  // dialog units
    DWORD style;           // WS_*, plus the class's own style bits
};

struct DLGTEMPLATE {
    UINT id;
    DWORD style;
    int16_t x, y, cx, cy;  // dialog units
    LPCSTR lpszClass;      // nullptr: the dialog manager's own class
    LPCSTR lpszCaption;
    int16_t pointSize;     // 0: the system font
    LPCSTR lpszFont;
    const DLGITEMTEMPLATE* items;
    int16_t cItems;
};

struct STRINGRESOURCE {
    UINT id;
    LPCSTR text;  // "" is an entry defined as empty
};

// A square ARGB picture (0xAARRGGBB, row by row).
struct ICONRESOURCE {
    UINT id;
    int16_t size;
    const DWORD* argb;
};

struct RESOURCETABLE {
    const DLGTEMPLATE* dialogs;
    int16_t cDialogs;
    const STRINGRESOURCE* strings;
    int16_t cStrings;
    const ICONRESOURCE* icons;
    int16_t cIcons;
};

// Registers the resources of the module hInst (the program's instance).
W16API void RegisterResources(HINSTANCE hInst, const RESOURCETABLE* lpTable);
// A registered dialog template, or nullptr.
W16API const DLGTEMPLATE* FindDialogTemplate(HINSTANCE hInst, UINT id);
