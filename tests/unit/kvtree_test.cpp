/*
 * Runs the parser tests against KVTree, which is built in one call: KVTree::Read takes a text and
 * a name and returns a new tree, or null when the text is ill-formed. The tests wrap the result in
 * an owning pointer, check it for null and compare it through Dump or the lookup calls. There is
 * no reload of an existing tree and no switch for escapes, so each text gets its own object. File
 * tests go through LoadKVFile, which adds a result code to the tree, and run on a small stack to
 * expose recursion over the input.
 */
#include "havlok_kvfile.h"
#include "havlok_kvtext.h"
#include "havlok_kvtree.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

// A KVTree is given up through deleteThis. An empty Tree does not call this, so a refused text
// needs no special handling.
struct TreeDeleter {
    void operator()(KVTree *tree) const { tree->deleteThis(); }
};
using Tree = std::unique_ptr<KVTree, TreeDeleter>;

// Read takes the name for its root from here; it remains only when the text holds no item to name
// the root after.
const char kTreeName[] = "test.txt";

// Takes ownership at once, so a tree is released on each path out of a test, including a failed
// ASSERT. A refused text gives an empty Tree that compares equal to nullptr.
Tree Read(const char *text, const char *name = kTreeName) { return Tree(KVTree::Read(text, name)); }

// A chain of keys as text: name="value" for a value, name{...} for a section.
std::string Dump(KVTree *key) {
    // The output is built by a loop over siblings and a recursive call per section, so two trees
    // dump alike only if names, values, order and nesting agree.
    std::string out;
    for (; key; key = key->GetNextKey()) {
        if (!out.empty())
            out += ' ';
        out += key->GetName();
        // The null default separates the kinds: a section returns it, while a value returns its
        // text, even if that is "". A present but empty value thus dumps as name="".
        if (const char *value = key->GetString(nullptr, nullptr)) {
            out += "=\"";
            out += value;
            out += '"';
        } else {
            out += '{';
            out += Dump(key->GetFirstSubKey());
            out += '}';
        }
    }
    return out;
}

// A blank text gives a tree with nothing in it: no value, no subkeys, no following items.
void ExpectEmpty(KVTree &tree, const char *name) {
    // The name checked is the one passed to Read, since a blank text has no first item to replace
    // it.
    EXPECT_STREQ(tree.GetName(), name);
    EXPECT_EQ(tree.GetFirstSubKey(), nullptr);
    EXPECT_EQ(tree.GetNextKey(), nullptr);
    // Any stored value, even "", would come back instead of the default and be noticed here.
    EXPECT_STREQ(tree.GetString(nullptr, "none"), "none");
}

// The walk over sibling sections that the file readers do: this key, then the sections after it.
KVTree *FindSection(KVTree *first, const char *name) {
    // The caller's first key is tested even if it is a value; after that only sections are
    // visited. Names are compared without regard to case, as FindKey does.
    for (KVTree *key = first; key; key = key->GetNextTrueSubKey()) {
        if (strcasecmp(key->GetName(), name) == 0)
            return key;
    }
    return nullptr;
}

