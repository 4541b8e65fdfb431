// The published host's hook manager, built from the platform's own sources, serving the plug-ins
// of the real-platform build. It patches the game's virtual tables itself, at each hook added.
#pragma once

#include <memory>

#include "host_hooks.h"

std::unique_ptr<HostHooks> MakeRealSourceHook();
