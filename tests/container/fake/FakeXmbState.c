/*
 * Keeps one static record and resets it in place, so pointers obtained earlier stay usable.
 */
#include "FakeXmbState.h"

#include <string.h>

#ifdef _WIN32
#define FAKE_XMB_EXPORT __declspec(dllexport)
#else
#define FAKE_XMB_EXPORT __attribute__((visibility("default")))
#endif

static struct FakeXmbState State = {.RoundingAfterConstructor = -1, .RoundingAtSeed = -1};

FAKE_XMB_EXPORT struct FakeXmbState* FakeXmb_State(void) { return &State; }

FAKE_XMB_EXPORT void FakeXmb_Reset(void) {
    memset(&State, 0, sizeof State);
    /* Zero can be a real rounding mode, so -1 marks "not seen". */
    State.RoundingAfterConstructor = -1;
    State.RoundingAtSeed = -1;
}
