/*
 * Starts the application unless the command line yields an exit code.
 */
#include "cmdline.h"
#include "tolvan.h"

int main(int argc, char** argv) {
    SetProgramName(szApplication);
    if (int rc = TolvanCommandLine(argc, argv); rc >= 0) return rc;
    return PlatformRun(argc, argv, WINMAIN);
}
