// The radio menu: the text streamed in chunks with their key masks, the numbering and paging of
// list pages, the keys that close a menu, and what the pages show and do for a player.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture_engine.h"
#include "havlok.h"
#include "havlok_console.h"
#include "havlok_menu.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "havlok_textdb.h"
#include "items/rpgi.h"
#include "storage_fixture.h"

namespace {

using S = CRPG_GlobalSettings;

// Chunks() and Sent() pick the menu out of server.messages by this id; chat and other messages
// recorded there carry different ids and are passed over.
constexpr int kRadioMenu = 10;

// One radio-menu message as the client reads it.
struct Chunk {
    // Bit n-1 stands for key n and bit 9 for key 0. So 0x203 accepts 1, 2 and 0, and 0x37f accepts
    // 1 to 7, 9 and 0 but not 8.
    int keys;
    // Taken from a single byte read as signed, so that a sent 0xff compares as -1.
    int time;
    // 1 while another chunk of the same menu follows, 0 on the one that completes it.
    int more;
    std::string text;
};

// Whether a warning of the menu with that failed condition went to the console.
bool Warned(const std::vector<std::string> &console, const std::string &condition) {
    // The source line number between the colon and the closing bracket is left open, so edits to
    // the menu code do not break the tests. Only the start and the end are compared, and the
    // strict size test asks for at least one character between them.
    const std::string start = "HAVLOK Plugin: Warning (havlok_menu:", end = "): " + condition + "\n";
    for (const std::string &line : console) {
        if (line.size() > start.size() + end.size() && line.compare(0, start.size(), start) == 0 &&
            line.compare(line.size() - end.size(), end.size(), end) == 0)
            return true;
    }
    return false;
}

// Splits at newlines and keeps empty lines: n newlines give n+1 entries. "\n0. Exit" becomes an
// empty line and "0. Exit", and an empty text gives one empty line rather than none.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Each test has the player Alice in slot 1 with a record and the built-in language; the twelve
// upgrades are enabled at five levels each, 5 credits for level 1 and 10 more for each level above.
class MenuTest : public fixture::EngineFixture {
  protected:
    // The settings are static members shared by all tests, so their old values are put aside
    // before they are changed. LoadDefault has to run before the record is given
    // CRPG_TextDB::deflang, and the player table has to exist before AddRecord.
    void SetUp() override {
        EngineFixture::SetUp();
        saved_enable = S::enable;
        saved_sale_percent = S::sale_percent;
        saved_credits_inc = S::credits_inc;
        S::enable = true;
        // With this rate a level 2 bought for 15 is expected to sell for 11, which is 11.25
        // without its fraction. A level 1 is expected to sell for its full price of 5.
        S::sale_percent = 0.75f;
        S::credits_inc = 0;
        UseSimpleCatalogue();
        CRPG_TextDB::LoadDefault();
        MakePlayerTable();
        CRPG_Menu::Init();
        alice = server.Connect("Alice", "STEAM_0:0:1", 2);
        player = AddRecord(alice);
        player->lang = CRPG_TextDB::deflang;
    }
    // Menus go first, while players and languages still exist. The languages are unloaded after
    // the fixture's own teardown because player records hold pointers to them. The item types are
    // set up again because the simple catalogue and tests that clear an enable flag change a
    // shared table.
    void TearDown() override {
        CRPG_Menu::ShutDown();
        EngineFixture::TearDown();
        CRPG_TextDB::UnloadLanguages();
        CRPG::init_item_types();
        S::enable = saved_enable;
        S::sale_percent = saved_sale_percent;
        S::credits_inc = saved_credits_inc;
    }

    // Slots count from 1 and the table from 0, hence the index - 1. Null means either that there
    // is no table or that the slot has no menu open, which is how the tests see that a menu was
    // closed.
    CRPG_Menu *Menu(int index = 1) const { return CRPG_Menu::menus ? CRPG_Menu::menus[index - 1] : nullptr; }

    // Opens a menu for the player of the slot on a page and sends it, as the player commands do.
    void Open(int submenu, int index = 1, bool credits = true) {
        // Dropping older messages makes Chunks(), Shown() and Chat() report only what this opening
        // sends.
        server.messages.clear();
        CRPG_Menu *menu = CRPG_Menu::AddMenu(&server.edicts[index]);
        ASSERT_NE(menu, nullptr);
        menu->submenu = submenu;
        menu->show_credits = credits ? 1 : 0;
        // CreateMenu can remove the menu again, as it does while S::enable is false, so the
        // pointer must not be used after this call. Tests ask Menu() instead.
        menu->CreateMenu();
    }
    // Sends a key to the menu of slot 1. The menu is looked up afresh for each key because
    // SelectOption may have closed it, and messages are cleared first so that the checks see only
    // the answer to this key. The assertion leaves this helper only, not the calling test.
    void Press(unsigned key) {
        server.messages.clear();
        CRPG_Menu *menu = Menu();
        ASSERT_NE(menu, nullptr) << "no menu open for key " << key;
        menu->SelectOption(key);
    }

