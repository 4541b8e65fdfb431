/*
 * Drives the KeyValues text parser through LoadFromBuffer and the file reader LoadKVFile with
 * well-formed, ill-formed and extreme texts, then checks the resulting trees through the lookup
 * calls. Most parse tests make a fresh tree with NewTree, load a text and compare Dump's one-line
 * rendering with the expected one; failed and blank loads go through ExpectEmpty instead. The root
 * object is itself the first top-level item of the text, and later top-level items hang off it as
 * following keys, so walks start at the root and not at its subkeys. Escape handling is set on the
 * tree before the load, since it governs how quoted tokens are read.
 */
#include "KeyValues.h"
#include "havlok_kvfile.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

// How deep sections may nest, as KeyValues.h states it.
constexpr int kMaxDepth = 256;

// Trees are released through their own deleteThis, not by a plain delete. unique_ptr calls this
// for a non-null pointer only, so no null check is needed here.
struct TreeDeleter {
    void operator()(KeyValues *tree) const { tree->deleteThis(); }
};
using Tree = std::unique_ptr<KeyValues, TreeDeleter>;

// The name a root carries until a load finds a first item to name it after. A blank text, or a
// failed first load, must leave this name in place.
const char kTreeName[] = "test.txt";

// The escape switch has to be set before LoadFromBuffer, because the tokens are translated while
// they are read and not when a value is fetched.
Tree NewTree(bool escapes = true) {
    Tree tree(new KeyValues(kTreeName));
    tree->UsesEscapeSequences(escapes);
    return tree;
}

// A chain of keys as text: name="value" for a value, name{...} for a section.
std::string Dump(KeyValues *key) {
    // Siblings are walked in a loop and only nesting recurses, so the stack used grows with the
    // depth of a tree and not with its number of keys.
    std::string out;
    for (; key; key = key->GetNextKey()) {
        if (!out.empty())
            out += ' ';
        out += key->GetName();
        // A null key name asks for this key's own value, and the null default comes back only for
        // a section. An empty value is a non-null "" and so prints as name="", distinct from
        // name{}.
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

// A failed or blank load leaves nothing behind: no value, no subkeys, no following items.
void ExpectEmpty(KeyValues &tree, const char *name) {
    // The expected name is a parameter because a failed load keeps the name the tree had before:
    // kTreeName on a fresh tree, the old first item's name on a reused one.
    EXPECT_STREQ(tree.GetName(), name);
    EXPECT_EQ(tree.GetFirstSubKey(), nullptr);
    EXPECT_EQ(tree.GetNextKey(), nullptr);
    // The default must come back here. A leftover value, even an empty one, would be returned in
    // its place and fail the comparison.
    EXPECT_STREQ(tree.GetString(nullptr, "none"), "none");
}

// The walk over sibling sections that the file readers do: this key, then the sections after it.
KeyValues *FindSection(KeyValues *first, const char *name) {
    // The first key is compared whatever its kind, but each step after it passes over plain
    // values. Starting from a value with the wanted name would therefore return that value.
    for (KeyValues *key = first; key; key = key->GetNextTrueSubKey()) {
        if (strcasecmp(key->GetName(), name) == 0)
            return key;
    }
    return nullptr;
}

// Runs work on a thread whose stack is far too small for a recursion over a long chain of keys.
template <typename Work> void RunOnSmallStack(Work work) {
    // A failed ASSERT leaves only this helper, not the calling test. Work then has not run, so the
    // results the caller set up beforehand keep their failing start values and its own
    // expectations report it.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // 512 KiB is 524288 bytes. Spread over the 200000 keys of the long-chain test, that is under 3
    // bytes a key, so one call frame per key cannot fit.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
    pthread_t thread;
    // The lambda captures nothing, which lets it convert to the plain function pointer
    // pthread_create takes. The work travels through the void pointer instead.
    auto run = [](void *arg) -> void * {
        (*static_cast<Work *>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    // The thread uses work by address and writes to the caller's variables, so it must end before
    // this function returns. The join also makes those writes visible to the caller.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Reserving the full size first avoids regrowing the string: "k v\n" repeated 200000 times is
// 800000 bytes in one allocation.
std::string Repeat(const std::string &piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A text to parse and the rendering Dump must give for it.
struct ParseCase {
    const char *text;
    const char *tree;
};

// Quotes turn braces into plain text, so "{" "}" inside a section is a key named { with the value
// }. Repeated names are all kept in order, as in k 1 k 2. The root may also be a value: "version 2
// Language { }" gives a root named version holding 2, followed by the section Language.
TEST(KeyValuesParse, WellFormedTextsGiveTheirTrees) {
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
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        // A new tree for each text keeps one case's result from hiding another's failure.
        Tree tree = NewTree();
        ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, c.text));
        EXPECT_EQ(Dump(tree.get()), c.tree);
    }
}

// A text without items is a success, not an error: the load returns true and the root keeps the
// name it was made with. This separates an empty file from a broken one.
TEST(KeyValuesParse, TextsWithoutItemsLoadAsEmptyTrees) {
    for (const char *text : {"", " \n\t\r\n", "// only a comment", "\xEF\xBB\xBF", "\xEF\xBB\xBF// c\n"}) {
        SCOPED_TRACE(text);
        Tree tree = NewTree();
        EXPECT_TRUE(tree->LoadFromBuffer(kTreeName, text));
        ExpectEmpty(*tree, kTreeName);
    }
}

// Each text must both return false and leave no partial tree. In "a { b c } d" the section is
// complete before the error, yet it must be gone afterwards, so a caller cannot pick up half a
// file.
TEST(KeyValuesParse, IllFormedTextsFailAndLeaveNothing) {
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
        Tree tree = NewTree();
        EXPECT_FALSE(tree->LoadFromBuffer(kTreeName, text));
        ExpectEmpty(*tree, kTreeName);
    }
    Tree tree = NewTree();
    // A null text is a failure, unlike "", which loads as an empty tree. The typed zero is plainly
    // a length, where a bare 0 could also be taken for a null pointer.
    EXPECT_FALSE(tree->LoadFromBuffer(kTreeName, nullptr));
    EXPECT_FALSE(tree->LoadFromBuffer(kTreeName, nullptr, size_t{0}));
}

// A second load on the same tree must drop the first one's items, including those chained after
// the root: a leftover would show up in the dump as older{b="2"}.
TEST(KeyValuesParse, ALoadReplacesWhatTheTreeHeld) {
    Tree tree = NewTree();
    ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, "old { a 1 } older { b 2 }"));
    ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, "new { c 3 }"));
    EXPECT_EQ(Dump(tree.get()), R"(new{c="3"})");

    // The section broken is complete when the lone brace without a key fails the load. The root
    // must still be called new, from the last good load, and not broken.
    EXPECT_FALSE(tree->LoadFromBuffer(kTreeName, "broken { d 4 } { "));
    ExpectEmpty(*tree, "new");
}

