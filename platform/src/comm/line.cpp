#include "comm/line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace w16::comm {

namespace {

struct SpeedRow {
    unsigned uBaud;
    speed_t code;
};

// Every rate termios has a code for that a 16-bit number can hold.
constexpr SpeedRow kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},   {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200}, {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},
    {38400, B38400}, {57600, B57600},
};

constexpr tcflag_t kDataBits[] = {CS5, CS6, CS7, CS8};

}  // namespace

speed_t SpeedCode(unsigned uBaud) {
    for (const auto& row : kSpeeds)
        if (row.uBaud == uBaud) return row.code;
    return B0;
}

int16_t LineFromDCB(const DCB& dcb, termios* pt, ModemLines* pLines) {
    std::memset(pt, 0, sizeof *pt);
    speed_t speed = SpeedCode(dcb.BaudRate);
    if (speed == B0) return IE_BAUDRATE;
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return IE_BYTESIZE;
    if (dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS) return IE_DEFAULT;

    // CLOCAL: a reader without carrier detect must not hang or hang up the
    // port.  HUPCL drops DTR on close, as closing a serial port should.
    tcflag_t cflag = CREAD | CLOCAL | HUPCL | kDataBits[dcb.ByteSize - 5];
    switch (dcb.Parity) {
        case ODDPARITY: cflag |= PARENB | PARODD; break;
        case EVENPARITY: cflag |= PARENB; break;
        case MARKPARITY: cflag |= PARENB | CMSPAR | PARODD; break;
        case SPACEPARITY: cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    // The line has one and two stop bits; one and a half is what a UART
    // sends for "two" at five data bits, so two is the nearest it can do.
    if (dcb.StopBits != ONESTOPBIT) cflag |= CSTOPB;
    // termios ties both directions of hardware flow control to one flag.
    if (dcb.fOutxCtsFlow || dcb.fRtsflow) cflag |= CRTSCTS;
    pt->c_cflag = cflag;

    // Raw 8-bit input: nothing translated, stripped or dropped.  A break
    // would otherwise arrive as a NUL byte that nobody sent; it is counted
    // as a line error instead.
    tcflag_t iflag = IGNBRK;
    if (dcb.fParity) iflag |= INPCK | IGNPAR;
    if (dcb.fOutX) iflag |= IXON;
    if (dcb.fInX) iflag |= IXOFF;
    pt->c_iflag = iflag;
    pt->c_oflag = 0;
    pt->c_lflag = 0;
    for (auto& cc : pt->c_cc) cc = _POSIX_VDISABLE;
    pt->c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    pt->c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    // Reads return at once with what is there: the program polls.
    pt->c_cc[VMIN] = 0;
    pt->c_cc[VTIME] = 0;
    cfsetispeed(pt, speed);
    cfsetospeed(pt, speed);

    if (pLines) {
        pLines->raise = (dcb.fDtrDisable ? 0 : TIOCM_DTR) | (dcb.fRtsDisable ? 0 : TIOCM_RTS);
        pLines->drop = (dcb.fDtrDisable ? TIOCM_DTR : 0) | (dcb.fRtsDisable ? TIOCM_RTS : 0);
    }
    return 0;
}

bool SameLine(const termios& asked, const termios& got) {
    constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    tcflag_t a = asked.c_cflag & kLineBits;
    tcflag_t g = got.c_cflag & kLineBits;
    // Without parity the odd and stick bits mean nothing.
    if (!(a & PARENB)) {
        a &= ~(PARODD | CMSPAR);
        g &= ~(PARODD | CMSPAR);
    }
    return a == g && cfgetospeed(&asked) == cfgetospeed(&got) &&
           (asked.c_iflag & (IXON | IXOFF)) == (got.c_iflag & (IXON | IXOFF));
}

}  // namespace w16::comm
