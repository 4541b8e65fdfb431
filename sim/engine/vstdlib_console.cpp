/*
 * Finds the ICvar of a console library already in the process, and the address of the pointer to
 * its chain's first object. The caller's struct is filled in only when both are found; otherwise
 * why gets the reason.
 */
#include "vstdlib_console.h"

#include <dlfcn.h>

#include "icvar.h"
#include "interface.h"

bool FindLibraryConsole(EngineConsole &console, std::string &why) {
    const char *file = "vstdlib_i486.so";
    // RTLD_NOLOAD yields a handle only for a library already loaded, so this call never brings in
    // a second console.
    void *library = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (!library) {
        why = std::string("the console library ") + file + " is not loaded";
        return false;
    }
    CreateInterfaceFn create = reinterpret_cast<CreateInterfaceFn>(dlsym(library, "CreateInterface"));
    // ConCommandBase::s_pConCommandBases of the library's own tier1: ours has one of the same name.
    void *head = dlsym(library, "_ZN14ConCommandBase18s_pConCommandBasesE");
    int return_code = IFACE_FAILED;
    ICvar *cvar = create ? static_cast<ICvar *>(create(VENGINE_CVAR_INTERFACE_VERSION, &return_code)) : nullptr;
    dlclose(library); // the server keeps it loaded
    if (!cvar || !head) {
        why = std::string(file) + " offers no " VENGINE_CVAR_INTERFACE_VERSION " console or no chain of it";
        return false;
    }
    cvar->Init();
    console.cvar = cvar;
    console.head = static_cast<ConCommandBase **>(head);
    return true;
}
