// The game functions and the temporary-entity system the plug-in reaches by symbol name in the
// game library, called exactly as the plug-in calls them: through the address dlsym gives, with
// the object as the first argument.
#include "game_library_fixture.h"

#include <algorithm>

#include "const.h"
#include "itempents.h"
#include "recipients.h"

namespace {

using namespace gamelib;

// These are mangled C++ names, which spell out the class and the parameter types: "Efbfb" stands
// for float, bool, float, bool. A changed parameter in the game's source gives another symbol and
// dlsym finds nothing. The return type is not part of the name, so the pointer types below have to
// get it right by themselves.
const char *const kIgnite = "_ZN14CBaseAnimating6IgniteEfbfb";
const char *const kTeleport = "_ZN11CBaseEntity8TeleportEPK6VectorPK6QAngleS2_";
const char *const kWeaponGetSlot = "_ZNK20CBaseCombatCharacter14Weapon_GetSlotEi";
const char *const kGiveAmmo = "_ZN20CBaseCombatCharacter8GiveAmmoEiib";
const char *const kSetMoveType = "_ZN11CBaseEntity11SetMoveTypeE10MoveType_t13MoveCollide_t";
const char *const kGiveNamedItem = "_ZN11CBasePlayer13GiveNamedItemEPKci";
const char *const kCreateNoSpawn = "_ZN11CBaseEntity13CreateNoSpawnEPKcRK6VectorRK6QAnglePS_";
const char *const kDispatchSpawn = "_Z13DispatchSpawnP11CBaseEntity";
const char *const kSetParent = "_ZN11CBaseEntity9SetParentEPS_i";
// The list for the comparison of the two builds at the end. "te" is a global variable, and those
// keep their plain name.
const char *const kSymbols[] = {kIgnite,        kTeleport,      kWeaponGetSlot, kGiveAmmo,  kSetMoveType,
                                kGiveNamedItem, kCreateNoSpawn, kDispatchSpawn, kSetParent, "te"};

using fixture::Recipients;

class GameEntryPoints : public GameLibrary {
  protected:
    // The plug-in's view of the functions: plain function pointers, the object first.
    static inline void (*Ignite)(CBaseEntity *, float, bool, float, bool);
    static inline void (*Teleport)(CBaseEntity *, const Vector *, const QAngle *, const Vector *);
    static inline CBaseEntity *(*Weapon_GetSlot)(CBaseEntity *, int);
    static inline int (*GiveAmmo)(CBaseEntity *, int, int, bool);
    static inline void (*SetMoveType)(CBaseEntity *, MoveType_t, MoveCollide_t);
    static inline CBaseEntity *(*GiveNamedItem)(CBaseEntity *, const char *, int);
    // This one has no object in front; it starts with the class name of the entity to make.
    static inline CBaseEntity *(*CreateNoSpawn)(const char *, const Vector &, const QAngle &, CBaseEntity *);
    static inline int (*DispatchSpawn)(CBaseEntity *);
    static inline void (*SetParent)(CBaseEntity *, CBaseEntity *, int);
    static inline ITempEntsSystem *te = nullptr;
    static inline IServerGameEnts *ents = nullptr;

    // The base class opens the library and initialises the game. A fatal failure in there only
    // leaves that function, so library is checked again before anything is looked up in it.
    static void SetUpTestSuite() {
        GameLibrary::SetUpTestSuite();
        ASSERT_NE(library, nullptr);
        Resolve(Ignite, kIgnite);
        Resolve(Teleport, kTeleport);
        Resolve(Weapon_GetSlot, kWeaponGetSlot);
        Resolve(GiveAmmo, kGiveAmmo);
        Resolve(SetMoveType, kSetMoveType);
        Resolve(GiveNamedItem, kGiveNamedItem);
        Resolve(CreateNoSpawn, kCreateNoSpawn);
        Resolve(DispatchSpawn, kDispatchSpawn);
        Resolve(SetParent, kSetParent);
        // dlsym gives the address of the variable, not the pointer it holds, hence the extra
        // level. The pointer is read once, after the base class has run DLLInit.
        ITempEntsSystem **variable = nullptr;
        Resolve(variable, "te");
        ASSERT_NE(variable, nullptr);
        te = *variable;
        ents = static_cast<IServerGameEnts *>(factory(INTERFACEVERSION_SERVERGAMEENTS, nullptr));
    }

