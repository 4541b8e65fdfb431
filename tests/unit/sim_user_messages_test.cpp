// The simulated engine's user-message decoding: each body the plug-in may send becomes its
// transcript line, and a body that is cut short, too long or of an unknown kind is reported on the
// console instead of crashing the server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "eiface.h"
#include "engine/client_table.h"
#include "engine/transcript.h"
#include "engine/user_messages.h"
#include "recipients.h"

namespace {

// The game library's list of message names, as far as the decoder asks for it.
class MessageNames : public IServerGameDLL {
  public:
    bool DLLInit(CreateInterfaceFn, CreateInterfaceFn, CreateInterfaceFn, CGlobalVars *) override { return true; }
    void DLLShutdown() override {}
    bool LevelInit(const char *, const char *, const char *, const char *, bool, bool) override { return true; }
    void ServerActivate(edict_t *, int, int) override {}
    void GameFrame(bool) override {}
    void LevelShutdown() override {}
    ServerClass *GetAllServerClasses() override { return nullptr; }
    const char *GetGameDescription() override { return "test"; }
    // Ids 1 to 4 index the table, and 10 is answered apart from it so that ShowMenu has an id
    // outside that range. Every other id returns false, which is what makes the "unknown id 77"
    // case unknown. The size of -1 stands for a message of variable length.
    bool GetUserMessageInfo(int id, char *name, int max_length, int &size) override {
        static const char *const names[] = {"", "TextMsg", "HintText", "VGUIMenu", "SayText"};
        if (id < 1 || id > 4)
            return id == 10 ? (snprintf(name, (size_t)max_length, "ShowMenu"), size = -1, true) : false;
        snprintf(name, (size_t)max_length, "%s", names[id]);
        size = -1;
        return true;
    }
};

using fixture::Recipients;

// The transcript writes into a memory stream and the decoder writes into the transcript, so a test
// sends bodies with Send and compares the text that Output returns.
class UserMessagesTest : public ::testing::Test {
  protected:
    // The tests rely on the order of the two Connect calls: recipient 1 is Alice and recipient 2
    // is Bob.
    UserMessagesTest() : m_clients(4) {
        m_out = open_memstream(&m_buffer, &m_size);
        m_transcript = new Transcript(m_out);
        m_messages = new UserMessages(*m_transcript, m_clients);
        m_messages->SetGame(&m_names);
        m_clients.Connect("Alice", "", false);
        m_clients.Connect("Bob", "", false);
    }
    // The decoder goes before the transcript it was given, and the stream is closed before its
    // buffer is freed, because fclose may still write to the buffer.
    ~UserMessagesTest() override {
        delete m_messages;
        delete m_transcript;
        fclose(m_out);
        free(m_buffer);
    }

    // Fills the body between Begin and End, as the engine interface requires. The ASSERT returns
    // from Send alone when there is no buffer, so neither the body nor End runs then, and the
    // calling test continues.
    void Send(int id, std::vector<int> to, const std::function<void(bf_write &)> &body) {
        Recipients filter(std::move(to));
        bf_write *out = m_messages->Begin(&filter, id);
        ASSERT_NE(out, nullptr);
        body(*out);
        m_messages->End();
    }
    // Everything written since the stream's start. m_buffer and m_size are only valid after the
    // fflush, and the transcript has to hand over its pending text before that.
    std::string Output() {
        m_transcript->FinishConsole();
        m_transcript->Flush();
        fflush(m_out);
        return std::string(m_buffer, m_size);
    }

