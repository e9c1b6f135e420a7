#include "FakeXmbState.h"

#include <string.h>

#define FAKE_XMB_EXPORT __attribute__((visibility("default")))

static struct FakeXmbState State = {.RoundingAfterConstructor = -1, .RoundingAtSeed = -1};

FAKE_XMB_EXPORT struct FakeXmbState* FakeXmb_State(void) { return &State; }

FAKE_XMB_EXPORT void FakeXmb_Reset(void) {
    memset(&State, 0, sizeof State);
    State.RoundingAfterConstructor = -1;
    State.RoundingAtSeed = -1;
}
