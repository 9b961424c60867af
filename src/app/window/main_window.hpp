#pragma once

#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/window/bridge.hpp"
#include "app/window/glib_ptr.hpp"
#include "app/window/offer_notification.hpp"
#include "app/window/page_event_sink.hpp"
#include "app/window/window_service_host.hpp"
#include "app/window/window_setup.hpp"

namespace taliro::window {

// The application's one window: a GTK window holding the web view with the page, the bridge,
// the navigation and permission policies and the file drop. Main thread only.
class MainWindow {
  public:
    // Creates the window (not yet shown) and starts loading the page, so that the web process
    // starts while the application registers; the window keeps `setup`, `router` and `events` by
    // reference.
    MainWindow(const WindowSetup& setup, Router& router, PageEventSink& events);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    // Joins `app`, which must have started, and shows the window or brings it to the front; the
    // page stays as it is.
    void present(GtkApplication* app);
    // Sends the page's call offers to the desktop while the window is out of sight, through the
    // notifications of `app`, which must have registered.
    void start_notifications(GApplication* app);
    // The web view, for the automation session that drives the window.
    WebKitWebView* web_view() const { return m_view; }

  private:
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer self);
    // Tells the offer's notification whether the window is in sight: focused and not minimised.
    void sight_changed();
    // A button of the notification, or the notification itself, was pressed.
    void on_notification_action(const std::string& action);

    const WindowSetup& m_setup;
    PageEventSink& m_events;
    GtkWidget* m_window;
    // Held beyond the window's own reference so that the bridge can always let go of it.
    GObjectPtr<WebKitWebView> m_view_ref;
    WebKitWebView* m_view;
    OfferNotification m_offer_notification;
    WindowServiceHost m_services;
    std::unique_ptr<Bridge> m_bridge;
};

}  // namespace taliro::window
