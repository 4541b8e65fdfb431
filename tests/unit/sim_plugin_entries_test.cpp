// The simulated host's plug-in entries: its KeyValues reader, and which libraries the
// addons/metamod/*.vdf of a game directory name, in which order, and why one is not loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/server.h"
#include "host/keyvalues_text.h"
#include "host/plugin_entries.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// ---- the KeyValues reader ----

TEST(KeyValuesText, ReadsBlocksKeysAndTheirLines) {
    const std::string text = "\xEF\xBB\xBF// an entry\r\n"
                             "\"Metamod Plugin\"\r\n"
                             "{\r\n"
                             "\talias havlok // bare words\r\n"
                             "\t\"file\"\t\"addons/havlok/bin/havlok_mm\"\r\n"
                             "\t\"nested\" { \"file\" \"not this one\" }\r\n"
                             "\t\"FILE\" \"nor this, the first one counts\"\r\n"
                             "\t\"empty\" \"\"\r\n"
                             "}\r\n"
                             "Second{}";
    std::vector<KeyValuesNode> roots;
    std::string why;
    ASSERT_TRUE(ReadKeyValuesText(text, roots, why)) << why;
    ASSERT_EQ(roots.size(), 2u);
    const KeyValuesNode &entry = roots[0];
    EXPECT_EQ(entry.name, "Metamod Plugin");
    EXPECT_EQ(entry.line, 2);
    EXPECT_TRUE(entry.block);
    // Repeated keys and nested blocks all stay as children, in the order of the text: alias, file,
    // nested, FILE, empty. Choosing the first "file" is the work of FindKey, which also ignores
    // case.
    ASSERT_EQ(entry.children.size(), 5u);
    ASSERT_NE(entry.FindKey("ALIAS"), nullptr);
    EXPECT_EQ(entry.FindKey("ALIAS")->value, "havlok");
    ASSERT_NE(entry.FindKey("file"), nullptr);
    EXPECT_EQ(entry.FindKey("file")->value, "addons/havlok/bin/havlok_mm");
    EXPECT_EQ(entry.FindKey("file")->line, 5);
    EXPECT_TRUE(entry.children[2].block);
    EXPECT_EQ(entry.children[2].children.at(0).value, "not this one");
    ASSERT_NE(entry.FindKey("empty"), nullptr);
    EXPECT_EQ(entry.FindKey("empty")->value, "");
    EXPECT_EQ(entry.FindKey("nested"), nullptr); // a block is not a key
    EXPECT_EQ(roots[1].name, "Second");
    EXPECT_TRUE(roots[1].children.empty());

    // The vector still holds the two blocks of the first text, so this also checks that a read
    // replaces its content instead of adding to it.
    EXPECT_TRUE(ReadKeyValuesText(" \n// only a comment", roots, why)) << why;
    EXPECT_TRUE(roots.empty());
}

