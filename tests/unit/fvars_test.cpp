#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "KeyValues.h"
#include "fixture_engine.h"
#include "havlok_fvars.h"
#include "havlok_hacks.h"
#include "havlok_kvfile.h"
#include "serverplugin_havlok.h"
#include "temp_dir.h"

namespace {

using fixture::EngineFixture;

// The declared variables are the library's own: every test leaves them at their defaults.
class FileVars : public EngineFixture {
  protected:
    // Points the server at the same temporary folder that WriteFile fills, then copies each
    // variable's text into a std::string, so that the snapshot holds whatever set_value later does
    // to value_text.
    void SetUp() override {
        EngineFixture::SetUp();
        server.game_dir = game.path() + "/cstrike";
        for (CRPG_FileVar *var = CRPG_FileVar::ll_first; var; var = var->ll_next)
            saved.emplace_back(var, var->value_text);
    }
    // Without this a value loaded by one test would be the starting value of the next. Variables
    // declared in a test body are not in the snapshot, so no entry here points to one that is
    // already gone.
    void TearDown() override {
        for (auto &entry : saved)
            entry.first->set_value(entry.second.c_str());
        EngineFixture::TearDown();
    }

    void WriteFile(const std::string &bytes) { game.Write("cstrike/cfg/havlok/filevars.txt", bytes); }
    // A file that sets the help site's address, padded with blanks to the size.
    static std::string HelpSiteFileOf(size_t size) {
        return fixture::PaddedTo("urls { help_site \"https://x.example/\" }", size);
    }