    // Decodes the recorded bytes: two for the key mask with the low one first, one for the time,
    // one for the continuation flag, then text ending in a zero byte. The smallest valid body is
    // therefore 5 bytes. Everything must be addressed to Alice alone, so this cannot be used on a
    // menu sent to somebody else.
    std::vector<Chunk> Chunks() const {
        std::vector<Chunk> chunks;
        for (const fixture::SentMessage &m : server.messages) {
            if (m.id != kRadioMenu)
                continue;
            EXPECT_EQ(m.recipients, std::vector<int>{alice});
            EXPECT_GE(m.body.size(), 5u);
            // EXPECT_GE above reports a short body but does not stop, so this check keeps the
            // reads below inside the data.
            if (m.body.size() < 5)
                continue;
            // Bytes 0x03 and 0x02 give 0x203.
            chunks.push_back(Chunk{m.body[0] | (m.body[1] << 8), (signed char)m.body[2], m.body[3],
                                   std::string(reinterpret_cast<const char *>(m.body.data()) + 4)});
        }
        return chunks;
    }
    // The menu sent since the last action, whole: its lines and the keys of its last chunk.
    std::vector<std::string> Shown(int *keys = nullptr) const {
        // The chunks are joined before splitting into lines because a cut after 200 characters can
        // fall in the middle of a line.
        std::string text;
        std::vector<Chunk> chunks = Chunks();
        for (const Chunk &c : chunks)
            text += c.text;
        EXPECT_FALSE(chunks.empty()) << "no menu was sent";
        if (!chunks.empty()) {
            // The mask comes from the final chunk because earlier ones accept only key 0. If
            // nothing was sent, the caller's keys keep their old value.
            EXPECT_EQ(chunks.back().more, 0);
            if (keys)
                *keys = chunks.back().keys;
        }
        return Lines(text);
    }
    // The page's own lines: without the credits line, its rule and the exit line.
    std::vector<std::string> Body(int *keys = nullptr) const {
        // Two lines are dropped from the front and one from the back. With fewer than three lines
        // those iterators would cross, so the result is empty instead. A page of "Credits 0",
        // "-----", "No items available" and "0. Exit" leaves one line.
        std::vector<std::string> lines = Shown(keys);
        if (lines.size() < 3)
            return {};
        return std::vector<std::string>(lines.begin() + 2, lines.end() - 1);
    }
    std::vector<std::string> Chat() const {
        std::vector<std::string> lines;
        for (const fixture::SentMessage &m : server.messages) {
            if (m.id == CRPG_Utils::textmsg) {
                std::string text = m.text_after_byte();
                lines.push_back(text.substr(0, text.size() - 1)); // the newline every chat line ends with
            }
        }
        return lines;
    }

    // A language from a file, with the built-in texts, appended to the language list.
    static CRPG_TextDB *AddLanguage(const char *file, const char *name) {
        // The object is handed to the language list by ll_add and is not deleted by the tests;
        // unloading the languages takes care of it.
        CRPG_TextDB *lang = new CRPG_TextDB;
        lang->file = new char[strlen(file) + 1];
        strcpy(lang->file, file);
        // A null name leaves the language nameless, which the list page has to cope with.
        if (name) {
            lang->name = new char[strlen(name) + 1];
            strcpy(lang->name, name);
        }
        // Copying all built-in texts keeps the pages readable in the new language, and a test then
        // overrides just the one text it wants to tell apart. The built-in language must already
        // be loaded.
        for (unsigned i = 0; i < TXTDB_KEY_COUNT; ++i)
            CRPG_TextDB::assign_key(lang->keys[i], CRPG_TextDB::deflang->keys[i]->text);
        lang->ll_add();
        return lang;
    }