// Runs work on a thread whose stack is far too small for a recursion over a long chain of keys.
template <typename Work> void RunOnSmallStack(Work work) {
    // If the setup fails, ASSERT returns from this helper alone and the work is skipped. The
    // caller has to start its result variables at values that its later checks can recognise.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // Half a MiB leaves under 3 bytes for each of 200000 keys or nested sections, far less than
    // any call frame needs.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
    pthread_t thread;
    auto run = [](void *arg) -> void * {
        (*static_cast<Work *>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    // Work is a local of this function and holds references to the caller's variables, so leaving
    // before the thread is done would let it use dead memory.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

std::string Repeat(const std::string &piece, size_t times) {
    std::string out;
    // The length is known beforehand, so one allocation serves: Repeat("a{", 100000) takes 200000
    // bytes.
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// An input and its expected dump. No flag for escapes is needed, as Read has no such setting, so
// the escape test uses this type too.
struct ParseCase {
    const char *text;
    const char *tree;
};

// Taking the array by reference lets the compiler deduce its length. An ASSERT failing here ends
// the remaining cases and marks the test as failed; the trace names the text at fault.
template <size_t N> void ExpectTrees(const ParseCase (&cases)[N]) {
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        Tree tree = Read(c.text);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Dump(tree.get()), c.tree);
    }
}

// Bare and quoted tokens give the same tree. A comment is recognised where a token could start,
// even straight after a closing quote, but not inside a bare token: in "b c// }" the value is c//.
// A second byte-order mark is ordinary text and becomes the root's name.
TEST(KVTreeRead, WellFormedTextsGiveTheirTrees) {
    const ParseCase cases[] = {
        {R"("Language" { "name" "English" })", R"(Language{name="English"})"},
        {"Language { name English }", R"(Language{name="English"})"},
        {"offsets { te_vfunc 12 te_code 107 }\nextern_props { NP_m_iHealth \"CBasePlayer/m_iHealth\" }",
         R"(offsets{te_vfunc="12" te_code="107"} extern_props{NP_m_iHealth="CBasePlayer/m_iHealth"})"},
        {"Menu { Text { level Level } Options { exit \"Exit\" } }",
         R"(Menu{Text{level="Level"} Options{exit="Exit"}})"},
        {R"(a{b c}d{e{f"g"}})", R"(a{b="c"} d{e{f="g"}})"},
        {"version 2 Language { }", R"(version="2" Language{})"},
        {R"(a { "{" "}" "" "" })", R"(a{{="}" =""})"},
        {"a { k 1 k 2 }", R"(a{k="1" k="2"})"},
        {"a { b \"line 1\nline 2\" }", "a{b=\"line 1\nline 2\"}"},
        {"// head\na { // after a brace\n  b c // after a value\n}\n// no line end", R"(a{b="c"})"},
        {"a { \"b\" \"c\"// right after a quote\n }", R"(a{b="c"})"},
        // Slashes inside a bare token are text: a web address needs no quotes.
        {"urls { help_site http://havlok.example.org/ }", R"(urls{help_site="http://havlok.example.org/"})"},
        {"a { b c// }", R"(a{b="c//"})"},
        {"a { b /c }", R"(a{b="/c"})"},
        {"a {\r\n\tb c\r\n}\r\n", R"(a{b="c"})"},
        {"// old line ends\ra {\rb c\r}", R"(a{b="c"})"},
        // The byte-order mark EF BB BF, written in octal so that no letter joins the escape.
        {"\357\273\277a { b c }", R"(a{b="c"})"},
        {"\357\273\277\357\273\277 b", "\357\273\277=\"b\""}, // only the first mark is skipped
        // Colour bytes and UTF-8 pass through untouched.
        {"a { b \"\x04Hi \x03you\x01 \xC3\xBC\" }", "a{b=\"\x04Hi \x03you\x01 \xC3\xBC\"}"},
    };
    ExpectTrees(cases);
}

// An empty text must not be confused with a broken one: it gives a tree without content, where an
// ill-formed text gives null.
TEST(KVTreeRead, TextsWithoutItemsLoadAsEmptyTrees) {
    for (const char *text : {"", " \n\t\r\n", "// only a comment", "\xEF\xBB\xBF", "\xEF\xBB\xBF// c\n"}) {
        SCOPED_TRACE(text);
        Tree tree = Read(text);
        ASSERT_NE(tree, nullptr);
        ExpectEmpty(*tree, kTreeName);
    }
}

// One mistake anywhere refuses the whole text, even after complete items: "a { b c } d" has a good
// section first and still gives null, with no partial tree for the caller to release.
TEST(KVTreeRead, IllFormedTextsFailAndLeaveNothing) {
    const char *const texts[] = {
        // unbalanced braces
        "a {",
        "a { b c",
        "a { b { c d }",
        "}",
        "a { } }",
        // a section without a key
        "{ }",
        "a { { b c } }",
        // a key without value
        "a",
        "a b c",
        "a { b }",
        "a { b { }",
        "a { b c } d",
        // a missing closing quote; an escaped quote or a final backslash does not close
        "\"a",
        "a \"b",
        "a { b \"c }",
        "a { b \"c\\\" }",
        "a { b \"c\\",
        "a { b c }\n\"",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Read(text), nullptr);
    }
    // A null text is refused like an ill-formed one, not treated as blank.
    EXPECT_EQ(KVTree::Read(nullptr, kTreeName), nullptr);
}

TEST(KVTreeRead, EscapeSequencesInQuotedTokens) {
    const ParseCase cases[] = {
        {R"(a { b "x\ny" })", "a{b=\"x\ny\"}"},
        {R"(a { b "x\ty" })", "a{b=\"x\ty\"}"},
        {R"(a { b "x\\y" })", R"(a{b="x\y"})"},
        {R"(a { b "say \"rpgmenu\"" })", R"(a{b="say "rpgmenu""})"},
        {R"(a { "k\"ey" v })", R"(a{k"ey="v"})"},
        {R"(a { b "C:\dir\%s" })", R"(a{b="C:\dir\%s"})"},
        {R"(a { b "x\\" })", R"(a{b="x\"})"},
        {R"(a { b x\ny })", R"(a{b="x\ny"})"}, // bare tokens are never translated
    };
    ExpectTrees(cases);
}

// At 100000 levels the reader has to give up by its depth limit, not by exhausting the stack. The
// unbalanced text also shows that the sections already begun can be abandoned at that depth.
TEST(KVTreeHostile, DeepNestingFailsCleanly) {
    const size_t deep = 100000;
    const std::string unbalanced = Repeat("a{", deep);
    const std::string balanced = unbalanced + Repeat("}", deep);
    const std::string braces_only = Repeat("{", deep) + Repeat("}", deep);
    for (const std::string *text : {&unbalanced, &balanced, &braces_only}) {
        EXPECT_EQ(Read(text->c_str()), nullptr);
    }
}

// The deepest permitted text loads with its innermost value intact, and one level more is refused
// although its braces balance.
TEST(KVTreeHostile, NestingUpToTheLimitLoads) {
    const size_t limit = KVTEXT_MAX_DEPTH;
    Tree tree = Read((Repeat("a{", limit) + "k v" + Repeat("}", limit)).c_str());
    ASSERT_NE(tree, nullptr);
    // The root counts as the first level, so KVTEXT_MAX_DEPTH nested sections take one step fewer
    // to walk through.
    int depth = 1;
    KVTree *section = tree.get();
    while (KVTree *inner = section->GetFirstTrueSubKey()) {
        section = inner;
        ++depth;
    }
    EXPECT_EQ(depth, KVTEXT_MAX_DEPTH);
    EXPECT_STREQ(section->GetString("k"), "v");

    EXPECT_EQ(Read((Repeat("a{", limit + 1) + Repeat("}", limit + 1)).c_str()), nullptr);
}

// Neither a value nor a key of 10485760 characters may be cut, and a text that ends in such a
// token without completing it must give null.
TEST(KVTreeHostile, HugeTokens) {
    const std::string huge(10 * 1024 * 1024, 'x');
    Tree quoted = Read(("a { b \"" + huge + "\" }").c_str());
    ASSERT_NE(quoted, nullptr);
    // The std::string on the right makes this a comparison of contents, not of pointers.
    EXPECT_EQ(quoted->GetString("b"), huge);
    Tree bare = Read(("a { " + huge + " b }").c_str());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetFirstSubKey()->GetName(), huge);
    EXPECT_STREQ(bare->GetFirstSubKey()->GetString(), "b");

    for (const std::string &text : {"a \"" + huge, "a \"" + huge + "\\", "a { " + huge})
        EXPECT_EQ(Read(text.c_str()), nullptr);
}

