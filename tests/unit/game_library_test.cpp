// The simulator's game library, loaded as the engine loads it and driven through its factory.
// What matters most here is what the plug-in relies on: the send tables name the bytes where the
// entity object really keeps each value.
#include "game_library_fixture.h"

namespace {

using namespace gamelib;

// The whole State() text of a player just put in the server: health 100 but not alive, no team,
// nothing carried and all fifteen ammo slots at 0. Two tests compare it in full, so a new field,
// another order or another number format in State() must be matched here.
const char *const kNewPlayerState =
    "health=100 armor=0 alive=0 team=NONE onground=0 rendermode=0 color=255,255,255,255 movetype=2 "
    "speed=1.00 burning=0.0 origin=0.0,0.0,0.0 velocity=0.0,0.0,0.0 weapons=- "
    "ammo=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

// ---- tests ----

TEST_F(GameLibrary, FactoryAnswersExactlyItsNames) {
    const char *offered[] = {"ServerGameDLL006",       "ServerGameClients003", "ServerGameEnts001",
                             "PlayerInfoManager002",   "IEffects001",          "BotManager001",
                             SIMGAME_INTERFACE_VERSION};
    for (const char *name : offered) {
        // Starts at -1, so the check on rc shows that the factory wrote a return code.
        int rc = -1;
        EXPECT_NE(factory(name, &rc), nullptr) << name;
        EXPECT_EQ(rc, IFACE_OK) << name;
    }
    // Near misses: another version, no version, wrong case, a name the library does not offer and
    // the empty string. A match by prefix, or one that ignores case, would let some of them
    // through.
    for (const char *name :
         {"ServerGameDLL005", "ServerGameDLL", "servergamedll006", "VEngineServer021", ""}) {
        int rc = -1;
        EXPECT_EQ(factory(name, &rc), nullptr) << name;
        EXPECT_EQ(rc, IFACE_FAILED) << name;
    }
}

TEST_F(GameLibrary, SendTablesNameTheBytesTheEntityKeeps) {
    edict_t *bob = Connect(1, "bob", 2);
    game->SetHealth(bob, 77);
    game->SetArmor(bob, 33);
    game->SetOrigin(bob, Vector(1.5f, -2.0f, 3.0f));
    game->SetVelocity(bob, Vector(4.0f, 5.0f, -6.0f));

    // A property reached through its own table and through the chain of baseclass tables must give
    // the same offset, because the plug-in may look it up by either path.
    EXPECT_EQ(FindNetProp("CBasePlayer/m_iHealth"), FindNetProp("CCSPlayer/baseclass/m_iHealth"));
    EXPECT_EQ(FindNetProp("CBaseEntity/m_nRenderMode"),
              FindNetProp("CCSPlayer/baseclass/baseclass/m_nRenderMode"));
    EXPECT_EQ(ReadAt<int>(bob, FindNetProp("CBasePlayer/m_iHealth")), 77);
    EXPECT_EQ(ReadAt<int>(bob, FindNetProp("CCSPlayer/m_ArmorValue")), 33);
    // These two offsets are given as plain numbers and not looked up. A Vector is three floats, 12
    // bytes, so the velocity at 692 follows directly on the origin at 680. Moving either member in
    // the entity breaks this.
    EXPECT_EQ(ReadAt<Vector>(bob, 680), Vector(1.5f, -2.0f, 3.0f));
    EXPECT_EQ(ReadAt<Vector>(bob, 692), Vector(4.0f, 5.0f, -6.0f));
    // Bit 0 of m_fFlags is the on-ground flag. It is clear on a new player, and Spawn sets it.
    EXPECT_EQ(ReadAt<int>(bob, FindNetProp("CBasePlayer/m_fFlags")) & 1, 0);
    game->Spawn(bob);
    EXPECT_EQ(ReadAt<int>(bob, FindNetProp("CBasePlayer/m_fFlags")) & 1, 1) << "on the ground after a spawn";

    // What the plug-in writes at the published offsets is what the game then has.
    unsigned char *entity = Entity(bob);
    // The render mode is written as a single byte, which leaves the bytes after it alone.
    entity[FindNetProp("CBaseEntity/m_nRenderMode")] = 1;
    // Four different values show up swapped channels, and those above 127 show up a channel read
    // as signed.
    const unsigned char rgba[4] = {0, 10, 255, 175};
    memcpy(entity + FindNetProp("CBaseEntity/m_clrRender"), rgba, 4);
    int health = 250;
    memcpy(entity + FindNetProp("CBasePlayer/m_iHealth"), &health, sizeof health);
    // The space after the number is part of the search: without it, 2500 would match as well.
    EXPECT_NE(State(bob).find("health=250 "), std::string::npos) << State(bob);
    EXPECT_NE(State(bob).find(" rendermode=1 color=0,10,255,175 "), std::string::npos) << State(bob);
    EXPECT_EQ(playerinfo->GetPlayerInfo(bob)->GetHealth(), 250);

    // The lookup gives -1 for a name in the wrong case and for a table without a property. Test
    // for it before using the result as an offset, as -1 would point just before the entity.
    EXPECT_EQ(FindNetProp("CBasePlayer/m_ihealth"), -1);
    EXPECT_EQ(FindNetProp("CBasePlayer"), -1);
}

TEST_F(GameLibrary, NewPlayerThenSpawnOnEachTeam) {
    edict_t *bob = Connect(1, "bob", 2);
    edict_t *tom = Connect(2, "tom", 3);
    edict_t *sam = Connect(3, "sam", 4);
    EXPECT_EQ(State(bob), kNewPlayerState);
    EXPECT_TRUE(playerinfo->GetPlayerInfo(bob)->IsDead());

    game->ChangeTeam(bob, 2);
    game->ChangeTeam(tom, 3);
    // Set before the spawn on purpose: the state expected below has velocity 0,0,0, so Spawn must
    // clear it.
    game->SetVelocity(bob, Vector(10, 0, 5));
    game->Spawn(bob);
    game->Spawn(tom);
    // Sam has not joined a team, which covers the spawn without a pistol.
    game->Spawn(sam);
    // The glock's 40 rounds are in ammo slot 5, counting from 0. The usp's 24, checked for tom,
    // are in slot 7.
    EXPECT_EQ(State(bob), "health=100 armor=0 alive=1 team=T onground=1 rendermode=0 color=255,255,255,255 "
                          "movetype=2 speed=1.00 burning=0.0 origin=0.0,0.0,0.0 velocity=0.0,0.0,0.0 "
                          "weapons=weapon_knife,weapon_glock ammo=0,0,0,0,0,40,0,0,0,0,0,0,0,0,0");
    EXPECT_NE(State(tom).find(" weapons=weapon_knife,weapon_usp ammo=0,0,0,0,0,0,0,24,"), std::string::npos);
    EXPECT_NE(State(sam).find(" weapons=weapon_knife ammo="), std::string::npos) << "no team, no pistol";
    // Events stand in firing order. Both team changes come first, then for each spawn the item
    // pickups ahead of player_spawn.
    std::vector<std::string> expected = {
        "player_team userid=2 team=2 oldteam=0 disconnect=0",
        "player_team userid=3 team=3 oldteam=0 disconnect=0",
        "item_pickup userid=2 item=knife",
        "item_pickup userid=2 item=glock",
        "player_spawn userid=2",
        "item_pickup userid=3 item=knife",
        "item_pickup userid=3 item=usp",
        "player_spawn userid=3",
        "item_pickup userid=4 item=knife",
        "player_spawn userid=4",
    };
    EXPECT_EQ(g_events.fired, expected);

    // A survivor keeps what he carries: nothing is given twice, his deagle is not swapped.
    g_events.fired.clear();
    // The deagle takes the glock's place, and its 14 rounds go into ammo slot 0.
    game->Pickup(bob, "deagle");
    game->SetArmor(bob, 50);
    game->Spawn(bob);
    EXPECT_NE(State(bob).find("armor=50 "), std::string::npos);
    EXPECT_NE(State(bob).find(" weapons=weapon_knife,weapon_deagle ammo=14,"), std::string::npos)
        << State(bob);
    // Bob was alive when spawned again, so the second Spawn adds player_spawn and no item_pickup.
    expected = {"item_pickup userid=2 item=deagle", "player_spawn userid=2"};
    EXPECT_EQ(g_events.fired, expected);
}

TEST_F(GameLibrary, HurtAndKill) {
    edict_t *bob = Connect(1, "bob", 2);
    edict_t *tom = Connect(2, "tom", 3);
    game->ChangeTeam(bob, 2);
    game->ChangeTeam(tom, 3);
    game->Spawn(tom);
    game->SetArmor(tom, 20);
    // Drops the events of joining and spawning, so that the list below starts with the first hit.
    g_events.fired.clear();

    // Health goes from 100 to 70. Armor 20 less 25 stops at 0, yet the event still reports
    // dmg_armor=25, the amount passed in. The event also drops the weapon_ prefix.
    game->Hurt(bob, tom, 30, 25, "weapon_glock");
    // 70 less 80 stops at 0 and not at -10, while dmg_health stays 80. A null attacker is reported
    // as userid 0.
    game->Hurt(nullptr, tom, 80, 0, "world");
    EXPECT_NE(State(tom).find("health=0 armor=0 alive=1 "), std::string::npos)
        << "health 0 alone does not kill";
    // Kill is what clears alive and empties the weapons and ammo. It also counts a frag for the
    // attacker and a death for the victim.
    game->Kill(bob, tom, "glock", true);
    EXPECT_NE(State(tom).find("health=0 armor=0 alive=0 "), std::string::npos);
    EXPECT_NE(State(tom).find(" weapons=- ammo=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"), std::string::npos);
    // Bob was never spawned, and his death is announced all the same.
    game->Kill(nullptr, bob, "world", false);
    std::vector<std::string> expected = {
        "player_hurt userid=3 attacker=2 weapon=glock health=70 armor=0 dmg_health=30 dmg_armor=25 "
        "hitgroup=0",
        "player_hurt userid=3 attacker=0 weapon=world health=0 armor=0 dmg_health=80 dmg_armor=0 hitgroup=0",
        "player_death userid=3 attacker=2 weapon=glock headshot=1",
        "player_death userid=2 attacker=0 weapon=world headshot=0",
    };
    EXPECT_EQ(g_events.fired, expected);
    // Read after bob's own death by the world, so this also shows that such a death costs him no
    // frag.
    EXPECT_EQ(playerinfo->GetPlayerInfo(bob)->GetFragCount(), 1);
    EXPECT_EQ(playerinfo->GetPlayerInfo(tom)->GetDeathCount(), 1);
}

TEST_F(GameLibrary, JumpTakesOffAtTheNextFrameOnly) {
    edict_t *bob = Connect(1, "bob", 2);
    game->Spawn(bob);
    game->SetVelocity(bob, Vector(100, 0, 0));
    game->Jump(bob);
    EXPECT_NE(State(bob).find(" onground=1 "), std::string::npos) << "still on the ground until the frame";
    dll->GameFrame(true);
    // The second frame proves that the jump is used up by the first: the upward speed stays 268
    // and does not become 536.
    dll->GameFrame(true);
    EXPECT_NE(State(bob).find(" onground=0 "), std::string::npos);
    EXPECT_NE(State(bob).find(" velocity=100.0,0.0,268.0 "), std::string::npos) << State(bob);
    // Landing clears the vertical speed only; the 100 along x is kept.
    game->Land(bob);
    EXPECT_NE(State(bob).find(" onground=1 "), std::string::npos);
    EXPECT_NE(State(bob).find(" velocity=100.0,0.0,0.0 "), std::string::npos);

    // A landing before the frame cancels the jump.
    game->Jump(bob);
    game->Land(bob);
    dll->GameFrame(true);
    EXPECT_NE(State(bob).find(" onground=1 "), std::string::npos);
    // Each Jump and Land pair leaves player_jump and then player_footstep, even the second pair,
    // where the player never left the ground.
    std::vector<std::string> expected = {"player_jump userid=2", "player_footstep userid=2",
                                         "player_jump userid=2", "player_footstep userid=2"};
    // Without a team the spawn fires just two events, the knife's item_pickup and player_spawn.
    // Were bob given a team first, this count would have to grow.
    g_events.fired.erase(g_events.fired.begin(), g_events.fired.begin() + 2); // the spawn's events
    EXPECT_EQ(g_events.fired, expected);
}

TEST_F(GameLibrary, PickupAndDetonate) {
    edict_t *bob = Connect(1, "bob", 2);
    // Pickup takes an item's name with or without the weapon_ prefix, as the next call shows.
    game->Pickup(bob, "ak47");
    game->Pickup(bob, "weapon_m4a1"); // takes the rifle's place
    game->Pickup(bob, "defuser");
    game->Pickup(bob, "nvgs");
    game->Pickup(bob, "flashbang");
    // A second flashbang adds no second entry to the weapons; it raises ammo slot 11 from 1 to 2.
    // The hegrenade is counted in slot 10.
    game->Pickup(bob, "flashbang");
    game->Pickup(bob, "hegrenade");
    EXPECT_NE(State(bob).find(" weapons=weapon_m4a1,item_defuser,item_nvgs,weapon_flashbang,weapon_hegrenade "
                              "ammo=0,0,0,0,0,0,0,0,0,0,1,2,0,0,0"),
              std::string::npos)
        << State(bob);

    game->SetOrigin(bob, Vector(1, 2, 3));
    EXPECT_TRUE(game->Detonate(bob, "flashbang"));
    // This was the only hegrenade, so its count drops to 0 and the weapon leaves the list. The
    // flashbang stays listed with one left.
    EXPECT_TRUE(game->Detonate(bob, "hegrenade"));
    // Bob carries no molotov: the call returns false and must fire nothing, or the last two events
    // checked below would be others.
    EXPECT_FALSE(game->Detonate(bob, "molotov"));
    EXPECT_NE(State(bob).find(" weapons=weapon_m4a1,item_defuser,item_nvgs,weapon_flashbang "
                              "ammo=0,0,0,0,0,0,0,0,0,0,0,1,0,0,0"),
              std::string::npos)
        << "one flashbang left";
    std::vector<std::string> tail(g_events.fired.end() - 2, g_events.fired.end());
    std::vector<std::string> expected = {"flashbang_detonate userid=2 x=1.0 y=2.0 z=3.0",
                                         "hegrenade_detonate userid=2 x=1.0 y=2.0 z=3.0"};
    EXPECT_EQ(tail, expected);
    // Index 2 is the third pickup, after the two rifles. The event says defuser where the weapons
    // list says item_defuser.
    EXPECT_EQ(g_events.fired[2], "item_pickup userid=2 item=defuser");
}

TEST_F(GameLibrary, PlayersExistFromPutInServerToDisconnect) {
    edict_t *bob = &g_edicts[1];
    // The client's entry is filled in by hand, and the two connection steps are called one by one,
    // because the test looks at the state between them.
    g_clients[1] = Client{true, "bob", 2, false};
    EXPECT_TRUE(clients->ClientConnect(bob, "bob", "127.0.0.1", nullptr, 0));
    EXPECT_EQ(playerinfo->GetPlayerInfo(bob), nullptr) << "connecting, not yet in the game";
    clients->ClientPutInServer(bob, "bob");
    IPlayerInfo *info = playerinfo->GetPlayerInfo(bob);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->GetName(), "bob");
    EXPECT_EQ(info->GetUserID(), 2);
    EXPECT_STREQ(info->GetNetworkIDString(), "STEAM_0:0:2");
    // The way from edict to networkable and back must end at the same edict.
    EXPECT_EQ(bob->GetNetworkable()->GetEdict(), bob);