// Like ParseCase, with the switch passed to NewTree: the same text can give different trees
// depending on it.
struct EscapeCase {
    const char *text;
    bool escapes;
    const char *tree;
};

TEST(KeyValuesParse, EscapeSequencesInQuotedTokens) {
    const EscapeCase cases[] = {
        {R"(a { b "x\ny" })", true, "a{b=\"x\ny\"}"},
        {R"(a { b "x\ty" })", true, "a{b=\"x\ty\"}"},
        {R"(a { b "x\\y" })", true, R"(a{b="x\y"})"},
        {R"(a { b "say \"rpgmenu\"" })", true, R"(a{b="say "rpgmenu""})"},
        {R"(a { "k\"ey" v })", true, R"(a{k"ey="v"})"},
        {R"(a { b "C:\dir\%s" })", true, R"(a{b="C:\dir\%s"})"},
        {R"(a { b "x\\" })", true, R"(a{b="x\"})"},
        {R"(a { b x\ny })", true, R"(a{b="x\ny"})"}, // bare tokens are never translated
        {R"(a { b "x\ny" })", false, R"(a{b="x\ny"})"},
        {R"(a { b "x\" })", false, R"(a{b="x\"})"},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.text);
        Tree tree = NewTree(c.escapes);
        ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, c.text));
        EXPECT_EQ(Dump(tree.get()), c.tree);
    }
}

// The load must report failure instead of running out of stack. The balanced text is well formed
// apart from its depth, so only the nesting limit can refuse it; the text of bare braces already
// fails for want of a key.
TEST(KeyValuesHostile, DeepNestingFailsCleanly) {
    const size_t deep = 100000;
    const std::string unbalanced = Repeat("a{", deep);
    const std::string balanced = unbalanced + Repeat("}", deep);
    const std::string braces_only = Repeat("{", deep) + Repeat("}", deep);
    for (const std::string *text : {&unbalanced, &balanced, &braces_only}) {
        Tree tree = NewTree();
        EXPECT_FALSE(tree->LoadFromBuffer(kTreeName, text->c_str()));
        ExpectEmpty(*tree, kTreeName);
    }
}