    int alice = 0;
    CRPG_Player *player = nullptr;
    bool saved_enable = false;
    float saved_sale_percent = 0.0f;
    uint32_t saved_credits_inc = 0;
};

// Feeds BuildOutput text of chosen lengths and checks where it is cut. Chunks before the last
// carry 0x200, so only key 0 works until the menu is complete, and then the full mask of 0x203
// arrives.
TEST_F(MenuTest, TextGoesOutIn200CharacterChunksWithTheKeysOnlyOnTheLast) {
    struct Case {
        const char *what;
        std::vector<std::pair<size_t, bool>> pieces; // length, final
        std::vector<size_t> chunk_lengths;
    };
    // Exact multiples of 200 are the edge case: the second full chunk of 400 characters must
    // itself be marked as the last, without an empty third one after it. In the first case 250 and
    // 200 characters join to 450, so the cuts ignore the borders between pieces.
    const Case cases[] = {
        {"450 characters", {{250, false}, {200, true}}, {200, 200, 50}},
        {"exactly 400 in one piece", {{400, true}}, {200, 200}},
        {"exactly 400 in two pieces", {{200, false}, {200, true}}, {200, 200}},
        {"less than one chunk", {{20, false}, {30, true}}, {50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.messages.clear();
        CRPG_Menu *menu = CRPG_Menu::AddMenu(&server.edicts[alice]);
        ASSERT_NE(menu, nullptr);
        menu->keys = 0x203;
        std::string sent;
        char letter = 'a';
        // A different letter for each piece lets the comparison with the joined text reveal lost,
        // repeated or swapped parts that lengths alone would not show.
        for (const auto &piece : c.pieces) {
            std::string text(piece.first, letter++);
            sent += text;
            menu->BuildOutput(piece.second, "%s", text.c_str());
        }
        std::vector<Chunk> chunks = Chunks();
        ASSERT_EQ(chunks.size(), c.chunk_lengths.size());
        std::string received;
        for (size_t i = 0; i < chunks.size(); ++i) {
            bool last = i + 1 == chunks.size();
            EXPECT_EQ(chunks[i].text.size(), c.chunk_lengths[i]) << "chunk " << i;
            EXPECT_EQ(chunks[i].more, last ? 0 : 1) << "chunk " << i;
            EXPECT_EQ(chunks[i].keys, last ? 0x203 : 0x200) << "chunk " << i;
            EXPECT_EQ(chunks[i].time, -1) << "chunk " << i;
            received += chunks[i].text;
        }
        EXPECT_EQ(received, sent);
        // The final piece must leave the buffer empty, or the next page would start with leftover
        // text.
        EXPECT_EQ(menu->output_len, 0u);
    }
}

// The slot is (position - 1) % 7 + 1 and the page (position - 1) / 7. Position 8 is thus slot 1 of
// page 1, and position 15 is slot 1 of page 2. A neighbouring page that does not exist is given as
// -1.
TEST_F(MenuTest, OptionsAreNumberedSevenToAPage) {
    CRPG_Menu *menu = CRPG_Menu::AddMenu(&server.edicts[alice]);
    ASSERT_NE(menu, nullptr);
    std::vector<CRPG_MenuOptions *> opts;
    for (int i = 1; i <= 15; ++i)
        opts.push_back(CRPG_MenuOptions::AddOption(menu, true, "option %d", i));
    struct Expected {
        int position, slot, page, next_page, prev_page;
    };
    const Expected expected[] = {
        {1, 1, 0, 1, -1}, {7, 7, 0, 1, -1}, {8, 1, 1, 2, 0}, {14, 7, 1, 2, 0}, {15, 1, 2, -1, 1},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.position);
        const CRPG_MenuOptions *opt = opts[(size_t)e.position - 1];
        EXPECT_EQ(opt->position, e.position);
        EXPECT_EQ(opt->slot, e.slot);
        EXPECT_EQ(opt->page, e.page);
        EXPECT_EQ(opt->next_page, e.next_page);
        EXPECT_EQ(opt->prev_page, e.prev_page);
    }
    // Page 1, slot 1 is the eighth option. Page 2 holds only the fifteenth, so its slot 2 has no
    // option and gives null.
    EXPECT_EQ(CRPG_MenuOptions::PageIndextoOpt(menu, 1, 1), opts[7]);
    EXPECT_EQ(CRPG_MenuOptions::PageIndextoOpt(menu, 2, 2), nullptr);

    // Taking the first one out moves every later one up by a place.
    opts[0]->DelOption();
    // The former eighth option is now seventh and moves back to page 0. The former fifteenth
    // becomes fourteenth, the last slot of page 1, so two full pages remain and no next page may
    // be announced.
    EXPECT_EQ(menu->options.count, 14u);
    EXPECT_EQ(opts[7]->slot, 7);
    EXPECT_EQ(opts[7]->page, 0);
    EXPECT_EQ(opts[14]->page, 1);
    EXPECT_EQ(opts[14]->next_page, -1);

    // The arrow marks an option whose key is accepted; a disabled one keeps its number but loses
    // the arrow.
    EXPECT_STREQ(opts[1]->MakeOutputStr(), "->1. option 2");
    opts[1]->enabled = 0;
    EXPECT_STREQ(opts[1]->MakeOutputStr(), "1. option 2");

    EXPECT_EQ(CRPG_MenuOptions::AddOption(nullptr, true, "x"), nullptr);
    EXPECT_TRUE(Warned(console(), "opt_menu == NULL"));
    const char *empty = "";
    EXPECT_EQ(CRPG_MenuOptions::AddOption(menu, true, empty, 0), nullptr);
    EXPECT_TRUE(Warned(console(), "(strf == NULL) || !*strf"));
    EXPECT_EQ(menu->options.count, 14u);
}

// Goes forward and back through the language list. An arrow that leads nowhere is shown without
// its marker and left out of the mask, yet pressing it sends the same page again instead of
// closing the menu.
TEST_F(MenuTest, ListPagesTurnWithTheArrowsOfTheNavigationLine) {
    struct Step {
        unsigned key; // 0: the list as opened
        std::vector<std::string> body;
        int keys;
    };
    struct Case {
        int languages;
        std::vector<Step> steps;
    };
    const std::string nav_next = "->9. Next", nav_prev = "->8. Previous";
    // Eight languages put one entry on the second page, where 0x281 accepts 1, 8 and 0. Fifteen
    // give a middle page with both arrows working, so all ten keys are on in 0x3ff.
    const Case cases[] = {
        {8,
         {{0,
           {"->1. L1", "->2. L2", "->3. L3", "->4. L4", "->5. L5", "->6. L6", "->7. L7", "8. Previous",
            nav_next},
           0x37f},
          {9, {"->1. L8", nav_prev, "9. Next"}, 0x281},
          {9, {"->1. L8", nav_prev, "9. Next"}, 0x281}, // the last page again
          {8,
           {"->1. L1", "->2. L2", "->3. L3", "->4. L4", "->5. L5", "->6. L6", "->7. L7", "8. Previous",
            nav_next},
           0x37f},
          {8,
           {"->1. L1", "->2. L2", "->3. L3", "->4. L4", "->5. L5", "->6. L6", "->7. L7", "8. Previous",
            nav_next},
           0x37f}}}, // page 0 again
        {15,
         {{9,
           {"->1. L8", "->2. L9", "->3. L10", "->4. L11", "->5. L12", "->6. L13", "->7. L14", nav_prev,
            nav_next},
           0x3ff},
          {9, {"->1. L15", nav_prev, "9. Next"}, 0x281}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.languages);
        for (int i = 1; i <= c.languages; ++i)
            AddLanguage(("l" + std::to_string(i) + ".txt").c_str(), ("L" + std::to_string(i)).c_str());
        Open(SUBMENU_SETTINGS);
        // Key 1 of the settings page opens the language list, and its first page is what a step
        // with key 0 examines.
        Press(1);
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.key);
            if (step.key)
                Press(step.key);
            int keys = 0;
            EXPECT_EQ(Body(&keys), step.body);
            EXPECT_EQ(keys, step.keys);
        }
        // Unloading removes the languages of this case and also the built-in one, so the default
        // is loaded anew and the player's pointer is set to the new object before the next case
        // uses it.
        CRPG_TextDB::UnloadLanguages();
        CRPG_TextDB::LoadDefault();
        player->lang = CRPG_TextDB::deflang;
    }
}

// Covers a maximised upgrade among buyable ones. Regeneration at level 2 offers level 3 for 5 + 2
// * 10 = 25, while Stealth at level 5 stays in the list, without an arrow or a price, so the
// numbering of the others does not shift.
TEST_F(MenuTest, UpgradePagesShowSevenAndFiveWithPricesAndMaximisedOnesWithout) {
    player->items[ITEM_STEALTH].level = 5;
    player->items[ITEM_REGEN].level = 2;
    player->credits = 100;
    Open(SUBMENU_UPGRADES);
    int keys = 0;
    EXPECT_EQ(Body(&keys),
              (std::vector<std::string>{"->1. Regeneration Lvl 3 [Cost: 25]", "->2. Health+ Lvl 1 [Cost: 5]",
                                        "->3. Resupply Lvl 1 [Cost: 5]", "->4. Vampire Lvl 1 [Cost: 5]",
                                        "5. Stealth Lvl MAX [Cost: MAX]", "->6. LongJump Lvl 1 [Cost: 5]",
                                        "->7. FireGrenade Lvl 1 [Cost: 5]", "8. Previous", "->9. Next"}));
    EXPECT_EQ(keys, 0x36f); // not key 5
    Press(9);
    EXPECT_EQ(Body(&keys),
              (std::vector<std::string>{"->1. IceStab Lvl 1 [Cost: 5]", "->2. FrostPistol Lvl 1 [Cost: 5]",
                                        "->3. Impulse Lvl 1 [Cost: 5]", "->4. Denial Lvl 1 [Cost: 5]",
                                        "->5. Medic Lvl 1 [Cost: 5]", "->8. Previous", "9. Next"}));
    // Keys 1 to 5, 8 and 0: the five upgrades, the way back and the exit.
    EXPECT_EQ(keys, 0x29f);

    // The maximised one cannot be bought, whatever the client sends.
    Press(8);
    // Key 5 means Stealth only on the first page, which is why the test went back; on the second
    // page it is Medic. The mask is only a hint to the client, so the server has to refuse the key
    // on its own.
    Press(5);
    EXPECT_EQ(Chat(), std::vector<std::string>{"You have reached the maximum level for this item."});
    EXPECT_EQ(player->credits, 100u);
    EXPECT_EQ(Menu(), nullptr);
}

// With nothing to buy the pages still list the upgrades. The masks shrink to 0x300 for keys 9 and
// 0 on the first page and 0x280 for keys 8 and 0 on the second.
TEST_F(MenuTest, AllOptionsDisabledLeaveOnlyTheNavigationKeys) {
    for (auto &owned : player->items)
        owned.level = 5;
    Open(SUBMENU_UPGRADES);
    int keys = 0;
    std::vector<std::string> body = Body(&keys);
    // Seven upgrades and two navigation lines; the second page has five and two.
    ASSERT_EQ(body.size(), 9u);
    EXPECT_EQ(body[0], "1. Regeneration Lvl MAX [Cost: MAX]");
    EXPECT_EQ(body[6], "7. FireGrenade Lvl MAX [Cost: MAX]");
    EXPECT_EQ(keys, 0x300);
    Press(9);
    body = Body(&keys);
    ASSERT_EQ(body.size(), 7u);
    EXPECT_EQ(body[4], "5. Medic Lvl MAX [Cost: MAX]");
    EXPECT_EQ(keys, 0x280);
}

// Level 2 costs 15, so 15 credits are just enough and leave 0, while 14 must change neither the
// level nor the credits. The menu closes either way.
TEST_F(MenuTest, BuyingTakesTheWholePriceOfTheNextLevel) {
    struct Case {
        uint32_t credits;
        std::string said;
        uint32_t level_after, credits_after;
    };
    const Case cases[] = {
        {15, "Regeneration Level 2 successfully purchased.", 2, 0},
        {14, "You do not have enough credits to buy Regeneration Lvl 2. (Requires 15 Credits)", 1, 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.credits);
        // The case before may have raised the level, so both values are set again to keep the
        // price at 15.
        player->items[ITEM_REGEN].level = 1;
        player->credits = c.credits;
        Open(SUBMENU_UPGRADES);
        Press(1);
        EXPECT_EQ(Chat(), std::vector<std::string>{c.said});
        EXPECT_EQ(player->items[ITEM_REGEN].level, c.level_after);
        EXPECT_EQ(player->credits, c.credits_after);
        EXPECT_EQ(Menu(), nullptr);
    }
}

// Walks through No, Yes and an empty list. Only upgrades with a level are offered, so Vampire gets
// number 2 although it is fourth on the upgrade page.
TEST_F(MenuTest, SellingAsksFirstAndNoSellsNothing) {
    player->items[ITEM_REGEN].level = 2;
    player->items[ITEM_VAMP].level = 1;
    Open(SUBMENU_SELL);
    int keys = 0;
    EXPECT_EQ(Body(&keys), (std::vector<std::string>{"->1. Regeneration Lvl 2 [Sale: 11]",
                                                     "->2. Vampire Lvl 1 [Sale: 5]"}));
    EXPECT_EQ(keys, 0x203);
    Press(1);
    EXPECT_EQ(Body(&keys), (std::vector<std::string>{"Are you sure?", "->1. Yes", "->2. No"}));
    EXPECT_EQ(keys, 0x203);
    Press(2);
    EXPECT_EQ(Menu(), nullptr);
    EXPECT_EQ(player->items[ITEM_REGEN].level, 2u);
    EXPECT_TRUE(Chat().empty());

    Open(SUBMENU_SELL);
    // The first 1 picks Regeneration and the second one answers Yes. A sale takes one level, from
    // 2 to 1, and adds the 11 credits announced on the page.
    Press(1);
    Press(1);
    EXPECT_EQ(Chat(), std::vector<std::string>{"Regeneration Level 2 has been sold."});
    EXPECT_EQ(player->items[ITEM_REGEN].level, 1u);
    EXPECT_EQ(player->credits, 11u);
    EXPECT_EQ(Menu(), nullptr);

    for (auto &owned : player->items)
        owned.level = 0;
    Open(SUBMENU_SELL);
    // The whole page is compared here, which also shows the new balance of 11 in the credits line.
    // Without options only key 0 is left in the mask.
    EXPECT_EQ(Shown(&keys),
              (std::vector<std::string>{"Credits 11", "-----", "No items available", "0. Exit"}));
    EXPECT_EQ(keys, 0x200);
}

// An upgrade switched off in the catalogue is skipped by both lists, and the ones behind it move
// up. Its stored level stays at 2, so nothing is lost while it is disabled.
TEST_F(MenuTest, ADisabledUpgradeLeavesBothPagesAndKeepsItsLevel) {
    player->items[ITEM_REGEN].level = 2;
    player->items[ITEM_HBONUS].level = 1;
    CRPG::item_types[ITEM_REGEN].enable = false;
    Open(SUBMENU_UPGRADES);
    std::vector<std::string> body = Body();
    ASSERT_FALSE(body.empty());
    // Health+ takes over key 1. It is owned at level 1, so level 2 is offered for 15.
    EXPECT_EQ(body[0], "->1. Health+ Lvl 2 [Cost: 15]");
    Press(9);
    EXPECT_EQ(Body().size(), 6u); // four upgrades and the navigation line
    Open(SUBMENU_SELL);
    EXPECT_EQ(Body(), std::vector<std::string>{"->1. Health+ Lvl 1 [Sale: 5]"});
    EXPECT_EQ(player->items[ITEM_REGEN].level, 2u);
}

// The page was built while Regeneration was enabled, so key 1 still points to it. The flag must be
// looked at again when the key arrives. With 50 credits the price of 5 cannot be the reason for
// the refusal.
TEST_F(MenuTest, AnUpgradeSwitchedOffWhileItsPageIsOpenIsNotBought) {
    player->credits = 50;
    Open(SUBMENU_UPGRADES);
    CRPG::item_types[ITEM_REGEN].enable = false;
    Press(1);
    EXPECT_EQ(player->credits, 50u);
    EXPECT_EQ(player->items[ITEM_REGEN].level, 0u);
    EXPECT_TRUE(Chat().empty());
    EXPECT_EQ(Menu(), nullptr);
}

// Besides the fixed lines, this pins the exclamation mark before Settings, which is shown until
// the player has chosen a language. The mask 0x21f accepts 1 to 5 and 0.
TEST_F(MenuTest, TheMainPageLineByLine) {
    player->credits = 15;
    Open(SUBMENU_MAIN);
    int keys = 0;
    EXPECT_EQ(Shown(&keys),
              (std::vector<std::string>{"Credits 15", "-----", "->1. Upgrades", "->2. Sell", "->3. Stats",
                                        "->4. !Settings", "->5. Help", "0. Exit"}));
    EXPECT_EQ(keys, 0x21f);
    player->lang_changed = 1;
    Open(SUBMENU_MAIN);
    // Index 5 counts the credits line, the rule and three options before it.
    EXPECT_EQ(Shown()[5], "->4. Settings");
    // Keys 1 to 5 open their pages.
    Press(2);
    EXPECT_EQ(Body(), std::vector<std::string>{"No items available"});
    EXPECT_EQ(Menu()->submenu, SUBMENU_SELL);
}

// Covers the exit key, keys without an option, keys beyond those a client can normally send, and
// pages where any key just closes. The menu must be gone and no new page sent.
TEST_F(MenuTest, KeysThatCloseTheMenuSendNothing) {
    struct Case {
        int submenu;
        unsigned key;
    };
    // Key 11 on the upgrade page must not be taken for the eleventh upgrade, since keys count only
    // the slots of the page shown. 4294967295 is the largest 32-bit unsigned value, the form a -1
    // takes, and guards the range check at its upper end.
    const Case cases[] = {
        {SUBMENU_MAIN, 0},
        {SUBMENU_MAIN, 10},
        {SUBMENU_MAIN, 6},
        {SUBMENU_MAIN, 4294967295u},
        {SUBMENU_STATS, 3},
        {SUBMENU_UPGRADES, 10},
        {SUBMENU_UPGRADES, 7 + 4},
        {SUBMENU_HELP, 5},
        {SUBMENU_TOP10, 1},
        {SUBMENU_SETTINGS, 13},
        {7, 1}, // a page that does not exist
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "submenu " << c.submenu << " key " << c.key);
        Open(c.submenu);
        Press(c.key);
        EXPECT_EQ(Menu(), nullptr);
        EXPECT_TRUE(Chunks().empty());
    }
}

