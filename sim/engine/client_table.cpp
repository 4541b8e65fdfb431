/*
 * Keeps the clients in a fixed array of slots, where a slot number of 0 marks a free entry that
 * the look-ups skip. Connect fills an entry and Disconnect resets it in place. The array never
 * grows, so a Client pointer stays usable memory, but after a disconnect it shows an empty or a
 * later client.
 */
#include "client_table.h"

#include "text_escape.h"

#include <cstdio>

ClientTable::ClientTable(int max_clients) : m_slots((size_t)max_clients) {}

std::string ClientTable::CutName(const std::string &name) {
    if (name.size() <= kMaxNameBytes)
        return name;
    size_t len = kMaxNameBytes;
    // Back off over continuation bytes to the start of the character that does not fit.
    size_t start = len;
    // With 30 ASCII bytes and a two-byte character, byte 31 is a continuation byte; start backs
    // off to 30 and the whole character goes. An ASCII byte at 31 leaves the cut at 31.
    while (start > 0 && ((unsigned char)name[start] & 0xC0) == 0x80)
        --start;
    if (((unsigned char)name[start] & 0x80) != 0)
        len = start;
    return name.substr(0, len);
}

std::string ClientTable::UniqueName(const std::string &name) {
    std::string candidate = CutName(name);
    for (int n = 1; ByName(candidate); ++n) {
        char prefix[16];
        snprintf(prefix, sizeof prefix, "(%d)", n);
        // Each try prefixes the original name, giving "(2)name" and not "(2)(1)name". Cutting
        // again drops bytes from the end, so the number that makes the name differ survives.
        candidate = CutName(prefix + name);
    }
    return candidate;
}

Client *ClientTable::Connect(const std::string &name, const std::string &steamid, bool fake) {
    for (Client &c : m_slots) {
        if (c.slot != 0)
            continue;
        // Built aside while the slot still counts as free, so UniqueName compares the name with
        // the other clients only. A full table uses up no user id.
        Client joined;
        joined.slot = (int)(&c - m_slots.data()) + 1;
        joined.userid = m_next_userid++;
        joined.name = UniqueName(name);
        joined.escaped_name = EscapeText(joined.name);
        joined.fake = fake;
        if (fake) {
            joined.steamid = "BOT";
        } else if (!steamid.empty()) {
            joined.steamid = steamid;
        } else {
            joined.steamid = "STEAM_0:0:" + std::to_string(joined.userid);
        }
        c = joined;
        return &c;
    }
    return nullptr;
}

void ClientTable::Disconnect(int slot) {
    if (Client *c = BySlot(slot))
        *c = Client();
}

Client *ClientTable::ByUserId(int userid) {
    for (Client &c : m_slots) {
        if (c.slot != 0 && c.userid == userid)
            return &c;
    }
    return nullptr;
}

Client *ClientTable::ByName(const std::string &name) {
    for (Client &c : m_slots) {
        if (c.slot != 0 && c.name == name)
            return &c;
    }
    return nullptr;
}

std::vector<Client *> ClientTable::Connected() {
    std::vector<Client *> list;
    for (Client &c : m_slots) {
        if (c.slot != 0)
            list.push_back(&c);
    }
    return list;
}
