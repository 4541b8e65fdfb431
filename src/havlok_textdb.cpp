/*
 * Keeps the plug-in's texts in several languages: a fixed table gives each text its id, its place
 * in a language file and its built-in wording, and a language object owns its own copies of the
 * texts. A load discards the old list, builds the built-in language, then turns the .txt files of
 * the languages folder into further objects that start out with the built-in texts, so a file may
 * set just some of them. A file's text that serves as a printf format is taken only when its
 * conversions match the built-in ones. Texts are then found by id or name, and languages by file
 * name. A reload deletes the old objects, so pointers to them or their keys do not outlive it.
 */
#include "havlok_textdb.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "havlok_platform.h"

#include "havlok.h"
#include "havlok_kvfile.h"
#include "havlok_kvtree.h"
#include "havlok_menu.h"
#include "havlok_misc.h"
#include "strtools.h"

// Points into the language list and owns nothing. load_language_file reads it without a null test,
// so LoadDefault has to run before any file is loaded.
CRPG_TextDB *CRPG_TextDB::deflang = nullptr;

namespace {

// A key: its name, where a language file sets it (in_menu 1: a block inside "Menu"; no block:
// never from a file), the built-in text, and whether the text is used as a format (the chat and
// hint texts) or shown as written (the captions of the menu, the upgrades' names).
struct key_def {
    const char *name;
    unsigned in_menu;
    const char *block;
    const char *field;
    const char *text;
    bool format;
};

// A row's position is its key's id: row 13 is newlvl.msg1, which the stats code asks for as id 13.
// Inserting or moving a row shifts the ids after it, so such constants must change with it. The
// conversions of a format text are also what a translation is compared with, and must agree with
// the arguments its callers pass.
const key_def key_table[TXTDB_KEY_COUNT] = {
    {"greeting.msg1", 0, "Greeting", "greeting", "Type \"rpgmenu\" to bring up your options.", true},
    {"items.regen", 0, "Items", "regen", "Regeneration", false},
    {"items.hbonus", 0, "Items", "hbonus", "Health+", false},
    {"items.resup", 0, "Items", "resup", "Resupply", false},
    {"items.vamp", 0, "Items", "vamp", "Vampire", false},
    {"items.stealth", 0, "Items", "stealth", "Stealth", false},
    {"items.ljump", 0, "Items", "ljump", "LongJump", false},
    {"items.fnade", 0, "Items", "fnade", "FireGrenade", false},
    {"items.icestab", 0, "Items", "icestab", "IceStab", false},
    {"items.fpistol", 0, "Items", "fpistol", "FrostPistol", false},
    {"items.denial", 0, "Items", "denial", "Denial", false},
    {"items.impulse", 0, nullptr, nullptr, "Impulse", false},
    {"items.medic", 0, nullptr, nullptr, "Medic", false},
    {"newlvl.msg1", 0, "NewLevel", "new_lvl1", "%s is now Level %d", true},
    {"newlvl.msg2", 0, "NewLevel", "new_lvl2",
     "You have new credits (%ld total). Type \"rpgmenu\" to buy upgrades.", true},
    {"newbielvl.msg1", 0, "NewbieText", "newbie_lvl1",
     "\x04"
     "You have gained a new Level! This means you can buy Upgrades which give you an advantage over your "
     "opponents.\x01", true},
    {"newbielvl.msg2", 0, "NewbieText", "newbie_lvl2",
     "\x04"
     "Type \"\x03"
     "rpgmenu\x04"
     "\" in chat, or type it into the console to bring up a menu from which you can buy Upgrades.\x01", true},
    {"exphint.msg1", 0, "ExpHintBox", "exp_hint", "Experience Gained: %ld+\nExperience Quota: %ld/%ld", true},
    {"rpgrank.msg1", 0, "rpgrank", "rpgrank",
     "%s is Level %ld, ranked %ld/%ld with %ld/%ld Experience and %ld Credits", true},
    {"rpgtop10.msg1", 0, "rpgtop10", "top10_title", "Top 10 HAVLOK Players", false},
    {"menu_txt.level", 1, "Text", "level", "Level", false},
    {"menu_txt.exp_short", 1, "Text", "exp_short", "Exp", false},
    {"menu_txt.exp_long", 1, "Text", "exp_long", "Experience", false},
    {"menu_txt.credits", 1, "Text", "credits", "Credits", false},
    {"menu_txt.rank", 1, "Text", "rank", "Rank", false},
    {"menu_txt.cost", 1, "Text", "cost", "Cost", false},
    {"menu_txt.sale", 1, "Text", "sale", "Sale", false},
    {"menu_result.stats_reset", 1, "Result", "stats_reset", "Your stats have been successfully reset.", true},
    {"menu_result.max_lvl", 1, "Result", "max_lvl", "You have reached the maximum level for this item.", true},
    {"menu_result.not_enough_credits", 1, "Result", "not_enough_credits",
     "You do not have enough credits to buy %s Lvl %d. (Requires %d Credits)", true},
    {"menu_result.item_bought", 1, "Result", "item_bought", "%s Level %ld successfully purchased.", true},
    {"menu_result.item_sold", 1, "Result", "item_sold", "%s Level %ld has been sold.", true},
    {"menu_result.lang_changed", 1, "Result", "lang_changed",
     "HAVLOK text will now appear in the %s language.", true},
    {"menu_opt.upgrades", 1, "Options", "upgrades", "Upgrades", false},
    {"menu_opt.sell", 1, "Options", "sell", "Sell", false},
    {"menu_opt.stats", 1, "Options", "stats", "Stats", false},
    {"menu_opt.settings", 1, "Options", "settings", "Settings", false},
    {"menu_opt.help", 1, "Options", "help", "Help", false},
    {"menu_opt.next", 1, "Options", "next", "Next", false},
    {"menu_opt.previous", 1, "Options", "previous", "Previous", false},
    {"menu_opt.yes", 1, "Options", "yes", "Yes", false},
    {"menu_opt.no", 1, "Options", "no", "No", false},
    {"menu_opt.reset_stats", 1, "Options", "reset_stats", "Reset Stats", false},
    {"menu_opt.language", 1, "Options", "language", "Language", false},
    {"menu_opt.exit", 1, "Options", "exit", "Exit", false},
    {"menu_confirm.sell_confirm", 1, "Confirm", "sell_confirm", "Are you sure?", false},
    {"menu_confirm.reset_confirm", 1, "Confirm", "reset_confirm",
     "WARNING: You will lose all Levels, Credits, and Experience.\nReset stats permanently?", false},
    {"menu_help.about", 1, "Help", "about", "About HAVLOK", false},
    {"menu_help.upgrades", 1, "Help", "upgrades", "HAVLOK Upgrades", false},
    {"menu_help.commands", 1, "Help", "commands", "HAVLOK Commands", false},
    {"menu_help.acronyms", 1, "Help", "acronyms", "HAVLOK Acronyms", false},
    {"menu_misc.no_items", 1, "Misc", "no_items", "No items available", false},
};

// One conversion of a printf format, as far as the arguments it reads go.
struct conversion {
    // The length modifier, such as "l" in "%ld"; empty for a plain "%d".
    std::string length;
    char letter;
    // "%ld" and "%d" differ, since they read arguments of different types. Flags, width and
    // precision are not kept, so "%5ld" equals "%ld".
    bool operator==(const conversion &o) const { return length == o.length && letter == o.letter; }
};

// Widths and precisions above this many digits only make formatting slow.
const int kMaxFieldDigits = 3;

// Moves p past the digits even when it refuses them. No digits at all is accepted; 999 passes and
// 1000 does not.
bool skip_field_digits(const char *&p) {
    int digits = 0;
    for (; isdigit((unsigned char)*p); ++p)
        ++digits;
    return digits <= kMaxFieldDigits;
}

// The conversions of text, in order; false when it holds anything that does not read exactly
// one argument of a known type, or nothing at all for "%%".
bool parse_conversions(const char *text, std::vector<conversion> &out) {
    // The longer modifier stands before its own prefix: with "l" tried first, "%lld" would leave a
    // second "l" where the conversion letter is expected and be refused.
    static const char *const lengths[] = {"hh", "h", "ll", "l", "j", "z", "t", "L"};
    for (const char *p = text; *p; ++p) {
        if (*p != '%')
            continue;
        if (*++p == '%')
            continue;
        // strchr also finds the terminating zero, so without the test of *p a text ending in "%"
        // would be read past its end.
        while (*p && strchr("-+ #0", *p))
            ++p;
        // A "*" would take an additional int argument for the width, and "$" after digits, as in
        // "%2$s", picks an argument by position, which a comparison in order cannot describe.
        if (*p == '*' || !skip_field_digits(p) || *p == '$')
            return false;
        if (*p == '.') {
            ++p;
            if (*p == '*' || !skip_field_digits(p))
                return false;
        }
        conversion c;
        for (const char *length : lengths) {
            if (strncmp(p, length, strlen(length)) == 0) {
                c.length = length;
                p += strlen(length);
                break;
            }
        }
        // A text that ends inside a conversion is refused here. So is "%n", which is not in the
        // list because it writes through its argument instead of printing it.
        if (!*p || !strchr("diouxXeEfFgGaAcsp", *p))
            return false;
        c.letter = *p;
        out.push_back(c);
    }
    return true;
}

} // namespace