// Loading, walking and releasing 200000 keys must each go on without a call per key. The two texts
// place the chain below the root and along the root's own level.
TEST(KVTreeHostile, LongChainsOfKeysLoadAndReleaseOnASmallStack) {
    const size_t count = 200000;
    const std::string siblings = "a {\n" + Repeat("k v\n", count) + "}";
    const std::string top_level = Repeat("s{}", count);
    for (const std::string *text : {&siblings, &top_level}) {
        bool loaded = false;
        size_t seen = 0;
        RunOnSmallStack([&] {
            // Declared inside the work so that its destructor, and with it deleteThis, also runs
            // on the small stack.
            Tree tree = Read(text->c_str());
            loaded = tree != nullptr;
            // Returns from the lambda only. Loaded stays false and seen stays 0, which the checks
            // after the join report.
            if (!loaded)
                return;
            // Tells the texts apart by address: the keys of the first lie inside section a, while
            // in the second the root is already one of those counted.
            KVTree *first = text == &siblings ? tree->GetFirstSubKey() : tree.get();
            for (KVTree *key = first; key; key = key->GetNextKey())
                ++seen;
        });
        EXPECT_TRUE(loaded);
        EXPECT_EQ(seen, count);
    }
}

// Read gets no length, so the second section is out of its sight and the part before the NUL
// stands as a complete text. A file with the same bytes is refused, as the table for
// ReadsAFileAsWrittenOrRefusesIt shows.
TEST(KVTreeHostile, ANulByteEndsTheText) {
    const char text[] = "a { b c }\0d { e f }";
    Tree tree = Read(text);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Dump(tree.get()), R"(a{b="c"})");
}

