#include "havlok_textdb.h"

#include <cstring>

#include "havlok_misc.h"

CRPG_TextDB::CRPG_TextDB() {
    for (unsigned i = 0; i < TXTDB_KEY_COUNT; ++i) {
        key_storage[i].text = nullptr;
        key_storage[i].name[0] = '\0';
        key_storage[i].id = i;
        keys[i] = &key_storage[i];
    }
}

CRPG_TextDB::~CRPG_TextDB() {
    for (txtkey_t &key : key_storage)
        delete[] key.text;
}

unsigned CRPG_TextDB::assign_key(txtkey_t *key, const char *text) {
    if (!key)
        return 0;
    if (!text) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): str == NULL", "havlok_textdb", __LINE__);
        return 0;
    }
    size_t len = strlen(text);
    if (!len) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): !len", "havlok_textdb", __LINE__);
        return 0;
    }
    char *copy = new char[len + 1];
    memcpy(copy, text, len + 1);
    delete[] key->text;
    key->text = copy;
    return 1;
}

txtkey_t *CRPG_TextDB::IDtoKey(unsigned id) {
    if (id > TXTDB_KEY_COUNT) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): id > TXTDB_KEY_COUNT", "havlok_textdb", __LINE__);
        return nullptr;
    }
    if (id == TXTDB_KEY_COUNT)
        return nullptr;
    return keys[id];
}
