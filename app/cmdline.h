// The command line.  Tolvan is set up through its dialogs and takes no
// arguments; these options only tell about it.
#pragma once

// -1 when the program is to start; otherwise the exit code, the option's
// answer having been written.
int TolvanCommandLine(int argc, char** argv);
