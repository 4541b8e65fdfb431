// A small stand-in for the engine side of the plug-in: a handful of player slots with their
// player information and entities, and a record of the server commands, user messages and
// console output the plug-in produces.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitbuf.h"
#include "havlok.h"
#include "havlok_engine.h"

namespace fixture {

constexpr int kMaxClients = 8;

// A user message as the engine received it.
struct SentMessage {
    int id;
    std::vector<int> recipients;
    std::vector<unsigned char> body;

    // The body of a one-byte-and-text message (chat lines, hint texts).
    int first_byte() const { return body.empty() ? -1 : body[0]; }
    std::string text_after_byte() const;
    // The body as zero-terminated strings, for messages made only of strings and bytes.
    std::vector<std::string> strings() const;
};

struct Slot {
    bool connected = false;
    bool has_info = true; // false: the game gives no player information
    std::string name;
    std::string steamid;
    int userid = -1;
    bool bot = false;
};

class FakePlayerInfo : public IPlayerInfo {
  public:
    Slot *slot = nullptr;

    const char *GetName() override { return slot->name.c_str(); }
    int GetUserID() override { return slot->userid; }
    const char *GetNetworkIDString() override { return slot->steamid.c_str(); }
    int GetTeamIndex() override { return 0; }
    void ChangeTeam(int) override {}
    int GetFragCount() override { return 0; }
    int GetDeathCount() override { return 0; }
    bool IsConnected() override { return slot->connected; }
    int GetArmorValue() override { return 0; }
    bool IsPlayer() override { return true; }
    bool IsFakeClient() override { return slot->bot; }
    bool IsDead() override { return false; }
    bool IsObserver() override { return false; }
    const Vector GetAbsOrigin() override { return Vector(); }
    const QAngle GetAbsAngles() override { return QAngle(); }
    const char *GetWeaponName() override { return ""; }
    int GetHealth() override { return 100; }
    int GetMaxHealth() override { return 100; }
};

// The game's entity object of a player: raw memory the plug-in reads at fixed offsets.
class FakeEntity : public IServerUnknown {
  public:
    alignas(16) unsigned char memory[1024] = {};

    CBaseEntity *GetBaseEntity() override { return reinterpret_cast<CBaseEntity *>(memory); }
    IServerNetworkable *GetNetworkable() override { return nullptr; }
    void SetAbsOrigin(const Vector &origin);
};

class FakeServer : public IVEngineServer,
                   public IPlayerInfoManager,
                   public IServerGameDLL,
                   public CBaseAppSystem<IFileSystem> {
  public:
    FakeServer();

    Slot slots[kMaxClients + 1];
    edict_t edicts[kMaxClients + 1];
    FakePlayerInfo infos[kMaxClients + 1];
    FakeEntity entities[kMaxClients + 1];
    CGlobalVars globals{false};
    // User message names by id (index 0 unused).
    std::vector<std::string> message_names;

    std::vector<std::string> commands;
    // What GetAllServerClasses answers.
    ServerClass *server_classes = nullptr;
    // The words of the console command being run, as Cmd_Argc and Cmd_Argv give them.
    std::vector<std::string> command_args;
    std::vector<SentMessage> messages;
    // What GetGameDir answers.
    std::string game_dir = "/nonexistent/cstrike";

    // The lowest free slot; returns its index.
    int Connect(const char *name, const char *steamid, int userid, bool bot = false);
    void Disconnect(int index);

    // IVEngineServer
    int PrecacheModel(const char *name, bool preload) override;
    bool IsModelPrecached(const char *) const override { return false; }
    int GetPlayerUserId(const edict_t *e) override;
    const char *GetPlayerNetworkIDString(const edict_t *e) override;
    int IndexOfEdict(const edict_t *e) override;
    edict_t *PEntityOfEntIndex(int index) override;
    edict_t *CreateEdict(int) override { return nullptr; }
    void RemoveEdict(edict_t *) override {}
    void ServerCommand(const char *text) override { commands.push_back(text); }
    void ServerExecute() override {}
    bf_write *UserMessageBegin(IRecipientFilter *filter, int msg_type) override;
    void MessageEnd() override;
    int Cmd_Argc() override { return (int)command_args.size(); }
    char *Cmd_Argv(int i) override {
        return const_cast<char *>(i >= 0 && i < (int)command_args.size() ? command_args[(size_t)i].c_str()
                                                                         : "");
    }
    const char *Cmd_Args() override { return ""; }
    void GetGameDir(char *buffer, int length) override;
    void ClientPrintf(edict_t *, const char *) override {}
    bool IsDedicatedServer() override { return true; }

    // IPlayerInfoManager
    IPlayerInfo *GetPlayerInfo(edict_t *e) override;
    CGlobalVars *GetGlobalVars() override { return &globals; }

    // IServerGameDLL
    bool DLLInit(CreateInterfaceFn, CreateInterfaceFn, CreateInterfaceFn, CGlobalVars *) override {
        return true;
    }
    void DLLShutdown() override {}
    bool LevelInit(const char *, const char *, const char *, const char *, bool, bool) override {
        return true;
    }
    void ServerActivate(edict_t *, int, int) override {}
    void GameFrame(bool) override {}
    void LevelShutdown() override {}
    ServerClass *GetAllServerClasses() override { return server_classes; }
    const char *GetGameDescription() override { return "fixture"; }
    bool GetUserMessageInfo(int msg_type, char *name, int max_name_length, int &size) override;

    // IFileSystem: folders are only asked for, never made, so a game directory that does not
    // exist stays so; files are looked up for real.
    void CreateDirHierarchy(const char *path, const char *) override { created_dirs.push_back(path); }
    bool FileExists(const char *file_name, const char *) override;
    std::vector<std::string> created_dirs;

    std::vector<std::string> precached_models;

  private:
    int SlotOf(const edict_t *e) const;

    unsigned char message_data[4096];
    bf_write writer;
    SentMessage pending;
};

// Sets the plug-in's engine globals to a fresh FakeServer and captures console output; restores
// everything afterwards. Debug mode is on, so warnings show in console().
class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The player table of the current map, with a record for each of the given slots.
    void MakePlayerTable();
    // Every upgrade enabled at five levels, 5 credits for level 1 and 10 more for each level above,
    // with buy and sell operations that always agree.
    static void UseSimpleCatalogue();
    // The experience and credit rules at their shipped defaults, the team counters at 0; and all of
    // it back to zero afterwards.
    static void UseDefaultRules();
    static void ClearRules();
    CRPG_Player *AddRecord(int index);

    // Lines printed with Msg since the test began.
    const std::vector<std::string> &console() const;
    bool ConsoleHas(const std::string &line) const;

    FakeServer server;
};

} // namespace fixture
