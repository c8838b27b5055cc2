/* The start-up of the MSVC-mode hosts, which link no static CRT start-up code: the
 * Universal CRT's DLL (ucrtbase.dll) initialises itself when it loads, so the entry
 * point only runs main and ends the process with its result. _fltused is the symbol
 * that MSVC-mode objects using floating point refer to. */
#include <windows.h>

int main(void);
int _fltused = 0;

void __cdecl mainCRTStartup(void) { ExitProcess((UINT)main()); }
