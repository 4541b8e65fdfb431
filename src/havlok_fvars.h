// File variables: values that depend on the game build or the site (property names, offsets, the
// help site's address), built in with a default and replaceable from cfg/havlok/filevars.txt.
#pragma once

#include <cstdint>

#include "havlok_lists.h"

class KVTree;

// Every variable that was constructed with a valid name and path is in the list, in the order of
// construction (static objects: the order of declaration within a file).
class CRPG_FileVar : public CRPG_StaticLinkedList<CRPG_FileVar> {
  public:
    char *path = nullptr; // the section names of the path, each ended by a NUL
    char *key = nullptr;  // the key inside the innermost section
    uint32_t path_len = 0;
    char *value_text = nullptr;
    int32_t value_int = 0;
    uint32_t value_uint = 0;
    float value_float = 0.0f;
    float value_ufloat = 0.0f;
    bool value_bool = false;
    char *name = nullptr;

    // path is "section/.../key"; an absent or empty default counts as none ("0").
    CRPG_FileVar(const char *name, const char *default_value, const char *path);
    ~CRPG_FileVar();
    CRPG_FileVar(const CRPG_FileVar &) = delete;
    CRPG_FileVar &operator=(const CRPG_FileVar &) = delete;

    // Stores the text (none: "0") and every typed view of it.
    void set_value(const char *text);

    // Reads filevars.txt of the game directory's cfg/havlok/ folder; once per plug-in load.
    static void LoadFVars();
    // Applies a loaded tree to every listed variable.
    static void parse_fvdb(KVTree *kv);
    // The first section named name (ignoring case), kv itself or one of the sections after it.
    static KVTree *scan_kvtree(KVTree *kv, const char *name);

  private:
    bool listed = false;
};

// The web address of the help pages: the greeting line, the identity answers, the help panels.
extern CRPG_FileVar URL_HelpSite;
