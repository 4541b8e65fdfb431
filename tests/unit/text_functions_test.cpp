/*
 * Pins down what the text, folder and cheat helpers of CRPG_Utils return, edge cases included. The
 * pure text functions run through tables of inputs and expected results, and a failing row prints
 * its input. The folder walk and the cheat switch need surroundings, so their fixtures build a
 * folder under /tmp or install a cvar interface through the global s_cvar, and undo that after
 * each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "../../sim/engine/alloc_counter.h"
#include "convar.h"
#include "havlok_misc.h"

namespace {

// One sign after the leading blanks is read and dropped, so " -15" gives 15, while the second sign
// of "--3" stops the number before its digit and gives 0.
TEST(TextFunctions, Atoul) {
    struct Case {
        const char *text;
        unsigned expected;
    } cases[] = {
        {" -15", 15},
        {"\t+7", 7},
        {"12abc", 12},
        {"", 0},
        {"abc", 0},
        {"--3", 0},
        {"4294967295", 4294967295u},
        {"4294967296", 0}, // wraps
        {"  0042 9", 42},
        {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRPG_Utils::atoul(c.text), c.expected) << (c.text ? c.text : "(null)");
}

// The 64-bit build's long would read far more than the 32-bit build's: both must agree.
TEST(TextFunctions, Atoi32HoldsEveryNumberToThe32BitRangeInEveryBuild) {
    // Numbers out of range stop at the nearer limit: 2147483648, one past INT32_MAX, gives
    // INT32_MAX. The 30-digit rows overflow 64 bits as well, so a wider type alone would not get
    // them right.
    struct Case {
        const char *text;
        int32_t expected;
    } cases[] = {
        {"-7", -7},
        {" +12abc", 12},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"4294967296", INT32_MAX},
        {"-4294967296", INT32_MIN},
        {"123456789012345678901234567890", INT32_MAX},
        {"-123456789012345678901234567890", INT32_MIN},
        {"", 0},
        {"max", 0},
        {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRPG_Utils::atoi32(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(TextFunctions, Istrcmp) {
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"rpgmenu", "RpGmEnU", true}, {"rpgmenu", "rpgmenu", true}, {"", "", false},
        {"rpgmenu", "rpgmen", false}, {"rpgmen", "rpgmenu", false}, {"abc", "abd", false},
        {nullptr, "a", false},        {"a", nullptr, false},        {"STEAM_0:1:2", "steam_0:1:2", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRPG_Utils::istrcmp(c.a, c.b), c.equal)
            << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)");
}

// Both pointers name the last byte to compare, not the terminator, and n counts towards the front.
// "zzzate" with n = 3 matches because just "ate" is compared; "x_detonate" fails on the tenth byte
// from the end.
TEST(TextFunctions, MemrcmpComparesBackwardsFromTheGivenBytes) {
    const char name[] = "flashbang_detonate";
    const char *name_end = name + strlen(name) - 1;
    struct Case {
        const char *tail;
        size_t n;
        bool equal;
    } cases[] = {
        {"_detonate", 9, true},  {"g_detonate", 10, true}, {"x_detonate", 10, false},
        {"_detonatf", 9, false}, {"zzzate", 3, true},      {"q", 0, true},
    };
    for (const Case &c : cases) {
        const char *tail_end = c.tail + strlen(c.tail) - 1;
        EXPECT_EQ(CRPG_Utils::memrcmp(name_end, tail_end, c.n), c.equal) << c.tail << " " << c.n;
    }
}

// The part after the second colon may be empty, and a third colon ends it: "STEAM_0:1:2:x" passes
// where "STEAM_0:1:2x" fails.
TEST(TextFunctions, SteamidCheck) {
    struct Case {
        const char *text;
        bool valid;
    } cases[] = {
        {"STEAM_0:1:123", true}, {"STEAM_0:1", false},   {"STEAM_0:1:2x", false},   {"STEAM_0:1:2:x", true},
        {"STEAM_0:1:", true},    {"STEAM_01234", false}, {"steam_0:1:123", false},  {"STEAM_0:1;123", false},
        {"BOT", false},          {"STEAM_:::", false},   {"STEAM_0:123456", false}, {nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRPG_Utils::steamid_check(c.text), c.valid) << (c.text ? c.text : "(null)");
}

TEST(TextFunctions, SnprintfAllowsTheDestinationAmongItsArguments) {
    long live = AllocationCounter::Installed().Live();

    char buf[16] = "abc";
    EXPECT_EQ(CRPG_Utils::snprintf(buf, sizeof buf, "%s-%s", buf, buf), 7);
    EXPECT_STREQ(buf, "abc-abc");
    // Three times 7 characters would be 21; the 16 bytes hold 15 and the terminator. The result is
    // the length stored, not the 21 that C's snprintf would return.
    EXPECT_EQ(CRPG_Utils::snprintf(buf, sizeof buf, "%s%s%s", buf, buf, buf), 15); // cut to size - 1
    EXPECT_STREQ(buf, "abc-abcabc-abca");
    EXPECT_EQ(CRPG_Utils::snprintf(buf, sizeof buf, "%s", ""), 0); // an empty result changes nothing
    EXPECT_STREQ(buf, "abc-abcabc-abca");
    EXPECT_EQ(CRPG_Utils::snprintf(buf, 1, "%d", 5), 0);
    EXPECT_STREQ(buf, "abc-abcabc-abca");
    EXPECT_EQ(CRPG_Utils::snprintf(nullptr, 8, "%d", 5), 0);

    EXPECT_EQ(AllocationCounter::Installed().Live(), live); // every temporary buffer went back
}

class Directory : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/havlok_dir_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
        Touch("english.txt");
        Touch("README");
        Touch("archive.tar.gz");
        ASSERT_EQ(mkdir((dir + "sub.d").c_str(), 0755), 0);
    }
    // rmdir takes only empty folders, so the files and sub.d go before dir. The names must match
    // what SetUp makes.
    void TearDown() override {
        for (const char *name : {"english.txt", "README", "archive.tar.gz"})
            unlink((dir + name).c_str());
        rmdir((dir + "sub.d").c_str());
        rmdir(dir.c_str());
    }
    void Touch(const char *name) {
        FILE *f = fopen((dir + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    std::string dir;
};

// The caller passes the index of the entry it wants: 1 means info was filled, 2 that the index is
// past the end, 0 that the folder could not be read. The listing order is not fixed, hence the
// set; six names in it after six steps show that none came twice.
TEST_F(Directory, TraverseDirVisitsEveryEntryOnceThenReportsTheEnd) {
    std::set<std::string> seen;
    file_info info;
    unsigned n = 0;
    int result;
    while ((result = CRPG_Utils::traverse_dir(info, dir.c_str(), n)) == 1) {
        std::string name = info.name;
        EXPECT_EQ(std::string(info.path), dir + name);
        // The extension is what follows the last dot, but the folder sub.d is expected to have
        // none.
        std::string expected_ext = name == "english.txt" ? "txt" : name == "archive.tar.gz" ? "gz" : "";
        EXPECT_EQ(std::string(info.ext), expected_ext) << name;
        EXPECT_EQ(info.is_dir, name == "." || name == ".." || name == "sub.d" ? 1 : 0) << name;
        seen.insert(name);
        ++n;
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(seen, (std::set<std::string>{".", "..", "english.txt", "README", "archive.tar.gz", "sub.d"}));
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(CRPG_Utils::traverse_dir(info, dir.c_str(), 100), 2);
    EXPECT_EQ(CRPG_Utils::traverse_dir(info, (dir + "missing/").c_str(), 0), 0);
}

class FakeCvar : public CBaseAppSystem<ICvar> {
  public:
    ConVar *cheats = nullptr;
    void RegisterConCommandBase(ConCommandBase *) override {}
    ConVar *FindVar(const char *name) override { return strcmp(name, "sv_cheats") == 0 ? cheats : nullptr; }
    ConCommandBase *GetCommands() override { return cheats; }
};

class Cheats : public ::testing::Test {
  protected:
    void SetUp() override {
        cvar.cheats = &sv_cheats;
        s_cvar = &cvar;
    }
    // ShutDown has to come before the next test: sv_cheats is a member of this fixture, so a
    // remembered pointer to it would outlive the variable.
    void TearDown() override {
        CRPG_Utils::ShutDown(); // forgets the looked-up variable
        s_cvar = nullptr;
    }
    ConVar sv_cheats{"sv_cheats", "0", FCVAR_NOTIFY | FCVAR_REPLICATED};
    FakeCvar cvar;
};

TEST_F(Cheats, SwitchedOnForAnActionAndOffAgain) {
    CRPG_Utils::SetCheats(true, true);
    EXPECT_EQ(sv_cheats.GetInt(), 1);
    EXPECT_FALSE(sv_cheats.IsBitSet(FCVAR_NOTIFY));
    CRPG_Utils::SetCheats(false, true);
    EXPECT_EQ(sv_cheats.GetInt(), 0);
    EXPECT_TRUE(sv_cheats.IsBitSet(FCVAR_REPLICATED));
}

// The first call finds the value already 1, so switching off with keep leaves it at 1. The second
// pair starts from that same 1 and ends at 0, so keep alone makes the difference.
TEST_F(Cheats, KeptOnWhenTheyWereOnBefore) {
    sv_cheats.SetValue(1);
    CRPG_Utils::SetCheats(true, true);
    CRPG_Utils::SetCheats(false, true);
    EXPECT_EQ(sv_cheats.GetInt(), 1);
    CRPG_Utils::SetCheats(true, true);
    CRPG_Utils::SetCheats(false, false); // without keep they go off anyway
    EXPECT_EQ(sv_cheats.GetInt(), 0);
}

} // namespace