TEST_F(MenuTest, TheLanguageListMarksTheChoiceAndTellsItInTheNewLanguage) {
    AddLanguage("english.txt", "English");
    // The name is UTF-8 and its literal is split on purpose: a hex escape takes in all hex digits
    // that follow, so the "a" of "ais" would otherwise become part of it.
    CRPG_TextDB *french = AddLanguage("french.txt", "Fran\xc3\xa7"
                                                    "ais");
    // Only French gets this text, so the chat line below can come out like this only if it was
    // looked up after the switch to the chosen language.
    CRPG_TextDB::assign_key(french->NametoKey("menu_result.lang_changed"), "Langue choisie : %s.");
    AddLanguage("nameless.txt", nullptr);

    Open(SUBMENU_SETTINGS);
    int keys = 0;
    EXPECT_EQ(Body(&keys), (std::vector<std::string>{"->1. !Language", "->2. Reset Stats"}));
    EXPECT_EQ(keys, 0x203);
    Press(1);
    // The built-in language has no entry of its own, so at first nothing is the current choice and
    // both keys are on. The nameless language takes no number.
    EXPECT_EQ(Body(&keys), (std::vector<std::string>{"->1. English", "->2. Fran\xc3\xa7"
                                                                     "ais"}));
    EXPECT_EQ(keys, 0x203);
    EXPECT_TRUE(Warned(console(), "opt == NULL")); // the language without a name
    Press(2);
    EXPECT_EQ(Chat(), std::vector<std::string>{"Langue choisie : Fran\xc3\xa7"
                                               "ais."});
    EXPECT_EQ(player->lang, french);
    EXPECT_EQ(player->lang_changed, 1);
    EXPECT_EQ(Menu(), nullptr);

    Open(SUBMENU_SETTINGS);
    EXPECT_EQ(Body()[0], "->1. Language");
    Press(1);
    // The current language is now listed without an arrow and its key is missing from the mask:
    // 0x201 accepts only 1 and 0.
    EXPECT_EQ(Body(&keys), (std::vector<std::string>{"->1. English", "2. Fran\xc3\xa7"
                                                                     "ais"}));
    EXPECT_EQ(keys, 0x201);
}

