#pragma once

#include <string>

namespace taliro {

// A fresh random (version 4) UUID in its 36-character lower-case hyphenated form.
std::string new_uuid_v4();

}  // namespace taliro