    // A new map puts him in again: a fresh entity, unassigned.
    game->ChangeTeam(bob, 3);
    game->Spawn(bob);
    clients->ClientPutInServer(bob, "bob");
    EXPECT_EQ(State(bob), kNewPlayerState);

    // Leaving, he is still there for everything that runs after the game's ClientDisconnect (the
    // plug-ins' post hooks save him by name and SteamID); he goes when the engine frees his edict.
    clients->ClientDisconnect(bob);
    info = playerinfo->GetPlayerInfo(bob);
    ASSERT_NE(info, nullptr) << "gone inside ClientDisconnect";
    EXPECT_STREQ(info->GetName(), "bob");
    EXPECT_STREQ(info->GetNetworkIDString(), "STEAM_0:0:2");
    EXPECT_EQ(bob->GetNetworkable()->GetEdict(), bob);
    // After this the edict has neither an entity nor a networkable, so pointers got from it
    // earlier, such as info, must not be used again.
    game->ReleasePlayer(bob);
    g_clients[1].connected = false;
    EXPECT_EQ(bob->GetUnknown(), nullptr);
    EXPECT_EQ(bob->GetNetworkable(), nullptr);
    EXPECT_EQ(playerinfo->GetPlayerInfo(bob), nullptr);
    EXPECT_EQ(playerinfo->GetPlayerInfo(&g_edicts[0]), nullptr) << "the world is no player";
}

