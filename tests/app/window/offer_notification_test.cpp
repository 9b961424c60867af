#include "app/window/offer_notification.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace taliro::window {
namespace {

using commands::NotificationButton;
using nlohmann::json;

// Writes down what reaches the desktop: "send TITLE" or "withdraw".
class NotifierLog final : public DesktopNotifier {
  public:
    explicit NotifierLog(std::vector<std::string>& log) : m_log(log) {}
    void send(const DesktopNotice& notice) override { m_log.push_back("send " + notice.title); }
    void withdraw() override { m_log.emplace_back("withdraw"); }

  private:
    std::vector<std::string>& m_log;
};

const DesktopNotice kZoom{
    .title = "Zoom is using your microphone",
    .buttons = {{.action = "record", .label = "Record meeting", .opens_window = true},
                {.action = "ignore", .label = "Not this app"}}};
const DesktopNotice kZoomWaiting{
    .title = "Zoom is using your microphone",
    .body = "A recording is waiting to be transcribed or discarded.",
    .buttons = {{.action = "record", .label = "Save waiting recording, then record meeting"}}};
const DesktopNotice kTeams{.title = "Teams is using your microphone"};

TEST(OfferNotificationTest, ReachesTheDesktopOnlyWhileTheWindowIsOutOfSight) {
    // One step: the window's sight or the page's offer changes; then what reached the desktop.
    struct Step {
        std::optional<bool> in_sight;
        std::optional<std::optional<DesktopNotice>> offer;
        std::vector<std::string> sent;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"an offer while the window is in sight stays in the window",
         {{.in_sight = true}, {.offer = kZoom}, {.offer = std::optional<DesktopNotice>()}}},
        {"an offer while the window is out of sight goes out, and is withdrawn with the offer",
         {{.in_sight = false},
          {.offer = kZoom, .sent = {"send Zoom is using your microphone"}},
          {.offer = std::optional<DesktopNotice>(), .sent = {"withdraw"}}}},
        {"the window leaving sight while an offer stands sends it, once",
         {{.in_sight = true},
          {.offer = kZoom},
          {.in_sight = false, .sent = {"send Zoom is using your microphone"}},
          {.in_sight = true},
          {.in_sight = false},
          {.offer = kZoom}}},
        {"a sent notice follows the offer's wording, in sight or not",
         {{.in_sight = false},
          {.offer = kZoom, .sent = {"send Zoom is using your microphone"}},
          {.in_sight = true},
          {.offer = kZoomWaiting, .sent = {"send Zoom is using your microphone"}},
          {.offer = kTeams, .sent = {"send Teams is using your microphone"}}}},
        {"nothing is withdrawn that was never sent",
         {{.in_sight = true}, {.offer = kZoom}, {.offer = std::optional<DesktopNotice>()}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        OfferNotification notification;
        notification.connect(std::make_unique<NotifierLog>(log));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            log.clear();
            if (step.in_sight) notification.set_in_sight(*step.in_sight);
            if (step.offer) notification.set_offer(*step.offer);
            EXPECT_EQ(log, step.sent) << c.name << ", step " << i + 1;
        }
    }
}

TEST(OfferNotificationTest, AnOfferMadeBeforeTheDesktopIsReachedGoesOutOnceItIs) {
    std::vector<std::string> log;
    OfferNotification notification;
    notification.set_offer(kZoom);
    notification.connect(std::make_unique<NotifierLog>(log));
    EXPECT_EQ(log, std::vector<std::string>{"send Zoom is using your microphone"});
}

TEST(OfferNotificationTest, KnowsTheButtonsOfTheNoticeSent) {
    std::vector<std::string> log;
    OfferNotification notification;
    notification.connect(std::make_unique<NotifierLog>(log));
    EXPECT_EQ(notification.sent_button("record"), nullptr);
    notification.set_offer(kZoom);
    ASSERT_NE(notification.sent_button("record"), nullptr);
    EXPECT_TRUE(notification.sent_button("record")->opens_window);
    EXPECT_FALSE(notification.sent_button("ignore")->opens_window);
    EXPECT_EQ(notification.sent_button("stop"), nullptr);
}

TEST(OfferNotificationTest, ReadsTheNoticeAndRefusesMalformedButtons) {
    auto read = read_args<commands::kShowCallNotificationArgs>(
        "show_call_notification",
        json::parse(R"({"title": "Zoom is using your microphone", "body": null, "buttons": [
            {"action": "record", "label": "Record meeting", "opensWindow": true},
            {"action": "ignore", "label": "Not this app"}]})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->body);
    EXPECT_EQ(read->buttons,
              (std::vector<NotificationButton>{
                  {.action = "record", .label = "Record meeting", .opens_window = true},
                  {.action = "ignore", .label = "Not this app"}}));

    for (const char* buttons :
         {R"([{"action": "record"}])", R"([{"action": "", "label": "X"}])",
          R"([{"action": "a", "label": ""}])",
          R"([{"action": "a", "label": "X", "opensWindow": "yes"}])", R"(["Record meeting"])"}) {
        const auto refused = read_args<commands::kShowCallNotificationArgs>(
            "show_call_notification", json{{"title", "T"}, {"buttons", json::parse(buttons)}});
        ASSERT_FALSE(refused) << buttons;
        EXPECT_NE(refused.error().find("each button must be an object"), std::string::npos)
            << refused.error();
    }
}

}  // namespace
}  // namespace taliro::window