// Both texts must parse and give the same conversions in the same order. Against "%s is now Level
// %d", the text "%s: %d" matches, while "Level %d: %s" does not, as the caller's arguments would
// be read as the wrong types. Null on either side is no match.
bool CRPG_TextDB::placeholders_match(const char *text, const char *reference) {
    if (!text || !reference)
        return false;
    std::vector<conversion> got, wanted;
    return parse_conversions(text, got) && parse_conversions(reference, wanted) && got == wanted;
}

CRPG_TextDB::CRPG_TextDB() {
    // init_keyarray releases whatever text a key holds, so the pointers must be null before its
    // first run.
    for (txtkey_t &key : key_storage)
        key.text = nullptr;
    init_keyarray();
}

// Frees only what the object owns and does not take it off the language list; UnloadLanguages does
// that before deleting.
CRPG_TextDB::~CRPG_TextDB() {
    for (txtkey_t &key : key_storage)
        delete[] key.text;
    delete[] file;
    delete[] name;
}

// The caller owns the copy and releases it with delete[]. The text must not be null.
static char *copy_text(const char *text) {
    size_t len = strlen(text);
    char *copy = new char[len + 1];
    memcpy(copy, text, len + 1);
    return copy;
}

// Ties each key to its table row and leaves it without a text, so assign_key has to follow before
// the key is of use.
void CRPG_TextDB::init_keyarray() {
    for (unsigned i = 0; i < TXTDB_KEY_COUNT; ++i) {
        txtkey_t &key = key_storage[i];
        V_snprintf(key.name, (int)sizeof key.name, "%s", key_table[i].name);
        key.id = i;
        delete[] key.text;
        key.text = nullptr;
        keys[i] = &key;
    }
}

