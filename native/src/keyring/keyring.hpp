// The share-service password in the desktop's credential store (the Secret
// Service, through libsecret), and the commands read_share_password and
// write_share_password that reach it.
//
// One entry: schema "com.talvo.quarv.SharePassword" with the attribute
// service = "gdtf-share", label "Quarvine: GDTF Share password", in the
// default collection. There is no fallback: without a credential store the
// password is not kept anywhere, and the caller is told so.
//
// Error texts (the store's own reason after the colon; never the password):
//   "Failed to read the password from the keyring: {}"
//   "Failed to store the password in the keyring: {}"
//   "Failed to remove the password from the keyring: {}"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "call/table.hpp"
#include "common/expected.hpp"

namespace quarvine::keyring {

inline constexpr const char* kSchemaName = "com.talvo.quarv.SharePassword";
inline constexpr const char* kServiceAttribute = "service";
inline constexpr const char* kServiceValue = "gdtf-share";
inline constexpr const char* kLabel = "Quarvine: GDTF Share password";

// The stored password, or an empty text when there is no entry.
Expected<std::string> read_share_password();

// Stores the password, replacing any earlier one; an empty text removes the
// entry (removing an entry that is not there succeeds).
Expected<void> write_share_password(std::string_view password);

//   read_share_password {} -> the password text ("" when none)
//   write_share_password {password} -> null
void add_keyring_rows(CommandTable& table);

}  // namespace quarvine::keyring
