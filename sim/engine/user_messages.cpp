/*
 * Takes a user message from the game as raw bytes and turns it into transcript lines for its
 * recipients. Begin notes the id and recipients and hands out a writer over m_body; End closes the
 * message, looks up its name and passes the bytes to Deliver, which decodes them by that name. One
 * message can be open at a time, because the body, writer and recipient list are shared. Radio
 * menus may span several messages, so their text waits in m_menus, by slot, until the last chunk.
 */
#include "user_messages.h"

#include <cstdio>

#include "client_table.h"
#include "eiface.h"
#include "irecipientfilter.h"
#include "text_escape.h"
#include "transcript.h"

namespace {

// Reads a message body without ever going past its end.
class BodyReader {
  public:
    BodyReader(const unsigned char *data, int size) : m_data(data), m_size(size) {}

    bool Byte(int &value) {
        if (m_pos + 1 > m_size)
            return Fail();
        value = m_data[m_pos++];
        return true;
    }
    bool Char(int &value) {
        if (!Byte(value))
            return false;
        // Sign-extends the byte: 255 becomes -1, while 127 stays 127.
        value = (signed char)(unsigned char)value;
        return true;
    }
    bool Short(int &value) {
        if (m_pos + 2 > m_size)
            return Fail();
        // Low byte first, then sign-extended: the bytes 0x34 0x12 give 0x1234, and 0xff 0xff give
        // -1.
        value = (short)(unsigned short)(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return true;
    }
    // Takes the text up to its terminating zero and steps past that. A string whose zero is
    // missing from the rest of the body fails instead of being cut short.
    bool String(std::string &text) {
        for (int end = m_pos; end < m_size; ++end) {
            if (m_data[end] == 0) {
                text.assign(reinterpret_cast<const char *>(m_data + m_pos), (size_t)(end - m_pos));
                m_pos = end + 1;
                return true;
            }
        }
        return Fail();
    }
    int Remaining() const { return m_size - m_pos; }

  private:
    // Moves to the end, so that later reads of a byte, short or string fail as well and Remaining
    // gives 0.
    bool Fail() {
        m_pos = m_size;
        return false;
    }

    const unsigned char *m_data;
    int m_size;
    int m_pos = 0;
};

// Keeps the low 16 bits, since keys arrive as a signed short: 5 gives 0x005 and -1 gives 0xffff.
// Three digits are the minimum width, not a limit.
std::string Hex3(int value) {
    char text[16];
    snprintf(text, sizeof text, "0x%03x", (unsigned)value & 0xffffu);
    return text;
}

} // namespace

UserMessages::UserMessages(Transcript &transcript, ClientTable &clients)
    : m_transcript(transcript), m_clients(clients), m_writer(m_body, kMaxBodyBytes) {}

bf_write *UserMessages::Begin(IRecipientFilter *filter, int id) {
    // An open message is dropped in favour of the new one; m_id still holds the old id at this
    // point.
    if (m_open)
        m_transcript.ConsolePrintf("UserMessageBegin: message %d was never ended; dropped\n", m_id);
    m_open = true;
    m_id = id;
    m_recipients.clear();
    if (filter) {
        // The indices are copied out, so End works from m_recipients and has no need of the
        // filter.
        int count = filter->GetRecipientCount();
        for (int i = 0; i < count; ++i)
            m_recipients.push_back(filter->GetRecipientIndex(i));
    } else {
        m_transcript.ConsolePrintf("UserMessageBegin: message %d has no recipient filter\n", id);
    }
    // Puts the shared writer back at the start of m_body. The pointer returned is the same for
    // each message, so one kept from an earlier message would write into this one.
    m_writer.StartWriting(m_body, kMaxBodyBytes);
    return &m_writer;
}

void UserMessages::Abandon() { m_open = false; }

void UserMessages::End() {
    if (!m_open) {
        m_transcript.Console("MessageEnd: no user message was begun\n");
        return;
    }
    // Closed before the checks below, so that a message dropped by one of them is not reported
    // again by the next Begin as never ended.
    m_open = false;
    std::string name = MessageName(m_id);
    int size = m_writer.GetNumBytesWritten();
    if (name.empty()) {
        m_transcript.ConsolePrintf("MessageEnd: user message id %d is unknown; %d bytes dropped\n", m_id,
                                   size);
        return;
    }
    // An overflowed body is incomplete, so it must not reach Deliver.
    if (m_writer.IsOverflowed()) {
        m_transcript.ConsolePrintf("MessageEnd: user message %s overflowed its %d bytes; dropped\n",
                                   name.c_str(), kMaxBodyBytes);
        return;
    }
    Deliver(name, m_body, size);
}

void UserMessages::ForgetClient(int slot) { m_menus.erase(slot); }

// Gives an empty name both when no game is set and when the game does not know the id; End treats
// the two alike.
std::string UserMessages::MessageName(int id) {
    if (!m_game)
        return "";
    char name[256] = "";
    int size = 0;
    if (!m_game->GetUserMessageInfo(id, name, (int)sizeof name, size))
        return "";
    // Ensures a terminator even if the game filled the whole buffer; a name is then cut to 255
    // characters.
    name[sizeof name - 1] = '\0';
    return name;
}

void UserMessages::Deliver(const std::string &name, const unsigned char *body, int size) {
    std::vector<const Client *> recipients;
    for (int index : m_recipients) {
        if (const Client *client = m_clients.BySlot(index))
            recipients.push_back(client);
        else
            m_transcript.ConsolePrintf("MessageEnd: %s recipient %d is no connected player\n", name.c_str(),
                                       index);
    }

    BodyReader in(body, size);
    bool complete = true;
    // Lines are held back until the whole body has been decoded, so a truncated message leaves
    // just its console report.
    std::vector<std::string> lines; // per recipient, filled below
    if (name == "TextMsg") {
        int dest = 0;
        std::string text;
        complete = in.Byte(dest) && in.String(text);
        if (complete) {
            // Takes off one trailing newline, as the transcript line ends with its own.
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            for (const Client *r : recipients) {
                if (dest == 3) {
                    lines.push_back("[chat " + EscapeText(r->name) + "] " + EscapeText(text));
                } else {
                    // Chat is the only destination with a line form of its own.
                    char head[64];
                    snprintf(head, sizeof head, "[console] TextMsg dest=%d to ", dest);
                    lines.push_back(head + EscapeText(r->name) + ": " + EscapeText(text));
                }
            }
        }
    } else if (name == "HintText") {
        int kind = 0;
        std::string text;
        complete = in.Byte(kind) && in.String(text);
        if (complete) {
            for (const Client *r : recipients)
                lines.push_back("[hint " + EscapeText(r->name) + "] " + EscapeText(text));
        }
    } else if (name == "VGUIMenu") {
        std::string panel;
        int show = 0, count = 0;
        complete = in.String(panel) && in.Byte(show) && in.Byte(count);
        std::map<std::string, std::string> pairs;
        // The count is one byte, so 255 pairs at most. The loop stops at the first failed read: a
        // count of 2 with one pair in the body makes the message truncated. A repeated key keeps
        // its last value.
        for (int i = 0; complete && i < count; ++i) {
            std::string key, value;
            complete = in.String(key) && in.String(value);
            if (complete)
                pairs[key] = value;
        }
        if (complete) {
            for (const Client *r : recipients) {
                if (panel == "info" && show) {
                    std::string line =
                        "[motd " + EscapeText(r->name) + "] title=" + EscapeText(pairs["title"]) +
                        " type=" + EscapeText(pairs["type"]) + " msg=" + EscapeText(pairs["msg"]);
                    // Title, type and msg are shown even when absent, as empty text; cmd appears
                    // only if the message carried it.
                    if (pairs.count("cmd"))
                        line += " cmd=" + EscapeText(pairs["cmd"]);
                    lines.push_back(line);
                } else {
                    lines.push_back("[console] VGUIMenu panel=" + EscapeText(panel) +
                                    " show=" + std::to_string(show) + " to " + EscapeText(r->name));
                }
            }
        }
    } else if (name == "ShowMenu") {
        int keys = 0, time = 0, more = 0;
        std::string text;
        complete = in.Short(keys) && in.Char(time) && in.Byte(more) && in.String(text);
        if (complete) {
            // Menu chunks bypass lines: ShowMenuChunk writes for itself, once a menu is whole.
            for (const Client *r : recipients)
                ShowMenuChunk(*r, keys, more != 0, text);
        }
    } else {
        std::string to;
        for (const Client *r : recipients)
            to += (to.empty() ? "" : ",") + EscapeText(r->name);
        m_transcript.ConsolePrintf("MessageEnd: user message %s (%d bytes) to %s is not shown\n",
                                   name.c_str(), size, to.c_str());
        return;
    }

    if (!complete) {
        m_transcript.ConsolePrintf("MessageEnd: user message %s is truncated (%d bytes); dropped\n",
                                   name.c_str(), size);
        return;
    }
    for (const std::string &line : lines)
        m_transcript.Line(line);
    // Surplus bytes do not spoil a message; they are reported after its lines.
    if (in.Remaining() > 0)
        m_transcript.ConsolePrintf("MessageEnd: %d bytes after the body of user message %s ignored\n",
                                   in.Remaining(), name.c_str());
}

// Joins the chunks of one client's menu and writes it when a chunk arrives with more unset. The
// chunks "1. A" with more set and "2. B" without give a single menu line holding "1. A2. B".
void UserMessages::ShowMenuChunk(const Client &client, int keys, bool more, const std::string &text) {
    if (m_show_chunks)
        m_transcript.Line("[menuchunk " + EscapeText(client.name) + "] keys=" + Hex3(keys) +
                          " more=" + (more ? "1" : "0") + " len=" + std::to_string(text.size()));
    auto found = m_menus.find(client.slot);
    // A slot can be taken by another player while a menu is unfinished; the userid tells them
    // apart, so the new player's text is not appended to the old one's.
    if (found != m_menus.end() && found->second.userid != client.userid) {
        m_menus.erase(found); // left over from the slot's previous player
        found = m_menus.end();
    }
    if (found == m_menus.end())
        found = m_menus.emplace(client.slot, PartialMenu{client.userid, std::string()}).first;
    std::string &menu = found->second.text;
    menu += text;
    // Bounds what a menu that is never finished can pile up. Exactly kMaxMenuBytes still passes,
    // and the test also covers the final chunk.
    if (menu.size() > kMaxMenuBytes) {
        m_transcript.ConsolePrintf("ShowMenu: the radio menu for %s passed %d bytes without its final chunk; "
                                   "dropped\n",
                                   EscapeText(client.name).c_str(), (int)kMaxMenuBytes);
        m_menus.erase(found);
        return;
    }
    if (more)
        return;
    // The keys shown are those of the final chunk; earlier chunks' keys are not kept. Erasing the
    // entry lets the next chunk start a new menu.
    m_transcript.Line("[menu " + EscapeText(client.name) + "] keys=" + Hex3(keys) + " " + EscapeText(menu));
    m_menus.erase(found);
}