// The game announces a team only when it changes: joining the team one is on fires nothing, by
// the engine's command as by a plug-in's IPlayerInfo::ChangeTeam.
TEST_F(GameLibrary, TeamEventOnlyWhenTheTeamChanges) {
    edict_t *bob = Connect(1, "bob", 2);
    IPlayerInfo *info = playerinfo->GetPlayerInfo(bob);
    ASSERT_NE(info, nullptr);
    game->ChangeTeam(bob, 3);
    game->ChangeTeam(bob, 3);
    // Team 3 is already set through the game, so this call must stay silent: both ways in work on
    // the same team value.
    info->ChangeTeam(3);
    EXPECT_EQ(info->GetTeamIndex(), 3);
    info->ChangeTeam(2);
    game->ChangeTeam(bob, 2);
    // Team 0 is treated like the others: moving to it fires one event, and repeating it fires
    // none.
    game->ChangeTeam(bob, 0);
    game->ChangeTeam(bob, 0);
    std::vector<std::string> expected = {
        "player_team userid=2 team=3 oldteam=0 disconnect=0",
        "player_team userid=2 team=2 oldteam=3 disconnect=0",
        "player_team userid=2 team=0 oldteam=2 disconnect=0",
    };
    EXPECT_EQ(g_events.fired, expected);
    EXPECT_EQ(game->GetTeam(bob), 0);
}

