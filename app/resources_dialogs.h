// The settings dialogs' templates (Communications 101, Mappings 104, the
// mapping list 106) and the string table entries they load: the key names
// that the mapping editor's key buttons write, and the empty block that
// holds Zap's text.  RegisterTolvanResources hands them to the platform with
// the rest of the program's resources.
#pragma once

#include "win16.h"

extern const DLGTEMPLATE g_settingsDialogs[];
extern const int16_t g_cSettingsDialogs;
extern const STRINGRESOURCE g_settingsStrings[];
extern const int16_t g_cSettingsStrings;

// Control and string ids the dialogs and their procedures share.
constexpr UINT IDD_COMMUNICATIONS = 101;
constexpr UINT IDD_MAPPINGS = 104;
constexpr UINT IDD_SAVEAS = 106;

// Communications
constexpr int16_t IDC_PORT = 127;
constexpr int16_t IDC_BAUD = 115;
constexpr int16_t IDC_PARITY = 126;
constexpr int16_t IDC_DATABITS = 118;
constexpr int16_t IDC_STOPBITS = 133;
constexpr int16_t IDC_XONXOFF = 144;
constexpr int16_t IDC_CTSRTS = 117;

// Mappings: the key buttons' ids are also the ids of the names they write.
constexpr int16_t IDC_MACRO = 124;
constexpr int16_t IDC_CRREMAP = 128;
constexpr int16_t IDC_NUMERICONLY = 125;
constexpr int16_t IDC_SAVEAS = 131;
constexpr int16_t IDC_KEY_CR = 116;
constexpr int16_t IDC_KEY_TAB = 134;
constexpr int16_t IDC_KEY_UP = 143;
constexpr int16_t IDC_KEY_DOWN = 119;
constexpr int16_t IDC_KEY_RIGHT = 129;
constexpr int16_t IDC_KEY_LEFT = 123;
constexpr int16_t IDC_KEY_HOME = 122;
constexpr int16_t IDC_KEY_END = 120;
constexpr int16_t IDC_KEY_ZAP = 145;
// Opens the rules of the control characters (template 108).
constexpr int16_t IDC_CONTROLRULES = 137;

// Save As / Select Mapping / Delete Mapping
constexpr int16_t IDC_NAME = 135;
constexpr int16_t IDC_EXISTING = 124;
// Control characters, the mapping editor's own dialog for their rules
constexpr UINT IDD_CONTROLRULES = 108;
constexpr int16_t IDC_RULELIST = 138;
constexpr int16_t IDC_RULEVALUE = 139;
constexpr int16_t IDC_RULESET = 140;
constexpr int16_t IDC_RULECLEAR = 141;
constexpr int16_t IDC_RULEHINT = 142;
