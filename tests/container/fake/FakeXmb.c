/* A stand-in for the closed container library, for the tests only. It answers the same handshake as
   the real one (seed, key answer) and opens containers of a trivial format of our own:

     FAKEXMB1\n
     password <text>\n           rest of the line; may be empty
     options <word> ...\n        behaviour switches for error paths; may be empty
     file <size> <name>\n        then <size> bytes and a newline; repeated once per contained file

   Options: "fail-count" (XMB_GetCountOfFiles fails), "fail-name=N" and "fail-data=N" (those calls fail
   for file N), "load-result=N" (XMB_LoadXMB returns N instead of opening).

   Results: 0 success, 1 not authenticated / nothing open / no such file, 2 container unreadable,
   3 not a container of this format or a switched-off call, 4 wrong password, 9 a container is already
   open.

   Build switches remove exports, to stand for libraries that lack a function:
   FAKE_XMB_WITHOUT_SETAPPKEY, FAKE_XMB_WITHOUT_SETKEY, FAKE_XMB_WITHOUT_GETFILEDATA.

   Written in C on purpose: C++ objects with unique symbols would make the module undeletable, and the
   tests check that every container really unloads it. */
#include <fenv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "FakeXmbState.h"

#ifdef _WIN32
#define XMB_EXPORT __declspec(dllexport)
#else
#define XMB_EXPORT __attribute__((visibility("default")))
#endif

/* The values the binding has built in. */
#ifndef FAKE_XMB_WITHOUT_SETAPPKEY
static const uint32_t AppId = 0x42415044u;
static const uint8_t AppKey1[12] = {0x3C, 0xA1, 0x5E, 0x77, 0x09, 0xD4, 0x62, 0x8B, 0xF0, 0x1D, 0x93, 0x4A};
#endif
#ifndef FAKE_XMB_WITHOUT_SETKEY
static const uint8_t AppKey2[12] = {0x81, 0x26, 0xCB, 0x5F, 0xE8, 0x07, 0x74, 0x39, 0xAE, 0x52, 0x1B, 0xC6};
#endif

struct Entry {
    char* Name;
    const uint8_t* Data;
    uint32_t Size;
};

static int SeedIssued;
static uint32_t Seed;
static int Authenticated;

static uint8_t* Bytes; /* the whole container file while it is open */
static struct Entry* Entries;
static uint32_t EntryCount;
static int Open;
static int FailCount;
static long FailName = -1;
static long FailData = -1;

__attribute__((unused)) static uint32_t KeyAnswer(uint32_t seed, const uint8_t key[12]) {
    uint32_t value = seed ^ 0x9E3779B9u;
    for (int i = 0; i < 12; ++i) {
        value ^= (uint32_t)key[i] << ((i % 4) * 8);
        value = (value << 7) | (value >> 25);
        value *= 0x01000193u;
    }
    return value ^ (value >> 16);
}

static void CloseAll(void) {
    for (uint32_t i = 0; i < EntryCount; ++i) free(Entries[i].Name);
    free(Entries);
    free(Bytes);
    Entries = NULL;
    Bytes = NULL;
    EntryCount = 0;
    Open = 0;
    FailCount = 0;
    FailName = -1;
    FailData = -1;
}

__attribute__((constructor)) static void OnLoad(void) {
    struct FakeXmbState* state = FakeXmb_State();
    ++state->Loads;
    /* Some real libraries change the floating-point mode when they load. */
    if (state->ChangeRoundingOnLoad) fesetround(FE_UPWARD);
    state->RoundingAfterConstructor = fegetround();
}

__attribute__((destructor)) static void OnUnload(void) {
    struct FakeXmbState* state = FakeXmb_State();
    ++state->Unloads;
    if (Open) {
        ++state->UnloadedWhileOpen;
        CloseAll();
    }
}

XMB_EXPORT uint32_t XMB_GetSeed(uint32_t* seed) {
    struct FakeXmbState* state = FakeXmb_State();
    ++state->SeedCalls;
    state->RoundingAtSeed = fegetround();
    if (state->FailSeed || seed == NULL) return 1;
    /* A different seed every time, so a fixed answer cannot pass. */
    Seed = 0xA5C3E1F7u * (uint32_t)state->SeedCalls + 0x13579BDFu;
    SeedIssued = 1;
    Authenticated = 0;
    *seed = Seed;
    return 0;
}

#ifndef FAKE_XMB_WITHOUT_SETAPPKEY
XMB_EXPORT uint32_t XMB_SetAppKey(uint32_t appId, uint32_t key) {
    struct FakeXmbState* state = FakeXmb_State();
    if (SeedIssued && appId == AppId && key == KeyAnswer(Seed, AppKey1)) {
        ++state->AppKeyAccepted;
        Authenticated = 1;
        return 0;
    }
    ++state->AppKeyRefused;
    return 1;
}
#endif

#ifndef FAKE_XMB_WITHOUT_SETKEY
XMB_EXPORT uint32_t XMB_SetKey(uint32_t key) {
    struct FakeXmbState* state = FakeXmb_State();
    if (SeedIssued && key == KeyAnswer(Seed, AppKey2)) {
        ++state->KeyAccepted;
        Authenticated = 1;
        return 0;
    }
    ++state->KeyRefused;
    return 1;
}
#endif

