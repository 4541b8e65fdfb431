// The game's temporary-entity system: short-lived visual effects sent to a set of players. The
// game library keeps a pointer to it in its exported variable "te".
#pragma once

class IRecipientFilter;
class Vector;

class ITempEntsSystem {
  public:
    // A ring that grows from start_radius to end_radius around center.
    virtual void BeamRingPoint(IRecipientFilter &filter, float delay, const Vector &center,
                               float start_radius, float end_radius, int model_index, int halo_index,
                               int start_frame, int frame_rate, float life, float width, int spread,
                               float amplitude, int r, int g, int b, int a, int speed, int flags) = 0;
    // A trail behind the entity with that index.
    virtual void BeamFollow(IRecipientFilter &filter, float delay, int entity_index, int model_index,
                            int halo_index, float life, float width, float end_width, float fade_length,
                            float r, float g, float b, float a) = 0;

  protected:
    ~ITempEntsSystem() {}
};