    // The console keeps its lines across several loads in one test, so this returns the matches of
    // all loads so far; a test that wants one load's share has to take a difference.
    std::vector<std::string> FoundLines() const {
        std::vector<std::string> found;
        for (const std::string &line : console()) {
            if (line.find("Found a matching file variable for: ") != std::string::npos)
                found.push_back(line);
        }
        return found;
    }
    // Every variable other than except still has the value it had before the test.
    void ExpectOthersUnchanged(const CRPG_FileVar *except) const {
        // Pass nullptr to check every variable in the snapshot. Variables declared in the test
        // body are not covered.
        for (const auto &entry : saved) {
            if (entry.first != except) {
                EXPECT_EQ(entry.first->value_text, entry.second) << entry.first->name;
            }
        }
    }

    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
    static std::string ReadFile(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fixture::TempDir game;
    std::vector<std::pair<CRPG_FileVar *, std::string>> saved;
};

// URL_HelpSite is left out of the order but not out of the count: the nine names below and it make
// the 10 in ll_count.
TEST_F(FileVars, TheDeclaredVariablesAreListedInTheirOrder) {
    std::vector<std::string> names;
    for (CRPG_FileVar *var = CRPG_FileVar::ll_first; var; var = var->ll_next) {
        if (var != &URL_HelpSite)
            names.push_back(var->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"CBE_DataDescMap_Offset", "Offset_TE_VFunc", "Offset_TE_Code",
                                               "NP_m_iHealth", "NP_m_nRenderMode", "NP_m_clrRender",
                                               "NP_m_nRenderFX", "NP_m_ArmorValue", "NP_m_fFlags"}));
    EXPECT_EQ(CRPG_FileVar::ll_count, 10u);
    EXPECT_STREQ(NP_m_iHealth.path, "extern_props");
    EXPECT_STREQ(NP_m_iHealth.key, "NP_m_iHealth");
    // The declared path is split at its last slash, and path_len measures the section part alone:
    // "extern_props" has 12 characters.
    EXPECT_EQ(NP_m_iHealth.path_len, 12u);
}

TEST_F(FileVars, AFileWithOneVariableChangesOnlyThatOne) {
    WriteFile("\"extern_props\"\n{\n\t\"NP_m_iHealth\"\t\"CBasePlayer/m_iHealthX\"\n}\n");
    CRPG_FileVar::LoadFVars();
    EXPECT_STREQ(NP_m_iHealth.value_text, "CBasePlayer/m_iHealthX");
    ExpectOthersUnchanged(&NP_m_iHealth);
    EXPECT_EQ(FoundLines(), (std::vector<std::string>{"HAVLOK Plugin: Found a matching file variable for: "
                                                      "NP_m_iHealth (CBasePlayer/m_iHealthX)\n"}));
    // The folder is asked for once per load, even though the file is already there.
    EXPECT_EQ(server.created_dirs, (std::vector<std::string>{server.game_dir + "/cfg/havlok/"}));
    EXPECT_TRUE(server.commands.empty());
}

// Each row is one whole file. Names match without regard to case, quotes are optional, and the
// search goes on past a plain value that has the section's name. Only a top-level section counts,
// and an empty value is treated as no value, so the default stays.
TEST_F(FileVars, SectionsAndKeysAreFoundWhereverTheFileHasThem) {
    struct Case {
        const char *what;
        std::string file;
        const char *health; // null: keeps its default
    } cases[] = {
        {"names in other case", "EXTERN_PROPS { np_M_iHEALTH X }", "X"},
        {"a later top-level section", "offsets { te_code 5 } extern_props { NP_m_iHealth X }", "X"},
        {"a plain value of the same name first", "extern_props 1 extern_props { NP_m_iHealth X }", "X"},
        {"the byte-order mark",
         "\xEF\xBB\xBF"
         "extern_props { NP_m_iHealth X }",
         "X"},
        {"escapes in the value", "extern_props { NP_m_iHealth \"A\\\\B\" }", "A\\B"},
        {"an empty value", "extern_props { NP_m_iHealth \"\" }", nullptr},
        {"a section without the key", "extern_props { NP_m_fFlagsX X }", nullptr},
        {"the section nested elsewhere", "offsets { extern_props { NP_m_iHealth X } }", nullptr},
        {"an empty file", "", nullptr},
    };
    // A copy, because value_text changes with each case.
    std::string health_default = NP_m_iHealth.value_text;
    for (const Case &c : cases) {
        // Back to the default first, so that a row expecting the default cannot be upset by the X
        // of the row before it.
        NP_m_iHealth.set_value(health_default.c_str());
        WriteFile(c.file);
        CRPG_FileVar::LoadFVars();
        EXPECT_STREQ(NP_m_iHealth.value_text, c.health ? c.health : health_default.c_str()) << c.what;
        EXPECT_TRUE(server.commands.empty()) << c.what;
    }
}

// The three texts are a section that is never closed, a complete section followed by a NUL and
// more text, and the start of a UTF-16 file. The last two need explicit lengths, since a string
// built from a plain literal would stop at the first NUL: 31 characters, the NUL and the 5 of "
// junk" make 37.
TEST_F(FileVars, ABrokenFileLeavesTheDefaultsWithAWarning) {
    std::string file = server.game_dir + "/cfg/havlok/filevars.txt";
    // A NUL ends nothing early: the valid part before it is not applied either.
    for (std::string broken : {std::string("extern_props { NP_m_iHealth X"),
                               std::string("extern_props { NP_m_iHealth X }\0 junk", 37),
                               std::string("\xFF\xFE"
                                           "e\0x\0",
                                           6)}) {
        server.commands.clear();
        WriteFile(broken);
        CRPG_FileVar::LoadFVars();
        ASSERT_EQ(server.commands.size(), 1u);
        EXPECT_EQ(server.commands[0], "echo \"HAVLOK Warning: Failed to parse file variable database '" +
                                          file + "', using default values\"\n");
    }
    // Checked once after all three: even the X of the closed section was not taken over.
    ExpectOthersUnchanged(nullptr);
    EXPECT_TRUE(FoundLines().empty());
}

// A FIFO would block the plug-in's load until someone wrote to it; a folder, a device or a huge file
// is no file of variables either. Each is refused unread with a Warning naming it.
TEST_F(FileVars, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
    const std::string file = server.game_dir + "/cfg/havlok/filevars.txt";
    game.Mkdir("cstrike/cfg/havlok");
    struct Case {
        const char *what;
        std::function<void()> make;
        std::string warning;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, "is not a regular file"},
        {"a folder", [&] { game.Mkdir("cstrike/cfg/havlok/filevars.txt"); }, "is not a regular file"},
        {"a device", [&] { ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0); }, "is not a regular file"},
        {"a file one byte over 1 MiB", [&] { WriteFile(HelpSiteFileOf(KVFILE_MAX_SIZE + 1)); },
         "is larger than 1 MiB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        c.make();
        server.commands.clear();
        CRPG_FileVar::LoadFVars();
        ASSERT_EQ(server.commands.size(), 1u);
        EXPECT_EQ(server.commands[0], "echo \"HAVLOK Warning: File variable database '" + file + "' " + c.warning +
                                          " and was not read, using default values\"\n");
        ExpectOthersUnchanged(nullptr);
    }
}

