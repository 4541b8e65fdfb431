// The console of the server's console library, the SDK's vstdlib_i486.so, as a real engine takes
// it: its ICvar, and where it keeps the first object of its chain (which the interface offers no
// way to unlink; the published host finds the same place for it).
#pragma once

#include <string>

class ConCommandBase;
class ICvar;

struct EngineConsole {
    ICvar *cvar = nullptr;
    ConCommandBase **head = nullptr;
};

// From the library already loaded with the server; false, with the reason, without it.
bool FindLibraryConsole(EngineConsole &console, std::string &why);
