// The game library's own header, which the SDK's shared temp-entity declarations include but the
// SDK does not publish. Nothing of it is needed to read those declarations.
#pragma once
