/*
 * Follows language texts from files in a game folder, through CRPG_TextDB's loading, to lookup by
 * file, key name and id. Loading builds a static linked list with the built-in language at its
 * head, and a text that a file lacks or gets wrong falls back to the built-in one. Messages arrive
 * in two places: warnings about files as echo commands in server.commands, failed keys and bad
 * arguments as lines in console(). Since the list is static, the Languages fixture shuts it down
 * after each of its tests. The last tests load the project's own files from dist and hold them
 * against the built-in texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixture_engine.h"
#include "havlok_kvfile.h"
#include "havlok_kvtree.h"
#include "havlok_textdb.h"
#include "temp_dir.h"

namespace {

using fixture::EngineFixture;

// Relative to the temporary game folder. The loader starts from server.game_dir, which already
// ends in "/cstrike", and so looks in the same place.
const char kLanguages[] = "cstrike/cfg/havlok/languages/";

class Languages : public EngineFixture {
  protected:
    // The base SetUp runs first, then game_dir is pointed at the temporary folder. Both must
    // happen before a test loads languages, because the loader builds its path from game_dir.
    void SetUp() override {
        EngineFixture::SetUp();
        server.game_dir = game.path() + "/cstrike";
    }
    void TearDown() override {
        CRPG_TextDB::ShutDown();
        EngineFixture::TearDown();
    }

    // Also creates the languages folder. A test that writes no file and calls no Mkdir therefore
    // runs without that folder, which is a case of its own.
    void WriteLanguage(const std::string &name, const std::string &bytes) {
        game.Write(kLanguages + name, bytes);
    }

    // Keeps the order of the links, so element 0 is the built-in language and element 1 the first
    // file loaded. The pointers are borrowed from CRPG_TextDB and must not be used after its
    // ShutDown.
    std::vector<CRPG_TextDB *> List() const {
        std::vector<CRPG_TextDB *> list;
        for (CRPG_TextDB *lang = CRPG_TextDB::ll_first; lang; lang = lang->ll_next)
            list.push_back(lang);
        return list;
    }
    // The language's text of the key, by name.
    static std::string Text(CRPG_TextDB *lang, const char *key) {
        // NametoKey takes a format, so the key goes in as an argument of "%s". A missing language,
        // key or text becomes "(none)", which makes a comparison fail with a readable value
        // instead of reading through null.
        txtkey_t *k = lang ? lang->NametoKey("%s", key) : nullptr;
        return k && k->text ? k->text : "(none)";
    }
    // Every key of lang has the built-in text.
    static void ExpectBuiltInTexts(CRPG_TextDB *lang) {
        for (unsigned id = 0; id < TXTDB_KEY_COUNT; ++id)
            EXPECT_STREQ(lang->keys[id]->text, CRPG_TextDB::deflang->keys[id]->text) << lang->keys[id]->name;
    }
    // Counts lines, not occurrences: a line holding the text twice adds 1.
    size_t ConsoleLinesWith(const std::string &text) const {
        size_t n = 0;
        for (const std::string &line : console())
            n += line.find(text) != std::string::npos;
        return n;
    }

    // As a member it is destroyed after TearDown, so the files still exist while the languages are
    // released.
    fixture::TempDir game;
};

TEST_F(Languages, WithoutLanguageFilesOnlyTheBuiltInOneIsThere) {
    CRPG_TextDB::Init(); // no folder at all
    ASSERT_EQ(server.commands.size(), 1u);
    EXPECT_EQ(server.commands[0], "echo \"HAVLOK Warning: Error when loading languages from: " +
                                      server.game_dir + "/cfg/havlok/languages/\"\n");
    // An existing but empty folder is no error: the same load that warned before now says nothing.
    // It also runs on top of the first load, and the list must still hold a single built-in
    // language.
    game.Mkdir(kLanguages);
    server.commands.clear();
    CRPG_TextDB::LoadLanguages();
    EXPECT_TRUE(server.commands.empty());

    ASSERT_EQ(List(), (std::vector<CRPG_TextDB *>{CRPG_TextDB::deflang}));
    EXPECT_STREQ(CRPG_TextDB::deflang->name, "Default");
    // The built-in language has no file name, so a search by file must pass over it without
    // comparing.
    EXPECT_EQ(CRPG_TextDB::deflang->file, nullptr);
    EXPECT_EQ(CRPG_TextDB::deflang->is_default, 1);
    EXPECT_EQ(FiletoTextDB("english.txt"), nullptr);
}

TEST_F(Languages, TheBuiltInTextsKeepTheirBytes) {
    CRPG_TextDB::LoadDefault();
    CRPG_TextDB *def = CRPG_TextDB::deflang;
    for (unsigned id = 0; id < TXTDB_KEY_COUNT; ++id) {
        // A key's position in keys equals its id. ExpectBuiltInTexts relies on this when it
        // compares two languages by index.
        EXPECT_EQ(def->keys[id]->id, id);
        EXPECT_NE(def->keys[id]->text, nullptr) << id;
    }
    // Samples with bytes that are easily lost in an edit: quotes, the control bytes that switch
    // chat colours, line breaks and placeholders.
    EXPECT_STREQ(def->keys[0]->text, "Type \"rpgmenu\" to bring up your options.");
    EXPECT_STREQ(def->keys[15]->text,
                 "\x04You have gained a new Level! This means you can buy Upgrades which give "
                 "you an advantage over your opponents.\x01");
    EXPECT_STREQ(def->keys[16]->text,
                 "\x04Type \"\x03rpgmenu\x04\" in chat, or type it into the console to bring "
                 "up a menu from which you can buy Upgrades.\x01");
    EXPECT_STREQ(def->keys[17]->text, "Experience Gained: %ld+\nExperience Quota: %ld/%ld");
    EXPECT_STREQ(def->keys[46]->text,
                 "WARNING: You will lose all Levels, Credits, and Experience.\nReset stats permanently?");
}

TEST_F(Languages, KeysAreFoundByNameAndId) {
    CRPG_TextDB::LoadDefault();
    CRPG_TextDB *def = CRPG_TextDB::deflang;
    // The name is formatted first and then compared without regard to case, so "items.VAMP" finds
    // "items.vamp". The whole name has to match: "items.medicine" does not find "items.medic".
    txtkey_t *vamp = def->NametoKey("items.%s", "VAMP");
    ASSERT_NE(vamp, nullptr);
    EXPECT_STREQ(vamp->name, "items.vamp");
    EXPECT_EQ(vamp->id, 4u);
    EXPECT_EQ(def->NametoKey("items.%s", "medicine"), nullptr);
    EXPECT_EQ(def->NametoKey("%s", ""), nullptr);
    EXPECT_EQ(console().size(), 0u);
    EXPECT_EQ(def->NametoKey(nullptr), nullptr);
    ASSERT_EQ(console().size(), 1u);
    EXPECT_NE(console()[0].find("Warning (havlok_textdb:"), std::string::npos);
    EXPECT_NE(console()[0].find("): namef == NULL\n"), std::string::npos);

    // 51 is the last id. 52 gives null in silence, and the message begins with 53.
    EXPECT_STREQ(def->IDtoKey(51)->name, "menu_misc.no_items");
    EXPECT_EQ(def->IDtoKey(52), nullptr);
    EXPECT_EQ(console().size(), 1u); // 52 is simply not there
    EXPECT_EQ(def->IDtoKey(53), nullptr);
    ASSERT_EQ(console().size(), 2u);
    EXPECT_NE(console()[1].find("): id > TXTDB_KEY_COUNT\n"), std::string::npos);
}

// Success is 1 and refusal 0. A refused call leaves the earlier text in place, so the key still
// reads "Exit" after null and "", and each refusal logs its own reason.
TEST_F(Languages, AssignKeyRefusesNothingToAssign) {
    CRPG_TextDB lang;
    txtkey_t *key = lang.IDtoKey(44);
    EXPECT_EQ(CRPG_TextDB::assign_key(key, "Exit"), 1u);
    EXPECT_EQ(CRPG_TextDB::assign_key(key, nullptr), 0u);
    EXPECT_EQ(CRPG_TextDB::assign_key(key, ""), 0u);
    EXPECT_STREQ(key->text, "Exit");
    ASSERT_EQ(console().size(), 2u);
    EXPECT_NE(console()[0].find("): str == NULL\n"), std::string::npos);
    EXPECT_NE(console()[1].find("): !len\n"), std::string::npos);
}

// The extension decides first, in either case: other.cfg and nodot are passed over without a word.
// Among the .txt entries the smallest accepted size is 5 bytes, so "a { }" loads and "a{ }", one
// byte shorter, is warned about.
TEST_F(Languages, WhichFilesAreRead) {
    const std::string only_name = "Language { name Named }";
    WriteLanguage("upper.TXT", only_name);
    WriteLanguage("other.cfg", only_name);
    WriteLanguage("nodot", only_name);
    WriteLanguage("five.txt", "a { }");
    WriteLanguage("four.txt", "a{ }");
    game.Mkdir(std::string(kLanguages) + "folder.txt");
    CRPG_TextDB::LoadLanguages();

    EXPECT_NE(FiletoTextDB("upper.txt"), nullptr);
    EXPECT_NE(FiletoTextDB("five.txt"), nullptr);
    for (const char *name : {"other.cfg", "nodot", "four.txt", "folder.txt"})
        EXPECT_EQ(FiletoTextDB(name), nullptr) << name;
    // The built-in language, upper.TXT and five.txt.
    EXPECT_EQ(List().size(), 3u);
    // Sorted because the folder may list its entries in any order, and the warnings follow that
    // order.
    std::vector<std::string> warnings = server.commands;
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "echo \"HAVLOK Warning: Language file folder.txt is not a regular file and was skipped\"\n",
                  "echo \"HAVLOK Warning: Language file four.txt is too small\"\n"}));

    // Only a Language block: its name and every built-in text.
    CRPG_TextDB *upper = FiletoTextDB("UPPER.txt");
    EXPECT_STREQ(upper->name, "Named");
    EXPECT_EQ(upper->is_default, 0);
    ExpectBuiltInTexts(upper);
    // A file that parses is listed even if it names no language; its name then stays null.
    EXPECT_EQ(FiletoTextDB("five.txt")->name, nullptr); // no Language block
    EXPECT_EQ(FiletoTextDB(nullptr), nullptr);
    EXPECT_NE(console().back().find("): filename == NULL\n"), std::string::npos);
}

// The byte order mark, the comment, plain keys outside blocks and the Unknown block are passed
// over. Block and field names match in either case. Nothing after the Menu block counts, so the
// second Greeting does not replace "Hello" and the Language block leaves the name null.
TEST_F(Languages, BlocksAndFieldsAsTheFileGivesThem) {
    WriteLanguage("test.txt", "\xEF\xBB\xBF// comment\n"
                              "plain value\n"
                              "Unknown { greeting \"no\" }\n"
                              "greeting { GREETING \"Hello\" }\n"
                              "Items { vamp \"Vampir\" impulse \"Impuls\" medic \"Sani\" regen \"\" }\n"
                              "Items { vamp \"Blutsauger\" }\n"
                              "Text { level \"not in Menu\" }\n"
                              "Menu { plain x Options { exit \"Ende\" } Greeting { greeting no } "
                              "misc { no_items \"Nichts\" } }\n"
                              "Greeting { greeting \"after the menu\" }\n"
                              "Language { name \"after the menu\" }\n");
    CRPG_TextDB::LoadLanguages();
    CRPG_TextDB *lang = FiletoTextDB("test.txt");
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(Text(lang, "greeting.msg1"), "Hello");
    EXPECT_EQ(Text(lang, "items.vamp"), "Blutsauger"); // the later block wins
    // The second Items block replaces the first as a whole, not field by field: it has no impulse,
    // so "Impuls" from the first is gone and the built-in "Impulse" is back. The same happens to
    // medic.
    EXPECT_EQ(Text(lang, "items.impulse"), "Impulse");
    EXPECT_EQ(Text(lang, "items.medic"), "Medic");
    EXPECT_EQ(Text(lang, "items.regen"), "Regeneration");
    // A Text block counts only inside Menu; the one at the top level leaves the built-in "Level".
    EXPECT_EQ(Text(lang, "menu_txt.level"), "Level");
    EXPECT_EQ(Text(lang, "menu_opt.exit"), "Ende");
    EXPECT_EQ(Text(lang, "menu_misc.no_items"), "Nichts");
    EXPECT_EQ(lang->name, nullptr);
    EXPECT_TRUE(server.commands.empty());
    // Empty in the first Items block, missing in the second.
    EXPECT_EQ(ConsoleLinesWith("Failed to assign key \"txt.items.regen\" from file \"test.txt\""), 2u);
    // The built-in language itself is untouched.
    EXPECT_EQ(Text(CRPG_TextDB::deflang, "items.vamp"), "Vampire");
}

// Three kinds of damage: a block never closed, UTF-16 text, and a field with no value before a
// surplus brace. The UTF-16 string needs its length, 2 bytes of mark and 8 of text, because
// without it the string would end at the first zero byte.
TEST_F(Languages, ABrokenFileIsSkippedAndTheOthersLoad) {
    // Interleaved, so that whatever order the folder lists them in, good files follow broken ones.
    const std::string broken[] = {"Language { name \"Broken\" ",
                                  std::string("\xFF\xFE"
                                              "L\0a\0n\0g\0",
                                              10),
                                  "Language { name } }"};
    for (int i = 0; i < 3; ++i) {
        WriteLanguage("good" + std::to_string(i) + ".txt", "Language { name Good }");
        WriteLanguage("broken" + std::to_string(i) + ".txt", broken[i]);
    }
    WriteLanguage("good3.txt", "Language { name Good }");
    CRPG_TextDB::LoadLanguages();
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(FiletoTextDB(("good" + std::to_string(i) + ".txt").c_str()), nullptr) << i;
    // The built-in language and the four good files; a broken file leaves no half-filled entry
    // behind.
    EXPECT_EQ(List().size(), 5u);
    ASSERT_EQ(server.commands.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        std::string line =
            "echo \"HAVLOK Warning: Failed to parse language file: broken" + std::to_string(i) + ".txt\"\n";
        EXPECT_EQ(std::count(server.commands.begin(), server.commands.end(), line), 1) << line;
    }
}

// Entries that could hang the server or stop the walk: each is said and passed over, never opened
// for reading, and every good language still loads, whatever order the folder lists them in.
TEST_F(Languages, ABadEntryIsSkippedWithAWarningAndTheOtherLanguagesLoad) {
    // mkfifo and symlink do not create folders, so this one must exist before them.
    game.Mkdir(kLanguages);
    const std::string folder = game.path() + "/" + kLanguages;
    // Opening a FIFO for reading waits until somebody opens it for writing, which would hang the
    // load here.
    ASSERT_EQ(mkfifo((folder + "german.txt").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/nonexistent/target", (folder + "dangling.txt").c_str()), 0);
    // The link itself resolves, but to a device whose data never ends, so the type of the target
    // must be checked and not just that it exists.
    ASSERT_EQ(symlink("/dev/zero", (folder + "device.txt").c_str()), 0);
    // 247 letters and ".txt" make 251 bytes, within the usual limit of 255 for one file name.
    const std::string long_name = std::string(247, 'l') + ".txt"; // legal, too long for the path buffer
    WriteLanguage(long_name, "Language { name Long }");
    // The limit is on the size: exactly 1 MiB is read, one byte more is not.
    WriteLanguage("huge.txt", fixture::PaddedTo("Language { name Huge }", KVFILE_MAX_SIZE + 1));
    // The padding is blanks, which still parse, so size alone separates this file from huge.txt.
    WriteLanguage("mebibyte.txt", fixture::PaddedTo("Language { name Sized }", KVFILE_MAX_SIZE));
    for (int i = 0; i < 4; ++i)
        WriteLanguage("good" + std::to_string(i) + ".txt", "Language { name Good }");
    CRPG_TextDB::LoadLanguages();

    for (int i = 0; i < 4; ++i)
        EXPECT_NE(FiletoTextDB(("good" + std::to_string(i) + ".txt").c_str()), nullptr) << i;
    EXPECT_NE(FiletoTextDB("mebibyte.txt"), nullptr);
    // The built-in language, mebibyte.txt and the four good files.
    EXPECT_EQ(List().size(), 6u);
    std::vector<std::string> warnings = server.commands, expected{
                  "echo \"HAVLOK Warning: Language file " + long_name +
                      " cannot be reached (its name is too long) and was skipped\"\n",
                  "echo \"HAVLOK Warning: Language file dangling.txt cannot be reached (a dangling link or gone) "
                  "and was skipped\"\n",
                  "echo \"HAVLOK Warning: Language file device.txt is not a regular file and was skipped\"\n",
                  "echo \"HAVLOK Warning: Language file german.txt is not a regular file and was skipped\"\n",
                  "echo \"HAVLOK Warning: Language file huge.txt is larger than 1 MiB and was skipped\"\n"};
    std::sort(warnings.begin(), warnings.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(warnings, expected);
}

TEST_F(Languages, AFolderThatCannotBeReadEndsTheWalkWithAWarning) {
    CRPG_TextDB::LoadLanguages(); // no languages folder at all
    EXPECT_EQ(List(), (std::vector<CRPG_TextDB *>{CRPG_TextDB::deflang}));
    ASSERT_EQ(server.commands.size(), 1u);
    // rfind with position 0 can match only at the start, so this compares the beginning of the
    // message and leaves the path open.
    EXPECT_EQ(server.commands[0].rfind("echo \"HAVLOK Warning: Error when loading languages from: ", 0), 0u);
}

// Needs a file system that tells case apart, or the second write would replace the first file.
// Which of the two is listed first is up to the folder, so the lookups are compared with list[1]
// and not with a name; an exact match in case gets no preference.
TEST_F(Languages, TwoFilesOfTheSameNameInOtherCaseFindTheFirstListed) {
    WriteLanguage("english.txt", "Language { name lower }");
    WriteLanguage("ENGLISH.TXT", "Language { name upper }");
    CRPG_TextDB::LoadLanguages();
    std::vector<CRPG_TextDB *> list = List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(FiletoTextDB("English.txt"), list[1]);
    EXPECT_EQ(FiletoTextDB("ENGLISH.txt"), list[1]);
}

TEST(Placeholders, ATextMustReadTheArgumentsOfTheBuiltInOne) {
    // The sequence of conversions must agree in number, order, letter and length modifier, since
    // each one reads the next argument as its own type. Flags and a modest width or precision
    // change only the layout, so "%-12s" may replace "%s". A "*" would read an extra int and "%n"
    // would write through a pointer, so both are refused. "%%" reads nothing and may appear
    // freely, but a single "%" that starts no valid conversion fails even where the built-in text
    // has no placeholders.
    struct Case {
        const char *text;
        const char *reference;
        bool ok;
    } cases[] = {
        {"%s ist jetzt Stufe %d", "%s is now Level %d", true},
        {"Stufe %d: %s", "%s is now Level %d", false},           // order
        {"%s ist jetzt Stufe %ld", "%s is now Level %d", false}, // length modifier
        {"%s ist jetzt Stufe %i", "%s is now Level %d", false},  // another letter
        {"%s ist jetzt Stufe", "%s is now Level %d", false},     // one too few
        {"%s ist %s Stufe %d", "%s is now Level %d", false},     // one too many
        {"%-12s ist jetzt Stufe %+05d", "%s is now Level %d", true},
        {"%.20s ist jetzt Stufe %3d", "%s is now Level %d", true},
        {"%*s ist jetzt Stufe %d", "%s is now Level %d", false},
        {"%.*s ist jetzt Stufe %d", "%s is now Level %d", false},
        {"%1$s ist jetzt Stufe %2$d", "%s is now Level %d", false},
        {"%s ist jetzt Stufe %d%n", "%s is now Level %d", false},
        {"%s ist jetzt Stufe %9999d", "%s is now Level %d", false}, // a width that only costs time
        {"%s: 100%% Stufe %d", "%s is now Level %d", true},
        {"Exp %ld+\nQuote %ld/%ld", "Experience Gained: %ld+\nExperience Quota: %ld/%ld", true},
        {"Exp %ld+ %ld", "Experience Gained: %ld+\nExperience Quota: %ld/%ld", false},
        {"Vampir", "Vampire", true},
        {"Vampir %s", "Vampire", false}, // a text that takes none gets none
        {"100% Vampir", "Vampire", false},
        {"Vampir 100%", "Vampire", false},
        {"100%% Vampir", "Vampire", true},
        {"%m", "Vampire", false},
        {"%lls %d", "%s is now Level %d", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRPG_TextDB::placeholders_match(c.text, c.reference), c.ok) << c.text;
}

// The decision falls for each text on its own: new_lvl1 swaps its two arguments and is dropped,
// while new_lvl2 from the same block is taken.
TEST_F(Languages, ATextWithOtherPlaceholdersKeepsTheBuiltInOne) {
    WriteLanguage("de.txt", "NewLevel { new_lvl1 \"Stufe %d: %s\" new_lvl2 \"%ld Credits\" }\n"
                            "Items { vamp \"Vampir %s\" }\n"
                            "Menu { Result { item_sold \"%s Stufe %ld verkauft%n\" }\n"
                            "Options { upgrades \"Upgrades -50% off\" stats \"Stats 100%\" } }\n");
    CRPG_TextDB::LoadLanguages();
    CRPG_TextDB *lang = FiletoTextDB("de.txt");
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(Text(lang, "newlvl.msg1"), "%s is now Level %d");
    EXPECT_EQ(Text(lang, "newlvl.msg2"), "%ld Credits");
    // "%s" and "%ld" are right, but the added "%n" makes the whole text fall back.
    EXPECT_EQ(Text(lang, "menu_result.item_sold"), "%s Level %ld has been sold.");
    // Captions are shown as written, never used as formats.
    EXPECT_EQ(Text(lang, "items.vamp"), "Vampir %s");
    EXPECT_EQ(Text(lang, "menu_opt.upgrades"), "Upgrades -50% off");
    EXPECT_EQ(Text(lang, "menu_opt.stats"), "Stats 100%");
    // Exactly two warnings, so the captions with stray percent signs above caused none. Each gives
    // the key's name, its place in the file and the placeholders the translator has to supply.
    EXPECT_EQ(
        server.commands,
        (std::vector<std::string>{
            "echo \"HAVLOK Warning: Language file de.txt: text of newlvl.msg1 (NewLevel/new_lvl1) ignored; "
            "placeholders needed, in this order: %s %d\"\n",
            "echo \"HAVLOK Warning: Language file de.txt: text of menu_result.item_sold "
            "(Menu/Result/item_sold) ignored; placeholders needed, in this order: %s %ld\"\n"}));
}

// Three loads in a row must still give two entries, the built-in language and one.txt; a load that
// merely added to the list would give more. TearDown then calls ShutDown a second time, so it has
// to cope with an empty list.
TEST_F(Languages, ReloadingReleasesTheOldLanguages) {
    WriteLanguage("one.txt", "Language { name One }");
    CRPG_TextDB::Init();
    CRPG_TextDB::Init(); // a second activation without a map end in between
    CRPG_TextDB::LoadLanguages();
    EXPECT_EQ(List().size(), 2u);
    CRPG_TextDB::ShutDown();
    EXPECT_EQ(List().size(), 0u);
    EXPECT_EQ(CRPG_TextDB::deflang, nullptr);
    EXPECT_EQ(CRPG_TextDB::ll_count, 0u);
}

// ---- the shipped files ----

class ShippedLanguages : public Languages {
  protected:
    // The base SetUp points game_dir at the temporary folder, so the change to dist must come
    // after it and before loading.
    void SetUp() override {
        Languages::SetUp();
        server.game_dir = fixture::SourcePath("dist"); // laid out like the game directory
        CRPG_TextDB::LoadLanguages();
    }
};

TEST_F(ShippedLanguages, LoadWithoutASingleWarning) {
    EXPECT_TRUE(server.commands.empty());
    // Reports each unexpected line as a failure of its own, so its text appears in the test
    // output.
    for (const std::string &line : console())
        ADD_FAILURE() << line;
    ASSERT_EQ(List().size(), 4u);
    EXPECT_STREQ(FiletoTextDB("english.txt")->name, "English");
    EXPECT_STREQ(FiletoTextDB("german.txt")->name, "Deutsch");
    // The bytes C3 A7 are the UTF-8 form of one letter. The literal is split after them because a
    // hex escape takes every hex digit that follows, and the "a" of "ais" would become part of it.
    EXPECT_STREQ(FiletoTextDB("french.txt")->name, "Fran\xC3\xA7"
                                                   "ais");
}

// Whoever changes a built-in text has to change english.txt with it, and the other way round.
TEST_F(ShippedLanguages, EnglishIsTheBuiltInTextsByteForByte) {
    ExpectBuiltInTexts(FiletoTextDB("english.txt"));
}

// The control bytes of a text, in order: the chat colour switches.
std::string ColourBytes(const char *text) {
    std::string bytes;
    for (const char *p = text; *p; ++p) {
        // Without the cast a signed char would make UTF-8 bytes negative, C3 being -61, and they
        // would count as control bytes. Line breaks are left out because a translation may wrap
        // differently.
        if ((unsigned char)*p < 0x20 && *p != '\n')
            bytes += *p;
    }
    return bytes;
}

TEST_F(ShippedLanguages, TranslationsAreCompleteAndKeepTheColours) {
    // The found names are compared as vectors, so the order of the blocks matters as well as their
    // presence.
    const char *blocks[] = {"Language",   "Greeting", "Items",    "NewLevel", "NewbieText",
                            "ExpHintBox", "rpgrank",  "rpgtop10", "Menu"};
    const char *menu_blocks[] = {"Text", "Result", "Options", "Confirm", "Help", "Misc"};
    for (const char *file : {"english.txt", "german.txt", "french.txt"}) {
        // Every block is there, and no field of one is missing or empty (that logs a failed key).
        KVTree *tree = nullptr;
        std::string path = fixture::SourcePath(std::string("dist/cfg/havlok/languages/") + file);
        // Reads the file again as a plain tree, because a loaded language hides gaps: a text the
        // file lacks shows up there as the built-in one.
        ASSERT_EQ(LoadKVFile(path.c_str(), file, 0, tree), KVFILE_LOADED) << path;
        std::vector<std::string> names;
        KVTree *menu = nullptr;
        // tree is itself the first top-level block and the others are its siblings, so the walk
        // starts at tree and not at a child. The blocks of Menu, further down, are children.
        for (KVTree *kv = tree; kv; kv = kv->GetNextTrueSubKey()) {
            names.push_back(kv->GetName());
            if (names.back() == "Menu")
                menu = kv;
        }
        EXPECT_EQ(names, std::vector<std::string>(std::begin(blocks), std::end(blocks))) << file;
        ASSERT_NE(menu, nullptr);
        names.clear();
        for (KVTree *kv = menu->GetFirstTrueSubKey(); kv; kv = kv->GetNextTrueSubKey())
            names.push_back(kv->GetName());
        EXPECT_EQ(names, std::vector<std::string>(std::begin(menu_blocks), std::end(menu_blocks))) << file;
        // The tree belongs to this test and is released here. The names were copied into strings;
        // menu points into the tree and must not be used from here on.
        tree->deleteThis();

        CRPG_TextDB *lang = FiletoTextDB(file);
        ASSERT_NE(lang, nullptr);
        for (unsigned id = 0; id < TXTDB_KEY_COUNT; ++id) {
            const char *built_in = CRPG_TextDB::deflang->keys[id]->text;
            EXPECT_EQ(ColourBytes(lang->keys[id]->text), ColourBytes(built_in)) << file << " " << id;
            EXPECT_TRUE(CRPG_TextDB::placeholders_match(lang->keys[id]->text, built_in)) << file << " " << id;
        }
    }
    // The console lines come from the load in SetUp, where a missing or empty field would have
    // been logged.
    EXPECT_EQ(ConsoleLinesWith("Failed to assign key"), 0u);
    // One sample text must differ from the built-in one, since a plain copy of the English file
    // would pass the checks above.
    EXPECT_STRNE(FiletoTextDB("german.txt")->keys[13]->text, CRPG_TextDB::deflang->keys[13]->text);
    EXPECT_STRNE(FiletoTextDB("french.txt")->keys[13]->text, CRPG_TextDB::deflang->keys[13]->text);
}

} // namespace
