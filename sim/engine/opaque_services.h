// Engine interfaces a plug-in obtains but never calls: each is a distinct object that answers to
// its name, and nothing else.
#pragma once

// The object offered under that name, or null for a name that is not one of them.
void *OpaqueService(const char *name);
