#include "base_animating.h"

#include <cmath>

#include "game_export.h"
#include "game_services.h"

namespace {

float TickInterval() {
    CGlobalVars *globals = CGameServices::globals;
    return (globals && globals->interval_per_tick > 0) ? globals->interval_per_tick : 0.0f;
}

} // namespace

GAME_EXPORT void CBaseAnimating::Ignite(float lifetime, bool npc_only, float, bool) {
    float interval = TickInterval();
    if (npc_only || m_burnTicks > 0 || !(lifetime > 0) || interval == 0)
        return;
    // Counted in frames, so that the fire ends exactly when that much game time has passed.
    double ticks = std::ceil((double)lifetime / interval - 1e-4);
    m_burnTicks = ticks < 1e9 ? (long)ticks : 1000000000L;
}

float CBaseAnimating::GetBurnTime() const { return (float)m_burnTicks * TickInterval(); }

void CBaseAnimating::Simulate(float interval) {
    if (m_burnTicks > 0)
        --m_burnTicks;
    CBaseEntity::Simulate(interval);
}
