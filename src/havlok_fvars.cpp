/*
 * Lets text settings with built-in defaults be overridden from the key-value file filevars.txt.
 * Each variable splits its slash-separated path into sections and a key when constructed, and
 * joins a shared list if that path is usable. LoadFVars later walks the list against the parsed
 * file and passes each non-empty match to set_value, which refreshes the text and all its numeric
 * readings together. It needs the engine pointer, so it has to run after that is filled; until
 * then, and whenever the lookup fails, the defaults stand.
 */
#include "havlok_fvars.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "havlok_platform.h"

#include "havlok_cfgfiles.h"
#include "havlok_kvfile.h"
#include "havlok_kvtree.h"
#include "havlok_misc.h"
#include "strtools.h"

// Looked up as key "help_site" in section "urls".
CRPG_FileVar URL_HelpSite("URL_HelpSite", "http://havlok.example.org/", "urls/help_site");

static char *copy_text(const char *text, size_t len) {
    char *copy = new char[len + 1];
    memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

// The default is stored before the path is checked, so a variable with a rejected path still has
// its name and readings but stays off the list, and LoadFVars never changes it.
CRPG_FileVar::CRPG_FileVar(const char *n, const char *default_value, const char *p) {
    if (!n || !p || !strlen(p)) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (n == NULL) || (p == NULL) || !strlen(p)", "havlok_fvars",
                             __LINE__);
        return;
    }
    name = copy_text(n, strlen(n));
    set_value(default_value && *default_value ? default_value : nullptr);

    // The last "/" ends the sections; a path without sections cannot be looked up.
    size_t i = strlen(p);
    while (i > 0 && p[i] != '/')
        --i;
    if (i <= 1) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): i <= 1", "havlok_fvars", __LINE__);
        return;
    }
    path = copy_text(p, i);
    // Each slash becomes a terminator, leaving the sections as consecutive strings: "ab/cd/key"
    // gives "ab", "cd" and a path_len of 5. The length must be kept because strlen would stop
    // after "ab".
    for (size_t c = 0; c < i; ++c) {
        if (path[c] == '/')
            path[c] = '\0';
    }
    path_len = (uint32_t)i;
    key = copy_text(p + i + 1, strlen(p + i + 1));
    // Joined last, so whatever parse_fvdb meets in the list has both path and key.
    ll_add();
    listed = true;
}

CRPG_FileVar::~CRPG_FileVar() {
    // A variable that goes before the library does (a test's own) must not stay in the list.
    if (listed)
        ll_del();
    delete[] value_text;
    delete[] key;
    delete[] path;
    delete[] name;
}

// The integer the text starts with, clamped to 32 bits.
static int32_t text_to_int(const char *text) {
    // Where long has 64 bits, strtol can return values outside the 32-bit range, and a bare cast
    // would wrap them.
    long value = strtol(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return (int32_t)value;
}

// Null is stored as "0". With "-2.75" the integer is -2, the float -2.75, the unsigned float 2
// (fraction dropped, then sign) and the boolean false.
void CRPG_FileVar::set_value(const char *text) {
    if (!text)
        text = "0";
    // Copied before the old text is freed, so text may point into the current value.
    char *copy = copy_text(text, strlen(text));
    delete[] value_text;
    value_text = copy;

    value_int = text_to_int(value_text);
    value_uint = CRPG_Utils::atoul(value_text);
    value_float = strtof(value_text, nullptr);
    value_ufloat = (float)std::fabs(std::trunc(strtod(value_text, nullptr)));
    // A single character is true unless it is '0'; anything longer is true only as "true" in any
    // letter case, so "10" reads as false.
    if (strlen(value_text) == 1)
        value_bool = value_text[0] != '0';
    else
        value_bool = strcasecmp(value_text, "true") == 0;
}

void CRPG_FileVar::LoadFVars() {
    if (!ll_first || !s_engine)
        return;

    char game_dir[256] = "";
    s_engine->GetGameDir(game_dir, (int)sizeof game_dir);
    char folder[512];
    V_snprintf(folder, (int)sizeof folder, "%s/cfg/havlok/", game_dir);
    if (s_filesystem)
        s_filesystem->CreateDirHierarchy(folder, nullptr);
    char file[512];
    V_snprintf(file, (int)sizeof file, "%s%s", folder, "filevars.txt");

    KVTree *tree = nullptr;
    switch (LoadKVFile(file, "filevars.txt", 0, tree)) {
    case KVFILE_LOADED:
        parse_fvdb(tree);
        // set_value has copied the texts it took, so nothing still points into the tree.
        tree->deleteThis();
        break;
    case KVFILE_UNPARSABLE:
        CRPG_Utils::ConsoleMsg("Failed to parse file variable database \"%s\", using default values",
                               "Warning", file);
        break;
    case KVFILE_NOT_REGULAR:
        CRPG_Utils::ConsoleMsg("File variable database \"%s\" is not a regular file and was not read, using "
                               "default values",
                               "Warning", file);
        break;
    case KVFILE_TOO_LARGE:
        CRPG_Utils::ConsoleMsg("File variable database \"%s\" is larger than 1 MiB and was not read, using "
                               "default values",
                               "Warning", file);
        break;
    case KVFILE_UNREADABLE:
    case KVFILE_TOO_SMALL:
        CRPG_Utils::ConsoleMsg("No file variable database located at \"%s\", using default values", "Warning",
                               file);
        // The administrator gets one to edit, read from the next start on. Nothing is shipped: an
        // upgrade would overwrite it.
        CRPG_ConfigFiles::WriteFileVarsFile(file);
        break;
    }
}

// Only sections have names to descend through; a plain value of the same name is passed over.
static bool is_section(KVTree *kv) { return kv->GetString(nullptr, nullptr) == nullptr; }

// Starts with kv itself, which may be a plain value, hence the section test. The first match wins;
// a later section of the same name is not searched.
KVTree *CRPG_FileVar::scan_kvtree(KVTree *kv, const char *name) {
    for (; kv; kv = kv->GetNextTrueSubKey()) {
        if (is_section(kv) && CRPG_Utils::istrcmp(kv->GetName(), name))
            return kv;
    }
    return nullptr;
}

void CRPG_FileVar::parse_fvdb(KVTree *kv) {
    if (!kv) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): kv == NULL", "havlok_fvars", __LINE__);
        return;
    }
    for (CRPG_FileVar *var = ll_first; var; var = var->ll_next) {
        const char *section = var->path;
        const char *end = var->path + var->path_len;
        KVTree *found = scan_kvtree(kv, section);
        // Steps over one terminator per level and descends into the children, stopping at path_len
        // or at the first section not found.
        for (section += strlen(section) + 1; found && section < end; section += strlen(section) + 1) {
            KVTree *first_child = found->GetFirstSubKey();
            found = first_child ? scan_kvtree(first_child, section) : nullptr;
        }
        if (!found)
            continue;
        // A missing key and an empty value look the same here, and both keep the current value.
        const char *value = found->GetString(var->key, "");
        if (!*value)
            continue;
        var->set_value(value);
        CRPG_Utils::DebugMsg("Found a matching file variable for: %s (%s)", var->name, var->value_text);
    }
}
