/*
 * Translates between the page's call commands and the call detection held in the context, which
 * keeps all the state; nothing is stored here.
 */
#include "commands/call_detection.hpp"

namespace taliro::commands {

// An empty output in the notice means none to name, so both output fields become null together,
// even if the notice carries a label.
CallOffer call_offer_of(const calls::CallNotice& notice) {
    return {
        .kind = notice.kind,
        .app = notice.owner.key,
        .name = notice.owner.label,
        .output = notice.output.empty() ? std::nullopt : std::optional(notice.output),
        .output_label = notice.output.empty() ? std::nullopt : std::optional(notice.output_label)};
}

Result<CallDetectionStatus> apply_call_detection_settings(
    const ApplyCallDetectionSettingsArgs& args, AppContext& context) {
    context.call_detection.apply_settings({.offer_on_call = args.offer_on_call,
                                           .any_application = args.any_application,
                                           .ignored = args.ignored});
    auto reason = context.call_detection.unavailable_reason();
    // Initialisers in braces run left to right, so `available` is worked out before `reason` is
    // moved from.
    return CallDetectionStatus{.available = !reason, .reason = std::move(reason)};
}

Result<NoResult> answer_call_offer(const AnswerCallOfferArgs& args, AppContext& context) {
    // Every answer but Record counts as a dismissal.
    if (args.answer == CallOfferAnswer::Record)
        context.call_detection.offer_accepted(args.app);
    else
        context.call_detection.offer_dismissed(args.app);
    return nullptr;
}

Result<NoResult> set_call_recording(const SetCallRecordingArgs& args, AppContext& context) {
    context.call_detection.set_recording(args.recording);
    return nullptr;
}

}  // namespace taliro::commands