// Writes bytes to a file of a folder of its own and reads it as the plug-in does: the tree as
// Dump shows it, or "" when the file is refused.
std::string ReadFile(const std::string &bytes, kvfile_result &result) {
    // ASSERT cannot be used in a function returning a value, so a failed setup is reported as the
    // returned text. It matches no expected dump and fails the caller's comparison, while result
    // keeps what the caller put in. The array must be writable because mkdtemp fills in the name.
    char dir[] = "/tmp/kvfile_XXXXXX";
    if (!mkdtemp(dir))
        return "mkdtemp failed";
    const std::string path = std::string(dir) + "/test.txt";
    FILE *out = fopen(path.c_str(), "wb");
    if (!out)
        return "fopen failed";
    fwrite(bytes.data(), 1, bytes.size(), out);
    // Closing writes out what is still buffered; only then does the file hold all the bytes for
    // the read below.
    fclose(out);
    KVTree *tree = nullptr;
    result = LoadKVFile(path.c_str(), kTreeName, 0, tree);
    std::string dump;
    // Dump copies what it needs into the string, so the tree can be released before returning. A
    // null tree leaves the string empty.
    if (tree) {
        dump = Dump(tree);
        tree->deleteThis();
    }
    // The folder can be removed only once the file in it is gone.
    unlink(path.c_str());
    rmdir(dir);
    return dump;
}

// A file says what its values are, and an ill-formed one is refused: where the platform's own
// parser reads a file otherwise (keeps the byte-order mark in the first name, rewrites what looks
// like a number, cuts tokens at 1023 characters, translates more escapes, recurses once per
// section, never refuses a file), this reader does not. Read on a small stack, so that a reader
// recursing over the nesting would crash here.
TEST(KVTreeFile, ReadsAFileAsWrittenOrRefusesIt) {
    // Well above 1023 characters, so a reader with that limit would return a shortened key and
    // value.
    const std::string long_token(5000, 'x');
    // The label what is used for the trace in place of the bytes, which may hold NULs or run to
    // hundreds of thousands of characters. Texts with NULs need the explicit length: 2 bytes of
    // mark and 5 characters of 2 bytes each make the 12 of the UTF-16 case.
    struct Case {
        const char *what;
        std::string bytes;
        kvfile_result expected;
        std::string tree;
    } const cases[] = {
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "a { b c }",
         KVFILE_LOADED, R"(a{b="c"})"},
        {"values that look like numbers", "a { f 1.50 z 007 e 1e3 h 0x10 n -0 s \" 12 \" }", KVFILE_LOADED,
         R"(a{f="1.50" z="007" e="1e3" h="0x10" n="-0" s=" 12 "})"},
        {"long tokens", "a { k \"" + long_token + "\" " + long_token + " v }", KVFILE_LOADED,
         "a{k=\"" + long_token + "\" " + long_token + "=\"v\"}"},
        {"backslashes that are no escape of ours", R"(a { k "\r\a\b\f\v\'\?\x41" })", KVFILE_LOADED,
         R"(a{k="\r\a\b\f\v\'\?\x41"})"},
        {"200 000 nested sections", Repeat("a{", 200000) + Repeat("}", 200000), KVFILE_UNPARSABLE, ""},
        {"200 000 open braces", Repeat("{", 200000), KVFILE_UNPARSABLE, ""},
        {"a section left open", "a { b c", KVFILE_UNPARSABLE, ""},
        {"a key without value", "a { b }", KVFILE_UNPARSABLE, ""},
        {"a quote left open", "a { b \"c }", KVFILE_UNPARSABLE, ""},
        {"a brace closing nothing", "a { b c } }", KVFILE_UNPARSABLE, ""},
        // A file is read whole: a NUL byte in it (a damaged file, or one saved as UTF-16) fails the
        // load instead of ending the text there.
        {"a NUL byte", std::string("a { b c }\0d { e f }", 19), KVFILE_UNPARSABLE, ""},
        {"UTF-16",
         std::string("\xFF\xFE"
                     "a\0 \0b\0 \0c\0",
                     12),
         KVFILE_UNPARSABLE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The largest case is 200000 times "a{" plus as many closing braces, 600000 bytes in all.
        ASSERT_LT(c.bytes.size(), KVFILE_MAX_SIZE); // refused by the reader, not for its size
        kvfile_result result = KVFILE_LOADED;
        std::string tree;
        // The whole round of writing, reading, dumping and releasing happens on the small stack.
        // The checks follow on the test's own thread, after the join.
        RunOnSmallStack([&] { tree = ReadFile(c.bytes, result); });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(tree, c.tree);
    }
}

// With two keys named level in different case, the first in the text wins for each spelling. The
// search covers whole names one level down, so Level is not found from Menu, and an empty name
// finds nothing, while a null one means the key itself.
TEST(KVTreeLookup, FindKeyIgnoresCaseAndMatchesWholeNames) {
    Tree tree = Read("Menu { Text { Level L level l2 } Other { } }");
    ASSERT_NE(tree, nullptr);
    KVTree *text = tree->FindKey("TEXT");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->GetName(), "Text");
    EXPECT_STREQ(text->GetString("level"), "L"); // the first of two
    EXPECT_STREQ(text->GetString("LEVEL"), "L");
    for (const char *missing : {"Tex", "TextX", "", "Level"})
        EXPECT_EQ(tree->FindKey(missing), nullptr) << missing;
    EXPECT_EQ(tree->FindKey(nullptr), tree.get());
}