TEST_F(GameLibrary, UnhandledClientCommandReachesTheTranscript) {
    edict_t *bob = Connect(1, "bob", 2);
    // The last argument holds a real line break and a backslash, the two characters that need
    // escaping in the transcript.
    g_command = {"buy", "ak47", "line\nbreak\\"};
    clients->ClientCommand(bob);
    ASSERT_EQ(g_transcript.size(), 1u);
    // The line break becomes a backslash and an n, and the backslash is doubled, so one command
    // stays on one transcript line and the two cases can be told apart.
    EXPECT_EQ(g_transcript[0], "[game bob] buy ak47 line\\nbreak\\\\");
}

TEST_F(GameLibrary, UserMessageNames) {
    // The unknown ids include 0 and the negative -1, which must be refused and not used as an
    // index.
    struct Case {
        int id;
        const char *name; // null: unknown
    } cases[] = {{5, "TextMsg"}, {10, "ShowMenu"}, {13, "VGUIMenu"}, {22, "HintText"},
                 {0, nullptr},   {28, nullptr},    {-1, nullptr}};
    for (const Case &c : cases) {
        // The filler text makes the name comparison pass only when the call has written the name.
        char name[256] = "untouched";
        int size = 0;
        EXPECT_EQ(dll->GetUserMessageInfo(c.id, name, sizeof name, size), c.name != nullptr) << c.id;
        if (c.name) {
            EXPECT_STREQ(name, c.name) << c.id;
        }
    }
}

} // namespace
