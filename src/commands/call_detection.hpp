#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/event_sink.hpp"
#include "handler/command.hpp"
#include "modules/calls/call_tracker.hpp"

namespace taliro::commands {

enum class CallOfferAnswer { Record, Dismiss };

}  // namespace taliro::commands

namespace taliro {

template <>
struct WireEnum<calls::CallNoticeKind> {
    static constexpr std::string_view name = "CallNoticeKind";
    static constexpr std::array<std::string_view, 3> values = {"offer", "withdrawn", "ended"};
};

template <>
struct WireEnum<commands::CallOfferAnswer> {
    static constexpr std::string_view name = "CallOfferAnswer";
    static constexpr std::array<std::string_view, 2> values = {"record", "dismiss"};
};

}  // namespace taliro

namespace taliro::commands {

// Another application's call started or ended, or an offer for it lapsed.
struct CallOffer {
    calls::CallNoticeKind kind = calls::CallNoticeKind::Offer;
    std::string app;   // the key "Not this app" puts in the ignore list
    std::string name;  // the application as people know it
    // The output its sound plays to when that is not the default output: a recording of the call
    // records that output instead. Null otherwise.
    std::optional<std::string> output;
    std::optional<std::string> output_label;  // that output as people know it

    static constexpr auto kWire =
        wire_record("CallOffer", field("kind", &CallOffer::kind), field("app", &CallOffer::app),
                    field("name", &CallOffer::name), field("output", &CallOffer::output),
                    field("outputLabel", &CallOffer::output_label));
};
inline constexpr Event<CallOffer> kCallOfferEvent{"call-offer"};

// The event for a notice of the watcher.
CallOffer call_offer_of(const calls::CallNotice& notice);

// Whether calls are noticed here, and if not, why.
struct CallDetectionStatus {
    bool available = false;
    std::optional<std::string> reason;  // set exactly when not available

    static constexpr auto kWire =
        wire_record("CallDetectionStatus", field("available", &CallDetectionStatus::available),
                    field("reason", &CallDetectionStatus::reason));
};

struct ApplyCallDetectionSettingsArgs {
    bool offer_on_call = true;
    bool any_application = false;
    std::vector<std::string> ignored;
};
inline constexpr auto kApplyCallDetectionSettingsArgs =
    arg_list(arg("offerOnCall", &ApplyCallDetectionSettingsArgs::offer_on_call),
             arg("anyApplication", &ApplyCallDetectionSettingsArgs::any_application),
             arg("ignored", &ApplyCallDetectionSettingsArgs::ignored));

struct AnswerCallOfferArgs {
    std::string app;
    CallOfferAnswer answer = CallOfferAnswer::Dismiss;
};
inline constexpr auto kAnswerCallOfferArgs =
    arg_list(arg("app", &AnswerCallOfferArgs::app), arg("answer", &AnswerCallOfferArgs::answer));

struct SetCallRecordingArgs {
    bool recording = false;
};
inline constexpr auto kSetCallRecordingArgs =
    arg_list(arg("recording", &SetCallRecordingArgs::recording));

// The page's settings for noticing calls, and the answer whether they can be noticed here.
Result<CallDetectionStatus> apply_call_detection_settings(
    const ApplyCallDetectionSettingsArgs& args, AppContext& context);
// The user's answer to an offer: a recording of the call starts, or no more offers this call.
Result<NoResult> answer_call_offer(const AnswerCallOfferArgs& args, AppContext& context);
// Whether the application records: while it does, no offer is made.
Result<NoResult> set_call_recording(const SetCallRecordingArgs& args, AppContext& context);

inline constexpr CommandSpec kApplyCallDetectionSettings =
    command<kApplyCallDetectionSettingsArgs, apply_call_detection_settings>(
        "apply_call_detection_settings");
inline constexpr CommandSpec kAnswerCallOffer =
    command<kAnswerCallOfferArgs, answer_call_offer>("answer_call_offer");
inline constexpr CommandSpec kSetCallRecording =
    command<kSetCallRecordingArgs, set_call_recording>("set_call_recording");

}  // namespace taliro::commands
