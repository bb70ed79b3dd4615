#pragma once

// The text rules of connected-line identity: the name-addr part of a Remote-Party-ID value, and whether a
// number the far end asserts only echoes the number this end asserted itself.

#include <string>
#include <string_view>

namespace varrow::connected_line {

// "Bob" <sip:1@x>;party=calling -> "Bob" <sip:1@x>; sip:1@x;party=calling -> sip:1@x.
std::string nameAddrBeforePartyParams(std::string_view value);

// The digits of both user parts are equal, or, with at least seven digits each, one ends with the other
// (a national number against its international form).
bool echoesOwnNumber(std::string_view ownUser, std::string_view newUser);

}  // namespace varrow::connected_line
