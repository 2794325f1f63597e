#include "com.h"

#include <cstdio>
#include <cstring>

#include "console.h"
#include "map.h"
#include "message.h"
#include "resources_dialogs.h"
#include "utility.h"

// ---- serial port object ------------------------------------------------------

namespace {

constexpr LPCSTR kCaption = "Communications Error";

struct OpenErrorRow {
    int16_t iCode;
    LPCSTR szText;
};

constexpr OpenErrorRow OpenErrors[] = {
    {IE_BADID, "Invalid or unsupported ID."},
    {IE_OPEN, "Device already open."},
    {IE_NOPEN, "Device not open."},
    {IE_MEMORY, "Unable to allocate queues."},
    {IE_DEFAULT, "Error in default parameters."},
    {IE_HARDWARE, "Hardware is not available or busy."},
    {IE_BYTESIZE, "Invalid byte size."},
    {IE_BAUDRATE, "Unsupported baud rate."},
};
constexpr LPCSTR szUnknownOpenError = "Unknown error on open";

}  // namespace

const ErrorWordRow ErrorWords[] = {
    {CE_RXOVER, "Receive queue overflow."},
    {CE_OVERRUN, "The character is lost."},
    {CE_RXPARITY, "The hardware detects a parity error."},
    {CE_FRAME, "The hardware detects a framing error."},
    {CE_BREAK, "The hardware detects a break condition."},
    {CE_CTSTO, "Clear-to-send timeout."},
    {CE_DSRTO, "Data-set-ready timeout."},
    {CE_RLSDTO, "Receive-line-signal-detect timeout."},
    {CE_TXFULL, "The transmit queue is full."},
    {CE_PTO, "Timeout while trying to communicate with parallel device."},
    {CE_IOE, "I/O error while trying to communicate with a parallel device."},
    {CE_DNS, "The parallel device is not selected."},
    {CE_OOP, "The parallel device signals that it is out of paper."},
    {CE_MODE, "Requested mode is not supported."},
    // Ours: the old driver had no word for a device that was pulled out.
    {CE_DISCONNECT, "The serial device was disconnected; Tolvan will resume when it is back."},
};
const int16_t cErrorWords = sizeof ErrorWords / sizeof ErrorWords[0];

