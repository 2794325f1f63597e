// The main window's commands: the buttons and the system menu entries.
#pragma once

#include "message.h"
#include "win16.h"

// ---- commands ---------------------------------------------------------------

constexpr UINT IDM_COMMUNICATIONS = 109;
constexpr UINT IDM_DELETEMAPPING = 110;
constexpr UINT IDM_EXIT = 111;
constexpr UINT IDM_MAPPINGS = 112;
constexpr UINT IDM_SELECTMAPPING = 114;
constexpr UINT IDM_ABOUT = 108;

constexpr int16_t MAXMENU = 6;
extern const decodeWord menuitems[MAXMENU];

LRESULT idmExit(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT idmAbout(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The settings dialogs' openers, with the dialogs themselves.
LRESULT idmMappings(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT idmSelectMapping(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT idmDeleteMapping(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT idmCommunications(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The About box, template 100.
constexpr UINT IDD_ABOUT = 100;
constexpr int16_t IDC_ABOUT_LINE3 = 102;
BOOL ABOUTPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// The third text of the About box for the settings file szPath, in two
// lines of what fits the box: "Settings:" and the path, broken after a '/';
// a path longer than both lines keeps its start and its end (the file's
// name), with "..." for the middle.
void AboutSettingsLine(LPCSTR szPath, char* szOut, size_t cbOut);

// ---- end of commands ---------------------------------------------------------