void CRPG_TextDB::Init() {
    // The list is empty here unless a map was activated twice without ending in between; the
    // reload releases whatever is left instead of losing it.
    LoadLanguages();
}

void CRPG_TextDB::ShutDown() { UnloadLanguages(); }

void CRPG_TextDB::UnloadLanguages() {
    // The head is read anew on each pass, so the loop ends only because ll_del takes the current
    // head off the list.
    while (CRPG_TextDB *lang = ll_first) {
        lang->ll_del();
        delete lang;
    }
    // The built-in language was in the list too and is deleted by now.
    deflang = nullptr;
}

// No table text is empty, so after this each key of the built-in language has a text, which the
// file languages then copy.
void CRPG_TextDB::LoadDefault() {
    CRPG_TextDB *lang = new CRPG_TextDB;
    deflang = lang;
    lang->name = copy_text("Default");
    lang->is_default = 1;
    lang->ll_add();
    for (unsigned i = 0; i < TXTDB_KEY_COUNT; ++i)
        assign_key(lang->keys[i], key_table[i].text);
}

static bool has_txt_extension(const char *name) {
    // Only the part after the last dot counts: "german.txt" passes, "german.txt.bak" does not.
    // Unlike strcmp, istrcmp is true when the strings are equal.
    const char *dot = strrchr(name, '.');
    return dot && CRPG_Utils::istrcmp(dot + 1, "txt");
}