namespace {

// What an open failure adds to its code's text: which device, chosen by
// which line of which file, and what is wrong with it.  The code alone
// gives the user no way to fix it.
constexpr LPCSTR szFromLine = "The device is %s, from the line %s=%s in the [ports] section of %s.";
constexpr LPCSTR szFromDefault = "The device is %s, found for %s, as the [ports] section of %s has no %s line.";
constexpr LPCSTR szMissing = "There is nothing at %s: plug the device in, or correct that line.";
constexpr LPCSTR szDirectory = "%s is a directory, not a serial device: correct that line.";
constexpr LPCSTR szNotSerial = "%s is not a serial device: correct that line.";
constexpr LPCSTR szBusy = "Another program holds %s.";
constexpr LPCSTR szBusyNamed = "Another program holds %s: %s (process %ld).";
constexpr LPCSTR szBusyOurs = "This Tolvan already holds %s as %s.";
// Exclusive mode outlives a holder that ended without clearing it, on a
// pseudo-terminal whose far end stays open; another user's processes cannot
// be seen, so the box names both causes.
constexpr LPCSTR szExclusive =
    "%s is in exclusive use, but no program of yours has it open: the program that used it last ended without "
    "releasing it, or a program of another user holds it. Unplugging and replugging the device (for a virtual "
    "device: restarting the program that provides it) releases it.";
constexpr LPCSTR szDeniedWithGroup =
    "Tolvan may not open %s. Add your user to the group \"%s\" that may use it "
    "(for example: sudo usermod -aG %s $USER), then log out and back in.";
// No group to join: the node belongs to root alone, or its group may not
// both read and write it.  A udev rule gives it a group that may.
constexpr LPCSTR szDeniedNoGroup =
    "Tolvan may not open %s (owner %s, group %s, mode %04o). A udev rule can let the group dialout use it: "
    "put the line\n"
    "SUBSYSTEM==\"tty\", KERNEL==\"%s\", GROUP=\"dialout\", MODE=\"0660\"\n"
    "into /etc/udev/rules.d/60-tolvan.rules, run: sudo udevadm control --reload && sudo udevadm trigger, "
    "add your user to dialout (sudo usermod -aG dialout $USER) and log in again.";

constexpr LPCSTR szNoSuchPort =
    "%s\n\nThere is no port COM%d: Tolvan has COM1: to COM4:. The %s setting in the [options] section of %s is %d; "
    "no port is open until one of them is chosen under Communications.";
constexpr LPCSTR szNotThere = "The serial device is not there.";
constexpr LPCSTR szNotAllowed = "No permission to use the serial device.";
constexpr LPCSTR szUnplugged = "%s (%s) was unplugged; Tolvan will resume when it is back.";
constexpr LPCSTR szAwaited =
    "%s waits for its reader %s, which it had before and which is not plugged in; Tolvan will read from it once it "
    "is. Another reader keeps a port of its own: choose that port under Communications.";
constexpr LPCSTR szNoDeviceYet =
    "No serial device is plugged in for %s (no [ports] line names one, and no USB serial device or built-in "
    "serial port was found); Tolvan will read from the first one plugged in for %s.";

void ShowCommMessage(LPCSTR szText) {
    MessageBox(GetFocus(), szText, kCaption, MB_OK | MB_ICONEXCLAMATION);
}

LPCSTR ErrorWordText(UINT wError) {
    for (int16_t i = 0; i < cErrorWords; ++i)
        if (ErrorWords[i].wError == wError) return ErrorWords[i].szText;
    return nullptr;
}

// The scan the device was sending when it went away arrived only in part,
// and half a bar code typed would pass for a whole one; after the replug it
// would even run together with the next scan.  It is dropped before the box,
// whose modal loop goes on ticking, and the user learns to scan it again.
void ShowDisconnect(int16_t iPortID) {
    WORD wDiscarded = DiscardUnfinishedScan();
    LPCSTR szGone = ErrorWordText(CE_DISCONNECT);
    // The driver's word tells of no port; several readers may be in use,
    // so the box says which one went.  A port whose device was never there
    // waits for its first one.
    char szNamed[400];
    LPCSTR szPort = GetCommPortName(iPortID);
    LPCSTR szNode = GetCommDeviceNode(iPortID);
    if (szPort[0] && szNode[0] && !GetCommDevicePath(iPortID)[0]) {
        std::snprintf(szNamed, sizeof szNamed, szAwaited, szPort, szNode);
        szGone = szNamed;
    } else if (szPort[0] && szNode[0]) {
        std::snprintf(szNamed, sizeof szNamed, szUnplugged, szPort, szNode);
        szGone = szNamed;
    } else if (szPort[0]) {
        std::snprintf(szNamed, sizeof szNamed, szNoDeviceYet, szPort, szPort);
        szGone = szNamed;
    }
    if (wDiscarded == 0) {
        ShowCommMessage(szGone);
        return;
    }
    char szText[600];
    std::snprintf(szText, sizeof szText, "%s The %u %s received of the unfinished scan %s discarded: scan it again.",
                  szGone, static_cast<unsigned>(wDiscarded), wDiscarded == 1 ? "character" : "characters",
                  wDiscarded == 1 ? "was" : "were");
    ShowCommMessage(szText);
}

// The group may read and write the node and is not root's own: joining
// it helps.
BOOL GroupMayUse(const COMMOPENFAILURE& f) {
    return f.szGroup[0] && std::strcmp(f.szGroup, "root") != 0 && (f.wMode & 060) == 060;
}

void ShowOpenError(int16_t iPort, int16_t iResult) {
    LPCSTR szText = szUnknownOpenError;
    for (const auto& row : OpenErrors)
        if (row.iCode == iResult) szText = row.szText;
    COMMOPENFAILURE f;
    GetCommOpenFailure(&f);
    if (!f.szDevice[0] && f.nReason == COMM_FAIL_NAME) {
        char szSettings[512], szMessage[1024];
        SettingsFileName(szSettings, sizeof szSettings);
        std::snprintf(szMessage, sizeof szMessage, szNoSuchPort, szText, iPort, PortSetting.szKey, szSettings, iPort);
        ShowCommMessage(szMessage);
        return;
    }
    if (!f.szDevice[0]) {
        ShowCommMessage(szText);
        return;
    }
    // The code's own text would say "not available or busy" of a device
    // that is not there or may not be used: the first line says which.
    if (f.nReason == COMM_FAIL_MISSING || (f.nNode == COMM_NODE_NONE && f.nReason != COMM_FAIL_OURS))
        szText = szNotThere;
    else if (f.nReason == COMM_FAIL_DENIED)
        szText = szNotAllowed;
    char szMessage[2048];
    int n = std::snprintf(szMessage, sizeof szMessage, "%s\n\n", szText);
    auto add = [&](LPCSTR szFormat, auto... args) {
        if (n >= 0 && static_cast<size_t>(n) < sizeof szMessage)
            n += std::snprintf(szMessage + n, sizeof szMessage - static_cast<size_t>(n), szFormat, args...);
    };
    if (f.bConfigured)
        add(szFromLine, f.szDevice, f.szPort, f.szDevice, f.szProfile);
    else
        add(szFromDefault, f.szDevice, f.szPort, f.szProfile, f.szPort);
    add("\n");
    if (f.nReason == COMM_FAIL_MISSING || f.nNode == COMM_NODE_NONE)
        add(szMissing, f.szDevice);
    else if (f.nNode == COMM_NODE_DIRECTORY)
        add(szDirectory, f.szDevice);
    else if (f.nReason == COMM_FAIL_NOTSERIAL)
        add(szNotSerial, f.szDevice);
    else if (f.nReason == COMM_FAIL_OURS)
        add(szBusyOurs, f.szDevice, f.szHolderPort);
    else if (f.nReason == COMM_FAIL_BUSY && f.lHolderPid != 0)
        add(szBusyNamed, f.szDevice, f.szHolder[0] ? f.szHolder : "a program", static_cast<long>(f.lHolderPid));
    else if (f.nReason == COMM_FAIL_BUSY)
        add(szBusy, f.szDevice);
    else if (f.nReason == COMM_FAIL_EXCLUSIVE)
        add(szExclusive, f.szDevice);
    else if (f.nReason == COMM_FAIL_DENIED && GroupMayUse(f))
        add(szDeniedWithGroup, f.szDevice, f.szGroup, f.szGroup);
    else if (f.nReason == COMM_FAIL_DENIED)
        add(szDeniedNoGroup, f.szDevice, f.szOwner, f.szGroup, static_cast<unsigned>(f.wMode), f.szKernelName);
    ShowCommMessage(szMessage);
}

// A line the port refused: the error word's text, then which setting it
// was, so the user knows what to change.
void ShowRefusedLine(int16_t iPortID, int16_t iResult, int16_t iSpeed, int16_t iParity, int16_t iDataBits,
                     int16_t iStopBits) {
    COMSTAT stat;
    LPCSTR szText = ErrorWordText(static_cast<UINT>(GetCommError(iPortID, &stat)));
    if (!szText) return;
    LPCSTR szParity = SettingText(ParitySetting, iParity);
    LPCSTR szStopBits = SettingText(StopBitsSetting, iStopBits);
    char szMessage[512];
    if (iResult == IE_BAUDRATE)
        std::snprintf(szMessage, sizeof szMessage, "%s\n\nThe port does not take %d baud (the Baud setting).", szText,
                      iSpeed);
    else if (iResult == IE_BYTESIZE)
        std::snprintf(szMessage, sizeof szMessage,
                      "%s\n\nThe port does not take %d data bits (the DataBits setting); it takes 5 to 8.", szText,
                      iDataBits);
    else if (!szParity)
        std::snprintf(szMessage, sizeof szMessage, "%s\n\nThe port does not take parity %d (the Parity setting).",
                      szText, iParity);
    else if (!szStopBits)
        std::snprintf(szMessage, sizeof szMessage, "%s\n\nThe port does not take stop bits %d (the StopBits setting).",
                      szText, iStopBits);
    else
        std::snprintf(szMessage, sizeof szMessage,
                      "%s\n\nThe device refused the line %d baud, %d data bits, parity %s, %s stop bits (the Baud, "
                      "DataBits, Parity and StopBits settings).",
                      szText, iSpeed, iDataBits, szParity, szStopBits);
    ShowCommMessage(szMessage);
}

}  // namespace

