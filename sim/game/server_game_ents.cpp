// Between edicts and the entity objects behind them.
#include "base_entity.h"
#include "game_interfaces.h"

namespace {

class CServerGameEnts : public IServerGameEnts {
  public:
    CBaseEntity *EdictToBaseEntity(edict_t *e) override { return CBaseEntity::FromEdict(e); }
    edict_t *BaseEntityToEdict(CBaseEntity *entity) override { return entity ? entity->GetEdict() : nullptr; }
};

CServerGameEnts g_ServerGameEnts;

} // namespace

IServerGameEnts *GetServerGameEnts() { return &g_ServerGameEnts; }
