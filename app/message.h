// The main window: its procedure and message handlers (message.cpp), the
// capture of bursts from the serial port (message_capture.cpp) and their
// conversion into keystroke event blocks (message_convert.cpp, with the
// block builder of message_blocks.h).
#pragma once

#include "handoff.h"
#include "win16.h"

// ---- burst capture and keystroke synthesis ------------------------------------

enum ProgramStates : int16_t {
    InTheProgram = 0,       // Tolvan is the active application; nothing is taken
    PlayingKeyStrokes = 1,  // a burst is being converted and handed over
    WaitingForInput = 2,    // another application is active; bursts are typed
};

extern ProgramStates ProgramState;

// The text received since the last burst: at most 4094 characters, so the
// last byte always stays zero.
extern char szGlobalRX[4096];
// Consecutive timer ticks that found nothing waiting at the port.
extern int16_t iGlobalInactivity;

LRESULT wmTimer(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Converts szGlobalRX with the current mapping into keystroke event blocks
// and queues them for typing behind any that are still waiting; the first
// starts at once when nothing is being typed.  wmTimer calls it when a burst
// ends; it leaves szGlobalRX alone.
void ConvertAndHandOff(HWND hWnd);

// The capture's state and timers, as the main window's life asks: wmCreate
// resets it (empty buffer, no overflow, lamps not yet looked at) and starts
// the burst timer; activation pauses and resumes that timer; wmDestroy
// stops it and the lamps' timer.
void ResetCapture();
void ResumeCapture(HWND hWnd);
void PauseCapture(HWND hWnd);
void StopCapture(HWND hWnd);

// Repaints the lamps when the port's device went away or came back, and
// keeps a timer of their own running while no burst timer looks at it.
void WatchLamps(HWND hWnd);

// Empties szGlobalRX and restarts the quiet count: the device that was
// sending went away, and what arrived of its last scan is only part of it.
// Returns how many characters were discarded.
WORD DiscardUnfinishedScan();

// ---- end of burst capture and keystroke synthesis -----------------------------

// ---- application shell and main window ----------------------------------------

using MSGFXN = LRESULT (*)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// One row of a dispatch table: a message or command number and its handler.
struct decodeWord {
    WORD wCode;
    MSGFXN Fxn;
};

constexpr int16_t MAXMESSAGE = 10;
extern const decodeWord messages[MAXMESSAGE];

LRESULT MAINWNDPROC(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT wmCreate(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT wmCommand(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT wmPaint(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT wmDestroy(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT wmInitDialog(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT wmActivateApp(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT wmPlaybackDone(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT wmAfterPlayback(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The lamps' brushes, made by wmCreate and deleted by wmDestroy.
extern HBRUSH hGlobalRedDim;
extern HBRUSH hGlobalYellowDim;
extern HBRUSH hGlobalGreenDim;
extern HBRUSH hGlobalRed;
extern HBRUSH hGlobalYellow;
extern HBRUSH hGlobalGreen;

// The lamp box of template 103.
constexpr int16_t IDC_LAMPS = 121;

// ---- end of application shell and main window ---------------------------------
