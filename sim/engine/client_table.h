// The connected clients: who is in which player slot, with the identity the engine knows.
#pragma once

#include <string>
#include <vector>

struct Client {
    int slot = 0;   // 1 to maxClients; the edict index
    int userid = 0; // unique per connection, from 2 upward
    std::string name;
    std::string escaped_name; // the name as the transcript writes it
    std::string steamid;
    bool fake = false; // a bot
};

class ClientTable {
  public:
    static constexpr size_t kMaxNameBytes = 31;

    explicit ClientTable(int max_clients);

    int MaxClients() const { return (int)m_slots.size(); }

    // Takes the lowest free slot and the next user id; null when every slot is taken. The name is
    // cut to the engine's limit and, when another client already has it, made unique as the real
    // server does ("(1)name"). An empty SteamID gives STEAM_0:0:N with N the user id; bots "BOT".
    Client *Connect(const std::string &name, const std::string &steamid, bool fake);
    void Disconnect(int slot);

    Client *BySlot(int slot) {
        if (slot < 1 || slot > (int)m_slots.size() || m_slots[(size_t)slot - 1].slot == 0)
            return nullptr;
        return &m_slots[(size_t)slot - 1];
    }
    Client *ByUserId(int userid);
    Client *ByName(const std::string &name);
    // Every connected client, in slot order.
    std::vector<Client *> Connected();

    // The name as the engine keeps it: at most kMaxNameBytes bytes, never ending inside a UTF-8
    // sequence (a cut character would make every later use of the name invalid text).
    static std::string CutName(const std::string &name);

  private:
    std::string UniqueName(const std::string &name);

    std::vector<Client> m_slots; // slot i at index i - 1; slot 0 means free
    int m_next_userid = 2;
};