/* The line starting at *pos without its newline; NULL at the end of the bytes. */
static char* NextLine(const uint8_t* bytes, size_t size, size_t* pos) {
    if (*pos >= size) return NULL;
    size_t start = *pos;
    size_t end = start;
    while (end < size && bytes[end] != '\n') ++end;
    char* line = malloc(end - start + 1);
    if (line == NULL) return NULL;
    memcpy(line, bytes + start, end - start);
    line[end - start] = '\0';
    *pos = end < size ? end + 1 : end;
    return line;
}

static uint32_t ReadOptions(const char* words, long* loadResult) {
    char* copy = strdup(words);
    if (copy == NULL) return 3;
    for (char* word = strtok(copy, " "); word != NULL; word = strtok(NULL, " ")) {
        if (strcmp(word, "fail-count") == 0) {
            FailCount = 1;
        } else if (strncmp(word, "fail-name=", 10) == 0) {
            FailName = strtol(word + 10, NULL, 10);
        } else if (strncmp(word, "fail-data=", 10) == 0) {
            FailData = strtol(word + 10, NULL, 10);
        } else if (strncmp(word, "load-result=", 12) == 0) {
            *loadResult = strtol(word + 12, NULL, 10);
        }
    }
    free(copy);
    return 0;
}

/* Splits the container into its entries; 0, 3 for a malformed one, 4 for a wrong password. */
static uint32_t Parse(size_t size, const char* password, long* loadResult) {
    size_t pos = 0;
    uint32_t result = 3;
    char* magic = NextLine(Bytes, size, &pos);
    char* stored = NextLine(Bytes, size, &pos);
    char* options = NextLine(Bytes, size, &pos);
    if (magic == NULL || strcmp(magic, "FAKEXMB1") != 0 || stored == NULL ||
        strncmp(stored, "password ", 9) != 0 || options == NULL || strncmp(options, "options", 7) != 0 ||
        ReadOptions(options + 7, loadResult) != 0) {
        goto done;
    }
    if (*loadResult >= 0) {
        result = 0;
        goto done;
    }
    if (strcmp(stored + 9, password) != 0) {
        result = 4;
        goto done;
    }
    for (;;) {
        char* header = NextLine(Bytes, size, &pos);
        if (header == NULL) break;
        char* end = NULL;
        unsigned long length = strncmp(header, "file ", 5) == 0 ? strtoul(header + 5, &end, 10) : 0;
        if (end == NULL || *end != ' ' || length > size - pos) {
            free(header);
            goto done;
        }
        struct Entry* grown = realloc(Entries, (EntryCount + 1) * sizeof *Entries);
        if (grown == NULL) {
            free(header);
            goto done;
        }
        Entries = grown;
        Entries[EntryCount].Name = strdup(end + 1);
        Entries[EntryCount].Data = Bytes + pos;
        Entries[EntryCount].Size = (uint32_t)length;
        free(header);
        if (Entries[EntryCount].Name == NULL) goto done;
        ++EntryCount;
        pos += length;
        if (pos < size && Bytes[pos] == '\n') ++pos;
    }
    result = 0;
done:
    free(magic);
    free(stored);
    free(options);
    return result;
}

XMB_EXPORT uint32_t XMB_LoadXMB(const char* path, const char* password) {
    struct FakeXmbState* state = FakeXmb_State();
    ++state->LoadCalls;
    if (password != NULL) {
        strncpy(state->LastPassword, password, sizeof state->LastPassword - 1);
        state->LastPassword[sizeof state->LastPassword - 1] = '\0';
    }
    if (!Authenticated) {
        ++state->LoadsRefusedUnauthenticated;
        return 1;
    }
    if (Open) return 9;
    if (path == NULL || password == NULL) return 2;

    FILE* file = fopen(path, "rb");
    if (file == NULL) return 2;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    if (size <= 0 || fseek(file, 0, SEEK_SET) != 0 || (Bytes = malloc((size_t)size)) == NULL ||
        fread(Bytes, 1, (size_t)size, file) != (size_t)size) {
        fclose(file);
        CloseAll();
        return 2;
    }
    fclose(file);

    long loadResult = -1;
    uint32_t result = Parse((size_t)size, password, &loadResult);
    if (result == 0 && loadResult >= 0) result = (uint32_t)loadResult;
    if (result != 0) {
        CloseAll();
        return result;
    }
    Open = 1;
    ++state->Opens;
    return 0;
}

XMB_EXPORT uint32_t XMB_GetCountOfFiles(uint32_t* count) {
    if (!Open || count == NULL) return 1;
    if (FailCount) return 3;
    *count = EntryCount;
    return 0;
}

XMB_EXPORT uint32_t XMB_GetFilename(uint32_t index, const char** name) {
    if (!Open || name == NULL || index >= EntryCount) return 1;
    if ((long)index == FailName) return 3;
    *name = Entries[index].Name;
    return 0;
}

#ifndef FAKE_XMB_WITHOUT_GETFILEDATA
XMB_EXPORT uint32_t XMB_GetFiledata(uint32_t index, const uint8_t** data, uint32_t* size) {
    if (!Open || data == NULL || size == NULL || index >= EntryCount) return 1;
    if ((long)index == FailData) return 3;
    *data = Entries[index].Data;
    *size = Entries[index].Size;
    return 0;
}
#endif

XMB_EXPORT uint32_t XMB_UnloadXMB(void) {
    if (!Open) return 1;
    CloseAll();
    ++FakeXmb_State()->Closes;
    return 0;
}
