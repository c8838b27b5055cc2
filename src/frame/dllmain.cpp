// Windows entry routine: nothing to set up or tear down, success for every reason.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
