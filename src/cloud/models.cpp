#include "cloud/models.hpp"

#include <mutex>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cloud/storage.hpp"

namespace taliro::cloud {
namespace {

using nlohmann::json;

void hand_held_change(CloudContext& cloud);

Result<std::optional<ModelServer>> model_server(std::string_view what,
                                                const std::optional<std::string>& base_url,
                                                const std::optional<std::string>& model) {
    if (!base_url) return std::nullopt;
    TALIRO_RETURN_IF_ERROR(check_model_server_address(what, *base_url));
    return ModelServer{*base_url, model && !model->empty() ? model : std::nullopt};
}

// One kind's part of the service's control body, with the stored key.
Result<json> upstream(SecretStore& secrets, ModelGroup group,
                      const std::optional<ModelServer>& server) {
    if (!server) return json(nullptr);
    TALIRO_TRY(auto key, stored_model_key(secrets, group));
    json out = {{"base_url", server->base_url}, {"key", key}};
    if (server->model) out["model"] = *server->model;
    return out;
}

// Hands the kept settings to the local service, when this core uses one. While a recording is
// transcribed the service keeps the transcription server it had, and the change follows once no
// recording holds it any more.
Result<NoResult> hand_to_service(CloudContext& cloud) {
    auto* service = std::get_if<std::unique_ptr<LocalCloudService>>(&cloud.api_base);
    if (!service) return NoResult{};
    bool held = false;
    {
        std::lock_guard handing(cloud.models_hand_over);
        ModelSettings models;
        {
            std::lock_guard lock(cloud.models_mutex);
            models = cloud.models;
        }
        held = cloud.transcription_change.held();
        json transcription = cloud.transcription_given;
        if (!held) {
            TALIRO_TRY(transcription,
                       upstream(*cloud.secrets, ModelGroup::Transcription, models.transcription));
        }
        TALIRO_TRY(auto chat, upstream(*cloud.secrets, ModelGroup::Summaries, models.summaries));
        auto given = (*service)->set_upstreams(
            json{{"transcription", transcription}, {"chat", std::move(chat)}}.dump());
        if (!given)
            return fail(ErrorKind::NetworkError,
                        "The model settings were kept, but " + given.error() + ".");
        cloud.transcription_given = std::move(transcription);
    }
    // Asked for outside the hand-over's lock: with the recording done meanwhile, it runs now.
    if (held) cloud.transcription_change.make_when_free([&cloud] { hand_held_change(cloud); });
    return NoResult{};
}

void hand_held_change(CloudContext& cloud) {
    if (auto handed = hand_to_service(cloud); !handed)
        write_diagnostic_line(
            "[taliro-companion] the transcription model chosen while recording "
            "could not be handed to the local service: " +
            handed.error().display());
}

bool uses_own_service(const CloudContext& cloud) {
    return std::holds_alternative<std::unique_ptr<LocalCloudService>>(cloud.api_base);
}

}  // namespace

Result<void> check_model_server_address(std::string_view what, const std::string& base_url) {
    // Only http and https are spoken; anything else (a file, a header slipped into the address)
    // is refused before it is kept or reached.
    const bool web = base_url.starts_with("http://") || base_url.starts_with("https://");
    if (!web || base_url.find_first_of(" \r\n\t") != std::string::npos || base_url.ends_with("//"))
        return fail(ErrorKind::ValidationError,
                    fmt::format("The {} server's address must begin with http:// or https://, "
                                "as in http://localhost:11434/v1, not \"{}\".",
                                what, base_url));
    return {};
}

std::string model_key_account(ModelGroup group) {
    return "model_key_" + std::string(wire_name(group));
}

Result<std::string> stored_model_key(SecretStore& secrets, ModelGroup group) {
    TALIRO_TRY(auto key, storage::get(secrets, model_key_account(group)));
    return key.value_or(std::string());
}

Result<bool> apply_model_settings(const ApplyModelSettingsArgs& args, AppContext& context) {
    // With a remote cloud there is no service of ours to give them to.
    if (!uses_own_service(context.cloud)) return false;
    TALIRO_TRY(auto transcription, model_server("transcription", args.transcription_base_url,
                                                args.transcription_model));
    TALIRO_TRY(auto summaries,
               model_server("summaries", args.summary_base_url, args.summary_model));
    {
        std::lock_guard lock(context.cloud.models_mutex);
        context.cloud.models = ModelSettings{std::move(transcription), std::move(summaries)};
    }
    TALIRO_RETURN_IF_ERROR(hand_to_service(context.cloud));
    return true;
}

Result<NoResult> store_model_key(const StoreModelKeyArgs& args, AppContext& context) {
    TALIRO_RETURN_IF_ERROR(
        storage::set(*context.cloud.secrets, model_key_account(args.group), args.key.value_or("")));
    return hand_to_service(context.cloud);
}

}  // namespace taliro::cloud