TEST(KeyValuesText, RefusesWhatIsNotKeyValuesWithTheLine) {
    struct Case {
        // A std::string and not a C string, because the last two cases hold a NUL byte. They are
        // built with an explicit length, as the constructor from a plain literal would stop at
        // that byte.
        std::string text;
        const char *why;
    } cases[] = {
        {"\"Metamod Plugin\"\n{\n\t\"file\" \"x\n}\n", "line 3: a quoted text is not closed"},
        {"\"Metamod Plugin\"\n{\n\t\"file\" \"x\"\n",
         "line 4: the block \"Metamod Plugin\" of line 1 is not closed"},
        {"a { b { c d }\n", "line 2: the block \"a\" of line 1 is not closed"},
        {"a { }\n}\n", "line 2: a \"}\" that closes no block"},
        {"{ \"file\" \"x\" }", "line 1: a \"{\" without a name"},
        {"a { { } }", "line 1: a \"{\" without a name"},
        {"a {\n \"file\" }", "line 2: \"file\" has no value"},
        {"a {\n \"file\"", "line 2: \"file\" has no value"},
        {"\"file\" \"x\"", "line 1: \"file\" has no block"},
        {"a", "line 1: \"a\" has no block"},
        {std::string("a { \"file\" \"x\0y\" }", 19), "line 1: a NUL byte"},
        {std::string("a { file x\0 }", 13), "line 1: a NUL byte"},
    };
    for (const Case &c : cases) {
        std::vector<KeyValuesNode> roots;
        std::string why;
        EXPECT_FALSE(ReadKeyValuesText(c.text, roots, why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
}

// ---- the entries of a game directory ----

class PluginEntries : public ::testing::Test {
  protected:
    std::string Game() const { return m_root.path() + "/cstrike"; }
    // Tests call this right after removing the folder, so they rely on the write making the
    // missing parent folders again.
    void Entry(const std::string &name, const std::string &text) const {
        m_root.Write("cstrike/addons/metamod/" + name, text);
    }
    // A block naming that library.
    static std::string Block(const std::string &file, const std::string &alias = "") {
        return "\"Metamod Plugin\"\n{\n" + (alias.empty() ? "" : "\t\"alias\"\t\"" + alias + "\"\n") +
               "\t\"file\"\t\"" + file + "\"\n}\n";
    }
    // Stands for a library: the reader only checks that it is a regular file.
    void Library(const std::string &rel) const { m_root.Write("cstrike/" + rel, "not really a library"); }
    // Joins the parts as text and resolves nothing, so the argument must already be in the form
    // expected of PluginEntry::library, without "." or ".." parts.
    std::string Abs(const std::string &rel) const { return Game() + "/" + rel; }

    // The entries, or a failure when reading them takes more than a few seconds.
    std::vector<PluginEntry> ReadBounded(const std::string &unblock_fifo = "") {
        // The read runs on its own thread so that a blocked open shows up as a test failure and
        // not as a hanging test run. The promise hands the entries back, and the future is what
        // allows a wait with a time limit.
        std::promise<std::vector<PluginEntry>> done;
        std::future<std::vector<PluginEntry>> result = done.get_future();
        std::thread reader([&] { done.set_value(ReadPluginEntries(Game())); });
        // The failure is recorded without leaving the function: the thread must still be joined,
        // since destroying a joinable std::thread ends the process.
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "reading the entries blocked";
            // A writer lets a reader that waits on the FIFO go on, so that the thread ends.
            if (!unblock_fifo.empty()) {
                // With O_NONBLOCK this open fails at once when nobody is reading the FIFO, where a
                // plain open would itself block. Closing the descriptor again gives the reader an
                // end of file.
                int fd = open(unblock_fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    close(fd);
            }
        }
        // The thread's lambda refers to locals of this function, so it has to end before they go.
        // The join has no time limit of its own.
        reader.join();
        return result.get();
    }

    fixture::TempDir m_root;
};

TEST_F(PluginEntries, NoFolderOrNoVdfIsNoEntry) {
    // At this point even cstrike/addons is missing. That is an ordinary empty result, the same as
    // for the empty folder made next.
    EXPECT_TRUE(ReadPluginEntries(Game()).empty());
    m_root.Mkdir("cstrike/addons/metamod");
    EXPECT_TRUE(ReadPluginEntries(Game()).empty());
    Library("addons/x/bin/x.so");
    // Only *.vdf that are not hidden: the others are not entries, whatever they hold.
    for (const char *name : {"x.vdf.off", "x.txt", "x.VDF", ".hidden.vdf", "vdf"})
        Entry(name, Block("addons/x/bin/x"));
    // An entry that cannot be loaded would still be listed with its problem, so an empty list
    // shows that these files were passed over by name. The match is case-sensitive (x.VDF is out),
    // and a bare "vdf" has no extension.
    EXPECT_TRUE(ReadPluginEntries(Game()).empty());
}

TEST_F(PluginEntries, InFileNameOrderEachWithItsLibrary) {
    for (const char *lib : {"addons/a/bin/a_mm_i486.so", "addons/b/b.so", "addons/c/c.so", "abs/d_i486.so"})
        Library(lib);
    // Written out of order, so that the order of the folder's listing is unlikely to be the
    // names' order by chance.
    Entry("c.vdf", Block("addons/c/c.so"));
    // The names are ordered by their bytes: '1' (0x31) comes before 'B' (0x42), and that before
    // 'b' (0x62). An order that ignored case would not fix the places of B.vdf and b.vdf.
    Entry("10.vdf", Block("addons/a/bin/a_mm", "first"));
    // Each "Metamod Plugin" block makes an entry of its own, so this file yields two. The second
    // path goes through "..", which stays in the entry's file but is resolved in its library.
    Entry("b.vdf", Block("addons/b/b.so") + Block("addons/c/../b/../c/c.so"));
    Entry("B.vdf", Block("/abs/d")); // within the game directory all the same
    struct Expected {
        const char *vdf, *alias;
        // The file is the path as the block wrote it, plus the suffix where one is added; the
        // library is the resolved absolute path. "/abs/d" therefore gives the file
        // "/abs/d_i486.so", while its library lies under the game directory.
        std::string file, library;
        bool loadable;
    } expected[] = {
        {"addons/metamod/10.vdf", "first", "addons/a/bin/a_mm_i486.so", Abs("addons/a/bin/a_mm_i486.so"), true},
        {"addons/metamod/B.vdf", "", "/abs/d_i486.so", Abs("abs/d_i486.so"), true},
        {"addons/metamod/b.vdf", "", "addons/b/b.so", Abs("addons/b/b.so"), true},
        // The second block of b.vdf names c.so before c.vdf does: c.vdf's is the second entry.
        {"addons/metamod/b.vdf", "", "addons/c/../b/../c/c.so", Abs("addons/c/c.so"), true},
        {"addons/metamod/c.vdf", "", "addons/c/c.so", Abs("addons/c/c.so"), false},
    };
    std::vector<PluginEntry> entries = ReadPluginEntries(Game());
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].vdf, expected[i].vdf);
        EXPECT_EQ(entries[i].alias, expected[i].alias);
        EXPECT_EQ(entries[i].file, expected[i].file);
        EXPECT_EQ(entries[i].library, expected[i].library);
        EXPECT_EQ(entries[i].problem.empty(), expected[i].loadable) << entries[i].problem;
    }
    // A duplicate is not dropped from the list. It keeps its place, with the flag set and a
    // problem that names the entry file which claimed the library first.
    EXPECT_TRUE(entries[4].duplicate);
    EXPECT_EQ(entries[4].problem, "names addons/c/c.so, the library of addons/metamod/b.vdf");
}

