/* What the fake container library did, kept outside it: the fake is loaded and unloaded for every
   container, so counters inside it would start from zero each time. Both the fake and the tests link
   this small library, which stays loaded for the whole test process. */
#ifndef BAPDB_TESTS_CONTAINER_FAKE_FAKEXMBSTATE_H
#define BAPDB_TESTS_CONTAINER_FAKE_FAKEXMBSTATE_H

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_XMB_PASSWORD_CAPACITY 2048

struct FakeXmbState {
    /* Switches the tests set before a load. */
    int ChangeRoundingOnLoad; /* the library's constructor switches to rounding upwards */
    int FailSeed;             /* XMB_GetSeed returns 1 */

    /* Module lifetime: constructor and destructor runs. */
    int Loads;
    int Unloads;
    int UnloadedWhileOpen; /* destructor found a container still open */

    /* Handshake. */
    int SeedCalls;
    int AppKeyAccepted;
    int AppKeyRefused;
    int KeyAccepted;
    int KeyRefused;

    /* Containers. */
    int LoadCalls; /* XMB_LoadXMB calls */
    int Opens;     /* of which opened a container */
    int Closes;    /* XMB_UnloadXMB calls that closed one */
    int LoadsRefusedUnauthenticated;
    char LastPassword[FAKE_XMB_PASSWORD_CAPACITY]; /* as XMB_LoadXMB received it */

    /* Floating point as the library saw it (fegetround values; -1 = not seen). */
    int RoundingAfterConstructor;
    int RoundingAtSeed;
};

/* The process-wide state. */
struct FakeXmbState* FakeXmb_State(void);
/* Zeroes everything (switches included). */
void FakeXmb_Reset(void);

#ifdef __cplusplus
}
#endif

#endif
