#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cloud/models.hpp"
#include "handler/command.hpp"

namespace taliro::cloud {

// What a model server's test found, in the words the Test button shows.
enum class ModelCheckOutcome { Working, Unreachable, KeyRefused, UnknownModel, TooSlow, Failed };

}  // namespace taliro::cloud

namespace taliro {

template <>
struct WireEnum<cloud::ModelCheckOutcome> {
    static constexpr std::string_view name = "ModelCheckOutcome";
    static constexpr std::array<std::string_view, 6> values = {
        "working", "unreachable", "keyRefused", "unknownModel", "tooSlow", "failed"};
};

}  // namespace taliro

namespace taliro::cloud {

// The server to test, with the group's stored key.
struct TestModelServerArgs {
    ModelGroup group = ModelGroup::Transcription;
    std::string base_url;
    std::optional<std::string> model;
};
inline constexpr auto kTestModelServerArgs = arg_list(
    arg("group", &TestModelServerArgs::group), arg("baseUrl", &TestModelServerArgs::base_url),
    arg("model", &TestModelServerArgs::model));

struct ModelCheck {
    ModelCheckOutcome outcome = ModelCheckOutcome::Working;
    std::string message;
    // The server's models from GET /models, empty when it lists none.
    std::vector<std::string> models;

    static constexpr auto kWire =
        wire_record("ModelCheck", field("outcome", &ModelCheck::outcome),
                    field("message", &ModelCheck::message), field("models", &ModelCheck::models));
};

// Asks the server for its models, then has the model do a little work for real: a second of
// silence transcribed, or a one-word chat. Every outcome is an answer; only a bad address or an
// unreadable key store fail.
Result<ModelCheck> test_model_server(const TestModelServerArgs& args, AppContext& context);

inline constexpr CommandSpec kTestModelServer =
    command<kTestModelServerArgs, test_model_server>("test_model_server");

}  // namespace taliro::cloud