// The host appends the 32-bit x86 library's suffix only to a file whose last part has no
// extension (a dot that is not its last character); any extension is kept as written.
TEST_F(PluginEntries, TheSuffixGoesOnlyOnAFileWithoutAnExtension) {
    const struct {
        const char *file, *library;
    } cases[] = {
        {"addons/x/bin/x_mm", "addons/x/bin/x_mm_i486.so"},
        {"addons/x/bin/x_mm.so", "addons/x/bin/x_mm.so"},
        {"addons/x/bin/x_mm.dll", "addons/x/bin/x_mm.dll"},
        {"addons/x.1/bin/x_mm", "addons/x.1/bin/x_mm_i486.so"},
        {"addons/x/bin/x_mm.", "addons/x/bin/x_mm._i486.so"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Each pass must start without the folder's earlier content. No library is ever written
        // here: file and library are worked out and filled in even when nothing exists at that
        // path.
        fs::remove_all(Game() + "/addons");
        Entry("x.vdf", Block(c.file));
        std::vector<PluginEntry> entries = ReadPluginEntries(Game());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].file, c.library);
        EXPECT_EQ(entries[0].library, Abs(c.library));
    }
}

TEST_F(PluginEntries, SaysWhyAnEntryIsNotLoaded) {
    // This library exists, so the cases that name addons/ok/ok can fail only because of the
    // entry's own text or size.
    Library("addons/ok/ok_i486.so");
    // The folder carries the suffix in its name, because "addons/folder" has no extension and is
    // looked up as addons/folder_i486.so.
    m_root.Mkdir("cstrike/addons/folder_i486.so");
    struct Case {
        const char *name;
        std::string text;
        std::string problem;
    } cases[] = {
        {"gone", Block("addons/gone/gone_mm"), "names addons/gone/gone_mm_i486.so, which is not there"},
        {"folder", Block("addons/folder"), "names addons/folder_i486.so, which is not a regular file"},
        {"broken", "\"Metamod Plugin\" {\n \"file\" \"addons/ok/ok\"\n",
         "is not KeyValues text (line 3: the block \"Metamod Plugin\" of line 1 is not closed)"},
        {"other", "\"Plugin\" { \"file\" \"addons/ok/ok\" }", "holds no \"Metamod Plugin\" block"},
        {"empty", "", "holds no \"Metamod Plugin\" block"},
        {"nofile", "// none\n\"Metamod Plugin\" { \"alias\" \"x\" \"nested\" { \"file\" \"addons/ok/ok\" } }",
         "has a \"Metamod Plugin\" block without \"file\" (line 2)"},
        {"blankfile", "\"Metamod Plugin\" { \"file\" \"\" }",
         "has a \"Metamod Plugin\" block without \"file\" (line 1)"},
        {"large", Block("addons/ok/ok") + "//" + std::string(kPluginEntryMaxBytes, 'x'),
         "is larger than 64 KiB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the entries are removed between the cases; the library and the folder made above
        // must stay for the next ones.
        fs::remove_all(Game() + "/addons/metamod");
        Entry(std::string(c.name) + ".vdf", c.text);
        std::vector<PluginEntry> entries = ReadPluginEntries(Game());
        // Even a file without a usable block gives one entry, which is what carries the reason to
        // whoever reports it.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].vdf, "addons/metamod/" + std::string(c.name) + ".vdf");
        EXPECT_EQ(entries[0].problem, c.problem);
        EXPECT_FALSE(entries[0].duplicate);
    }
}

TEST_F(PluginEntries, ReadsAFileOfExactlyTheLimit) {
    Library("addons/ok/ok_i486.so");
    std::string block = Block("addons/ok/ok") + "//";
    // The padding is the limit less what the block and "//" already take, so the file is exactly
    // kPluginEntryMaxBytes long. The limit itself is still accepted; the "large" case above is the
    // other side of it.
    Entry("limit.vdf", block + std::string((size_t)kPluginEntryMaxBytes - block.size(), 'x'));
    std::vector<PluginEntry> entries = ReadPluginEntries(Game());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].problem, "");
    EXPECT_EQ(entries[0].library, Abs("addons/ok/ok_i486.so"));
}

