// The game's temporary-entity system, reached by plug-ins through the exported variable "te". The
// effects are not drawn here: each call becomes one transcript line,
//   [effect] BeamRingPoint to=NAME,... key=value ...
//   [effect] BeamFollow to=NAME,... key=value ...
// with the recipients (connected players, in slot order) and every value passed. An effect with
// no connected recipient writes no line; a recipient that is no connected player is named on the
// console.
#pragma once

#include "itempents.h"

class CTempEntsRecorder : public ITempEntsSystem {
  public:
    void BeamRingPoint(IRecipientFilter &filter, float delay, const Vector &center, float start_radius,
                       float end_radius, int model_index, int halo_index, int start_frame, int frame_rate,
                       float life, float width, int spread, float amplitude, int r, int g, int b, int a,
                       int speed, int flags) override;
    void BeamFollow(IRecipientFilter &filter, float delay, int entity_index, int model_index, int halo_index,
                    float life, float width, float end_width, float fade_length, float r, float g, float b,
                    float a) override;
};

// What "te" points at.
extern ITempEntsSystem *te;