int32_t CommPort::count = 0;

CommPort::CommPort() {
    bOpen = 0;
    ++count;
}

CommPort::~CommPort() { --count; }

int16_t CommPort::OpenComPort(int16_t iPort, int16_t iRXBuff, int16_t iTXBuff) {
    char szName[10];
    std::snprintf(szName, sizeof szName, "COM%d", iPort);
    int16_t iResult = OpenComm(szName, static_cast<UINT>(iRXBuff), static_cast<UINT>(iTXBuff));
    // Stored before any box, whose modal loop may repaint the lamps.
    iPortID = iResult;
    bOpen = iResult >= 0 ? 1 : 0;
    if (iResult >= 0) return 1;
    ShowOpenError(iPort, iResult);
    return 0;
}

int16_t CommPort::CloseComPort() {
    int16_t iResult = FlushComm(iPortID, 0);
    if (iResult >= 0) iResult = FlushComm(iPortID, 1);
    if (iResult < 0) Error();
    CloseComm(iPortID);
    return 1;
}

int16_t CommPort::SetComPortParameters(int16_t iSpeed, int16_t iParity, int16_t iDataBits, int16_t iStopBits,
                                       int16_t bXOnXOff, int16_t bHardware) {
    DCB dcb {};
    dcb.Id = static_cast<BYTE>(iPortID & 0xFF);
    dcb.BaudRate = static_cast<UINT>(iSpeed);
    dcb.ByteSize = static_cast<BYTE>(iDataBits & 0xFF);
    dcb.Parity = static_cast<BYTE>(iParity & 0xFF);
    dcb.StopBits = static_cast<BYTE>(iStopBits & 0xFF);
    dcb.RlsTimeout = 0;
    dcb.CtsTimeout = bHardware ? 30 : 0;
    dcb.DsrTimeout = 0;
    dcb.fBinary = 1;
    dcb.fRtsDisable = 0;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = bHardware ? 1 : 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDummy = 0;
    dcb.fDtrDisable = 0;
    dcb.fOutX = bXOnXOff ? 1 : 0;
    dcb.fInX = bXOnXOff ? 1 : 0;
    dcb.fPeChar = 0;
    dcb.fNull = 0;
    dcb.fChEvt = 0;
    dcb.fDtrflow = 0;
    dcb.fRtsflow = bHardware ? 1 : 0;
    dcb.fDummy2 = 0;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 1024;
    dcb.XoffLim = 1024;
    dcb.EofChar = 0x1A;
    dcb.EvtChar = 0;
    dcb.TxDelay = 0;
    int16_t iResult = SetCommState(&dcb);
    if (iResult < 0) {
        ShowRefusedLine(iPortID, iResult, iSpeed, iParity, iDataBits, iStopBits);
        return 0;
    }
    Speed = iSpeed;
    DataBits = iDataBits;
    StopBits = iStopBits;
    Parity = static_cast<int8_t>(iParity & 0xFF);
    XOnXOff = bXOnXOff;
    Hardware = bHardware;
    return 1;
}

