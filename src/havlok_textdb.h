// Languages: one text per key for everything a player reads. The built-in language is always
// there; the files of cfg/havlok/languages/ each add one, starting from the built-in texts.
#pragma once

#include <cstdint>

#include "havlok_lists.h"
#include "havlok_platform.h"

class KVTree;

#define TXTDB_KEY_COUNT 52

struct txtkey_t {
    char *text; // owned; null until assigned
    char name[32];
    uint32_t id;
};

// The list holds the built-in language first, then the files' languages in directory order. The
// languages live from map activation to map end.
class CRPG_TextDB : public CRPG_StaticLinkedList<CRPG_TextDB> {
  public:
    char *file = nullptr; // the file name, owned; null for the built-in language
    char *name = nullptr; // the display name, owned; null when the file gives none
    uint8_t is_default = 0;
    txtkey_t *keys[TXTDB_KEY_COUNT]; // keys[i] is the key with id i

    static CRPG_TextDB *deflang;

    // An unlisted language whose keys have their names and no texts.
    CRPG_TextDB();
    ~CRPG_TextDB();
    CRPG_TextDB(const CRPG_TextDB &) = delete;
    CRPG_TextDB &operator=(const CRPG_TextDB &) = delete;

    static void Init();
    static void ShutDown();
    // Releases every language, then loads the built-in one and every language file.
    static void LoadLanguages();
    static void UnloadLanguages();
    static void LoadDefault();

    void init_keyarray();
    // Reads a chain of blocks: in_menu 0 the top level of a file, 1 the blocks inside "Menu".
    void parse_txtfile(KVTree *block, unsigned in_menu);

    // Replaces the key's text with a copy; refuses a null or empty text (0, key unchanged).
    static unsigned assign_key(txtkey_t *key, const char *text);
    // The key whose name is the formatted text, ignoring case; null if none.
    txtkey_t *NametoKey(const char *format, ...) HAVLOK_PRINTF(2, 3);
    // The key with that id, null for an id outside the table.
    txtkey_t *IDtoKey(unsigned id);

    // Whether text may stand in for reference as a printf format: the same conversions in the
    // same order (length modifier and letter; flags, width and precision may differ), no "*", no
    // positional "%N$", no "%n", nothing undefined; "%%" is text.
    static bool placeholders_match(const char *text, const char *reference);

  private:
    // Assigns a file's text to a key, unless it would not work as the key's format.
    void assign_from_file(unsigned id, const char *text);

    txtkey_t key_storage[TXTDB_KEY_COUNT];
};

// The first language from a file of that name (ignoring case); null if none.
CRPG_TextDB *FiletoTextDB(const char *filename);
