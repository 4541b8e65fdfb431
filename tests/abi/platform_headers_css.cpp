// The published css-generation headers that sdk/ (with sdk/css/ first) stands for, as a plug-in includes them.
#include <ISmmAPI.h>
#include <ISmmPlugin.h>
#include <sourcehook.h>

#include <const.h>
#include <iplayerinfo.h>
#include <dt_send.h>
#include <edict.h>
#include <eiface.h>
#include <engine/IEngineSound.h>
#include <engine/iserverplugin.h>
#include <filesystem.h>
#include <icvar.h>
#include <igameevents.h>
#include <irecipientfilter.h>
#include <server_class.h>
#include <itempents.h>
#include <mathlib/mathlib.h>
#include <tier0/dbg.h>
#include <tier0/memalloc.h>
#include <tier0/platform.h>
#include <tier1/KeyValues.h>
#include <tier1/bitbuf.h>
#include <tier1/convar.h>
#include <tier1/interface.h>
#include <tier1/strtools.h>