TEST_F(PluginEntries, TheSameLibraryByAnotherPathIsADuplicate) {
    Library("addons/x/bin/x_mm.so");
    fs::create_directories(Game() + "/links");
    fs::create_symlink(Abs("addons/x/bin/x_mm.so"), Game() + "/links/symlinked.so");
    // A hard link has no target to resolve, so its path stays different from the first one.
    // Comparing resolved paths would miss it; the check has to recognise the same file on disk.
    fs::create_hard_link(Abs("addons/x/bin/x_mm.so"), Game() + "/links/hardlinked.so");
    Entry("0_missing.vdf", Block("addons/x/bin/missing")); // not an earlier library: it is not there
    Entry("a.vdf", Block("./addons/x/bin/x_mm.so"));
    Entry("b.vdf", Block("addons/x//bin/x_mm.so"));
    Entry("c.vdf", Block("links/symlinked.so"));
    Entry("d.vdf", Block("links/hardlinked.so"));
    Entry("e.vdf", Block("/addons/x/bin/x_mm.so"));
    std::vector<PluginEntry> entries = ReadPluginEntries(Game());
    ASSERT_EQ(entries.size(), 6u);
    // "0_missing.vdf" sorts first, and its problem is the missing library. The entry that claims
    // the library is a.vdf, so all later entries must refer to that one and not to the entry just
    // before them.
    EXPECT_FALSE(entries[0].problem.empty());
    EXPECT_FALSE(entries[0].duplicate);
    EXPECT_EQ(entries[1].problem, "");
    for (size_t i = 2; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].vdf);
        EXPECT_TRUE(entries[i].duplicate);
        EXPECT_EQ(entries[i].problem, "names " + entries[i].file + ", the library of addons/metamod/a.vdf");
    }
}

