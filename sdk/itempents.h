// The game's temporary-entity system: short-lived visual effects sent to a set of players. The
// game library keeps a pointer to it in its exported variable "te". Slots that nothing here calls
// have a body, so that an implementation need not provide them.
#pragma once

class CBaseEntity;
class IRecipientFilter;
class Vector;

// What the game keeps for each of its predicted systems: whether their events are held back.
class IPredictionSystem {
  public:
    IPredictionSystem() {}
    virtual ~IPredictionSystem() {}

  private:
    IPredictionSystem *m_pNextSystem = nullptr;
    bool m_bSuppressEvent = false;
    CBaseEntity *m_pSuppressHost = nullptr;
    int m_nStatusPushed = 0;
};

class ITempEntsSystem : public IPredictionSystem {
  public:
    virtual void ArmorRicochet(IRecipientFilter &, float, const Vector *, const Vector *) {}
    virtual void BeamEntPoint(IRecipientFilter &, float, int, const Vector *, int, const Vector *, int, int,
                              int, int, float, float, float, int, float, int, int, int, int, int) {}
    virtual void BeamEnts(IRecipientFilter &, float, int, int, int, int, int, int, float, float, float, int,
                          float, int, int, int, int, int) {}
    // A trail behind the entity with that index.
    virtual void BeamFollow(IRecipientFilter &filter, float delay, int entity_index, int model_index,
                            int halo_index, float life, float width, float end_width, float fade_length,
                            float r, float g, float b, float a) = 0;
    virtual void BeamPoints(IRecipientFilter &, float, const Vector *, const Vector *, int, int, int, int,
                            float, float, float, int, float, int, int, int, int, int) {}
    virtual void BeamLaser(IRecipientFilter &, float, int, int, int, int, int, int, float, float, float, int,
                           float, int, int, int, int, int) {}
    virtual void BeamRing(IRecipientFilter &, float, int, int, int, int, int, int, float, float, int, float,
                          int, int, int, int, int, int = 0) {}
    // A ring that grows from start_radius to end_radius around center.
    virtual void BeamRingPoint(IRecipientFilter &filter, float delay, const Vector &center,
                               float start_radius, float end_radius, int model_index, int halo_index,
                               int start_frame, int frame_rate, float life, float width, int spread,
                               float amplitude, int r, int g, int b, int a, int speed, int flags = 0) = 0;
};
