// Languages: one text per key, looked up by key id for each player's own language.
#pragma once

#include <cstdint>

#define TXTDB_KEY_COUNT 52

struct txtkey_t {
    char *text; // owned; null until assigned
    char name[32];
    uint32_t id;
};

class CRPG_TextDB {
  public:
    txtkey_t *keys[TXTDB_KEY_COUNT]; // keys[i] is the key with id i

    CRPG_TextDB();
    ~CRPG_TextDB();
    CRPG_TextDB(const CRPG_TextDB &) = delete;
    CRPG_TextDB &operator=(const CRPG_TextDB &) = delete;

    // Replaces the key's text with a copy; refuses a null or empty text (0, key unchanged).
    static unsigned assign_key(txtkey_t *key, const char *text);
    // The key with that id, null for an id outside the table.
    txtkey_t *IDtoKey(unsigned id);

  private:
    txtkey_t key_storage[TXTDB_KEY_COUNT];
};
