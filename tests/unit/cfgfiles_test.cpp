/*
 * Checks that default configuration files are created where nothing exists, and that an existing
 * entry or a failed write leaves no changed content and no partial file. The first tests call
 * CreateNew directly in a temporary folder and compare its result, its error number and the state
 * of the path. The ConfigFiles tests run the two writers on a game folder of their own: the text
 * builders supply the expected content, and server.commands holds the messages sent. That list is
 * shared by successive calls, so tests that call a writer repeatedly clear it in between.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixture_engine.h"
#include "havlok.h"
#include "havlok_cfgfiles.h"
#include "havlok_console.h"
#include "havlok_fvars.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using fixture::EngineFixture;
using Files = CRPG_ConfigFiles;

// Binary mode keeps bytes such as \r\n as they are on disk. A file that cannot be opened gives an
// empty string, so on its own this does not tell an unreadable file from an empty one.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What is at a path, told apart the way the writer must tell it apart.
std::string State(const std::string &path) {
    struct stat st;
    // lstat describes the link itself, where stat would follow it and fail on a dangling link or a
    // link to itself. Every lstat failure counts as "nothing", including ENOTDIR for a path below
    // a plain file.
    if (lstat(path.c_str(), &st) != 0)
        return "nothing";
    // The link test comes first and gives the target exactly as stored, so a relative link reads
    // "link to other.txt" without the folder in front.
    if (S_ISLNK(st.st_mode))
        return "link to " + fs::read_symlink(path).string();
    if (S_ISDIR(st.st_mode))
        return "folder";
    return "file: " + ReadFile(path);
}

// A process that may write files of at most this size: a write past it fails with EFBIG, after a
// first one that is cut short, as on a full disk.
class FileSizeLimit {
  public:
    // RLIMIT_FSIZE and the signal's disposition belong to the whole process, so keep an instance
    // alive just around the write under test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so
        // that an oversized write returns EFBIG to its caller.
        previous = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved;
        // Only the soft limit is lowered. The hard limit keeps its saved value, which lets the
        // destructor raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        // Undone in the reverse order: the limit is lifted while the signal is still ignored, and
        // then the earlier handler returns.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
    }

  private:
    struct rlimit saved;
    void (*previous)(int);
};

TEST(CreateNew, WritesOnlyWhereNothingIsAndNeverThroughALink) {
    fixture::TempDir dir;
    const std::string path = dir.path() + "/file.txt";
    const std::string other = dir.path() + "/other.txt";
    const std::string text(20000, 'x');
    struct Case {
        const char *what;
        std::function<void()> make;
        // The result tells the outcomes apart where the error number cannot: a plain file and a
        // dangling link both give EEXIST, but the first is PRESENT and the second DANGLING_LINK.
        Files::write_result result;
        int error;
        std::string after;
        std::string other_after = "nothing"; // a link's target is never made or changed
    } cases[] = {
        {"nothing there", [] {}, Files::WRITTEN, 0, "file: " + text},
        {"a file", [&] { dir.Write("file.txt", "mine"); }, Files::PRESENT, EEXIST, "file: mine"},
        {"an empty file", [&] { dir.Write("file.txt", ""); }, Files::PRESENT, EEXIST, "file: "},
        {"a folder", [&] { dir.Mkdir("file.txt"); }, Files::PRESENT, EEXIST, "folder"},
        {"a link to a file",
         [&] {
             dir.Write("other.txt", "theirs");
             ASSERT_EQ(symlink("other.txt", path.c_str()), 0);
         },
         Files::PRESENT, EEXIST, "link to other.txt", "file: theirs"},
        {"a dangling link", [&] { ASSERT_EQ(symlink("other.txt", path.c_str()), 0); }, Files::DANGLING_LINK,
         EEXIST, "link to other.txt"},
        {"a link to itself", [&] { ASSERT_EQ(symlink("file.txt", path.c_str()), 0); }, Files::DANGLING_LINK,
         EEXIST, "link to file.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all deletes a link and not its target, and a missing path is no error, so the
        // same two lines clean up after each kind of entry.
        fs::remove_all(path);
        fs::remove_all(other);
        // An ASSERT inside one of these lambdas returns from the lambda alone. If a symlink cannot
        // be made, the test is marked failed but this case still runs on.
        c.make();
        // Starting at -1 shows that CreateNew sets the error itself, to 0 when it succeeds.
        int error = -1;
        EXPECT_EQ(Files::CreateNew(path.c_str(), text, error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(State(path), c.after);
        EXPECT_EQ(State(other), c.other_after);
    }
}

TEST(CreateNew, AFailureLeavesNothingBehind) {
    fixture::TempDir dir;
    // This file plays two parts: it is the "folder" that cannot be entered in the first case, and
    // the one entry that may remain at the end.
    dir.Write("plain", "a file, not a folder");
    const std::string text(20000, 'x');
    struct Case {
        const char *what;
        std::string path;
        rlim_t size_limit; // 0: none
        int error;
    } cases[] = {
        {"a folder that is a file", dir.path() + "/plain/file.txt", 0, ENOTDIR},
        {"a folder that is missing", dir.path() + "/missing/file.txt", 0, ENOENT},
        {"a write that fails partway", dir.path() + "/file.txt", 4096, EFBIG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int error = 0;
        Files::write_result result;
        {
            // The limit lives in this inner block so that it is lifted before the checks below
            // run. With 4096 allowed, the 20000 bytes of text cannot all be written, so the file
            // is begun and then has to be removed.
            std::unique_ptr<FileSizeLimit> limit(c.size_limit ? new FileSizeLimit(c.size_limit) : nullptr);
            result = Files::CreateNew(c.path.c_str(), text, error);
        }
        EXPECT_EQ(result, Files::FAILED);
        EXPECT_EQ(error, c.error) << strerror(error);
        EXPECT_EQ(State(c.path), "nothing");
    }
    // Only the folder's own file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// ---- the two files, at the load ------------------------------------------------------------------

class ConfigFiles : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The paths below are built from server.game_dir on each call, so it has to point into the
        // temporary folder before a test asks for them.
        server.game_dir = game.path() + "/cstrike";
        // The engine's file system makes the folders at the load; the fixture's does not.
        game.Mkdir("cstrike/cfg/havlok");
        CRPG::init_item_types();
        CRPG_Setting::Init();
    }
    void TearDown() override {
        // The settings made in SetUp are freed before the base fixture is taken down, the reverse
        // of the order in which they were set up.
        CRPG_Setting::FreeMemory();
        EngineFixture::TearDown();
    }

    std::string Settings() const { return server.game_dir + "/cfg/havlok.cfg"; }
    std::string FileVars() const { return server.game_dir + "/cfg/havlok/filevars.txt"; }

    // The writer tests compare a file with this text instead of a literal. Its actual wording is
    // pinned by the test of the settings file's lines.
    static std::string SettingsText() {
        std::string text, unwritable;
        EXPECT_TRUE(Files::SettingsText(text, unwritable)) << unwritable;
        return text;
    }
    static std::string FileVarsText() {
        std::string text, unwritable;
        EXPECT_TRUE(Files::FileVarsText(text, unwritable)) << unwritable;
        return text;
    }
    // Messages reach the server as console commands, so the quotes and the closing newline are
    // part of what is compared.
    static std::string Echo(const std::string &line) { return "echo \"" + line + "\"\n"; }

    // Googletest makes a new fixture object for each test, so no file is carried from one test to
    // the next.
    fixture::TempDir game;
};

TEST_F(ConfigFiles, TheSettingsFileHoldsEverySettingAtItsDefaultWithItsHelpText) {
    std::string text = SettingsText();
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Two lines come before the settings, then one line for each. This is an ASSERT because the
    // checks below index into the list.
    ASSERT_EQ(lines.size(), 2 + CRPG_Setting::ll_count);
    EXPECT_EQ(lines[0].rfind("// HAVLOK settings, each at its default.", 0), 0u);
    EXPECT_EQ(lines[2], "havlok_enable \"1\" // If set to 1, HAVLOK is enabled, if 0, HAVLOK is disabled");
    EXPECT_EQ(lines.back(),
              "havlok_sale_percent \"0.75\" // Percentage of credits a player gets for selling an item");
    // Index 55 counts from the first setting, after the two opening lines. An empty default is
    // still written as a pair of quotes.
    EXPECT_EQ(lines[2 + 55],
              "havlok_denial_restrict \"\" // Space delimited list of restricted weapons (e.g. awp "
              "g3sg1 m249)");
}

// The console ends a quoted value at a quote and a comment at a line's end: such a setting would
// run as something else, so nothing is written and the settings are named.
TEST_F(ConfigFiles, ASettingThatIsNoConsoleLineIsNamedAndNothingWritten) {
    // The first setting fails by its default value and the second by its help text, so both parts
    // of a line are covered. Both names are expected, joined by a space: the builder does not stop
    // at the first one.
    CRPG_Setting::new_setting("quoted", "say \"hi\"", "fine", VAR_STRING);
    CRPG_Setting::new_setting("two_lines", "1", "first\nsecond", VAR_BOOL);
    std::string text, unwritable;
    EXPECT_FALSE(Files::SettingsText(text, unwritable));
    EXPECT_EQ(unwritable, "havlok_quoted havlok_two_lines");

    Files::WriteSettingsFile();
    EXPECT_EQ(server.commands, (std::vector<std::string>{Echo(
                                   "HAVLOK Warning: Did not write '" + Settings() +
                                   "': havlok_quoted havlok_two_lines cannot be written as console lines")}));
    EXPECT_EQ(State(Settings()), "nothing");
}

TEST_F(ConfigFiles, AMissingSettingsFileIsWrittenAndSaid) {
    Files::WriteSettingsFile();
    EXPECT_EQ(server.commands, (std::vector<std::string>{
                                   Echo("HAVLOK Notice: No settings file at '" + Settings() +
                                        "': wrote one with every setting at its default (have server.cfg "
                                        "run it with exec havlok.cfg)")}));
    EXPECT_EQ(State(Settings()), "file: " + SettingsText());
}

// Whatever is there is the administrator's: an edited file, an empty one, a link to his own file,
// a folder. Nothing is said and nothing changes.
TEST_F(ConfigFiles, ASettingsFileThatIsThereIsLeftAsItIs) {
    const std::string own = game.path() + "/own.cfg";
    struct Case {
        const char *what;
        std::function<void()> make;
        std::string after;
    } cases[] = {
        {"edited", [&] { game.Write("cstrike/cfg/havlok.cfg", "havlok_exp_kill \"99\" // mine\r\n"); },
         "file: havlok_exp_kill \"99\" // mine\r\n"},
        {"empty", [&] { game.Write("cstrike/cfg/havlok.cfg", ""); }, "file: "},
        {"a link to a file",
         [&] {
             game.Write("own.cfg", "havlok_enable 0\n");
             ASSERT_EQ(symlink(own.c_str(), Settings().c_str()), 0);
         },
         "link to " + own},
        {"a folder", [&] { game.Mkdir("cstrike/cfg/havlok.cfg"); }, "folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // In the link case this removes the link and leaves own.cfg, whose content is checked
        // after the loop.
        fs::remove_all(Settings());
        c.make();
        server.commands.clear();
        Files::WriteSettingsFile();
        EXPECT_TRUE(server.commands.empty());
        EXPECT_EQ(State(Settings()), c.after);
    }
    EXPECT_EQ(ReadFile(own), "havlok_enable 0\n");
}

// Neither writer follows a link that leads nowhere (its target could be anywhere), and neither
// leaves half a file when a write fails: each says so with a Warning naming the path.
TEST_F(ConfigFiles, ALinkToNothingOrAFailedWriteIsReportedAndLeavesNoFile) {
    struct Writer {
        const char *what;
        std::string path;
        std::string folder; // the folder the file is in, relative to the game directory's parent
        std::function<void()> write;
    } writers[] = {
        {"settings", Settings(), "cstrike/cfg", [] { Files::WriteSettingsFile(); }},
        {"file variables", FileVars(), "cstrike/cfg/havlok",
         [&] { Files::WriteFileVarsFile(FileVars().c_str()); }},
    };
    const std::string target = game.path() + "/elsewhere";
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.what);

        // Nothing is ever created at the target, so the link dangles for both writers.
        ASSERT_EQ(symlink(target.c_str(), w.path.c_str()), 0);
        server.commands.clear();
        w.write();
        EXPECT_EQ(server.commands,
                  (std::vector<std::string>{Echo("HAVLOK Warning: '" + w.path +
                                                 "' is a symbolic link to nothing: nothing was "
                                                 "written through it")}));
        EXPECT_EQ(State(w.path), "link to " + target);
        EXPECT_EQ(State(target), "nothing");
        // Removes the link itself, so the second half starts with nothing at the path and reaches
        // the write.
        fs::remove(w.path);

        server.commands.clear();
        {
            // Both default texts have to be longer than 512 bytes for this to fail. The block ends
            // the limit before the checks.
            FileSizeLimit limit(512);
            w.write();
        }
        EXPECT_EQ(server.commands, (std::vector<std::string>{Echo("HAVLOK Warning: Could not write '" +
                                                                  w.path + "': File too large")}));
        EXPECT_EQ(State(w.path), "nothing");
    }

    // A folder that is a file: nothing can be made in it.
    fs::remove_all(server.game_dir + "/cfg/havlok");
    game.Write("cstrike/cfg/havlok", "not a folder");
    server.commands.clear();
    Files::WriteFileVarsFile(FileVars().c_str());
    EXPECT_EQ(server.commands, (std::vector<std::string>{Echo("HAVLOK Warning: Could not write '" +
                                                              FileVars() + "': Not a directory")}));
    EXPECT_EQ(State(server.game_dir + "/cfg/havlok"), "file: not a folder");
}

TEST_F(ConfigFiles, AMissingFileVariablesFileIsWrittenAndSaid) {
    Files::WriteFileVarsFile(FileVars().c_str());
    EXPECT_EQ(server.commands, (std::vector<std::string>{
                                   Echo("HAVLOK Notice: Wrote '" + FileVars() +
                                        "' with every file variable at its default, read from the next start "
                                        "on: set the address of your help pages there")}));
    EXPECT_EQ(State(FileVars()), "file: " + FileVarsText());

    // Never a second time over it, not even over the plug-in's own file.
    game.Write("cstrike/cfg/havlok/filevars.txt", "urls { help_site \"https://mine.example/\" }");
    // Drops the notice of the first write, so that an empty list proves the second call silent.
    server.commands.clear();
    Files::WriteFileVarsFile(FileVars().c_str());
    EXPECT_TRUE(server.commands.empty());
    EXPECT_EQ(State(FileVars()), "file: urls { help_site \"https://mine.example/\" }");
}

// A value that no line of the file can hold names its variable, and nothing is written.
TEST_F(ConfigFiles, AFileVariableNoLineCanHoldIsNamedAndNothingWritten) {
    // The variable is not passed to the builder, which finds it once it has been constructed. Its
    // default holds a carriage return.
    CRPG_FileVar carriage("Carriage", "a\rb", "urls/carriage");
    std::string text, unwritable;
    EXPECT_FALSE(Files::FileVarsText(text, unwritable));
    EXPECT_EQ(unwritable, "Carriage");
    Files::WriteFileVarsFile(FileVars().c_str());
    EXPECT_EQ(server.commands,
              (std::vector<std::string>{Echo("HAVLOK Warning: Did not write '" + FileVars() +
                                             "': Carriage cannot be written as file variables")}));
    EXPECT_EQ(State(FileVars()), "nothing");
}

} // namespace