// Checks both sides of the limit: 256 nested sections load and 257 fail.
TEST(KeyValuesHostile, NestingUpToTheLimitLoads) {
    const size_t limit = kMaxDepth;
    Tree tree = NewTree();
    ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, (Repeat("a{", limit) + "k v" + Repeat("}", limit)).c_str()));
    // Starts at 1 because the root is itself the outermost section. The loop then takes 255 steps
    // inward and stops at the innermost one, whose only item is a value.
    int depth = 1;
    KeyValues *section = tree.get();
    while (KeyValues *inner = section->GetFirstTrueSubKey()) {
        section = inner;
        ++depth;
    }
    EXPECT_EQ(depth, kMaxDepth);
    EXPECT_STREQ(section->GetString("k"), "v");

    // The tree is reused, so after the failure it keeps the name a from the load above.
    EXPECT_FALSE(tree->LoadFromBuffer(kTreeName, (Repeat("a{", limit + 1) + Repeat("}", limit + 1)).c_str()));
    ExpectEmpty(*tree, "a");
}

// Tokens of 10 MiB, as a value and as a key, must load without being cut to some buffer size.
TEST(KeyValuesHostile, HugeTokens) {
    const std::string huge(10 * 1024 * 1024, 'x');
    Tree tree = NewTree();
    ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, ("a { b \"" + huge + "\" }").c_str()));
    // Comparing with a std::string checks content and length, so a value cut short would fail.
    EXPECT_EQ(tree->GetString("b"), huge);
    ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, ("a { " + huge + " b }").c_str()));
    EXPECT_STREQ(tree->GetFirstSubKey()->GetString(), "b");

    // Three ways for a huge token to meet the end of the text: inside an open quote, just after a
    // backslash in an open quote, and as a bare key that gets no value.
    for (const std::string &text : {"a \"" + huge, "a \"" + huge + "\\", "a { " + huge}) {
        EXPECT_FALSE(tree->LoadFromBuffer(kTreeName, text.c_str()));
        ExpectEmpty(*tree, "a");
    }
}

// Covers both shapes of a long chain: 200000 values inside one section, and 200000 empty sections
// at top level that follow the root itself.
TEST(KeyValuesHostile, LongChainsOfKeysLoadAndReleaseOnASmallStack) {
    const size_t count = 200000;
    const std::string siblings = "a {\n" + Repeat("k v\n", count) + "}";
    const std::string top_level = Repeat("s{}", count);
    for (const std::string *text : {&siblings, &top_level}) {
        // Results are carried out of the thread in these two variables and checked after it has
        // been joined. They start at values that fail the checks.
        bool loaded = false;
        size_t seen = 0;
        RunOnSmallStack([&] {
            // The tree lives inside the work, so its release runs on the small stack too. A
            // destructor recursing from each key to the next would overflow there.
            Tree tree = NewTree();
            loaded = tree->LoadFromBuffer(kTreeName, text->c_str());
            // The address tells which text is running. For siblings the chain starts below the
            // root; for top_level the root is the first of the 200000 keys.
            KeyValues *first = text == &siblings ? tree->GetFirstSubKey() : tree.get();
            for (KeyValues *key = first; key; key = key->GetNextKey())
                ++seen;
        });
        EXPECT_TRUE(loaded);
        EXPECT_EQ(seen, count);
    }
}

// Without a length, the text ends at its first NUL. What stands before it is complete, so the load
// succeeds and d is not part of the tree.
TEST(KeyValuesHostile, ANulByteEndsTheText) {
    const char text[] = "a { b c }\0d { e f }";
    Tree tree = NewTree();
    ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, text));
    EXPECT_EQ(Dump(tree.get()), R"(a{b="c"})");
}