// The entries of an open language list stand for languages that a reload replaces, so that menu
// has to close. Bob's upgrade page does not depend on the list and must survive.
TEST_F(MenuTest, ReloadingTheLanguagesClosesOnlyAnOpenLanguageList) {
    AddLanguage("english.txt", "English");
    int bob = server.Connect("Bob", "STEAM_0:0:2", 3);
    AddRecord(bob)->lang = CRPG_TextDB::deflang;
    Open(SUBMENU_SETTINGS);
    Press(1);
    Open(SUBMENU_UPGRADES, bob);
    CRPG_TextDB::LoadLanguages();
    EXPECT_EQ(Menu(alice), nullptr);
    EXPECT_NE(Menu(bob), nullptr);
}

// A No comes before the Yes, on the same record. Both warning lines are plain text without a
// number, so the mask stays 0x203 for the two answers and the exit.
TEST_F(MenuTest, ResettingAsksFirst) {
    player->level = 4;
    player->exp = 30;
    player->credits = 20;
    player->items[ITEM_REGEN].level = 2;
    for (unsigned confirm : {2u, 1u}) {
        SCOPED_TRACE(confirm);
        Open(SUBMENU_SETTINGS);
        Press(2);
        int keys = 0;
        EXPECT_EQ(Body(&keys),
                  (std::vector<std::string>{"WARNING: You will lose all Levels, Credits, and Experience.",
                                            "Reset stats permanently?", "->1. Yes", "->2. No"}));
        EXPECT_EQ(keys, 0x203);
        Press(confirm);
        EXPECT_EQ(Menu(), nullptr);
    }
    // Opening and pressing clear older messages, so this is what the Yes alone produced. The level
    // goes back to 1, not 0.
    EXPECT_EQ(Chat(), std::vector<std::string>{"Your stats have been successfully reset."});
    EXPECT_EQ(player->level, 1u);
    EXPECT_EQ(player->exp, 0u);
    EXPECT_EQ(player->credits, 0u);
    EXPECT_EQ(player->items[ITEM_REGEN].level, 0u);
}

