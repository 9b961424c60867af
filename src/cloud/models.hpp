#pragma once

#include <array>
#include <optional>
#include <string>

#include "handler/command.hpp"

namespace taliro::cloud {

// The two kinds of model work Settings → Models configures.
enum class ModelGroup { Transcription, Summaries };

}  // namespace taliro::cloud

namespace taliro {

template <>
struct WireEnum<cloud::ModelGroup> {
    static constexpr std::string_view name = "ModelGroup";
    static constexpr std::array<std::string_view, 2> values = {"transcription", "summaries"};
};

}  // namespace taliro

namespace taliro::cloud {

// Settings → Models: where the application's own local service sends transcriptions and
// summaries, and the keys of those servers, kept in the secret store alone.

// A base URL left out means the built-in engine; a model left out or empty, the server's own.
struct ApplyModelSettingsArgs {
    std::optional<std::string> transcription_base_url;
    std::optional<std::string> transcription_model;
    std::optional<std::string> summary_base_url;
    std::optional<std::string> summary_model;
};
inline constexpr auto kApplyModelSettingsArgs =
    arg_list(arg("transcriptionBaseUrl", &ApplyModelSettingsArgs::transcription_base_url),
             arg("transcriptionModel", &ApplyModelSettingsArgs::transcription_model),
             arg("summaryBaseUrl", &ApplyModelSettingsArgs::summary_base_url),
             arg("summaryModel", &ApplyModelSettingsArgs::summary_model));

// A key left out or empty removes the stored one.
struct StoreModelKeyArgs {
    ModelGroup group = ModelGroup::Transcription;
    std::optional<std::string> key;
};
inline constexpr auto kStoreModelKeyArgs =
    arg_list(arg("group", &StoreModelKeyArgs::group), arg("key", &StoreModelKeyArgs::key));

// Keeps the settings and hands them, with the stored keys, to the local service, answering true;
// with a remote cloud, where Models has nothing to apply to, it keeps nothing and answers false.
// A change of the transcription server made while a recording is transcribed reaches the
// service once that recording's transcription has ended.
Result<bool> apply_model_settings(const ApplyModelSettingsArgs& args, AppContext& context);
// Stores or removes a server's key and hands the settings to the local service again.
Result<NoResult> store_model_key(const StoreModelKeyArgs& args, AppContext& context);

inline constexpr CommandSpec kApplyModelSettings =
    command<kApplyModelSettingsArgs, apply_model_settings>("apply_model_settings");
inline constexpr CommandSpec kStoreModelKey =
    command<kStoreModelKeyArgs, store_model_key>("store_model_key");

// Fails, saying why, unless `base_url` is an http or https address; `what` names the server.
Result<void> check_model_server_address(std::string_view what, const std::string& base_url);

// The secret-store entry of a group's key.
std::string model_key_account(ModelGroup group);

// The group's stored key; empty when there is none.
Result<std::string> stored_model_key(SecretStore& secrets, ModelGroup group);

}  // namespace taliro::cloud