// A file is read whole: a NUL byte in it (a damaged file, or one saved as UTF-16) fails the load
// instead of ending the text there.
TEST(KeyValuesFile, ANulByteAnywhereInTheFileFailsTheLoad) {
    // Bytes are held as std::string with an explicit length, since a plain literal would end at
    // its first NUL: 9 + 1 + 9 bytes make the 19 of the first case. The literals are split after
    // the hex escapes because the letter a would otherwise be read as another hex digit.
    struct Case {
        std::string bytes;
        kvfile_result expected;
    } cases[] = {
        {std::string("a { b c }\0d { e f }", 19), KVFILE_UNPARSABLE},
        {std::string("\xFF\xFE"
                     "a\0 \0b\0 \0c\0",
                     12),
         KVFILE_UNPARSABLE},
        {"\xEF\xBB\xBF"
         "a { b c }",
         KVFILE_LOADED},
    };
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/kvfile_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/test.txt";
    for (const Case &c : cases) {
        // Mode wb empties the file first, so each case replaces the bytes of the one before. It is
        // closed before the load so that buffered bytes reach the file.
        FILE *out = fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(c.bytes.data(), 1, c.bytes.size(), out);
        fclose(out);
        KeyValues *tree = nullptr;
        EXPECT_EQ(LoadKVFile(path.c_str(), kTreeName, kTreeName, 0, tree), c.expected) << c.bytes;
        // A tree handed back belongs to the caller, who releases it with deleteThis. In this table
        // only the byte-order mark case is expected to give one.
        if (tree) {
            EXPECT_EQ(Dump(tree), R"(a{b="c"})");
            tree->deleteThis();
        }
    }
    // The file goes first, because rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(dir);
}

// FindKey looks at direct subkeys only: Level exists inside Text, yet searching from Menu does not
// find it. A name that is merely a prefix or an extension, such as Tex or TextX, is no match, and
// a null name returns the key it was asked on.
TEST(KeyValuesLookup, FindKeyIgnoresCaseAndMatchesWholeNames) {
    Tree tree = NewTree();
    ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, "Menu { Text { Level L level l2 } Other { } }"));
    KeyValues *text = tree->FindKey("TEXT");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->GetName(), "Text");
    EXPECT_STREQ(text->GetString("level"), "L"); // the first of two
    EXPECT_STREQ(text->GetString("LEVEL"), "L");
    for (const char *missing : {"Tex", "TextX", "", "Level"})
        EXPECT_EQ(tree->FindKey(missing), nullptr) << missing;
    EXPECT_EQ(tree->FindKey(nullptr), tree.get());
}

// An empty value counts as present, so "empty" gives "" and not the default. A section has no
// value of its own and gives the default, as does a null name asked on the root, which is a
// section here.
TEST(KeyValuesLookup, GetStringFallsBackOnlyForMissingKeysAndSections) {
    Tree tree = NewTree();
    ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, "a { set x empty \"\" sub { } }"));
    EXPECT_STREQ(tree->GetString("set", "d"), "x");
    EXPECT_STREQ(tree->GetString("empty", "d"), "");
    EXPECT_STREQ(tree->GetString("sub", "d"), "d");
    EXPECT_STREQ(tree->GetString("missing", "d"), "d");
    EXPECT_STREQ(tree->GetString("missing"), "");
    EXPECT_STREQ(tree->GetString(nullptr, "d"), "d");
    EXPECT_STREQ(tree->FindKey("set")->GetString(), "x");
}

// Leading blanks and a plus sign are accepted, and reading stops at the first character that does
// not fit, so 5x gives 5. The integer drops the fraction towards zero, -7.9 to -7, and values out
// of range stop at INT_MIN or INT_MAX. A word gives 0 and not the default, because the key is
// there.
TEST(KeyValuesLookup, NumbersReadFromValues) {
    Tree tree = NewTree();
    ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, "a { n 12 neg \" -7.9\" plus +3 word abc tail 5x "
                                                "big 99999999999 small -99999999999 sub { } }"));
    struct {
        const char *key;
        int as_int;
        float as_float;
    } const cases[] = {
        {"n", 12, 12.0f},
        {"neg", -7, -7.9f},
        {"plus", 3, 3.0f},
        {"word", 0, 0.0f},
        {"tail", 5, 5.0f},
        {"big", INT_MAX, 99999999999.0f},
        {"small", INT_MIN, -99999999999.0f},
        // a missing key and a section give the defaults
        {"missing", 42, 4.5f},
        {"sub", 42, 4.5f},
    };
    for (const auto &c : cases) {
        // The defaults 42 and 4.5 match no value in the text, so a default returned by mistake is
        // noticed.
        EXPECT_EQ(tree->GetInt(c.key, 42), c.as_int) << c.key;
        EXPECT_FLOAT_EQ(tree->GetFloat(c.key, 4.5f), c.as_float) << c.key;
    }
}