TEST_F(FileVars, AFileOfExactlyOneMebibyteIsRead) {
    WriteFile(HelpSiteFileOf(KVFILE_MAX_SIZE));
    CRPG_FileVar::LoadFVars();
    EXPECT_TRUE(server.commands.empty()) << server.commands.front();
    EXPECT_EQ(FoundLines(), (std::vector<std::string>{"HAVLOK Plugin: Found a matching file variable for: "
                                                      "URL_HelpSite (https://x.example/)\n"}));
}

// Nothing ships that an administrator may have edited: a missing file is written, every value
// at its default, and read from the next load on.
TEST_F(FileVars, AMissingFileIsWrittenAndReadFromTheNextLoadOn) {
    // The engine's file system makes the folder; the fixture's does not.
    game.Mkdir("cstrike/cfg/havlok");
    const std::string file = server.game_dir + "/cfg/havlok/filevars.txt";
    CRPG_FileVar::LoadFVars();
    // Both lines come from the one load, the Warning about the missing file before the Notice that
    // it was written.
    EXPECT_EQ(server.commands,
              (std::vector<std::string>{
                  "echo \"HAVLOK Warning: No file variable database located at '" + file +
                      "', using default values\"\n",
                  "echo \"HAVLOK Notice: Wrote '" + file +
                      "' with every file variable at its default, read from the next start on: set the address of "
                      "your help pages there\"\n"}));
    ExpectOthersUnchanged(nullptr);
    const std::string written = ReadFile(file);

    // The next load: no warning, the defaults, and the help site's address as written.
    server.commands.clear();
    CRPG_FileVar::LoadFVars();
    EXPECT_TRUE(server.commands.empty());
    ExpectOthersUnchanged(nullptr);
    // This covers both loads: the first had no file to match against, and in the second the help
    // site's line is the only one not commented out.
    EXPECT_EQ(FoundLines(), (std::vector<std::string>{"HAVLOK Plugin: Found a matching file variable for: "
                                                      "URL_HelpSite (http://havlok.example.org/)\n"}));
    // A file that exists is left as it is; loading does not write it again.
    EXPECT_EQ(ReadFile(file), written);
}

// A link that leads nowhere is neither read nor written through: its target could be anywhere.
TEST_F(FileVars, ALinkToNothingIsReportedAndNotWrittenThrough) {
    game.Mkdir("cstrike/cfg/havlok");
    const std::string file = server.game_dir + "/cfg/havlok/filevars.txt";
    const std::string target = game.path() + "/elsewhere.txt";
    // symlink succeeds although the target does not exist, which gives a path that is taken but
    // cannot be opened.
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    CRPG_FileVar::LoadFVars();
    EXPECT_EQ(server.commands,
              (std::vector<std::string>{"echo \"HAVLOK Warning: No file variable database located at '" + file +
                                            "', using default values\"\n",
                                        "echo \"HAVLOK Warning: '" + file +
                                            "' is a symbolic link to nothing: nothing was written through it\"\n"}));
    ExpectOthersUnchanged(nullptr);
    EXPECT_FALSE(std::filesystem::exists(target));
    // The link is still in place, so it was not replaced by a regular file either.
    EXPECT_EQ(std::filesystem::read_symlink(file), target);
}

