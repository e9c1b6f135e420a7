#include "import/Settings.h"

#include <cstdlib>
#include <cstring>

#include "import/Hex.h"

namespace BapDb {

namespace {

// Any fixed 18 bytes serve; they only have to be the same wherever password texts are made and read.
constexpr uint8_t BuiltInPasswordKeyTable[PasswordKeyTableSize] = {0x5A, 0x13, 0xC7, 0x8E, 0x2B, 0x91,
                                                                   0x64, 0xF0, 0x3D, 0xA8, 0x17, 0x4C,
                                                                   0xB5, 0x7E, 0x09, 0xD2, 0x66, 0x3F};

// Built-in handshake values. Each can be replaced through its variable so that the keys are a setting
// of the installation rather than something only a rebuild can change.
constexpr uint32_t BuiltInAppId = 0x42415044u;  // "BAPD"
constexpr uint8_t BuiltInAppKey1[ContainerAppKeySize] = {0x3C, 0xA1, 0x5E, 0x77, 0x09, 0xD4,
                                                         0x62, 0x8B, 0xF0, 0x1D, 0x93, 0x4A};
constexpr uint8_t BuiltInAppKey2[ContainerAppKeySize] = {0x81, 0x26, 0xCB, 0x5F, 0xE8, 0x07,
                                                         0x74, 0x39, 0xAE, 0x52, 0x1B, 0xC6};

void GetKey(const char* variable, const uint8_t (&builtIn)[ContainerAppKeySize],
            uint8_t (&key)[ContainerAppKeySize]) {
    uint8_t parsed[ContainerAppKeySize];
    const bool valid = ReadHexSetting(variable, parsed, ContainerAppKeySize) == SettingState::Valid;
    std::memcpy(key, valid ? parsed : builtIn, sizeof key);
    std::memset(parsed, 0, sizeof parsed);
}

}  // namespace

SettingState ReadHexSetting(const char* variable, uint8_t* bytes, size_t n) {
    const char* text = std::getenv(variable);
    if (text == nullptr) return SettingState::Unset;
    return ParseHexBytes(text, bytes, n) ? SettingState::Valid : SettingState::Malformed;
}

bool GetPasswordKeyTable(uint8_t (&table)[PasswordKeyTableSize]) {
    switch (ReadHexSetting(PasswordKeyTableVariable, table, PasswordKeyTableSize)) {
        case SettingState::Unset:
            std::memcpy(table, BuiltInPasswordKeyTable, PasswordKeyTableSize);
            return true;
        case SettingState::Valid:
            return true;
        case SettingState::Malformed:
            break;
    }
    return false;
}

uint32_t GetContainerAppId() {
    const char* text = std::getenv(ContainerAppIdVariable);
    if (text == nullptr || *text == '\0') return BuiltInAppId;
    char* end = nullptr;
    // unsigned long has 32 bits on Windows, where the range check would never fire.
    unsigned long long value = std::strtoull(text, &end, 0);
    if (end == nullptr || *end != '\0' || value > 0xFFFFFFFFull) return BuiltInAppId;
    return static_cast<uint32_t>(value);
}

void GetContainerAppKey1(uint8_t (&key)[ContainerAppKeySize]) {
    GetKey(ContainerAppKey1Variable, BuiltInAppKey1, key);
}

void GetContainerAppKey2(uint8_t (&key)[ContainerAppKeySize]) {
    GetKey(ContainerAppKey2Variable, BuiltInAppKey2, key);
}

// Each key byte is mixed into the seed with a rotate-xor-multiply round, so every bit of seed and key
// reaches every bit of the answer.
uint32_t ContainerKeyAnswer(uint32_t seed, const uint8_t (&key)[ContainerAppKeySize]) {
    uint32_t value = seed ^ 0x9E3779B9u;
    for (size_t i = 0; i < ContainerAppKeySize; ++i) {
        value ^= static_cast<uint32_t>(key[i]) << ((i % 4) * 8);
        value = (value << 7) | (value >> 25);
        value *= 0x01000193u;
    }
    return value ^ (value >> 16);
}

}  // namespace BapDb
