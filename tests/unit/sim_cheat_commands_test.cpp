// Client commands a plug-in runs on a player's behalf through the simulated server: the game's cheat
// commands run at once while sv_cheats is on and are refused, as the real server refuses them,
// while it is off; other commands only leave their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "iserverplugin.h"
#include "sim_server_fixture.h"

namespace {

class CheatCommands : public fixture::SimServerTest {
  protected:

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(m_server->Start(why)) << why;
        m_server->StartMap("de_dust2");
        bool refused = false;
        ASSERT_NE(m_server->Connect("bob", "", false, refused), nullptr);
        ASSERT_NE(m_server->Connect("tom", "", false, refused), nullptr);
        for (const char *name : {"bob", "tom"})
            m_server->game()->Spawn(Edict(name));
        m_helpers = static_cast<IServerPluginHelpers *>(
            m_server->PluginEngineFactory()(INTERFACEVERSION_ISERVERPLUGINHELPERS, nullptr));
        ASSERT_NE(m_helpers, nullptr);
        Output(); // what joining and spawning wrote
    }

    edict_t *Edict(const char *name) { return m_server->EdictOf(*m_server->clients().ByName(name)); }

    // As the plug-in sends them: one command, ending in a line break.
    void Send(const char *name, const std::string &command) {
        m_helpers->ClientCommand(Edict(name), (command + "\n").c_str());
    }
    void Console(const std::string &text) { m_server->console().Execute(text); }

    std::string State(const char *name) {
        char text[1024];
        m_server->game()->DescribeState(Edict(name), text, sizeof text);
        return text;
    }

    // The transcript written since the last call.
    std::string Output() {
        m_server->transcript().Flush();
        fflush(m_out);
        std::string text(m_buffer + m_read, m_size - m_read);
        m_read = m_size;
        return text;
    }

    size_t m_read = 0;
    IServerPluginHelpers *m_helpers = nullptr;
};

TEST_F(CheatCommands, RefusedWithoutSvCheats) {
    Send("bob", "give player_speedmod");
    Send("bob", "ent_fire player_speedmod ModifySpeed 0.5");
    Send("bob", "give player_weaponstrip");
    EXPECT_EQ(
        Output(),
        "[clientcmd bob] give player_speedmod [refused]\n"
        "[console] to bob: Can't use cheat command give in multiplayer, unless the server has sv_cheats "
        "set to 1.\n"
        "[clientcmd bob] ent_fire player_speedmod ModifySpeed 0.5 [refused]\n"
        "[console] to bob: Can't use cheat command ent_fire in multiplayer, unless the server has "
        "sv_cheats set to 1.\n"
        "[clientcmd bob] give player_weaponstrip [refused]\n"
        "[console] to bob: Can't use cheat command give in multiplayer, unless the server has sv_cheats "
        "set to 1.\n");
    EXPECT_NE(State("bob").find(" speed=1.00 "), std::string::npos) << State("bob");
}

TEST_F(CheatCommands, RunAtOnceWithSvCheatsOnTheSendingPlayer) {
    Console("sv_cheats 1");
    Output();
    // An input to an entity that does not exist yet reaches nobody.
    Send("bob", "ent_fire player_speedmod ModifySpeed 0.5");
    EXPECT_NE(State("bob").find(" speed=1.00 "), std::string::npos) << State("bob");
    Send("bob", "give player_speedmod");
    Send("bob", "ent_fire player_speedmod ModifySpeed 0.35");
    EXPECT_EQ(Output(), "[clientcmd bob] ent_fire player_speedmod ModifySpeed 0.5\n"
                        "[clientcmd bob] give player_speedmod\n"
                        "[entity] created player_speedmod\n"
                        "[entity] spawned player_speedmod\n"
                        "[clientcmd bob] ent_fire player_speedmod ModifySpeed 0.35\n");
    EXPECT_NE(State("bob").find(" speed=0.35 "), std::string::npos) << State("bob");
    EXPECT_NE(State("tom").find(" speed=1.00 "), std::string::npos) << "only the player who fired it";

    Send("tom", "give player_weaponstrip");
    Send("tom", "ent_fire player_weaponstrip Strip");
    EXPECT_NE(State("tom").find(" weapons=- ammo=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"), std::string::npos)
        << State("tom");
    EXPECT_NE(State("bob").find(" weapons=weapon_knife "), std::string::npos) << State("bob");

    // Switched off again, they are refused again.
    Console("sv_cheats 0");
    Send("bob", "ent_fire player_speedmod ModifySpeed 1.0");
    EXPECT_NE(State("bob").find(" speed=0.35 "), std::string::npos) << State("bob");
}

TEST_F(CheatCommands, OtherCommandsOnlyLeaveTheirLine) {
    for (const char *cheats : {"sv_cheats 0", "sv_cheats 1"}) {
        Console(cheats);
        Output();
        Send("bob", "say hello");
        EXPECT_EQ(Output(), "[clientcmd bob] say hello\n") << cheats;
    }
}

} // namespace