// One language file: parsed into a new language appended to the list, or refused with a warning.
static void load_language_file(const file_info &entry) {
    KVTree *tree = nullptr;
    switch (LoadKVFile(entry.path, entry.path, 5, tree)) {
    case KVFILE_UNREADABLE:
        CRPG_Utils::ConsoleMsg("Failed to open language file: %s", "Warning", entry.name);
        return;
    case KVFILE_NOT_REGULAR:
        CRPG_Utils::ConsoleMsg("Language file %s is not a regular file and was skipped", "Warning", entry.name);
        return;
    case KVFILE_TOO_LARGE:
        CRPG_Utils::ConsoleMsg("Language file %s is larger than 1 MiB and was skipped", "Warning", entry.name);
        return;
    case KVFILE_TOO_SMALL:
        CRPG_Utils::ConsoleMsg("Language file %s is too small", "Warning", entry.name);
        return;
    case KVFILE_UNPARSABLE:
        CRPG_Utils::ConsoleMsg("Failed to parse language file: %s", "Warning", entry.name);
        return;
    case KVFILE_LOADED:
        break;
    }

    // Created only once the file has parsed, so a refused file leaves no half-filled language in
    // the list.
    CRPG_TextDB *lang = new CRPG_TextDB;
    // The bare file name with its extension, which FiletoTextDB compares with.
    lang->file = copy_text(entry.name);
    lang->ll_add();
    // The built-in texts go in first, so a key that the file leaves out, leaves empty or fills
    // with wrong placeholders keeps a usable text.
    for (int i = TXTDB_KEY_COUNT - 1; i >= 0; --i) {
        if (!CRPG_TextDB::assign_key(lang->keys[i], CRPG_TextDB::deflang->keys[i]->text))
            CRPG_Utils::DebugMsg("Failed to assign default key #%d to new TextDB", i);
    }
    lang->parse_txtfile(tree, 0);
    // assign_key and the language name took copies, so nothing in the language points into the
    // tree.
    tree->deleteThis();
}

void CRPG_TextDB::LoadLanguages() {
    // These two calls come while the old language objects still exist; UnloadLanguages then
    // deletes them.
    CRPG_Menu::CloseLanguageLists();
    CRPG_Player::RememberLanguages();
    UnloadLanguages();
    LoadDefault();

    if (!s_engine)
        return;
    char game_dir[256] = "";
    s_engine->GetGameDir(game_dir, (int)sizeof game_dir);
    char folder[260];
    V_snprintf(folder, (int)sizeof folder, "%s%s", game_dir, "/cfg/havlok/languages/");

    // One bad entry (a dangling link, a name too long for the path, a folder named like a language)
    // is said and passed over; only a folder that cannot be read ends the walk.
    file_info entry;
    for (unsigned n = 0;; ++n) {
        // 1 is a usable entry and 2 the end of the folder. With any other answer the name decides:
        // filled, this one entry failed; empty, the folder itself did.
        int found = CRPG_Utils::traverse_dir(entry, folder, n);
        if (found == 2)
            break;
        if (found != 1 && !entry.name[0]) {
            CRPG_Utils::ConsoleMsg("Error when loading languages from: %s", "Warning", folder);
            break;
        }
        if (found != 1) {
            // Entries without the .txt extension are passed over silently, since they were never
            // meant as languages.
            if (has_txt_extension(entry.name))
                CRPG_Utils::ConsoleMsg("Language file %s cannot be reached (%s) and was skipped", "Warning",
                                       entry.name, entry.path[0] ? "a dangling link or gone" : "its name is too long");
            continue;
        }
        if (entry.is_dir) {
            if (has_txt_extension(entry.name))
                CRPG_Utils::ConsoleMsg("Language file %s is not a regular file and was skipped", "Warning", entry.name);
            continue;
        }
        if (CRPG_Utils::istrcmp(entry.ext, "txt"))
            load_language_file(entry);
    }
    // Runs after the walk, when the new list is complete.
    CRPG_Player::RebindLanguages();
}

// Plain values have no fields to read; only sections are blocks.
static bool is_block(KVTree *kv) { return kv->GetString(nullptr, nullptr) == nullptr; }

// Walks the sections from block on through their siblings, with in_menu 0 at the top level and 1
// inside "Menu". The field "level" in Menu/Text thus reaches menu_txt.level, while a "Text"
// section at the top level matches no row.
void CRPG_TextDB::parse_txtfile(KVTree *block, unsigned in_menu) {
    for (; block; block = block->GetNextKey()) {
        if (!is_block(block))
            continue;
        const char *block_name = block->GetName();
        if (!in_menu && CRPG_Utils::istrcmp(block_name, "Language")) {
            delete[] name;
            name = copy_text(block->GetString("name", ""));
            continue;
        }
        if (!in_menu && CRPG_Utils::istrcmp(block_name, "Menu")) {
            parse_txtfile(block->GetFirstSubKey(), 1);
            return; // nothing after the menu is read
        }
        // The loop goes on after a match because one section feeds several rows: "Items" fills
        // ten. A field the section lacks arrives as an empty text, which assign_key refuses, so
        // the earlier text stays. Rows without a block, such as items.medic, are skipped before
        // the name is compared.
        for (unsigned id = 0; id < TXTDB_KEY_COUNT; ++id) {
            const key_def &def = key_table[id];
            if (def.block && def.in_menu == in_menu && CRPG_Utils::istrcmp(block_name, def.block))
                assign_from_file(id, block->GetString(def.field, ""));
        }
    }
}

