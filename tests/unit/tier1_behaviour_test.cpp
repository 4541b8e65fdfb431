// What the engine sees of the console variables the plug-in makes, of the message buffers it
// hands the plug-in, and of the text files the plug-in reads. Only the server's own interface is
// used here, so that these cases hold for its libraries as for ours.
#include "havlok_platform.h"

#include "KeyValues.h"
#include "bitbuf.h"
#include "convar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_changes;

void record_change(ConVar *var, const char *old_value) {
    g_changes.push_back(std::string(old_value) + " -> " + var->GetString());
}

TEST(ConsoleVariable, TheChangeCallbackFiresOnEveryTextSetAndOnNumericChangesOnly) {
    g_changes.clear();
    ConVar var("tier1_test_var", "1", FCVAR_UNREGISTERED, "help", record_change);
    EXPECT_TRUE(g_changes.empty()); // not at creation

    var.SetValue("7");
    var.SetValue("7"); // the same text again
    var.SetValue(7);   // the same number: no change
    var.SetValue(8);
    var.SetValue(8.0f);
    var.SetValue(2.5f);
    const std::vector<std::string> expected = {"1 -> 7", "7 -> 7", "7 -> 8", "8 -> 2.500000"};
    EXPECT_EQ(g_changes, expected);
    EXPECT_EQ(var.GetInt(), 2);
    EXPECT_FLOAT_EQ(var.GetFloat(), 2.5f);

    g_changes.clear();
    var.Revert();
    EXPECT_EQ(g_changes, std::vector<std::string>{"2.500000 -> 1"});
    EXPECT_STREQ(var.GetDefault(), "1");
}

TEST(ConsoleVariable, BoundsKeepTheValueAndItsText) {
    g_changes.clear();
    ConVar var("tier1_test_bounded", "5", FCVAR_UNREGISTERED, "", true, 0.0f, true, 10.0f, record_change);
    var.SetValue("12");
    var.SetValue(-3);
    const std::vector<std::string> expected = {"5 -> 10.000000", "10.000000 -> 0"};
    EXPECT_EQ(g_changes, expected);
    EXPECT_EQ(var.GetInt(), 0);
}

TEST(ConsoleVariable, TextReadsAsATruncatedNumber) {
    struct Case {
        const char *text;
        int expected_int;
        float expected_float;
    } cases[] = {{"7.9", 7, 7.9f}, {"-7.9", -7, -7.9f}, {"abc", 0, 0.0f}, {" 3x", 3, 3.0f}};
    ConVar var("tier1_test_numbers", "0", FCVAR_UNREGISTERED);
    for (const Case &c : cases) {
        var.SetValue(c.text);
        EXPECT_EQ(var.GetInt(), c.expected_int) << c.text;
        EXPECT_FLOAT_EQ(var.GetFloat(), c.expected_float) << c.text;
        EXPECT_STREQ(var.GetString(), c.text);
    }
}

// The bytes a writer holds after `write`, as far as it has written.
template <class Write> std::vector<unsigned char> written(int size, Write write) {
    alignas(4) unsigned char data[16] = {};
    bf_write out(data, size);
    write(out);
    return std::vector<unsigned char>(data, data + out.GetNumBytesWritten());
}

using Bytes = std::vector<unsigned char>;