// Every value but the help site's address is commented out, so a later release's own defaults
// apply to them; removing the "//" in front of a line is what sets it.
TEST_F(FileVars, TheWrittenFileLeavesTheValuesToTheReleaseUntilALineIsTakenIn) {
    game.Mkdir("cstrike/cfg/havlok");
    // A value that needs escapes, in a section within a section.
    const std::string odd_default = "say \"hi\"\tC:\\dir\\";
    // Declared after SetUp, so it is in the list and gets written, but it is missing from saved;
    // all adds it for the checks below. It leaves the list when the test body ends, before
    // TearDown runs.
    CRPG_FileVar odd("Odd", odd_default.c_str(), "Outer/Inner/odd_key");
    std::vector<std::pair<CRPG_FileVar *, std::string>> all = saved;
    all.emplace_back(&odd, odd_default);
    const std::string file = server.game_dir + "/cfg/havlok/filevars.txt";
    CRPG_FileVar::LoadFVars();
    const std::string written = ReadFile(file);

    // A later release whose defaults differ reads the file an earlier one wrote.
    for (auto &entry : all)
        entry.first->set_value(("new " + entry.second).c_str());
    CRPG_FileVar::LoadFVars();
    for (auto &entry : all) {
        if (entry.first == &URL_HelpSite)
            EXPECT_EQ(URL_HelpSite.value_text, entry.second); // the administrator's
        else
            EXPECT_EQ(entry.first->value_text, "new " + entry.second) << entry.first->name;
    }

    // Every line taken in: each value as written, each found.
    std::string taken_in = written;
    // Only the slashes and the space go, the quote stays, so each pass removes one match and the
    // loop ends. The "//" inside an address is not followed by a space and a quote and is not
    // touched.
    for (size_t at; (at = taken_in.find("// \"")) != std::string::npos;)
        taken_in.erase(at, 3);
    WriteFile(taken_in);
    const size_t found_before = FoundLines().size();
    CRPG_FileVar::LoadFVars();
    for (auto &entry : all)
        EXPECT_EQ(entry.first->value_text, entry.second) << entry.first->name;
    // ll_count includes odd here, so 11 lines are expected from this load alone.
    EXPECT_EQ(FoundLines().size() - found_before, CRPG_FileVar::ll_count);
    // Only the first load's Warning and Notice: the file was read each time after.
    EXPECT_EQ(server.commands.size(), 2u);
}

TEST_F(FileVars, TheHelpSiteComesFromTheFile) {
    EXPECT_STREQ(g_HAVLOKPlugin.GetURL(), "http://havlok.example.org/");
    WriteFile("urls { help_site \"https://help.example.net/havlok/\" }");
    CRPG_FileVar::LoadFVars();
    // The new address shows up through GetURL with no call other than LoadFVars.
    EXPECT_STREQ(g_HAVLOKPlugin.GetURL(), "https://help.example.net/havlok/");
}