TEST_F(MenuTest, NoMenuWhileSwitchedOffOrForAPlayerWithoutRecord) {
    // AddMenu still returns a menu while the plugin is off; it is CreateMenu that sends nothing
    // and removes it.
    S::enable = false;
    Open(SUBMENU_MAIN);
    EXPECT_TRUE(server.messages.empty());
    EXPECT_EQ(Menu(), nullptr);

    // Switching off closes a menu that is open.
    S::enable = true;
    Open(SUBMENU_MAIN);
    ASSERT_NE(Menu(), nullptr);
    S::enable = false;
    // The change callback is called directly, with no variable passed, so the test sets S::enable
    // itself beforehand.
    CRPG::CVAREnable(nullptr, "0", "1");
    EXPECT_EQ(Menu(), nullptr);
    S::enable = true;

    EXPECT_EQ(CRPG_Menu::AddMenu(nullptr), nullptr);
    EXPECT_TRUE(Warned(console(), "(e == NULL) || !CRPG::IsValidEdict(e)"));
}

// A record gone while its menu is open: every key closes the menu without touching the record.
TEST_F(MenuTest, AKeyForAPlayerWhoseRecordIsGoneClosesTheMenu) {
    for (int submenu : {SUBMENU_MAIN, SUBMENU_UPGRADES, SUBMENU_SELL, SUBMENU_SETTINGS, SUBMENU_HELP}) {
        SCOPED_TRACE(submenu);
        // The record of the previous round was deleted, so a new one is needed. Its Regeneration
        // level gives the sell page an option to choose.
        player = AddRecord(alice);
        player->lang = CRPG_TextDB::deflang;
        player->items[ITEM_REGEN].level = 1;
        Open(submenu);
        // The menu keeps running without its record from here on, and the player pointer is
        // dangling until the next round assigns it again.
        CRPG_Player::del_node(player);
        Press(1);
        EXPECT_EQ(Menu(), nullptr);
        EXPECT_TRUE(server.messages.empty());
    }
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Warning: Player of index 1 is NULL in function CreateMenu()\n"));
    EXPECT_TRUE(Warned(console(), "player == NULL"));
}