TEST(MessageBuffer, ValuesAreWrittenLowBitFirstAndSignedOnesKeepTheirSignInTheTopBit) {
    EXPECT_EQ(written(16, [](bf_write &b) { b.WriteByte(0x1A5); }), (Bytes{0xA5}));
    EXPECT_EQ(written(16, [](bf_write &b) { b.WriteChar(-1); }), (Bytes{0xFF}));
    EXPECT_EQ(written(16, [](bf_write &b) { b.WriteChar(200); }), (Bytes{0x48})); // 200 is positive
    EXPECT_EQ(written(16, [](bf_write &b) { b.WriteShort(-2); }), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(written(16, [](bf_write &b) { b.WriteShort(0xFFFF); }), (Bytes{0xFF, 0x7F}));
    EXPECT_EQ(written(16, [](bf_write &b) { b.WriteWord(0x1FFFF); }), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(written(16, [](bf_write &b) { b.WriteLong(-5); }), (Bytes{0xFB, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(written(16, [](bf_write &b) { b.WriteFloat(1.0f); }), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(written(16, [](bf_write &b) { b.WriteString("hi"); }), (Bytes{'h', 'i', 0}));
    // Off the byte boundary every later value is shifted by the bits before it.
    EXPECT_EQ(written(16,
                      [](bf_write &b) {
                          b.WriteOneBit(1);
                          b.WriteByte(0xFF);
                      }),
              (Bytes{0xFF, 0x01}));
}

TEST(MessageBuffer, AWriteThatDoesNotFitLeavesNothingAndMarksTheBuffer) {
    alignas(4) unsigned char data[8] = {};
    bf_write out(data, 4);
    EXPECT_TRUE(out.WriteString("abc"));
    EXPECT_FALSE(out.WriteBytes("xy", 2));
    EXPECT_TRUE(out.IsOverflowed());
    EXPECT_EQ(out.GetNumBytesWritten(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data)), "abc");

    // A value too wide for what is left moves the cursor to the end.
    bf_write full(data, 4);
    full.WriteByte(1);
    full.WriteLong(2);
    EXPECT_TRUE(full.IsOverflowed());
    EXPECT_EQ(full.GetNumBitsWritten(), 32);
}

TEST(TextFile, EscapesInQuotedTokensAreTranslatedOnlyWhenAskedFor) {
    struct Case {
        bool escapes;
        const char *text, *expected;
    } cases[] = {
        {true, R"(a { k "tab\there \"q\" back\\slash new\nline" })", "tab\there \"q\" back\\slash new\nline"},
        {false, R"(a { k "tab\there back\\slash new\nline" })", R"(tab\there back\\slash new\nline)"},
    };
    for (const Case &c : cases) {
        KeyValues *tree = new KeyValues("test.txt");
        tree->UsesEscapeSequences(c.escapes);
        ASSERT_TRUE(tree->LoadFromBuffer("test.txt", c.text)) << c.text;
        EXPECT_STREQ(tree->GetName(), "a");
        EXPECT_STREQ(tree->GetString("k"), c.expected) << c.text;
        tree->deleteThis();
    }
}

// The top-level sections of a text loaded with escapes on, each with its keys and values.
std::string sections_of(const char *text) {
    KeyValues *tree = new KeyValues("unnamed");
    tree->UsesEscapeSequences(true);
    std::string out = tree->LoadFromBuffer("test.txt", text) ? "" : "failed";
    for (KeyValues *section = tree; section; section = section->GetNextTrueSubKey()) {
        out += std::string("[") + section->GetName() + "]";
        for (KeyValues *key = section->GetFirstSubKey(); key; key = key->GetNextKey()) {
            const char *value = key->GetString(nullptr, nullptr);
            out += std::string(" ") + key->GetName() + "=" + (value ? value : "{}");
        }
    }
    tree->deleteThis();
    return out;
}

// What the plug-in's hand-edited files use of the format, where both readers agree. They part on
// ill-formed input and on values that read as numbers, which these cases avoid on purpose.
TEST(TextFile, CommentsQuotingSectionsAndPeersReadTheSame) {
    struct Case {
        const char *text, *expected;
    } cases[] = {
        {"// note\na { // note\n k v }", "[a] k=v"},
        {"a { url http://host/x q \"v//x\" }", "[a] url=http://host/x q=v//x"}, // not comments inside
        {"a { k \"{x} }\" }", "[a] k={x} }"},                                   // braces quoted are text
        {"a { k \"line 1\nline 2\" }", "[a] k=line 1\nline 2"},
        {"  a\t{\r\n k   \"v\"\r\n}\r\n", "[a] k=v"},
        {"a { k \"\" s { t { deep x } } k2 v }", "[a] k= s={} k2=v"},
        {"a { k 1x } b { x y } c { k z }", "[a] k=1x[b] x=y[c] k=z"},
        {"a { k first k second }", "[a] k=first k=second"},
        {"", "[unnamed]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sections_of(c.text), c.expected) << c.text;

    // Keys are found ignoring case, the first of equal names.
    KeyValues *tree = new KeyValues("unnamed");
    ASSERT_TRUE(tree->LoadFromBuffer("test.txt", "a { Name first NAME second s { name inner } }"));
    EXPECT_STREQ(tree->GetString("name", ""), "first");
    EXPECT_STREQ(tree->FindKey("S")->GetString("NaMe", ""), "inner");
    EXPECT_STREQ(tree->GetString("missing", "default"), "default");
    tree->deleteThis();
}

} // namespace