// The default stands in for a missing value, not for an empty one. With no default given, a
// missing key reads as "", just like an empty value, so a caller that must tell them apart has to
// pass a default.
TEST(KVTreeLookup, GetStringFallsBackOnlyForMissingKeysAndSections) {
    Tree tree = Read("a { set x empty \"\" sub { } }");
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(tree->GetString("set", "d"), "x");
    EXPECT_STREQ(tree->GetString("empty", "d"), "");
    EXPECT_STREQ(tree->GetString("sub", "d"), "d");
    EXPECT_STREQ(tree->GetString("missing", "d"), "d");
    EXPECT_STREQ(tree->GetString("missing"), "");
    // The null name refers to the root, which is a section and so has no value to give. On the
    // value key set, the same kind of call returns x.
    EXPECT_STREQ(tree->GetString(nullptr, "d"), "d");
    EXPECT_STREQ(tree->FindKey("set")->GetString(), "x");
}

// The list of all keys has five names and the list of sections two, with z in neither because it
// lies a level deeper. Asking a value for its sections gives null, so callers need not check the
// kind first.
TEST(KVTreeLookup, TrueSubKeysAreTheSectionsOnly) {
    Tree tree = Read("a { x 1 s1 { } y 2 s2 { z 3 } w 4 } b 5 c { }");
    ASSERT_NE(tree, nullptr);
    std::vector<std::string> all, sections;
    for (KVTree *key = tree->GetFirstSubKey(); key; key = key->GetNextKey())
        all.push_back(key->GetName());
    for (KVTree *key = tree->GetFirstTrueSubKey(); key; key = key->GetNextTrueSubKey())
        sections.push_back(key->GetName());
    EXPECT_EQ(all, (std::vector<std::string>{"x", "s1", "y", "s2", "w"}));
    EXPECT_EQ(sections, (std::vector<std::string>{"s1", "s2"}));
    ASSERT_NE(tree->GetNextTrueSubKey(), nullptr);
    EXPECT_STREQ(tree->GetNextTrueSubKey()->GetName(), "c"); // the top-level value b is passed over
    EXPECT_EQ(tree->FindKey("x")->GetFirstTrueSubKey(), nullptr);
}