    ClientTable m_clients;
    MessageNames m_names;
    char *m_buffer = nullptr;
    size_t m_size = 0;
    FILE *m_out = nullptr;
    Transcript *m_transcript = nullptr;
    UserMessages *m_messages = nullptr;
};

TEST_F(UserMessagesTest, EachKindBecomesItsLinePerRecipient) {
    // One message to two recipients gives two lines. The leading 3 selects chat; the control byte
    // is printed as an escape, while the closing newline of the text is not.
    Send(1, {1, 2}, [](bf_write &b) {
        b.WriteByte(3);
        b.WriteString("\x01hi\n");
    });
    Send(2, {2}, [](bf_write &b) {
        b.WriteByte(-1);
        b.WriteString("line1\nline2");
    });
    Send(3, {1}, [](bf_write &b) {
        // A panel is its name, a show byte, the number of pairs and then that many keys and
        // values; the 3 here covers title, type and msg.
        b.WriteString("info");
        b.WriteByte(1);
        b.WriteByte(3);
        b.WriteString("title");
        b.WriteString("Help");
        b.WriteString("type");
        b.WriteString("2");
        b.WriteString("msg");
        b.WriteString("http://havlok.example.org/");
    });
    EXPECT_EQ(Output(), "[chat Alice] \\x01hi\n"
                        "[chat Bob] \\x01hi\n"
                        "[hint Bob] line1\\nline2\n"
                        "[motd Alice] title=Help type=2 msg=http://havlok.example.org/\n");
}

TEST_F(UserMessagesTest, RadioMenuIsShownWhenItsLastChunkArrives) {
    Send(10, {1}, [](bf_write &b) {
        b.WriteShort(0x203);
        b.WriteChar(-1);
        // A 1 here says that more chunks follow, so the text is held back and nothing is printed
        // yet; the 0 in the second chunk completes the menu, and both texts appear joined in one
        // line.
        b.WriteByte(1);
        b.WriteString("1. Upgrades\n");
    });
    EXPECT_EQ(Output(), "");
    Send(10, {1}, [](bf_write &b) {
        b.WriteShort(0x203);
        b.WriteChar(-1);
        b.WriteByte(0);
        b.WriteString("0. Exit");
    });
    EXPECT_EQ(Output(), "[menu Alice] keys=0x203 1. Upgrades\\n0. Exit\n");
}

TEST_F(UserMessagesTest, BadBodiesAreReportedNotDecoded) {
    struct Case {
        const char *what;
        int id;
        std::function<void(bf_write &)> body;
        const char *expected;
    };
    const Case cases[] = {
        {"text without its terminator", 1,
         [](bf_write &b) {
             // One byte and three letters make the 4 bytes of the report; the string never ends.
             b.WriteByte(3);
             b.WriteBytes("abc", 3);
         },
         "[console] MessageEnd: user message TextMsg is truncated (4 bytes); dropped\n"},
        {"empty hint", 2, [](bf_write &) {}, "[console] MessageEnd: user message HintText is truncated (0 bytes); dropped\n"},
        {"panel cut inside its pairs", 3,
         [](bf_write &b) {
             // The count promises four pairs, but the body stops after the first key: 5 + 1 + 1 +
             // 6 = 13 bytes with the terminators.
             b.WriteString("info");
             b.WriteByte(1);
             b.WriteByte(4);
             b.WriteString("title");
         },
         "[console] MessageEnd: user message VGUIMenu is truncated (13 bytes); dropped\n"},
        {"unknown id", 77, [](bf_write &b) { b.WriteByte(1); },
         "[console] MessageEnd: user message id 77 is unknown; 1 bytes dropped\n"},
        {"body past the engine's limit", 1,
         [](bf_write &b) {
             // 1 + 300 + 1 = 302 bytes, more than the 255 a body may hold.
             b.WriteByte(3);
             b.WriteString(std::string(300, 'x').c_str());
         },
         "[console] MessageEnd: user message TextMsg overflowed its 255 bytes; dropped\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Send(c.id, {1}, c.body);
        std::string out = Output();
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        // A broken text must not reach the chat even in part.
        EXPECT_EQ(out.find("[chat"), std::string::npos) << out;
        // Moves the stream back to its start so that the next case writes from the beginning of
        // the buffer; the next flush sets m_size again.
        fflush(m_out);
        rewind(m_out);
        m_size = 0;
    }
}

} // namespace
