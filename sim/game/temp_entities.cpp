/*
 * Turns each temporary-entity call into one line of transcript text. Both effects take the same
 * path: BeginLine resolves the recipients and writes the head of the line, the helpers append the
 * values as key=value pairs, and the simulation's Transcript gets the finished line. BeginLine
 * must come first, because its true result also tells the caller that CGameServices::sim is set.
 */
#include "temp_entities.h"

#include "dbg.h"
#include "game_export.h"
#include "game_services.h"
#include "irecipientfilter.h"
#include "mathlib.h"
#include "text_builder.h"

#include <vector>

namespace {

CTempEntsRecorder g_recorder;

// The name of a connected player, or null.
const char *PlayerName(int index) {
    // Without an engine, an edict or the simulation the answer is null, which BeginLine treats as
    // "not connected".
    IVEngineServer *engine = CGameServices::engine;
    edict_t *e = engine ? engine->PEntityOfEntIndex(index) : nullptr;
    return (e && CGameServices::sim) ? CGameServices::sim->GetClientName(e) : nullptr;
}

// "[effect] KIND to=NAME,..." into the line; false when no recipient is a connected player.
bool BeginLine(CTextBuilder &text, const char *kind, IRecipientFilter &filter) {
    CGlobalVars *globals = CGameServices::globals;
    if (!globals || !CGameServices::sim)
        return false;
    // Each connected recipient once, in slot order.
    std::vector<const char *> names((size_t)globals->maxClients + 1, nullptr);
    // The names are stored by slot, which both sorts them and drops duplicates. Recipients 3, 1, 3
    // fill names[3], names[1] and names[3] again, so the line lists slot 1 and then slot 3, once
    // each.
    for (int i = 0; i < filter.GetRecipientCount(); ++i) {
        int index = filter.GetRecipientIndex(i);
        // The range test comes before the lookup and also keeps the index inside names, which has
        // maxClients + 1 entries with entry 0 unused.
        const char *name = index >= 1 && index <= globals->maxClients ? PlayerName(index) : nullptr;
        if (name)
            names[(size_t)index] = name;
        else
            Msg("%s: recipient %d is no connected player\n", kind, index);
    }
    bool any = false;
    for (int index = 1; index <= globals->maxClients; ++index) {
        if (!names[(size_t)index])
            continue;
        // The head is written only with the first name found, so a false result leaves the text
        // empty.
        if (any)
            text.Append(",");
        else
            text.Appendf("[effect] %s to=", kind);
        text.AppendEscaped(names[(size_t)index]);
        any = true;
    }
    return any;
}

// Two decimals: a life of 0.5 becomes " life=0.50".
void AppendNumber(CTextBuilder &text, const char *key, double value) {
    text.Append(" ");
    text.Append(key);
    text.Append("=");
    text.AppendDecimal(value, 2);
}

// Takes doubles so that the int colours of BeamRingPoint and the float ones of BeamFollow share
// it. No decimals are shown, so 254.6 is written as 255.
void AppendColor(CTextBuilder &text, double r, double g, double b, double a) {
    const double rgba[4] = {r, g, b, a};
    text.Append(" color=");
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            text.Append(",");
        text.AppendDecimal(rgba[i], 0);
    }
}

} // namespace

GAME_EXPORT ITempEntsSystem *te = &g_recorder;

// Values appear in the order of the parameters, except that the centre has one decimal per
// coordinate where the other fractional values have two. Whatever goes beyond the 1023 characters
// the buffer can hold is cut off.
void CTempEntsRecorder::BeamRingPoint(IRecipientFilter &filter, float delay, const Vector &center,
                                      float start_radius, float end_radius, int model_index, int halo_index,
                                      int start_frame, int frame_rate, float life, float width, int spread,
                                      float amplitude, int r, int g, int b, int a, int speed, int flags) {
    char line[1024];
    CTextBuilder text(line, sizeof line);
    if (!BeginLine(text, "beamring", filter))
        return;
    AppendNumber(text, "delay", delay);
    text.Append(" center=");
    text.AppendVector(center);
    AppendNumber(text, "start_radius", start_radius);
    AppendNumber(text, "end_radius", end_radius);
    text.Appendf(" model=%d halo=%d start_frame=%d frame_rate=%d", model_index, halo_index, start_frame,
                 frame_rate);
    AppendNumber(text, "life", life);
    AppendNumber(text, "width", width);
    text.Appendf(" spread=%d", spread);
    AppendNumber(text, "amplitude", amplitude);
    AppendColor(text, r, g, b, a);
    text.Appendf(" speed=%d flags=%d", speed, flags);
    // No null test is needed here, since BeginLine has already returned false when sim is null.
    CGameServices::sim->Transcript(line);
}

// Unlike the ring, this effect has no position: the line carries the entity index as it was
// passed, without checking that such an entity exists.
void CTempEntsRecorder::BeamFollow(IRecipientFilter &filter, float delay, int entity_index, int model_index,
                                   int halo_index, float life, float width, float end_width,
                                   float fade_length, float r, float g, float b, float a) {
    char line[1024];
    CTextBuilder text(line, sizeof line);
    if (!BeginLine(text, "beamfollow", filter))
        return;
    AppendNumber(text, "delay", delay);
    text.Appendf(" entity=%d model=%d halo=%d", entity_index, model_index, halo_index);
    AppendNumber(text, "life", life);
    AppendNumber(text, "width", width);
    AppendNumber(text, "end_width", end_width);
    AppendNumber(text, "fade_length", fade_length);
    AppendColor(text, r, g, b, a);
    CGameServices::sim->Transcript(line);
}
