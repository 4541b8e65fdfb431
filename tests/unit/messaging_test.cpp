/*
 * Drives the text, sound and lookup functions of CRPG_Utils and the recipient filter against a
 * fake engine, then reads what that engine recorded: echo commands in server.commands, user
 * messages in server.messages, plain prints in console(). The fixtures build on each other:
 * Messages connects two humans and a bot, KeyMessages gives them records with languages, and
 * Sounds puts a recording sound interface in place. Connecting a player and giving him a record
 * are separate steps, and several cases depend on a player who has one without the other. The
 * recorders accumulate, so a test clears them or counts on from what is already there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "MRecipientFilter.h"
#include "fixture_engine.h"
#include "havlok.h"
#include "havlok_console.h"
#include "havlok_misc.h"
#include "havlok_textdb.h"

namespace {

using fixture::EngineFixture;
using fixture::kMaxClients;
using fixture::SentMessage;

// ---- console lines ----

// What the echo command makes of a line: one command, nothing outside its quotes.
void expect_single_echo(const std::string &command) {
    // The opening echo and quote take 6 characters and the closing quote and newline 2. The
    // assertion leaves the helper on anything shorter, because size() - 2 below would wrap around
    // for a command of 0 or 1 characters.
    ASSERT_GE(command.size(), 8u);
    EXPECT_LE(command.size(), 1022u);
    EXPECT_EQ(command.compare(0, 6, "echo \""), 0) << command;
    EXPECT_EQ(command.compare(command.size() - 2, 2, "\"\n"), 0) << command;
    // The opening and the closing quote. A third one would end the argument early and let the rest
    // of the text run as commands.
    EXPECT_EQ(std::count(command.begin(), command.end(), '"'), 2) << command;
    // Stops before the last character, the newline, which is itself below 0x20. The cast keeps
    // bytes from 0x80 up from counting as negative where char is signed.
    for (size_t i = 0; i + 1 < command.size(); ++i)
        EXPECT_GE((unsigned char)command[i], 0x20u) << "control byte at " << i;
}

using ConsoleMsg = EngineFixture;

// A double quote becomes a single one and each control byte becomes one space, so "\r\n" leaves
// two spaces and the trailing \x01 leaves one before the closing quote. Slashes pass unchanged,
// and a null type is printed as Plugin.
TEST_F(ConsoleMsg, HostileTypesAndTextsStayInsideOneEcho) {
    struct Case {
        const char *type;
        const char *text;
        const char *command;
    } cases[] = {
        {"Error", "Failed to load an interface for s_engine",
         "echo \"HAVLOK Error: Failed to load an interface for s_engine\"\n"},
        {nullptr, "plain", "echo \"HAVLOK Plugin: plain\"\n"},
        {"x\"; quit; echo \"", "t", "echo \"HAVLOK x'; quit; echo ': t\"\n"},
        {"a // b", "c // d", "echo \"HAVLOK a // b: c // d\"\n"},
        {"two\nlines", "text\r\nwith \"quotes\"\x01", "echo \"HAVLOK two lines: text  with 'quotes' \"\n"},
    };
    for (const Case &c : cases) {
        server.commands.clear();
        CRPG_Utils::ConsoleMsg("%s", c.type, c.text);
        ASSERT_EQ(server.commands.size(), 1u);
        EXPECT_EQ(server.commands[0], c.command);
        expect_single_echo(server.commands[0]);
    }
}

// The text gives way, not the frame around it. With the type Warning the part before the text
// takes 22 characters and the end 2, so 998 of the 1023 x's remain in a command of 1022.
TEST_F(ConsoleMsg, LongTextIsCutSoTheQuoteAndNewlineFit) {
    std::string text(1023, 'x');
    for (const char *type : {"Warning", "a very long type that takes room"}) {
        server.commands.clear();
        CRPG_Utils::ConsoleMsg("%s", type, text.c_str());
        ASSERT_EQ(server.commands.size(), 1u);
        expect_single_echo(server.commands[0]);
        EXPECT_EQ(server.commands[0].size(), 1022u);
    }
    // Here the type alone is over the limit, so the cut falls inside it; the command must still
    // close its quote and end in a newline.
    std::string long_type(2000, 't');
    server.commands.clear();
    CRPG_Utils::ConsoleMsg("%s", long_type.c_str(), "x");
    ASSERT_EQ(server.commands.size(), 1u);
    expect_single_echo(server.commands[0]);
}

TEST_F(ConsoleMsg, WithoutTheEngineTheLineGoesToMsg) {
    // With no engine to take a command the line is printed directly, so it carries neither the
    // echo nor the quotes.
    s_engine = nullptr;
    CRPG_Utils::ConsoleMsg("Failed to load an interface for %s", "Error", "s_engine");
    EXPECT_TRUE(ConsoleHas("HAVLOK Error: Failed to load an interface for s_engine\n"));
}

// The form without a leading number writes to both console and log, the one called with 1 to the
// console alone. Once debug_mode is off, neither gets the line.
TEST_F(ConsoleMsg, DebugLinesGoToConsoleAndLogOnlyInDebugMode) {
    CRPG_Utils::DebugMsg("Warning (%s:%d): %s", "havlok_misc", 12, "player == NULL");
    CRPG_Utils::DebugMsg(1, "console only %d", 7);
    CRPG_GlobalSettings::debug_mode = false;
    CRPG_Utils::DebugMsg("not shown");
    EXPECT_EQ(console(),
              (std::vector<std::string>{"HAVLOK Plugin: Warning (havlok_misc:12): player == NULL\n",
                                        "HAVLOK Plugin: console only 7\n"}));

    // The stream was last written to, and C requires a repositioning before it may be read; this
    // also goes back to the first line.
    rewind(CRPG_Utils::dlog_fptr);
    char log[256] = "";
    size_t got = fread(log, 1, sizeof log - 1, CRPG_Utils::dlog_fptr);
    // Comparing the whole content also proves that the "console only" line stayed out of the log.
    // The log has its own prefix, "# ", in place of the console's.
    EXPECT_EQ(std::string(log, got), "# Warning (havlok_misc:12): player == NULL\n");
}

// ---- messages to players ----

class Messages : public EngineFixture {
  protected:
    // Connects the players but gives them no records; a test that needs one calls AddRecord
    // itself. The number after the SteamID is the user id, and the final true marks a bot.
    void SetUp() override {
        EngineFixture::SetUp();
        MakePlayerTable();
        alice = server.Connect("Alice", "STEAM_0:1:5", 3);
        bot = server.Connect("Charlie", "BOT", 4, true);
        bob = server.Connect("Bob", "STEAM_0:0:9", 6);
    }
    // Slot numbers as Connect returns them. They index server.edicts directly, while the record of
    // a slot is at CRPG_Player::players[slot - 1].
    int alice = 0, bot = 0, bob = 0;
};

TEST_F(Messages, UserMessageIdsAreTheFirstExactNames) {
    EXPECT_EQ(CRPG_Utils::textmsg, 3);
    EXPECT_EQ(CRPG_Utils::hinttext, 4);
    EXPECT_EQ(CRPG_Utils::vguimenu, 5);
    // None of the new names fits, so running Init again has to replace the 3 found before with -1
    // rather than keep it.
    server.message_names = {"", "Other"};
    CRPG_Utils::Init();
    EXPECT_EQ(CRPG_Utils::textmsg, -1);
}

TEST_F(Messages, ValidityOfEdictsAndIndices) {
    EXPECT_TRUE(CRPG_Utils::IsValidEdict(&server.edicts[alice]));
    EXPECT_TRUE(CRPG_Utils::IsValidEdict(&server.edicts[bot]));
    EXPECT_FALSE(CRPG_Utils::IsValidEdict(&server.edicts[0]));
    EXPECT_FALSE(CRPG_Utils::IsValidEdict(&server.edicts[kMaxClients]));
    EXPECT_FALSE(CRPG_Utils::IsValidEdict(nullptr));
    EXPECT_TRUE(CRPG_Utils::IsValidIndex(bob));
    // 0 is the world's edict, and -1 and kMaxClients + 1 lie outside the player slots. kMaxClients
    // is a proper slot that fails because nobody is connected there.
    for (int index : {0, -1, kMaxClients, kMaxClients + 1})
        EXPECT_FALSE(CRPG_Utils::IsValidIndex(index)) << index;
}

TEST_F(Messages, ChatLineIsCutTo1022CharactersAndANewline) {
    std::string text(1023, 'y');
    CRPG_Utils::ChatAreaMsg(alice, "%s", text.c_str());
    ASSERT_EQ(server.messages.size(), 1u);
    const SentMessage &m = server.messages[0];
    EXPECT_EQ(m.id, CRPG_Utils::textmsg);
    EXPECT_EQ(m.recipients, (std::vector<int>{alice}));
    EXPECT_EQ(m.first_byte(), 3);
    EXPECT_EQ(m.text_after_byte(), std::string(1022, 'y') + "\n");
    // The leading byte, 1022 characters, the newline and the terminating null: 1025 bytes in all.
    EXPECT_EQ(m.body.size(), 1u + 1022u + 1u + 1u);
}

// Index 0 addresses everybody. One message goes out with all receivers in it, and none at all when
// the list would be empty. The bot is left out although he has a record.
TEST_F(Messages, ChatToEverybodyReachesHumansWithRecordsHighestSlotFirst) {
    CRPG_Utils::ChatAreaMsg(0, "hello %d", 1);
    EXPECT_TRUE(server.messages.empty()); // nobody has a record yet
    EXPECT_TRUE(console().empty());

    AddRecord(alice);
    AddRecord(bot);
    AddRecord(bob);
    CRPG_Utils::ChatAreaMsg(0, "hello %d", 2);
    ASSERT_EQ(server.messages.size(), 1u);
    EXPECT_EQ(server.messages[0].recipients, (std::vector<int>{bob, alice}));
    EXPECT_EQ(server.messages[0].text_after_byte(), "hello 2\n");

    // Indices outside the slots are dropped without a message, so the count stays at the one sent
    // above.
    for (int index : {-1, kMaxClients + 1})
        CRPG_Utils::ChatAreaMsg(index, "nobody");
    EXPECT_EQ(server.messages.size(), 1u);
}

// Cut at the same 1022 characters as chat, but nothing is appended after the cut.
TEST_F(Messages, HintTextCarriesNoNewline) {
    std::string text(1500, 'h');
    CRPG_Utils::HintTextMsg(bob, "%s", text.c_str());
    ASSERT_EQ(server.messages.size(), 1u);
    EXPECT_EQ(server.messages[0].id, CRPG_Utils::hinttext);
    EXPECT_EQ(server.messages[0].first_byte(), 255);
    EXPECT_EQ(server.messages[0].text_after_byte(), std::string(1022, 'h'));
}

class KeyMessages : public Messages {
  protected:
    // Text 13 has the same placeholders in the same order in both languages, since one list of
    // arguments serves whichever text a player's language supplies.
    void SetUp() override {
        Messages::SetUp();
        CRPG_TextDB::assign_key(english.IDtoKey(13), "%s is now Level %d");
        CRPG_TextDB::assign_key(german.IDtoKey(13), "%s ist jetzt Stufe %d");
        AddRecord(alice)->lang = &english;
        AddRecord(bot)->lang = &german;
        AddRecord(bob)->lang = &german;
    }
    // The records hold pointers to these, so they are members that last for the whole test and not
    // locals of SetUp.
    CRPG_TextDB english, german;
};

TEST_F(KeyMessages, EachReceiverGetsTheTextOfHisLanguage) {
    // The unsigned 13u picks the overload that takes a text id. As the wording differs by
    // language, each receiver gets a message of his own, from the highest slot down, and here the
    // bot is served too.
    CRPG_Utils::ChatAreaMsg(0, 13u, "Bob", 5);
    ASSERT_EQ(server.messages.size(), 3u);
    EXPECT_EQ(server.messages[0].recipients, (std::vector<int>{bob}));
    EXPECT_EQ(server.messages[0].text_after_byte(), "Bob ist jetzt Stufe 5\n");
    EXPECT_EQ(server.messages[1].recipients, (std::vector<int>{bot}));
    EXPECT_EQ(server.messages[2].recipients, (std::vector<int>{alice}));
    EXPECT_EQ(server.messages[2].text_after_byte(), "Bob is now Level 5\n");

    server.messages.clear();
    CRPG_Utils::ChatAreaMsg(alice, 13u, "Alice", 2);
    ASSERT_EQ(server.messages.size(), 1u);
    EXPECT_EQ(server.messages[0].text_after_byte(), "Alice is now Level 2\n");
}

TEST_F(KeyMessages, AMissingTextStopsTheRoundAndIsReported) {
    CRPG_TextDB::assign_key(german.IDtoKey(14), "%ld credits");
    CRPG_TextDB::assign_key(english.IDtoKey(14), "%ld Credits");
    CRPG_TextDB without_it;
    // The bot's slot lies between the other two, so the round reaches bob first, fails at the bot
    // and never gets to alice.
    CRPG_Player::players[bot - 1]->lang = &without_it;
    // The argument must be a long to match %ld, because variadic arguments are not converted to
    // what the format expects.
    CRPG_Utils::ChatAreaMsg(0, 14u, 3L);
    ASSERT_EQ(server.messages.size(), 1u); // bob; the bot's language lacks it, so alice gets nothing either
    EXPECT_EQ(server.messages[0].recipients, (std::vector<int>{bob}));
    EXPECT_EQ(server.messages[0].text_after_byte(), "3 credits\n");
    ASSERT_EQ(console().size(), 1u);
    // Finding the text at position 0 means the line starts with it. The line number that follows
    // is left open, so edits to havlok_misc do not break the test.
    EXPECT_EQ(console()[0].rfind("HAVLOK Plugin: Warning (havlok_misc:", 0), 0u);
    EXPECT_NE(console()[0].find("): key == NULL\n"), std::string::npos);

    server.messages.clear();
    CRPG_Utils::ChatAreaMsg(bot, 14u, 3L);
    CRPG_Utils::ChatAreaMsg(kMaxClients, 13u, "x", 1); // free slot
    CRPG_Utils::ChatAreaMsg(-3, 13u, "x", 1);
    EXPECT_TRUE(server.messages.empty());
    // One warning from the round above and one from each of the three calls here: the bot lacks
    // the text, the other two indices have no player. The plain text overload passes over bad
    // indices silently.
    ASSERT_EQ(console().size(), 4u);
    EXPECT_NE(console()[1].find("): key == NULL\n"), std::string::npos);
    EXPECT_NE(console()[2].find("): player == NULL\n"), std::string::npos);
    EXPECT_NE(console()[3].find("): player == NULL\n"), std::string::npos);
}

TEST_F(Messages, MotdPanelLayout) {
    AddRecord(alice);
    AddRecord(bot);
    AddRecord(bob);
    CRPG_Utils::ShowMOTD(alice, "HAVLOK Help", "http://x/help.html", MOTD_URL, nullptr);
    // For the panel, -1 means everybody, and again the humans with records are meant.
    CRPG_Utils::ShowMOTD(-1, "T", "text", MOTD_TEXT, "joingame");
    ASSERT_EQ(server.messages.size(), 2u);

    const SentMessage &one = server.messages[0];
    EXPECT_EQ(one.id, CRPG_Utils::vguimenu);
    EXPECT_EQ(one.recipients, (std::vector<int>{alice}));
    // The name "info" with its null, a byte 1, then the number of key and value pairs. There are
    // three because a null command leaves out the cmd pair.
    std::vector<unsigned char> head = {'i', 'n', 'f', 'o', 0, 1, 3};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), one.body.begin()));
    std::vector<unsigned char> rest(one.body.begin() + (long)head.size(), one.body.end());
    // Wrapped in a message again so that strings() can split the remaining bytes at their nulls.
    SentMessage pairs{0, {}, rest};
    EXPECT_EQ(pairs.strings(),
              (std::vector<std::string>{"title", "HAVLOK Help", "type", "2", "msg", "http://x/help.html"}));

    const SentMessage &all = server.messages[1];
    EXPECT_EQ(all.recipients, (std::vector<int>{bob, alice}));
    // Byte 6 is the pair count, after five bytes of name and one more byte; the command makes it
    // 4.
    EXPECT_EQ(all.body[6], 4);
    SentMessage all_pairs{0, {}, std::vector<unsigned char>(all.body.begin() + 7, all.body.end())};
    EXPECT_EQ(all_pairs.strings(),
              (std::vector<std::string>{"title", "T", "type", "0", "msg", "text", "cmd", "joingame"}));
}

// ---- sounds ----

struct EmittedSound {
    std::vector<int> recipients;
    int entity;
    std::string sample;
    float volume, attenuation;
    // Tells a sound without a position from one placed at the origin of the map, which the vector
    // alone could not.
    bool has_origin;
    Vector origin;
    int speaker;
};

// Takes the place of the engine's sound interface. It remembers precached samples and answers
// IsSoundPrecached from that list, so a test can see whether a sample is precached again.
class FakeSound : public IEngineSound {
  public:
    std::vector<std::string> precached;
    std::vector<EmittedSound> emitted;

    bool PrecacheSound(const char *sample, bool) override {
        precached.push_back(sample);
        return true;
    }
    bool IsSoundPrecached(const char *sample) override {
        return std::find(precached.begin(), precached.end(), sample) != precached.end();
    }
    void EmitSound(IRecipientFilter &filter, int entity, int channel, const char *sample, float volume,
                   float attenuation, int flags, int pitch, const Vector *origin, const Vector *direction,
                   CUtlVector<Vector, CUtlMemory<Vector>> *origins, bool update_positions, float sound_time,
                   int speaker) override {
        // Arguments that must be the same for each sound are checked here; those that vary are
        // recorded for the test to compare.
        EXPECT_EQ(channel, CHAN_AUTO);
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(pitch, 100);
        EXPECT_EQ(direction, nullptr);
        EXPECT_EQ(origins, nullptr);
        EXPECT_TRUE(update_positions);
        EXPECT_EQ(sound_time, 0.0f);
        // Copied by value, since the filter and the origin belong to the caller and need not
        // outlive the call. The origin is read only when one was given.
        EmittedSound s{
            {}, entity, sample, volume, attenuation, origin != nullptr, origin ? *origin : Vector(), speaker};
        for (int i = 0; i < filter.GetRecipientCount(); ++i)
            s.recipients.push_back(filter.GetRecipientIndex(i));
        emitted.push_back(s);
    }
};

class Sounds : public Messages {
  protected:
    void SetUp() override {
        Messages::SetUp();
        s_esounds = &sound;
    }
    void TearDown() override {
        // The global points into this fixture, so it is cleared before the fixture object is
        // destroyed and the next test starts.
        s_esounds = nullptr;
        Messages::TearDown();
    }
    FakeSound sound;
};

// Four calls with the interface present give three sounds, as the last index is out of range. A
// source who is still in the game gives the sound a place; without one each listener hears it as
// from himself.
TEST_F(Sounds, FromAPlayerOrHeardEverywhere) {
    AddRecord(alice);
    CRPG_Player *from = AddRecord(bob);
    server.entities[bob].SetAbsOrigin(Vector(1.0f, -2.0f, 64.0f));

    CRPG_Utils::EmitSound(0, "buttons/blip2.wav", 0.5f, from);
    CRPG_Utils::EmitSound(alice, "buttons/blip2.wav", 1.0f, nullptr);
    server.Disconnect(bob); // his record is still there, his entity is not
    CRPG_Utils::EmitSound(alice, "buttons/button14.wav", 0.7f, from);
    CRPG_Utils::EmitSound(kMaxClients + 1, "buttons/blip2.wav", 1.0f, nullptr);

    // blip2 was played twice but is precached once, because the list is asked first.
    EXPECT_EQ(sound.precached, (std::vector<std::string>{"buttons/blip2.wav", "buttons/button14.wav"}));
    ASSERT_EQ(sound.emitted.size(), 3u);
    const EmittedSound &positioned = sound.emitted[0];
    EXPECT_EQ(positioned.recipients, (std::vector<int>{bob, alice}));
    EXPECT_EQ(positioned.entity, bob);
    EXPECT_EQ(positioned.speaker, bob);
    EXPECT_EQ(positioned.attenuation, 0.8f);
    EXPECT_TRUE(positioned.has_origin);
    EXPECT_EQ(positioned.origin, Vector(1.0f, -2.0f, 64.0f));
    // A call with no source and one whose source has disconnected must end alike: from the
    // listener's own entity, with no origin and no fading over distance.
    for (size_t i : {1u, 2u}) {
        const EmittedSound &everywhere = sound.emitted[i];
        EXPECT_EQ(everywhere.recipients, (std::vector<int>{alice}));
        EXPECT_EQ(everywhere.entity, alice);
        EXPECT_EQ(everywhere.speaker, -1);
        EXPECT_EQ(everywhere.attenuation, 0.0f);
        EXPECT_FALSE(everywhere.has_origin);
    }
    EXPECT_EQ(sound.emitted[2].volume, 0.7f);

    s_esounds = nullptr; // without the sound interface nothing is played
    CRPG_Utils::EmitSound(alice, "buttons/blip2.wav", 1.0f, nullptr);
    EXPECT_EQ(sound.emitted.size(), 3u);
}

// ---- finding players ----

class Finding : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        big = server.Connect("Big Old Boy", "STEAM_0:0:11", 3);
        alice = server.Connect("alice2", "STEAM_0:1:77", 5);
        bot = server.Connect("Bob", "BOT", 7, true);
    }
    int big = 0, alice = 0, bot = 0;
};

// A text that starts with a number, after any spaces, is taken as a user id alone: "2" finds
// nobody although alice2 has a 2 in her name. Otherwise SteamIDs and names are compared regardless
// of case, and a name fits if it holds the letters in order, with gaps allowed. An empty text
// finds nobody.
TEST_F(Finding, FindPlayerByUserIdSteamidOrScatteredName) {
    struct Case {
        const char *text;
        int expected;
    } cases[] = {
        {"5", alice},
        {"  7 trailing", bot},
        {"2", -1}, // a user id, never a name
        {"steam_0:1:77", alice},
        {"STEAM_0:0:11", big},
        {"bob", big}, // B-o-b scattered in Big Old Boy
        {"b", big},
        {"BOB", big},
        {"ice2", alice},
        {"xyz", -1},
        {"", -1},
        {"bot", bot}, // SteamID "BOT"
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRPG_Utils::FindPlayer(c.text), c.expected) << "\"" << c.text << "\"";

    // With the earlier match gone, the same text now reaches the player really named Bob, and the
    // user id 3 no longer belongs to anyone.
    server.Disconnect(big);
    EXPECT_EQ(CRPG_Utils::FindPlayer("bob"), bot);
    EXPECT_EQ(CRPG_Utils::FindPlayer("3"), -1);
}

TEST_F(Finding, UserIDtoEdict) {
    EXPECT_EQ(CRPG_Utils::UserIDtoEdict(5), &server.edicts[alice]);
    // Success is silent. Only the failed lookup below adds a command, which the exact comparison
    // of the list confirms.
    EXPECT_TRUE(server.commands.empty());
    EXPECT_EQ(CRPG_Utils::UserIDtoEdict(99), nullptr);
    EXPECT_EQ(server.commands, (std::vector<std::string>{"echo \"HAVLOK Warning: UserIDtoEdict failed\"\n"}));
}

// ---- the recipient filter ----

class Recipients : public Messages {};

// Recipients keep the order in which they were added, and a second 3 is ignored. Removing the 3
// moves the 1 up to position 0, and positions outside the list read as -1.
TEST_F(Recipients, AddRemoveAndRead) {
    MRecipientFilter filter;
    filter.AddRecipient(3);
    filter.AddRecipient(1);
    filter.AddRecipient(3);
    EXPECT_EQ(filter.GetRecipientCount(), 2);
    EXPECT_EQ(filter.GetRecipientIndex(0), 3);
    EXPECT_EQ(filter.GetRecipientIndex(1), 1);
    EXPECT_EQ(filter.GetRecipientIndex(2), -1);
    EXPECT_EQ(filter.GetRecipientIndex(-1), -1);
    filter.RemoveRecipient(3);
    EXPECT_EQ(filter.GetRecipientCount(), 1);
    EXPECT_EQ(filter.GetRecipientIndex(0), 1);
    filter.RemoveAllRecipients();
    EXPECT_EQ(filter.GetRecipientCount(), 0);
    EXPECT_FALSE(filter.IsReliable());
    EXPECT_FALSE(filter.IsInitMessage());
}

TEST_F(Recipients, AllPlayersAndTeamsAreTheHumansWithRecords) {
    int dave = server.Connect("Dave", "STEAM_0:0:12", 8);
    server.slots[dave].has_info = false; // counted as a human
    AddRecord(alice)->team = TEAM_T;
    AddRecord(bot)->team = TEAM_T;
    AddRecord(dave)->team = TEAM_CT;
    // bob is connected but has no record yet

    MRecipientFilter filter;
    // Put in beforehand to show that AddAllPlayers starts a fresh list instead of appending to
    // this one.
    filter.AddRecipient(7);
    filter.AddAllPlayers();
    std::vector<int> got;
    for (int i = 0; i < filter.GetRecipientCount(); ++i)
        got.push_back(filter.GetRecipientIndex(i));
    EXPECT_EQ(got, (std::vector<int>{dave, alice}));

    // The bot is on this team as well but stays out, so alice alone is added a second time.
    // TEAM_NONE adds nobody here.
    filter.AddTeam(TEAM_T); // appended, duplicates and all
    filter.AddTeam(TEAM_NONE);
    got.clear();
    for (int i = 0; i < filter.GetRecipientCount(); ++i)
        got.push_back(filter.GetRecipientIndex(i));
    EXPECT_EQ(got, (std::vector<int>{dave, alice, alice}));
}

} // namespace
