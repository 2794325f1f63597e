// The serial port.
#pragma once

#include "win16.h"

// ---- serial port object ------------------------------------------------------
//
// One COM port of the communications driver.  Failures are shown to the user
// here, in boxes captioned as communications errors, and not passed up beyond
// the 1/0 result.  The queues are the driver's; nothing is buffered here.

class CommPort {
public:
    CommPort();
    ~CommPort();

    int16_t OpenComPort(int16_t iPort, int16_t iRXBuff, int16_t iTXBuff);
    int16_t CloseComPort();
    int16_t SetComPortParameters(int16_t iSpeed, int16_t iParity, int16_t iDataBits, int16_t iStopBits,
                                 int16_t bXOnXOff, int16_t bHardware);
    int16_t SendBytes(int16_t iCount, const void* lpBuffer);
    int16_t ReceiveBytes(int16_t iCount, void* lpBuffer);
    int16_t CharsWaitingToBeRead();
    int16_t FlushRX();
    int16_t FlushTX();
    int16_t IsOpen() const { return bOpen; }
    // Open, and its device is there: 0 after an unplug until it is back.
    int16_t IsDevicePresent() const { return bOpen && IsCommDevicePresent(iPortID) ? 1 : 0; }

    static int32_t count;

    // Shows the driver's pending error if it is one with a message; 1 if it
    // showed one.
    int16_t Error();

private:
    friend struct CommPortView;  // the tests' read-only view (testview.h)

    int16_t iPortID;
    int16_t bOpen;
    int16_t Speed;
    int16_t DataBits;
    int16_t StopBits;
    int8_t Parity;
    int16_t XOnXOff;
    int16_t Hardware;
};

extern CommPort GlobalPort;

// The driver's error words that have a message, each a single bit, and the
// message Error() shows for it; any other word shows nothing.
struct ErrorWordRow {
    UINT wError;
    LPCSTR szText;
};
extern const ErrorWordRow ErrorWords[];
extern const int16_t cErrorWords;

// ---- end of serial port object -----------------------------------------------

// ---- Communications dialog ---------------------------------------------------

// Row 109 of the main window's commands: opens the dialog over hWnd; 0.
LRESULT idmCommunications(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Template 101 run modally over hWnd.  OK writes the port keys of [options],
// reloads the settings and reopens GlobalPort; Cancel changes nothing.
void Communications(HWND hWnd);
BOOL COMMUNICATIONSPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// ---- end of Communications dialog ----------------------------------------------