TEST_F(PluginEntries, AFifoOrDanglingLinkIsNotReadAndDoesNotBlock) {
    Library("addons/ok/ok_i486.so");
    Entry("ok.vdf", Block("addons/ok/ok"));
    std::string fifo = Game() + "/addons/metamod/fifo.vdf";
    if (mkfifo(fifo.c_str(), 0600) != 0)
        GTEST_SKIP() << "no FIFO can be made here";
    // The link's target does not exist, so the entry is listed by its name but opening it fails,
    // and the system's error text becomes part of the problem.
    fs::create_symlink(Game() + "/nowhere.vdf", Game() + "/addons/metamod/link.vdf");
    // A FIFO as the library an entry names must not be opened either.
    ASSERT_EQ(mkfifo(Abs("addons/fifo_mm_i486.so").c_str(), 0600), 0);
    // "addons/fifo_mm" has no extension, so the suffix leads it to the FIFO made just above.
    Entry("p.vdf", Block("addons/fifo_mm"));
    std::vector<PluginEntry> entries = ReadBounded(fifo);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].vdf, "addons/metamod/fifo.vdf");
    EXPECT_EQ(entries[0].problem, "is not a regular file");
    EXPECT_EQ(entries[1].vdf, "addons/metamod/link.vdf");
    EXPECT_EQ(entries[1].problem, "cannot be read (No such file or directory)");
    EXPECT_EQ(entries[2].problem, "");
    EXPECT_EQ(entries[3].problem, "names addons/fifo_mm_i486.so, which is not a regular file");
}

// ---- the server with them ----

class ServerPlugins : public ::testing::Test {
  protected:
    // The server goes first because it writes its transcript to m_out. The stream must be closed
    // before the buffer is freed, since it updates the buffer up to then. A test skipped before
    // Start leaves both pointers null: the stream is then passed over, and free accepts null.
    ~ServerPlugins() override {
        m_server.reset();
        if (m_out)
            fclose(m_out);
        free(m_buffer);
    }