// Pages that read the player database.
class MenuStorageTest : public fixture::StorageFixture {
  protected:
    // The experience settings are in place before CRPG::Init, and the map is started before Alice
    // joins. On the stats page they give a quota of 350 at level 2, which is 250 + 2 * 50.
    void SetUp() override {
        StorageFixture::SetUp();
        S::exp_start = 250;
        S::exp_inc = 50;
        S::exp_max = 50000;
        CRPG::Init();
        StartMap();
        CRPG_Menu::Init();
        player = Join("Alice", "STEAM_0:0:1");
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override {
        CRPG_Menu::ShutDown();
        S::exp_start = S::exp_inc = S::exp_max = 0;
        StorageFixture::TearDown();
    }

    // Joins the chunks as Shown() does, without checking the receivers. The mask is overwritten by
    // each chunk, so the last one counts; with no menu sent it stays as the caller set it.
    std::string Sent(int *keys) {
        std::string text;
        for (const fixture::SentMessage &m : server.messages) {
            if (m.id == kRadioMenu && m.body.size() >= 5) {
                text += reinterpret_cast<const char *>(m.body.data()) + 4;
                *keys = m.body[0] | (m.body[1] << 8);
            }
        }
        return text;
    }
    void Open(int submenu) {
        server.messages.clear();
        CRPG_Menu *menu = CRPG_Menu::AddMenu(player->e());
        ASSERT_NE(menu, nullptr);
        menu->submenu = submenu;
        // The top 10 page starts with its own title instead of the credits line, so the flag is
        // off for that page alone.
        menu->show_credits = submenu != SUBMENU_TOP10;
        menu->CreateMenu();
    }

    CRPG_Player *player = nullptr;
};

// Nine stored players are one too few: the page shrinks to an empty line and the exit, with a
// warning. The tenth makes the full list appear.
TEST_F(MenuStorageTest, TheTop10PageNeedsTenStoredPlayers) {
    for (int i = 1; i <= 8; ++i)
        Sql("INSERT INTO players (name, steamid, level, exp, credits) VALUES ('P" + std::to_string(i) +
            "', 'STEAM_0:1:" + std::to_string(i) + "', '" + std::to_string(i + 1) + "', '7', '3');");
    int keys = 0;
    Open(SUBMENU_TOP10); // Alice and eight more: nine
    EXPECT_EQ(Sent(&keys), "\n0. Exit");
    EXPECT_EQ(keys, 0x200);
    EXPECT_TRUE(Warned(console(), "ranks == NULL"));

    // P10 is inserted last but has level 20, so its first place shows that the order comes from
    // the level and not from the insertion.
    Sql("INSERT INTO players (name, steamid, level, exp, credits) VALUES ('P10', 'STEAM_0:1:10', '20', '1', "
        "'2');");
    Open(SUBMENU_TOP10);
    std::vector<std::string> lines = Lines(Sent(&keys));
    // The title, the rule, ten players and the exit. Ranks start at index 2, which puts rank 10,
    // Alice at level 1, at index 11.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "Top 10 HAVLOK Players");
    EXPECT_EQ(lines[1], "-----");
    EXPECT_EQ(lines[2], "->1. P10 Lvl: 20 Exp: 1 Cr: 2");
    EXPECT_EQ(lines[3], "->2. P8 Lvl: 9 Exp: 7 Cr: 3");
    EXPECT_EQ(lines[11], "->10. Alice Lvl: 1 Exp: 0 Cr: 0");
    EXPECT_EQ(lines[12], "0. Exit");
    EXPECT_EQ(keys, 0x3ff);
}

TEST_F(MenuStorageTest, TheStatsPageShowsLevelQuotaCreditsAndRank) {
    player->level = 2;
    player->exp = 40;
    player->credits = 5;
    Sql("INSERT INTO players (name, steamid, level, exp, credits) VALUES ('Best', 'STEAM_0:1:9', '30', '0', "
        "'0');");
    // The row for Best was written straight to the database, so this has to come before the page
    // reads the rank. At level 30 he stands above Alice, which makes her second of two.
    SeeOutsideChanges();
    int keys = 0;
    Open(SUBMENU_STATS);
    EXPECT_EQ(Lines(Sent(&keys)),
              (std::vector<std::string>{"Credits 5", "-----", "->1. Level: 2", "->2. Exp: 40/350",
                                        "->3. Credits: 5", "->4. Rank: 2/2", "0. Exit"}));
    EXPECT_EQ(keys, 0x3ff);
}

} // namespace