int16_t CommPort::SendBytes(int16_t iCount, const void* lpBuffer) {
    if (WriteComm(iPortID, lpBuffer, iCount) < 0) {
        Error();
        return 0;
    }
    return 1;
}

int16_t CommPort::ReceiveBytes(int16_t iCount, void* lpBuffer) {
    if (ReadComm(iPortID, lpBuffer, iCount) < 0) {
        Error();
        return 0;
    }
    return 1;
}

int16_t CommPort::CharsWaitingToBeRead() {
    COMSTAT stat;
    UINT wError = static_cast<UINT>(GetCommError(iPortID, &stat));
    // Line errors are dropped here, as the poll has always done.  A device
    // that went away is not a line error: the poll is the only call that
    // runs while nothing arrives, so it is where the user hears of it.
    if (wError & CE_DISCONNECT) ShowDisconnect(iPortID);
    return static_cast<int16_t>(stat.cbInQue);
}

int16_t CommPort::FlushRX() {
    if (FlushComm(iPortID, 1) < 0) {
        Error();
        return 0;
    }
    return 1;
}

int16_t CommPort::FlushTX() {
    if (FlushComm(iPortID, 0) < 0) {
        Error();
        return 0;
    }
    return 1;
}

int16_t CommPort::Error() {
    COMSTAT stat;
    UINT wError = static_cast<UINT>(GetCommError(iPortID, &stat));
    if (wError == CE_DISCONNECT) {
        ShowDisconnect(iPortID);
        return 1;
    }
    LPCSTR szText = ErrorWordText(wError);
    if (!szText) return 0;
    ShowCommMessage(szText);
    return 1;
}

