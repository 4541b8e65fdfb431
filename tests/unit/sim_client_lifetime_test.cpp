// A leaving player on the simulated server: his entity, player information, name and SteamID are
// there for the whole ClientDisconnect call, the plug-ins' post hooks included (a plug-in saves
// him from its post hook); the engine frees them only after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "iplayerinfo.h"
#include "sim_server_fixture.h"

namespace {


class ClientLifetime : public fixture::SimServerTest {
  protected:
    // What one hook saw of the leaving player.
    struct Seen {
        std::string when;
        bool entity = false;
        std::string name;    // from the game's player information
        std::string steamid; // the same
        std::string engine_steamid;
        int userid = -1;
        bool client = false; // the engine still lists him
    };

    // A handler on ClientDisconnect, as a plug-in installs one.
    struct Watcher {
        ClientLifetime *test;
        std::string when;
        void ClientDisconnect(edict_t *e) {
            Seen seen;
            seen.when = when;
            seen.entity = e && !e->IsFree() && e->GetUnknown() && e->GetUnknown()->GetBaseEntity();
            if (IPlayerInfo *info = test->m_playerinfo->GetPlayerInfo(e)) {
                seen.name = info->GetName() ? info->GetName() : "(null)";
                seen.steamid = info->GetNetworkIDString() ? info->GetNetworkIDString() : "(null)";
            }
            const char *id = test->m_engine->GetPlayerNetworkIDString(e);
            seen.engine_steamid = id ? id : "";
            seen.userid = test->m_engine->GetPlayerUserId(e);
            seen.client = test->m_server->clients().ByName("Bob") != nullptr;
            test->m_seen.push_back(seen);
            test->m_server->hooks().SetRes(MRES_IGNORED);
        }
    };

    // The server goes before the hooks it calls.
    ~ClientLifetime() override {
        m_server.reset();
        for (Watcher *w : m_watchers)
            delete w;
    }

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(m_server->Start(why)) << why;
        m_server->StartMap("de_dust2");
        m_engine = static_cast<IVEngineServer *>(
            m_server->PluginEngineFactory()(INTERFACEVERSION_VENGINESERVER, nullptr));
        m_clients = static_cast<IServerGameClients *>(
            m_server->PluginServerFactory()(INTERFACEVERSION_SERVERGAMECLIENTS, nullptr));
        m_playerinfo = static_cast<IPlayerInfoManager *>(
            m_server->PluginServerFactory()(INTERFACEVERSION_PLAYERINFOMANAGER, nullptr));
        ASSERT_TRUE(m_engine && m_clients && m_playerinfo);
        bool refused = false;
        m_bob = m_server->Connect("Bob", "STEAM_0:1:77", false, refused);
        ASSERT_NE(m_bob, nullptr);
        m_slot = m_bob->slot;
        m_edict = m_server->EdictOf(*m_bob);
    }

    void Watch(const char *when, bool post) {
        m_watchers.push_back(new Watcher{this, when});
        ASSERT_TRUE(SourceHook::AddMemberHook(&m_server->hooks(), 1, m_clients, &IServerGameClients::ClientDisconnect,
                                              "IServerGameClients::ClientDisconnect",
                                              SourceHook::MakeDelegate(m_watchers.back(), &Watcher::ClientDisconnect),
                                              post));
    }

    void ExpectPresent(const Seen &seen) {
        SCOPED_TRACE(seen.when);
        EXPECT_TRUE(seen.entity);
        EXPECT_EQ(seen.name, "Bob");
        EXPECT_EQ(seen.steamid, "STEAM_0:1:77");
        EXPECT_EQ(seen.engine_steamid, "STEAM_0:1:77");
        EXPECT_EQ(seen.userid, 2);
        EXPECT_TRUE(seen.client);
    }

    // After the call nothing of him is left, and his slot takes the next player afresh.
    void ExpectGone() {
        EXPECT_TRUE(m_edict->IsFree());
        EXPECT_EQ(m_edict->GetUnknown(), nullptr);
        EXPECT_EQ(m_playerinfo->GetPlayerInfo(m_edict), nullptr);
        EXPECT_EQ(m_server->clients().BySlot(m_slot), nullptr);
        EXPECT_EQ(m_engine->GetPlayerUserId(m_edict), -1);
        bool refused = false;
        Client *next = m_server->Connect("Tom", "", false, refused);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->slot, m_slot);
        IPlayerInfo *info = m_playerinfo->GetPlayerInfo(m_edict);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->GetName(), "Tom");
    }

    IVEngineServer *m_engine = nullptr;
    IServerGameClients *m_clients = nullptr;
    IPlayerInfoManager *m_playerinfo = nullptr;
    Client *m_bob = nullptr;
    int m_slot = 0;
    edict_t *m_edict = nullptr;
    std::vector<Watcher *> m_watchers;
    std::vector<Seen> m_seen;
};

TEST_F(ClientLifetime, PreAndPostHooksSeeTheLeavingPlayer) {
    Watch("pre", false);
    Watch("post", true);
    Watch("second post", true);
    m_server->Disconnect(m_slot);
    ASSERT_EQ(m_seen.size(), 3u);
    for (const Seen &seen : m_seen)
        ExpectPresent(seen);
    ExpectGone();
}

} // namespace
