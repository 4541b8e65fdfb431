// The administrator's console commands "rpg_*": one record per command in a static list, and one
// dispatcher that serves every one of them.
#pragma once

#include <cstdint>

#include "havlok_lists.h"

// A command's action: argc arguments in argv (the command's name not among them), argstr the whole
// argument text as the engine gives it, cmdname the name as typed. 1 on success, 0 on failure.
typedef int (*cmd_func)(int argc, const char **argv, const char *argstr, const char *cmdname);

class CRPG_Commands : public CRPG_StaticLinkedList<CRPG_Commands> {
  public:
    char name[64]; // without the "rpg_" prefix
    char desc[128];
    uint32_t minargs;
    char args[128];
    cmd_func func;

    // Copies the texts, cut to their buffers, and appends the record to the list.
    CRPG_Commands(const char *name, const char *desc, unsigned minargs, const char *args, cmd_func func);
    ~CRPG_Commands();
    CRPG_Commands(const CRPG_Commands &) = delete;
    CRPG_Commands &operator=(const CRPG_Commands &) = delete;

    // The engine's callback of every "rpg_" console command.
    static void ExecCmd();
};