// One text feeds five views that follow different rules. "-7.9" is -7 as an int but 7 as an
// unsigned, which drops the sign. "99999999999" stops at INT32_MAX as an int but wraps as an
// unsigned: less 23 times 4294967296, it leaves 1215752191. The bool does not follow the number,
// so " +12abc" is 12 and still false.
TEST(FileVar, TypedViewsAgreeWithTheText) {
    CRPG_FileVar var("test", "0", "section/key");
    struct Case {
        const char *text;
        int32_t i;
        uint32_t u;
        float f;
        float uf;
        bool b;
    } cases[] = {
        {"1", 1, 1, 1.0f, 1.0f, true},
        {"0", 0, 0, 0.0f, 0.0f, false},
        {"TRUE", 0, 0, 0.0f, 0.0f, true},
        {"yes", 0, 0, 0.0f, 0.0f, false},
        {"x", 0, 0, 0.0f, 0.0f, true}, // one character: only "0" is false
        {"-7.9", -7, 7, -7.9f, 7.0f, false},
        {" +12abc", 12, 12, 12.0f, 12.0f, false},
        {"99999999999", INT32_MAX, 1215752191u, 99999999999.0f, 99999999999.0f, false},
        {nullptr, 0, 0, 0.0f, 0.0f, false}, // no text: "0"
    };
    for (const Case &c : cases) {
        var.set_value(c.text);
        const char *text = c.text ? c.text : "0";
        EXPECT_STREQ(var.value_text, text);
        EXPECT_EQ(var.value_int, c.i) << text;
        EXPECT_EQ(var.value_uint, c.u) << text;
        // Compared with a tolerance of a few steps of float precision, since values such as -7.9
        // have no exact float.
        EXPECT_FLOAT_EQ(var.value_float, c.f) << text;
        EXPECT_FLOAT_EQ(var.value_ufloat, c.uf) << text;
        EXPECT_EQ(var.value_bool, c.b) << text;
    }
}

TEST_F(FileVars, BadDeclarationsAreNotListed) {
    uint32_t count = CRPG_FileVar::ll_count;
    {
        // no_name, no_path and empty_path lack something a declaration cannot do without. The
        // later two keep their name and value but have no usable section: one has none, the other
        // a section of a single character.
        CRPG_FileVar no_name(nullptr, "1", "a/b");
        CRPG_FileVar no_path("n", "1", nullptr);
        CRPG_FileVar empty_path("n", "1", "");
        EXPECT_EQ(no_path.name, nullptr);
        EXPECT_EQ(no_path.value_text, nullptr);
        CRPG_FileVar no_section("kept", "5", "key");
        CRPG_FileVar short_section("kept", "", "a/key");
        EXPECT_STREQ(no_section.name, "kept");
        EXPECT_STREQ(no_section.value_text, "5");
        EXPECT_STREQ(short_section.value_text, "0"); // an empty default is none
        // Compared while the five objects still exist: a listed one would leave the list again at
        // the closing brace and go unnoticed.
        EXPECT_EQ(CRPG_FileVar::ll_count, count);
    }
    size_t warnings = 0;
    for (const std::string &line : console())
        warnings += line.find("Warning (havlok_fvars:") != std::string::npos;
    // One for each of the five declarations above.
    EXPECT_EQ(warnings, 5u);
    // A null tree is reported on the console, and the call returns.
    CRPG_FileVar::parse_fvdb(nullptr);
    EXPECT_NE(console().back().find("): kv == NULL"), std::string::npos);
}

TEST_F(FileVars, DeeperPathsWalkTheSectionsInOrder) {
    CRPG_FileVar deep("Deep", "d", "Outer/Inner/key");
    CRPG_FileVar gap("Gap", "g", "Outer//key"); // an empty section name never matches
    // The slash between the sections counts as well: 5 + 1 + 5.
    EXPECT_EQ(deep.path_len, 11u);
    // The walk to deep has to pass the plain value x and the section other, whose key says no,
    // before it reaches inner. Names differ in case here too.
    WriteFile("outer { x 1 other { key no } inner { key yes } } \"\" { key no }");
    CRPG_FileVar::LoadFVars();
    EXPECT_STREQ(deep.value_text, "yes");
    EXPECT_STREQ(gap.value_text, "g");

    // A variable that goes away leaves the list.
    uint32_t count = CRPG_FileVar::ll_count;
    { CRPG_FileVar passing("Passing", "p", "Outer/key"); }
    EXPECT_EQ(CRPG_FileVar::ll_count, count);
    // Removing the last entry moves ll_last back to the one before it.
    EXPECT_EQ(CRPG_FileVar::ll_last, &gap);
}

} // namespace
