// The game library's server callbacks: start-up, maps, frames, server classes, user messages.
#include "base_entity.h"
#include "game_interfaces.h"
#include "game_rules.h"
#include "game_services.h"
#include "server_classes.h"
#include "strtools.h"
#include "user_messages.h"

namespace {

class CServerGameDLL : public IServerGameDLL {
  public:
    bool DLLInit(CreateInterfaceFn engine_factory, CreateInterfaceFn, CreateInterfaceFn,
                 CGlobalVars *globals) override {
        if (CGameServices::Connect(engine_factory, globals))
            return true;
        CGameServices::Disconnect();
        return false;
    }
    void DLLShutdown() override {
        CBaseEntity::DeleteAll();
        CGameServices::Disconnect();
    }
    bool LevelInit(const char *, const char *, const char *, const char *, bool, bool) override {
        return true;
    }
    void ServerActivate(edict_t *, int, int) override {}
    void GameFrame(bool simulating) override {
        if (simulating)
            CGameRules::GameFrame();
    }
    // Players keep their entities until they disconnect or join the next map; the rest go.
    void LevelShutdown() override { CBaseEntity::RemoveMapEntities(); }
    ServerClass *GetAllServerClasses() override { return ServerClasses::List(); }
    const char *GetGameDescription() override { return "Counter-Strike: Source"; }
    bool GetUserMessageInfo(int msg_type, char *name, int max_name_length, int &size) override {
        const char *known = UserMessageName(msg_type);
        if (!known)
            return false;
        V_snprintf(name, max_name_length, "%s", known);
        size = -1; // every message has a variable length
        return true;
    }
};

CServerGameDLL g_ServerGameDLL;

} // namespace

IServerGameDLL *GetServerGameDLL() { return &g_ServerGameDLL; }
