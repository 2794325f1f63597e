#include "tolvan.h"

int main(int argc, char** argv) { return PlatformRun(argc, argv, WINMAIN); }
