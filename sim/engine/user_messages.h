// User messages: the engine hands out a body writer, and at the message's end decodes the body by
// the message's name (as the game library lists it) into one transcript line per recipient.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bitbuf.h"

class ClientTable;
class IRecipientFilter;
class IServerGameDLL;
class Transcript;
struct Client;

class UserMessages {
  public:
    // The real engine's limit for one message body.
    static constexpr int kMaxBodyBytes = 255;
    // A radio menu longer than this without its final chunk is dropped.
    static constexpr size_t kMaxMenuBytes = 16384;

    UserMessages(Transcript &transcript, ClientTable &clients);
    UserMessages(const UserMessages &) = delete;
    UserMessages &operator=(const UserMessages &) = delete;

    void SetGame(IServerGameDLL *game) { m_game = game; }
    // Also a line for each radio-menu chunk as it arrives, so that the chunking can be seen.
    void SetShowChunks(bool show) { m_show_chunks = show; }

    // The recipients are taken at the beginning; the writer stays valid until the next Begin.
    bf_write *Begin(IRecipientFilter *filter, int id);
    void End();
    // Drops an unfinished message (the plug-in that began it is gone).
    void Abandon();
    // A client left: a radio menu it was receiving in chunks is dropped.
    void ForgetClient(int slot);

  private:
    std::string MessageName(int id);
    void Deliver(const std::string &name, const unsigned char *body, int size);
    void ShowMenuChunk(const Client &client, int keys, bool more, const std::string &text);

    Transcript &m_transcript;
    ClientTable &m_clients;
    IServerGameDLL *m_game = nullptr;
    bool m_show_chunks = false;

    bool m_open = false;
    int m_id = 0;
    std::vector<int> m_recipients;
    unsigned char m_body[kMaxBodyBytes];
    bf_write m_writer;
    // Radio menu text received so far per player slot, with the user id it was for.
    struct PartialMenu {
        int userid;
        std::string text;
    };
    std::map<int, PartialMenu> m_menus;
};
