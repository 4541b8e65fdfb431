// Which server generation the declarations stand for. The episode1 generation is the default; a
// build for today's servers defines HAVLOK_ENGINE_CSS=1 and puts sdk/css/ before sdk/.
#pragma once

#ifndef HAVLOK_ENGINE_CSS
#define HAVLOK_ENGINE_CSS 0
#endif