    // T comes from the variable passed in, so the cast always matches the declared pointer type.
    // The assertion leaves only this function; the set-up goes on with the next symbol.
    template <typename T> static void Resolve(T &address, const char *symbol) {
        address = reinterpret_cast<T>(dlsym(library, symbol));
        ASSERT_NE(address, nullptr) << symbol;
    }

    // The spaces on both sides make the field match as a whole: "movetype=1" does not match
    // "movetype=10", and a weapons list has to be complete.
    static bool StateHas(edict_t *e, const std::string &part) {
        return State(e).find(" " + part + " ") != std::string::npos;
    }
};

// Each case first sets all three values to a known state, then teleports again with null for what
// should stay. The last case passes three nulls and must change nothing.
TEST_F(GameEntryPoints, TeleportChangesOnlyWhatItIsGiven) {
    edict_t *bob = Connect(1, "bob", 2);
    CBaseEntity *entity = EntityOf(bob);
    const Vector origin(1, 2, 3), velocity(4, 5, 6), new_origin(-7, 8, 9.5f), new_velocity(0, -10, 11);
    const QAngle angles(10, 20, 30), new_angles(-5, 90, 0);
    struct Case {
        bool origin, angles, velocity;
    } cases[] = {{true, false, false},
                 {false, true, false},
                 {false, false, true},
                 {true, true, true},
                 {false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin << c.angles << c.velocity);
        Teleport(entity, &origin, &angles, &velocity);
        Teleport(entity, c.origin ? &new_origin : nullptr, c.angles ? &new_angles : nullptr,
                 c.velocity ? &new_velocity : nullptr);
        // The position is read at byte 680 of the entity and the velocity at 692, straight after
        // its three floats. The angles are asked for through the player info interface instead.
        EXPECT_EQ(ReadAt<Vector>(bob, 680), c.origin ? new_origin : origin);
        EXPECT_EQ(ReadAt<Vector>(bob, 692), c.velocity ? new_velocity : velocity);
        QAngle now = playerinfo->GetPlayerInfo(bob)->GetAbsAngles();
        EXPECT_EQ(now.y, c.angles ? new_angles.y : angles.y);
        EXPECT_EQ(now.x, c.angles ? new_angles.x : angles.x);
    }
}

TEST_F(GameEntryPoints, IgniteBurnsForItsLifetimeOfGameTimeThenGoesOut) {
    edict_t *bob = Connect(1, "bob", 2);
    edict_t *tom = Connect(2, "tom", 3);
    game->Spawn(bob);
    game->Spawn(tom);
    Ignite(EntityOf(bob), 2.0f, false, 0.0f, false);
    EXPECT_TRUE(StateHas(bob, "burning=2.0")) << State(bob);
    Ignite(EntityOf(bob), 5.0f, false, 0.0f, false);
    EXPECT_TRUE(StateHas(bob, "burning=2.0")) << "a burning player keeps his fire";

    // A frame is 1/66 s, so 66 of them use up one of the two seconds. The refused second fire did
    // not extend the first, or more would be left.
    Frames(66);
    EXPECT_TRUE(StateHas(bob, "burning=1.0")) << State(bob);
    // 2 s at 66 frames a second end with frame 132: at 131 he still burns, so a new fire is
    // refused; one frame later he can catch fire again.
    Frames(65);
    Ignite(EntityOf(bob), 1.0f, false, 0.0f, false);
    // With one frame left, about 0.015 s, the old fire is still counted as burning. Had the new
    // one been accepted, a full second would show here.
    EXPECT_FALSE(StateHas(bob, "burning=1.0")) << State(bob);
    Frames(1);
    EXPECT_TRUE(StateHas(bob, "burning=0.0")) << State(bob);
    Ignite(EntityOf(bob), 1.0f, false, 0.0f, false);
    EXPECT_TRUE(StateHas(bob, "burning=1.0")) << State(bob);

    // Only a non-player character catches fire with npc_only; death puts the fire out.
    Ignite(EntityOf(tom), 3.0f, true, 0.0f, false);
    EXPECT_TRUE(StateHas(tom, "burning=0.0")) << State(tom);
    // He has a second of fire left at this point, so the zero below comes from his death and not
    // from time running out.
    game->Kill(nullptr, bob, "world", false);
    EXPECT_TRUE(StateHas(bob, "burning=0.0")) << State(bob);
}

// The function returns how many rounds it gave. Types run from 0 to 14; 15 and -1 are outside and
// give nothing, and neither does a count of zero or less.
TEST_F(GameEntryPoints, GiveAmmoCountsEachTypeApart) {
    edict_t *bob = Connect(1, "bob", 2);
    struct Case {
        int count, type, given;
    } cases[] = {{5, 1, 5}, {3, 1, 3}, {7, 14, 7}, {0, 2, 0}, {-4, 1, 0}, {5, 15, 0}, {5, -1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(GiveAmmo(EntityOf(bob), c.count, c.type, true), c.given) << c.count << " of " << c.type;
    // Type 1 got 5 + 3 = 8 and type 14 got 7; the refused calls left no trace in the other
    // thirteen.
    EXPECT_NE(State(bob).find(" ammo=0,8,0,0,0,0,0,0,0,0,0,0,0,0,7"), std::string::npos) << State(bob);
}

TEST_F(GameEntryPoints, MoveTypeNoneHoldsThePlayerStill) {
    edict_t *bob = Connect(1, "bob", 2);
    game->Spawn(bob);
    // Drops the events of joining and spawning, so that only the jumps below are compared.
    g_events.fired.clear();
    game->SetVelocity(bob, Vector(66, 0, 33));
    Frames(1);
    // 66 units a second over 1/66 s is 1, and 33 is 0.5.
    EXPECT_EQ(ReadAt<Vector>(bob, 680), Vector(1, 0, 0.5f)) << "one frame's way";

    // Frozen after pressing jump: no take-off at the frame, and no jumping while frozen.
    game->Jump(bob);
    SetMoveType(EntityOf(bob), MOVETYPE_NONE, MOVECOLLIDE_DEFAULT);
    // The move type is the byte at offset 98: 0 for MOVETYPE_NONE here, 2 for MOVETYPE_WALK below.
    EXPECT_EQ(ReadAt<unsigned char>(bob, 98), 0);
    Frames(10);
    game->Jump(bob);
    Frames(1);
    EXPECT_EQ(ReadAt<Vector>(bob, 680), Vector(1, 0, 0.5f));
    EXPECT_TRUE(StateHas(bob, "onground=1")) << State(bob);
    EXPECT_TRUE(StateHas(bob, "movetype=0")) << State(bob);
    std::vector<std::string> one_jump = {"player_jump userid=2"};
    // Jump was called twice, but the press while frozen adds no event.
    EXPECT_EQ(g_events.fired, one_jump);

    SetMoveType(EntityOf(bob), MOVETYPE_WALK, MOVECOLLIDE_DEFAULT);
    EXPECT_EQ(ReadAt<unsigned char>(bob, 98), 2);
    Frames(1);
    // The velocity outlasts the freeze: one more frame adds another (1, 0, 0.5). The height also
    // shows that the jump pressed before the freeze is not made up for afterwards.
    EXPECT_EQ(ReadAt<Vector>(bob, 680), Vector(2, 0, 1));
}

TEST_F(GameEntryPoints, GiveNamedItemGivesAsAPickupDoes) {
    edict_t *bob = Connect(1, "bob", 2);
    edict_t *tom = Connect(2, "tom", 3);
    game->ChangeTeam(bob, 2);
    game->Spawn(bob);
    // The knife and the pistol come with the spawn; clearing here leaves only the two pickups
    // below to compare.
    g_events.fired.clear();
    CBaseEntity *player = EntityOf(bob);

    CBaseEntity *rifle = GiveNamedItem(player, "weapon_ak47", 0);
    ASSERT_NE(rifle, nullptr);
    EXPECT_NE(GiveNamedItem(player, "item_defuser", 0), nullptr);
    EXPECT_EQ(GiveNamedItem(player, "ak47", 0), nullptr) << "a class name, not a buy name";
    EXPECT_EQ(GiveNamedItem(EntityOf(tom), "weapon_ak47", 0), nullptr) << "not alive";
    // The event names the item without its "weapon_" or "item_" prefix.
    std::vector<std::string> expected = {"item_pickup userid=2 item=ak47",
                                         "item_pickup userid=2 item=defuser"};
    EXPECT_EQ(g_events.fired, expected);
    EXPECT_TRUE(StateHas(bob, "weapons=weapon_knife,weapon_glock,weapon_ak47,item_defuser")) << State(bob);
    EXPECT_TRUE(StateHas(tom, "weapons=-")) << State(tom);

    // The weapon in a slot is the entity handed out, the same for as long as it is carried.
    EXPECT_EQ(Weapon_GetSlot(player, 0), rifle);
    CBaseEntity *pistol = Weapon_GetSlot(player, 1);
    EXPECT_NE(pistol, nullptr);
    EXPECT_NE(pistol, rifle);
    EXPECT_EQ(Weapon_GetSlot(player, 1), pistol);
    EXPECT_NE(Weapon_GetSlot(player, 2), nullptr) << "the knife";
    // 3 to 5 are slots he has nothing in, and -1 is no slot; both give null.
    for (int empty : {3, 4, 5, -1})
        EXPECT_EQ(Weapon_GetSlot(player, empty), nullptr) << empty;
    game->Kill(nullptr, bob, "world", false);
    EXPECT_EQ(Weapon_GetSlot(player, 0), nullptr) << "a dead player carries nothing";

    // Any other class is made at the player's feet and spawned, without an event.
    g_events.fired.clear();
    game->Spawn(bob);
    g_events.fired.clear();
    EXPECT_NE(GiveNamedItem(player, "player_speedmod", 0), nullptr);
    std::vector<std::string> lines = {"[entity] created player_speedmod", "[entity] spawned player_speedmod"};
    // Nothing cleared the transcript earlier in this test, so the weapons and the defuser wrote no
    // lines of their own. These two also carry no index, unlike those of env_sprite in the next
    // test.
    EXPECT_EQ(g_transcript, lines);
    EXPECT_TRUE(g_events.fired.empty());
}

TEST_F(GameEntryPoints, CreatedEntitiesSpawnFollowTheirParentAndGoAtMapEnd) {
    edict_t *bob = Connect(1, "bob", 2);
    game->Spawn(bob);
    game->SetOrigin(bob, Vector(100, 0, 0));
    CBaseEntity *player = EntityOf(bob);

    CBaseEntity *sprite = CreateNoSpawn("env_sprite", Vector(110, 0, 50), QAngle(0, 0, 0), nullptr);
    ASSERT_NE(sprite, nullptr);
    edict_t *edict = ents->BaseEntityToEdict(sprite);
    // The engine hands out the lowest free edict, and the first one behind the world and the four
    // players is 5.
    ASSERT_EQ(IndexOf(edict), kSlots + 1);
    EXPECT_EQ(ents->EdictToBaseEntity(edict), sprite);
    EXPECT_EQ(ReadEntity<Vector>(sprite, 680), Vector(110, 0, 50));
    // An unknown class gives null and, as the transcript below shows, no line either.
    EXPECT_EQ(CreateNoSpawn("no_such_class", Vector(), QAngle(), nullptr), nullptr);

    // Attached, it keeps its distance to the moving player once it is spawned.
    SetParent(sprite, player, -1);
    game->SetVelocity(bob, Vector(66, 0, 0));
    Frames(1);
    // Bob is at 101 by now. The sprite has its parent but is not spawned, so it does not follow
    // yet.
    EXPECT_EQ(ReadEntity<Vector>(sprite, 680), Vector(110, 0, 50)) << "not in the map before its spawn";
    EXPECT_EQ(DispatchSpawn(sprite), 0);
    EXPECT_EQ(DispatchSpawn(nullptr), -1);
    Frames(1);
    // The distance was fixed when the parent was set, 110 - 100 = 10, not at the spawn: with Bob
    // at 102 the sprite is at 112.
    EXPECT_EQ(ReadEntity<Vector>(sprite, 680), Vector(112, 0, 50));
    std::vector<std::string> lines = {"[entity] created env_sprite index=5",
                                      "[entity] spawned env_sprite index=5"};
    EXPECT_EQ(g_transcript, lines);
    // Moved while attached, it keeps the new distance.
    const Vector moved(0, 0, 0);
    Teleport(sprite, &moved, nullptr, nullptr);
    Frames(1);
    // Put at 0 while Bob was at 102, it now hangs 102 behind him, and at 103 he brings it to 1.
    EXPECT_EQ(ReadEntity<Vector>(sprite, 680), Vector(1, 0, 0));
    // The player cannot hang from what hangs from him.
    SetParent(player, sprite, -1);
    Frames(1);
    // The refused call changed nothing: Bob walks on to 104 and the sprite still follows, 102
    // behind.
    EXPECT_EQ(ReadAt<Vector>(bob, 680), Vector(104, 0, 0));
    EXPECT_EQ(ReadEntity<Vector>(sprite, 680), Vector(2, 0, 0));
    // Detached, it stays; when its parent leaves the game it stays too.
    SetParent(sprite, nullptr, -1);
    Frames(1);
    EXPECT_EQ(ReadEntity<Vector>(sprite, 680), Vector(2, 0, 0));
    SetParent(sprite, player, -1);
    // He is marked as not connected after this, so TearDown does not disconnect him a second time.
    Disconnect(bob);
    Frames(1);
    EXPECT_EQ(ReadEntity<Vector>(sprite, 680), Vector(2, 0, 0));

    dll->LevelShutdown();
    // The edict belongs to the test's own table and can still be read once the entity is gone.
    EXPECT_TRUE(edict->IsFree());
    EXPECT_EQ(edict->GetUnknown(), nullptr);
}

TEST_F(GameEntryPoints, NoEntityWithoutAnEdict) {
    std::vector<CBaseEntity *> made;
    // Edicts 5 to 11, seven entities, which fills the table.
    for (int i = kSlots + 1; i < kEdicts; ++i)
        made.push_back(CreateNoSpawn("env_sprite", Vector(), QAngle(), nullptr));
    EXPECT_EQ(std::count(made.begin(), made.end(), nullptr), 0);
    EXPECT_EQ(CreateNoSpawn("env_sprite", Vector(), QAngle(), nullptr), nullptr) << "every edict is taken";
    // One line for each entity made and none for the refused one.
    EXPECT_EQ(g_transcript.size(), made.size());
}

TEST_F(GameEntryPoints, TempEntsWriteOneLinePerEffectWithEveryValue) {
    Connect(1, "bob", 2);
    Connect(2, "tom", 3);
    // Out of order, with 2 given twice and 4 not connected. The effect line below names each
    // connected player once, by slot, and 4 turns up only in the console message.
    Recipients bob_and_tom({2, 1, 2, 4});
    te->BeamRingPoint(bob_and_tom, 0.0f, Vector(1, 2, -3.5f), 8.0f, 550.0f, 3, 3, 0, 1, 1.5f, 10.0f, 0, 0.0f,
                      5, 45, 255, 50, 0, 8);
    Recipients bob({1});
    te->BeamFollow(bob, 0.25f, 7, 4, 4, 0.8f, 10.0f, 4.0f, 2.0f, 255.0f, 0.0f, 0.0f, 255.0f);
    Recipients nobody({});
    // With no recipients nothing is written, which is why only two lines are expected for three
    // calls.
    te->BeamFollow(nobody, 0.0f, 7, 4, 4, 0.8f, 10.0f, 4.0f, 2.0f, 255.0f, 0.0f, 0.0f, 255.0f);
    std::vector<std::string> lines = {
        "[effect] beamring to=bob,tom delay=0.00 center=1.0,2.0,-3.5 start_radius=8.00 "
        "end_radius=550.00 "
        "model=3 halo=3 start_frame=0 frame_rate=1 life=1.50 width=10.00 spread=0 amplitude=0.00 "
        "color=5,45,255,50 speed=0 flags=8",
        "[effect] beamfollow to=bob delay=0.25 entity=7 model=4 halo=4 life=0.80 width=10.00 end_width=4.00 "
        "fade_length=2.00 color=255,0,0,255",
    };
    EXPECT_EQ(g_transcript, lines);
    EXPECT_EQ(g_console, "beamring: recipient 4 is no connected player\n");
}

// Built from the same sources, the second library lacks exactly one entry point.
TEST(GameLibraryBuilds, TheLibraryWithoutSetParentLacksOnlyThat) {
    for (bool without : {false, true}) {
        std::string file = without ? BuildPath("server_nosetparent_i486.so") : GameLibraryPath();
        // The library is only opened and searched. DLLInit is never called, so no shutdown is
        // needed before dlclose.
        void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        for (const char *symbol : kSymbols) {
            // False for a single pairing, SetParent in the library built without it; everything
            // else must be found in both.
            bool expected = !(without && strcmp(symbol, kSetParent) == 0);
            EXPECT_EQ(dlsym(library, symbol) != nullptr, expected) << file << ": " << symbol;
        }
        dlclose(library);
    }
}

} // namespace