// ---- end of serial port object -----------------------------------------------

// ---- Communications dialog ---------------------------------------------------

namespace {

// Each list shows the value texts of its key, in the key's order; the code
// beside each is matched against the global setting.
void FillList(HWND hDlg, int16_t iId, const SETTING& setting, int16_t iCurrent) {
    HWND hList = GetDlgItem(hDlg, iId);
    for (int16_t i = 0; i < setting.cValues; ++i) {
        const SETTINGVALUE& v = setting.lpValues[i];
        LRESULT lIndex = SendMessage(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(v.szText));
        // A setting that no row holds (19200 from a hand-edited file) leaves
        // the list without a selection, and OK leaves the key as it is.
        if (v.iCode == iCurrent) SendMessage(hList, CB_SETCURSEL, static_cast<WPARAM>(lIndex), 0);
    }
}

// 0 when the file refused the write.
BOOL WriteSelected(HWND hDlg, int16_t iId, LPCSTR szKey) {
    char sz[80];
    HWND hList = GetDlgItem(hDlg, iId);
    LRESULT lIndex = SendMessage(hList, CB_GETCURSEL, 0, 0);
    if (lIndex < 0) return 1;
    if (SendMessage(hList, CB_GETLBTEXTLEN, static_cast<WPARAM>(lIndex), 0) >= static_cast<LRESULT>(sizeof sz)) return 1;
    SendMessage(hList, CB_GETLBTEXT, static_cast<WPARAM>(lIndex), reinterpret_cast<LPARAM>(sz));
    return WritePrivateProfileString("options", szKey, sz, szFile);
}

// A check box writes the text of its key's code 1 (checked) or 0.
BOOL WriteChecked(HWND hDlg, int16_t iId, const SETTING& setting) {
    return WritePrivateProfileString("options", setting.szKey,
                                     SettingText(setting, IsDlgButtonChecked(hDlg, iId) ? 1 : 0), szFile);
}

BOOL CommunicationsInit(HWND hDlg) {
    char sz[80], szD[80];

    CenterWindow(hDlg);
    FillList(hDlg, IDC_BAUD, BaudSetting, iGlobalBaud);
    FillList(hDlg, IDC_PARITY, ParitySetting, iGlobalParity);
    FillList(hDlg, IDC_DATABITS, DataBitsSetting, iGlobalDataBits);
    FillList(hDlg, IDC_STOPBITS, StopBitsSetting, iGlobalStopBits);

    // The platform answers COMn: with the device's path while the device is
    // there, so only ports that exist are offered.
    HWND hPorts = GetDlgItem(hDlg, IDC_PORT);
    for (int16_t n = 1; n <= 4; ++n) {
        std::snprintf(sz, sizeof sz, "COM%d:", n);
        if (GetProfileString("ports", sz, "", szD, sizeof szD) > 0) {
            LRESULT lIndex = SendMessage(hPorts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
            if (n == iGlobalPort) SendMessage(hPorts, CB_SETCURSEL, static_cast<WPARAM>(lIndex), 0);
        }
    }

    CheckDlgButton(hDlg, IDC_XONXOFF, bGlobalXonXoff);
    CheckDlgButton(hDlg, IDC_CTSRTS, bGlobalCtsRts);
    return 1;
}

// 0 when the file refused a write (the user has been told): the dialog
// stays open with the user's choices, for another try or Cancel.
BOOL CommunicationsOk(HWND hDlg) {
    char sz[80], szD[80];

    BeginProfileSave(szFile);
    BOOL bSaved = WriteSelected(hDlg, IDC_BAUD, BaudSetting.szKey);
    bSaved = WriteSelected(hDlg, IDC_PARITY, ParitySetting.szKey) && bSaved;
    bSaved = WriteSelected(hDlg, IDC_DATABITS, DataBitsSetting.szKey) && bSaved;
    bSaved = WriteSelected(hDlg, IDC_STOPBITS, StopBitsSetting.szKey) && bSaved;
    bSaved = WriteChecked(hDlg, IDC_XONXOFF, XonXoffSetting) && bSaved;
    bSaved = WriteChecked(hDlg, IDC_CTSRTS, CtsRtsSetting) && bSaved;

    HWND hPorts = GetDlgItem(hDlg, IDC_PORT);
    LRESULT lIndex = SendMessage(hPorts, CB_GETCURSEL, 0, 0);
    if (lIndex >= 0 && SendMessage(hPorts, CB_GETLBTEXTLEN, static_cast<WPARAM>(lIndex), 0) >= 4) {
        SendMessage(hPorts, CB_GETLBTEXT, static_cast<WPARAM>(lIndex), reinterpret_cast<LPARAM>(sz));
        // "COMn:" is stored as the digit alone.
        szD[0] = sz[3];
        szD[1] = '\0';
        bSaved = WritePrivateProfileString("options", PortSetting.szKey, szD, szFile) && bSaved;
    }
    bSaved = WritePrivateProfileString(nullptr, nullptr, nullptr, szFile) && bSaved;
    if (!bSaved) return 0;

    LoadGlobalsFromIni();
    int16_t iPort = static_cast<int16_t>(GetPrivateProfileInt("options", PortSetting.szKey, PortSetting.iDefault, szFile));
    // Reopened even when it is the same port: the new line settings apply
    // from a clean start.
    if (GlobalPort.IsOpen() == 1) GlobalPort.CloseComPort();
    if (GlobalPort.OpenComPort(iPort, 4096, 4096) == 1)
        GlobalPort.SetComPortParameters(iGlobalBaud, iGlobalParity, iGlobalDataBits, iGlobalStopBits, bGlobalXonXoff,
                                        bGlobalCtsRts);
    return 1;
}

}  // namespace

LRESULT idmCommunications(HWND hWnd, UINT, WPARAM, LPARAM) {
    Communications(hWnd);
    return 0;
}

void Communications(HWND hWnd) {
    DialogBox(static_cast<HINSTANCE>(GetWindowWord(hWnd, GWW_HINSTANCE)), IDD_COMMUNICATIONS, hWnd, COMMUNICATIONSPROC);
}

BOOL COMMUNICATIONSPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return CommunicationsInit(hDlg);
    if (message != WM_COMMAND) return 0;
    if (wParam == IDOK) {
        if (CommunicationsOk(hDlg)) EndDialog(hDlg, 1);
        return 1;
    }
    if (wParam == IDCANCEL) {
        EndDialog(hDlg, 0);
        return 1;
    }
    return 0;
}

// ---- end of Communications dialog ----------------------------------------------
