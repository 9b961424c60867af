#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/stand_in_cloud.hpp"

namespace taliro::testing {

// One part of a multipart/form-data body: its header lines (joined by CRLF) and its content.
using SentFormPart = std::pair<std::string, std::string>;

// The parts of a recorded multipart/form-data request, in the order they were sent; empty when
// the request carried no such form.
std::vector<SentFormPart> form_parts(const RecordedRequest& request);

}  // namespace taliro::testing
