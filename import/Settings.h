// The key settings of the installation: read from the environment when needed, each with a built-in
// value, so that nothing needs to be set for the usual container library.
#ifndef BAPDB_IMPORT_SETTINGS_H
#define BAPDB_IMPORT_SETTINGS_H

#include <cstddef>
#include <cstdint>

namespace BapDb {

// Number of bytes of the key that offsets the bytes of a password text.
constexpr size_t PasswordKeyTableSize = 18;
// Bytes of each of the container library's two handshake keys.
constexpr size_t ContainerAppKeySize = 12;

// Environment variables: 36, 24 and 24 hexadecimal digits, and a number in C syntax.
constexpr const char* PasswordKeyTableVariable = "BAPDB_PASSWORD_KEY_TABLE";
constexpr const char* ContainerAppKey1Variable = "BAPDB_CONTAINER_APP_KEY1";
constexpr const char* ContainerAppKey2Variable = "BAPDB_CONTAINER_APP_KEY2";
constexpr const char* ContainerAppIdVariable = "BAPDB_CONTAINER_APP_ID";

enum class SettingState { Unset, Valid, Malformed };

// The variable as exactly 2n hexadecimal digits into n bytes; bytes are unspecified unless Valid.
SettingState ReadHexSetting(const char* variable, uint8_t* bytes, size_t n);

// The password key in effect: the variable when set, else the built-in one. False when the variable is
// set but malformed: a wrong key would only produce wrong passwords.
bool GetPasswordKeyTable(uint8_t (&table)[PasswordKeyTableSize]);
// The container handshake's application id and keys; a malformed setting falls back to the built-in
// value, since the library then refuses the handshake as it would refuse a wrong key.
uint32_t GetContainerAppId();
void GetContainerAppKey1(uint8_t (&key)[ContainerAppKeySize]);
void GetContainerAppKey2(uint8_t (&key)[ContainerAppKeySize]);
// The handshake's answer to the library's seed for one of the keys (both sides compute it).
uint32_t ContainerKeyAnswer(uint32_t seed, const uint8_t (&key)[ContainerAppKeySize]);

}  // namespace BapDb

#endif
