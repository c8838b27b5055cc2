// Windows entry routine. The module's entry point is the C runtime's standard DLL
// start-up, which initialises the runtime on process attach, tears it down on
// detach, and calls this routine for every reason in between. Velmora has nothing of
// its own to set up or tear down, so it reports success (TRUE) for process attach,
// process detach, thread attach and thread detach alike.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