    // Starts a server on the root (with the staged game library), within a few seconds.
    void Start(PluginSource source, const std::string &plugin = "") {
        m_out = open_memstream(&m_buffer, &m_size);
        ServerOptions options;
        options.root = m_root.path();
        // The temporary root holds only what a test writes into it, so the game library comes from
        // the staged root.
        options.gamelib = std::string(HAVLOK_DEFAULT_ROOT) + "/cstrike/bin/server_i486.so";
        options.plugins = source;
        options.plugin = plugin;
        options.transcript = m_out;
        m_server.emplace(options);
        std::promise<bool> started;
        std::future<bool> result = started.get_future();
        std::string why;
        // Works like ReadBounded above: the start runs on its own thread, and a FIFO can block it
        // only until the wait runs out and the loop below opens it for writing. Tests must
        // therefore add their FIFOs to m_fifos before calling Start.
        std::thread starter([&] { started.set_value(m_server->Start(why)); });
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the server's start blocked";
            for (const std::string &fifo : m_fifos) {
                int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    close(fd);
            }
        }
        starter.join();
        // The reason is written by the other thread, so it may be read only after the join.
        ASSERT_TRUE(result.get()) << why;
    }

    std::string Output() {
        // The order matters: the transcript first passes its text to the stream, then fflush
        // brings m_buffer and m_size up to date. Before that flush neither can be relied on. The
        // result is the whole transcript since Start, not just the newest part.
        m_server->transcript().Flush();
        fflush(m_out);
        return std::string(m_buffer, m_size);
    }

    fixture::TempDir m_root;
    std::vector<std::string> m_fifos;
    std::optional<Server> m_server;
    FILE *m_out = nullptr;
    char *m_buffer = nullptr;
    size_t m_size = 0;
};

TEST_F(ServerPlugins, AFifoEntryNeitherBlocksTheStartNorLoads) {
    m_root.Mkdir("cstrike/addons/metamod");
    std::string fifo = m_root.path() + "/cstrike/addons/metamod/x.vdf";
    if (mkfifo(fifo.c_str(), 0600) != 0)
        GTEST_SKIP() << "no FIFO can be made here";
    m_fifos.push_back(fifo);
    Start(PluginSource::Entries);
    EXPECT_EQ(Output(), "[console] Error: plug-in entry addons/metamod/x.vdf is not a regular file; skipped\n"
                        "[console] No plug-in loaded: the server runs without one\n");
    // Start has succeeded all the same: an entry that is skipped is reported on the console but
    // does not stop the server.
    EXPECT_TRUE(m_server->plugins().empty());
}

TEST_F(ServerPlugins, TheSourceDecidesWhatIsRead) {
    // An entry whose library is missing: reading the entries says so, the other sources do not.
    m_root.Write("cstrike/addons/metamod/x.vdf", "\"Metamod Plugin\" { \"file\" \"addons/x/x\" }");
    struct Case {
        PluginSource source;
        std::string plugin;
        std::string output;
        // A library given by path counts as a plug-in even when it cannot be opened, hence 1 for
        // the File case. An entry with a problem never gets that far, hence 0.
        size_t plugins;
    } cases[] = {
        {PluginSource::Entries, "",
         "[console] Error: plug-in entry addons/metamod/x.vdf names addons/x/x_i486.so, which is not there; "
         "skipped\n"
         "[console] No plug-in loaded: the server runs without one\n",
         0},
        {PluginSource::None, "", "", 0},
        {PluginSource::File, m_root.path() + "/gone.so",
         "[console] Plug-in from --plugin: loading " + m_root.path() + "/gone.so\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        Start(c.source, c.plugin);
        // The File case can be compared only by its start and by the lines searched for below,
        // because the loader's wording varies. The other sources must match to the last character,
        // which also proves that None prints nothing.
        std::string output = Output();
        // The host's own report of the file it cannot open follows, in the dynamic loader's words.
        EXPECT_EQ(output.substr(0, c.output.size()), c.output);
        EXPECT_EQ(m_server->plugins().size(), c.plugins);
        if (c.source == PluginSource::File) {
            EXPECT_NE(output.find("[console] Plug-in gone.so could not be opened: "), std::string::npos)
                << output;
            EXPECT_NE(output.find("[console] No plug-in loaded: the server runs without one\n"),
                      std::string::npos);
        } else {
            EXPECT_EQ(output, c.output);
        }
        // The same order as in the fixture's destructor, for the same reasons. The pointers are
        // set to null because that destructor still runs after the last pass and would otherwise
        // close and free them a second time.
        m_server.reset();
        fclose(m_out);
        m_out = nullptr;
        free(m_buffer);
        m_buffer = nullptr;
        m_size = 0;
    }
}

} // namespace