// Only the second argument of Read differs from the other tests; once the text has a first
// section, the root is called offsets and not filevars.txt.
TEST(KVTreeFiles, FileVariablesLayout) {
    const char file[] = "\xEF\xBB\xBF"
                        "// Offsets of this game build.\n"
                        "\"offsets\"\n"
                        "{\n"
                        "\t\"CBE_DataDescMap\"\t\"123\"\n"
                        "}\n"
                        "note \"a stray value between sections\"\n"
                        "EXTERN_PROPS\n"
                        "{\n"
                        "\tNP_m_iHealth \"CBasePlayer/m_iHealthX\"\n"
                        "\tNP_m_fFlags \"\"\n"
                        "}\n"
                        "urls { help_site \"http://havlok.example.org/\" }\n";
    Tree tree = Read(file, "filevars.txt");
    ASSERT_NE(tree, nullptr);

    // Compares pointers: the section found is the root object itself, not a copy or a child of it.
    EXPECT_EQ(FindSection(tree.get(), "offsets"), tree.get());
    EXPECT_STREQ(tree->GetString("cbe_datadescmap"), "123");
    KVTree *props = FindSection(tree.get(), "extern_props");
    ASSERT_NE(props, nullptr);
    EXPECT_STREQ(props->GetString("NP_m_iHealth"), "CBasePlayer/m_iHealthX");
    // The entry is present with an empty value, so the default is not used. The next check is for
    // an absent entry, which reads as "" for lack of a default.
    EXPECT_STREQ(props->GetString("NP_m_fFlags", "default"), "");
    EXPECT_STREQ(props->GetString("NP_m_nRenderMode"), "");
    KVTree *urls = FindSection(tree.get(), "urls");
    ASSERT_NE(urls, nullptr);
    EXPECT_STREQ(urls->GetString("help_site"), "http://havlok.example.org/");
    // note is a value between two sections; the walk steps over it and still reaches the sections
    // behind it.
    EXPECT_EQ(FindSection(tree.get(), "note"), nullptr);
}

// Checks the order and repetition of blocks, escapes, colour bytes and a nested menu in one text
// shaped like a language file.
TEST(KVTreeFiles, LanguageLayout) {
    const char file[] =
        "// HAVLOK language file\n"
        "\"Language\" { \"name\" \"English\" }\n"
        "\"Greeting\" { \"greeting\" \"Type \\\"rpgmenu\\\" to bring up your options.\" }\n"
        "\"NewbieText\" { \"newbie_lvl1\" \"\x04You have gained a new Level!\x01\" }\n"
        "\"ExpHintBox\" { \"exp_hint\" \"Experience Gained: %ld+\\nExperience Quota: %ld/%ld\" }\n"
        "\"Menu\"\n"
        "{\n"
        "\t\"Text\" { \"level\" \"Level\" }\n"
        "\t\"Options\" { \"exit\" \"Exit\" }\n"
        "}\n"
        "\"Greeting\" { \"greeting\" \"after the menu\" }\n";
    Tree tree = Read(file, "/game/cfg/havlok/languages/english.txt");
    ASSERT_NE(tree, nullptr);

    std::vector<std::string> blocks;
    for (KVTree *block = tree.get(); block; block = block->GetNextTrueSubKey())
        blocks.push_back(block->GetName());
    // The repeated Greeting appears twice, so equal names are neither merged nor replaced, and the
    // nested Text and Options do not show up at this level.
    EXPECT_EQ(blocks, (std::vector<std::string>{"Language", "Greeting", "NewbieText", "ExpHintBox", "Menu",
                                                "Greeting"}));
    EXPECT_STREQ(tree->GetString("name"), "English");
    // The first Greeting answers, with its escaped quotes turned into plain ones. The later block
    // is hidden from a search by name.
    EXPECT_STREQ(FindSection(tree.get(), "greeting")->GetString("greeting"),
                 "Type \"rpgmenu\" to bring up your options.");
    EXPECT_STREQ(FindSection(tree.get(), "NewbieText")->GetString("newbie_lvl1"),
                 "\x04You have gained a new Level!\x01");
    // A backslash and an n in the file become one line-break character, while the percent signs
    // pass unchanged for later formatting.
    EXPECT_STREQ(FindSection(tree.get(), "ExpHintBox")->GetString("exp_hint"),
                 "Experience Gained: %ld+\nExperience Quota: %ld/%ld");
    KVTree *menu = FindSection(tree.get(), "menu");
    ASSERT_NE(menu, nullptr);
    // FindSection does not go down a level by itself, so the search is started at the first key
    // inside the menu.
    KVTree *options = FindSection(menu->GetFirstSubKey(), "options");
    ASSERT_NE(options, nullptr);
    EXPECT_STREQ(options->GetString("EXIT"), "Exit");
}

} // namespace