// GetNextKey visits every sibling, while the TrueSubKey calls pass over values. Both stay on their
// own level: z inside s2 is in neither list.
TEST(KeyValuesLookup, TrueSubKeysAreTheSectionsOnly) {
    Tree tree = NewTree();
    ASSERT_TRUE(tree->LoadFromBuffer(kTreeName, "a { x 1 s1 { } y 2 s2 { z 3 } w 4 } b 5 c { }"));
    std::vector<std::string> all, sections;
    for (KeyValues *key = tree->GetFirstSubKey(); key; key = key->GetNextKey())
        all.push_back(key->GetName());
    for (KeyValues *key = tree->GetFirstTrueSubKey(); key; key = key->GetNextTrueSubKey())
        sections.push_back(key->GetName());
    EXPECT_EQ(all, (std::vector<std::string>{"x", "s1", "y", "s2", "w"}));
    EXPECT_EQ(sections, (std::vector<std::string>{"s1", "s2"}));
    ASSERT_NE(tree->GetNextTrueSubKey(), nullptr);
    EXPECT_STREQ(tree->GetNextTrueSubKey()->GetName(), "c"); // the top-level value b is passed over
    EXPECT_EQ(tree->FindKey("x")->GetFirstTrueSubKey(), nullptr);
}

// A realistic file mixing a byte-order mark, comments, quoted and bare names, tabs and a stray
// value between two sections.
TEST(KeyValuesFiles, FileVariablesLayout) {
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
    Tree tree(new KeyValues("filevars.txt"));
    tree->UsesEscapeSequences(true);
    ASSERT_TRUE(tree->LoadFromBuffer("filevars.txt", file));

    // The first section is the root object itself, so the walk finds it without taking a step.
    EXPECT_EQ(FindSection(tree.get(), "offsets"), tree.get());
    EXPECT_STREQ(tree->GetString("cbe_datadescmap"), "123");
    KeyValues *props = FindSection(tree.get(), "extern_props");
    ASSERT_NE(props, nullptr);
    EXPECT_STREQ(props->GetString("NP_m_iHealth"), "CBasePlayer/m_iHealthX");
    // An empty entry stays empty although a default is given. With no default, as for the absent
    // NP_m_nRenderMode below, a missing entry also reads as "", so only a default tells the two
    // apart.
    EXPECT_STREQ(props->GetString("NP_m_fFlags", "default"), "");
    EXPECT_STREQ(props->GetString("NP_m_nRenderMode"), "");
    KeyValues *urls = FindSection(tree.get(), "urls");
    ASSERT_NE(urls, nullptr);
    EXPECT_STREQ(urls->GetString("help_site"), "http://havlok.example.org/");
    // The value note is on the same chain but is passed over by the walk over sections.
    EXPECT_EQ(FindSection(tree.get(), "note"), nullptr);
}

// Several top-level blocks, a nested one and a repeated one. The root starts out named after a
// path and takes the name Language from the first block.
TEST(KeyValuesFiles, LanguageLayout) {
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
    Tree tree(new KeyValues("/game/cfg/havlok/languages/english.txt"));
    tree->UsesEscapeSequences(true);
    ASSERT_TRUE(tree->LoadFromBuffer("english.txt", file));

    std::vector<std::string> blocks;
    for (KeyValues *block = tree.get(); block; block = block->GetNextTrueSubKey())
        blocks.push_back(block->GetName());
    // Both Greeting blocks are kept in file order and not merged. A search by name therefore stops
    // at the first, and the text "after the menu" is reached only by walking on.
    EXPECT_EQ(blocks, (std::vector<std::string>{"Language", "Greeting", "NewbieText", "ExpHintBox", "Menu",
                                                "Greeting"}));
    EXPECT_STREQ(tree->GetString("name"), "English");
    EXPECT_STREQ(FindSection(tree.get(), "greeting")->GetString("greeting"),
                 "Type \"rpgmenu\" to bring up your options.");
    EXPECT_STREQ(FindSection(tree.get(), "NewbieText")->GetString("newbie_lvl1"),
                 "\x04You have gained a new Level!\x01");
    // The C++ literal puts a backslash and an n into the text, and the parser turns them into a
    // line break. The %ld markers are ordinary characters to it.
    EXPECT_STREQ(FindSection(tree.get(), "ExpHintBox")->GetString("exp_hint"),
                 "Experience Gained: %ld+\nExperience Quota: %ld/%ld");
    KeyValues *menu = FindSection(tree.get(), "menu");
    ASSERT_NE(menu, nullptr);
    // A nested search starts from the first subkey, because FindSection walks along siblings and
    // does not descend. That first subkey is the section Text, so starting there is no different
    // from starting at the first section.
    KeyValues *options = FindSection(menu->GetFirstSubKey(), "options");
    ASSERT_NE(options, nullptr);
    EXPECT_STREQ(options->GetString("EXIT"), "Exit");
}

} // namespace
