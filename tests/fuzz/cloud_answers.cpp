// The cloud account API's answers: registration, account state, top-up and portal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_reader.hpp"
#include "cloud/records.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using taliro::fuzz::require;

// Answers may hold the installation's key, so a refusal names the field, never a value: it reads
// the same whatever the answer's strings say.
template <typename Record>
void decode(const nlohmann::json& json) {
    const auto record = Record::from_json(json);
    if (record) return;
    require(!record.error().empty(), "a refused answer says why");
    if (!json.is_object()) return;
    nlohmann::json blanked = json;
    for (auto& [key, value] : blanked.items())
        if (value.is_string()) value = "x";
    const auto again = Record::from_json(blanked);
    require(!again && again.error() == record.error(), "a refusal never quotes a value");
}

template <typename Record>
void decode_and_show(const nlohmann::json& json) {
    decode<Record>(json);
    if (const auto record = Record::from_json(json))
        require(!taliro::to_json_text(taliro::to_value(*record)).empty(),
                "a record turns into JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto json = taliro::read_json(body);
    if (!json) return 0;
    decode<taliro::cloud::RegisterResponse>(*json);
    decode_and_show<taliro::cloud::MeResponse>(*json);
    decode_and_show<taliro::cloud::CheckoutResponse>(*json);
    decode_and_show<taliro::cloud::PortalResponse>(*json);
    return 0;
}
