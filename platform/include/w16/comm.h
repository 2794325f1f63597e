// The communications driver: serial ports COM1 to COM4.
#pragma once

#include "w16/types.h"

constexpr int16_t IE_BADID = -1;
constexpr int16_t IE_OPEN = -2;
constexpr int16_t IE_NOPEN = -3;
constexpr int16_t IE_MEMORY = -4;
constexpr int16_t IE_DEFAULT = -5;
constexpr int16_t IE_HARDWARE = -10;
constexpr int16_t IE_BYTESIZE = -11;
constexpr int16_t IE_BAUDRATE = -12;

constexpr UINT CE_RXOVER = 0x0001;
constexpr UINT CE_OVERRUN = 0x0002;
constexpr UINT CE_RXPARITY = 0x0004;
constexpr UINT CE_FRAME = 0x0008;
constexpr UINT CE_BREAK = 0x0010;
constexpr UINT CE_CTSTO = 0x0020;
constexpr UINT CE_DSRTO = 0x0040;
constexpr UINT CE_RLSDTO = 0x0080;
constexpr UINT CE_TXFULL = 0x0100;
constexpr UINT CE_PTO = 0x0200;
constexpr UINT CE_IOE = 0x0400;
constexpr UINT CE_DNS = 0x0800;
constexpr UINT CE_OOP = 0x1000;
constexpr UINT CE_MODE = 0x8000;
// Not one of the old driver's codes: ours, for a device that went away (a USB
// adapter unplugged, the far end of a pseudo-terminal closed).  Reported once
// per disappearance; the driver reopens the device by itself when it is back.
constexpr UINT CE_DISCONNECT = 0x4000;

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

// Device control block, in the old field order.  The one-bit flags share one
// 16-bit word with fBinary in its lowest bit.
struct DCB {
    BYTE Id;
    UINT BaudRate;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    UINT RlsTimeout;
    UINT CtsTimeout;
    UINT DsrTimeout;
    UINT fBinary : 1;
    UINT fRtsDisable : 1;
    UINT fParity : 1;
    UINT fOutxCtsFlow : 1;
    UINT fOutxDsrFlow : 1;
    UINT fDummy : 2;
    UINT fDtrDisable : 1;
    UINT fOutX : 1;
    UINT fInX : 1;
    UINT fPeChar : 1;
    UINT fNull : 1;
    UINT fChEvt : 1;
    UINT fDtrflow : 1;
    UINT fRtsflow : 1;
    UINT fDummy2 : 1;
    char XonChar;
    char XoffChar;
    UINT XonLim;
    UINT XoffLim;
    char PeChar;
    char EofChar;
    char EvtChar;
    UINT TxDelay;
};

struct COMSTAT {
    BYTE status;
    UINT cbInQue;
    UINT cbOutQue;
};

W16API int16_t OpenComm(LPCSTR lpComName, UINT cbInQueue, UINT cbOutQueue);
W16API int16_t SetCommState(const DCB* lpDCB);
W16API int16_t ReadComm(int16_t nCid, void* lpBuf, int16_t nSize);
W16API int16_t WriteComm(int16_t nCid, const void* lpBuf, int16_t nSize);
W16API int16_t FlushComm(int16_t nCid, int16_t nQueue);  // 0 transmit, 1 receive
W16API int16_t GetCommError(int16_t nCid, COMSTAT* lpStat);
W16API int16_t CloseComm(int16_t nCid);

// Whether the device behind an open port is there: 0 while it is away (and
// the driver looks for it), and for a port that is not open.  It looks at
// the line as GetCommError does, so it notices a device going or coming
// back, but leaves the pending error word for GetCommError to report.
W16API BOOL IsCommDevicePresent(int16_t nCid);

// The device behind an open port, or "" (for messages that name it).
W16API LPCSTR GetCommDevicePath(int16_t nCid);
// The device node the port last had open, links followed ("/dev/ttyACM0"),
// "" while it has had none; while it has had none but waits for the reader
// it had in an earlier run (its path still ""), that reader's by-id link.
W16API LPCSTR GetCommDeviceNode(int16_t nCid);
// The port's name as the system profile keys it ("COM1:"), "" for an
// identifier that is not open.
W16API LPCSTR GetCommPortName(int16_t nCid);

// Which device each of COM1: to COM4: stands for, one line a port:
// "COMn:<TAB>device<TAB>by-id name<TAB>where it came from", the last one of
// "ports <file>" (a line of that file's [ports] section), "usb", "uart"
// (found on the system) or "none"; an empty field is "-".  The length of
// the text, which is cut at nSize - 1.
W16API int16_t GetCommPortTable(char* lpBuf, int16_t nSize);

// Why the last OpenComm failed.  The result code alone cannot tell a missing
// adapter from one the user is not allowed to open, and only the second has
// a fix the user can apply, so messages can ask for the details here.
constexpr int16_t COMM_FAIL_NONE = 0;       // the last open succeeded
constexpr int16_t COMM_FAIL_NAME = 1;       // not a port name (COM1 to COM4)
constexpr int16_t COMM_FAIL_MISSING = 2;    // no device at the configured path
constexpr int16_t COMM_FAIL_BUSY = 3;       // held by another program (lHolderPid, szHolder when seen)
constexpr int16_t COMM_FAIL_DENIED = 4;     // no permission to open the device
constexpr int16_t COMM_FAIL_NOTSERIAL = 5;  // the path is not a serial line
constexpr int16_t COMM_FAIL_OTHER = 6;
constexpr int16_t COMM_FAIL_OURS = 7;       // another port of this program holds it (szHolderPort)
// In exclusive use, yet no process that can be seen holds it: left so by a
// program that ended without releasing it, or held by another user's.
constexpr int16_t COMM_FAIL_EXCLUSIVE = 8;

// What is at the device path.
constexpr int16_t COMM_NODE_NONE = 0;       // nothing
constexpr int16_t COMM_NODE_CHAR = 1;       // a character device
constexpr int16_t COMM_NODE_DIRECTORY = 2;
constexpr int16_t COMM_NODE_OTHER = 3;      // a plain file, a socket, ...

struct COMMOPENFAILURE {
    int16_t nReason;      // COMM_FAIL_*
    char szDevice[256];   // the device path the name stands for ("" for a bad name)
    char szGroup[64];     // the group that owns the device, when it is known
    // Where the path came from: szPort's line in the [ports] section of
    // szProfile when bConfigured, else the default for szPort (szProfile is
    // then the system profile that has no such line).
    char szPort[8];       // "COM1:"
    char szProfile[256];
    BOOL bConfigured;
    // The node at the path (the link followed): its kind, owner, permission
    // bits, and its name in /dev as the kernel knows it ("ttyUSB0").
    int16_t nNode;        // COMM_NODE_*
    char szOwner[64];
    UINT wMode;
    char szKernelName[64];
    // Who has the device, for COMM_FAIL_BUSY and COMM_FAIL_OURS.
    int32_t lHolderPid;   // 0 when no process could be seen
    char szHolder[64];    // its command name
    char szHolderPort[8]; // the port of this program that holds it ("COM2:")
};

W16API void GetCommOpenFailure(COMMOPENFAILURE* lpInfo);