// The conversions of a built-in text as a translator writes them: "%s %d", or "none".
static std::string placeholder_list(const char *reference) {
    std::vector<conversion> wanted;
    parse_conversions(reference, wanted);
    std::string list;
    for (const conversion &c : wanted)
        list += (list.empty() ? "%" : " %") + c.length + c.letter;
    return list.empty() ? "none" : list;
}

// Needs an id whose row has a block, since the warning prints it; parse_txtfile passes no other.
// An empty text skips the placeholder check and is turned down by assign_key.
void CRPG_TextDB::assign_from_file(unsigned id, const char *text) {
    const key_def &def = key_table[id];
    // A text used as a format with other conversions reads arguments that are not there; a caption
    // is never a format, so "50% off" is shown as written.
    if (def.format && *text && !placeholders_match(text, def.text)) {
        CRPG_Utils::ConsoleMsg("Language file %s: text of %s (%s%s/%s) ignored; placeholders needed, in this "
                               "order: %s",
                               "Warning", file ? file : "", def.name, def.in_menu ? "Menu/" : "", def.block,
                               def.field, placeholder_list(def.text).c_str());
        return;
    }
    if (!assign_key(keys[id], text))
        CRPG_Utils::DebugMsg("Failed to assign key \"txt.%s\" from file \"%s\"", def.name, file ? file : "");
}

// Returns 1 when the key took a copy of the text, and 0 for a null key or a null or empty text,
// which leaves the key as it was.
unsigned CRPG_TextDB::assign_key(txtkey_t *key, const char *text) {
    if (!key)
        return 0;
    if (!text) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): str == NULL", "havlok_textdb", __LINE__);
        return 0;
    }
    if (!*text) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): !len", "havlok_textdb", __LINE__);
        return 0;
    }
    // Copied before the old text is released, so text may be the key's own present text, and a
    // failed allocation leaves the key intact.
    char *copy = copy_text(text);
    delete[] key->text;
    key->text = copy;
    return 1;
}

// Builds the name from the format first: NametoKey("items.%s", "regen") finds the key with id 1.
// It compares name after name, whereas IDtoKey indexes directly. Null when no key has that name.
txtkey_t *CRPG_TextDB::NametoKey(const char *format, ...) {
    if (!format) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): namef == NULL", "havlok_textdb", __LINE__);
        return nullptr;
    }
    char wanted[1024];
    va_list args;
    va_start(args, format);
    V_vsnprintf(wanted, (int)sizeof wanted, format, args);
    va_end(args);
    for (int i = TXTDB_KEY_COUNT - 1; i >= 0; --i) {
        if (CRPG_Utils::istrcmp(keys[i]->name, wanted))
            return keys[i];
    }
    return nullptr;
}

// Valid ids run from 0 to TXTDB_KEY_COUNT - 1. The count itself gives null without a warning,
// anything larger null with one.
txtkey_t *CRPG_TextDB::IDtoKey(unsigned id) {
    if (id > TXTDB_KEY_COUNT) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): id > TXTDB_KEY_COUNT", "havlok_textdb", __LINE__);
        return nullptr;
    }
    if (id == TXTDB_KEY_COUNT)
        return nullptr;
    return keys[id];
}

// Expects the file name as stored at loading, not the name a language gives itself in its
// "Language" section. Null when no loaded language came from that file.
CRPG_TextDB *FiletoTextDB(const char *filename) {
    if (!filename) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): filename == NULL", "havlok_textdb", __LINE__);
        return nullptr;
    }
    for (CRPG_TextDB *lang = CRPG_TextDB::ll_first; lang; lang = lang->ll_next) {
        if (CRPG_Utils::istrcmp(lang->file, filename))
            return lang;
    }
    return nullptr;
}
