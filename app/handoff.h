// The hand-off of event blocks to Harlun: the queue of blocks waiting to be
// typed, the one being typed, and the release of every block once Harlun is
// done with it.
#pragma once

#include "win16.h"

// Harlun's end notification, WM_USER + 1, with the RECRESULT in lParam.
constexpr UINT WM_PLAYBACKDONE = WM_USER + 1;

// Posted to the main window whenever a block has been finished with (typed,
// refused, or dropped unplayed).  Its handler, AfterPlayback, is the one
// place that frees handed-over blocks: the end notification arrives inside
// Harlun's hook, which still holds the played block locked.
constexpr UINT WM_AFTERPLAYBACK = WM_USER + 2;

// Whether cBlocks more blocks find room in the queue.
BOOL HandOffRoom(int16_t cBlocks);

// Queues the blocks of one scan, in order, behind any that are waiting and
// starts the oldest unless one is being typed.  The blocks are the queue's
// from then on; HandOffRoom must have said there is room.
void HandOffBlocks(HWND hWnd, const HGLOBAL* phMem, int16_t cBlocks);

// Starts the oldest waiting block unless one is being typed, or Tolvan itself
// is the active application: its own window must not receive a scan.
void PlayNext(HWND hWnd);

// WM_PLAYBACKDONE: the block being typed is finished; the next one starts.
void PlaybackEnded(HWND hWnd, LPARAM lParam);

// WM_AFTERPLAYBACK: frees the finished blocks.
void AfterPlayback(HWND hWnd);

// What StopTyping found: of the scan being typed, the keys that reached the
// application and those that did not (Shift and AltGr not counted), and the
// scans of which no key was typed.
struct TYPINGSTOPPED {
    WORD wKeysTyped;
    WORD wKeysLeft;
    int16_t iScansNotTyped;
};

// At the program's end, before anything is shown: the scan being typed stops
// between two keys (a key it holds down is let go, nothing more is pressed),
// the scans waiting behind it are dropped, and *lpStopped says what was and
// was not typed.  A message box opened while a scan is typed would take the
// rest of it.
void StopTyping(HWND hWnd, TYPINGSTOPPED* lpStopped);

// At the program's end: drops the blocks still waiting and returns the
// number of scans that were not typed to the end, the one being typed
// included.  The dropped blocks are freed by the next AfterPlayback.
int16_t DropWaitingBlocks();

// Characters of a scan that the keyboard layout has no key for (szChars,
// Windows-1252, each once), told once typing has ended, never while keys
// go to the application: a box would take the keyboard focus and receive
// the rest.  Called after the scan's blocks were handed over.
void ReportUntypable(HWND hWnd, LPCSTR szChars);
