/*
 * Removes scratch files when their owner goes away and looks up form fields by name.
 */
#include "cloud_local/upload.hpp"

namespace taliro::cloud_local {

ScratchFile::~ScratchFile() {
    // A moved-from object has an empty path; its file now belongs to another.
    if (m_path.empty()) return;
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, which a destructor must
    // not do.
    std::filesystem::remove(m_path, ignored);
}

std::optional<std::string> UploadedForm::field(std::string_view name) const {
    for (const auto& [field_name, value] : fields)
        if (field_name == name) return value;
    return std::nullopt;
}

}  // namespace taliro::cloud_local
