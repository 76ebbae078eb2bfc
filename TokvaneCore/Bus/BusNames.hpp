#pragma once

// The session-bus contract between the programs (the tray program, the
// widget program and the command line): every name, object path, interface
// and member one of them uses to reach another. Plain names, so that each
// program's bus code, Qt's or libdbus', reads them from here.
namespace tokvane::BusNames {

// The tray program: its bus name (also its .desktop file's name) and its
// object, which answers org.freedesktop.Application. Opening openURL there
// shows the popover.
inline constexpr const char* applicationID = "app.tokvane.Tokvane";
inline constexpr const char* applicationPath = "/app/tokvane/Tokvane";
inline constexpr const char* freedesktopApplication = "org.freedesktop.Application";
inline constexpr const char* openURL = "tokvane://open";

// The widget program's single instance: its bus name (also its .desktop
// file's name) and its object, whose ShowGallery() shows the gallery.
inline constexpr const char* widgetsID = "app.tokvane.TokvaneWidgets";
inline constexpr const char* widgetsInstancePath = "/app/tokvane/TokvaneWidgets";
inline constexpr const char* widgetsInstanceInterface = "app.tokvane.TokvaneWidgets";
inline constexpr const char* showGalleryMethod = "ShowGallery";

// Named notifications: the signal Posted(s name). Member names cannot hold
// dots, so the name travels as the argument; the widgets post the refresh
// request.
inline constexpr const char* notificationsPath = "/app/tokvane/Notifications";
inline constexpr const char* notificationsInterface = "app.tokvane.Notifications";
inline constexpr const char* notificationsSignal = "Posted";
inline constexpr const char* refreshNotification = "app.tokvane.refresh";

// Reload of every widget timeline: the signal ReloadAllTimelines(), which
// the tray program sends when the data changed.
inline constexpr const char* widgetsPath = "/app/tokvane/Widgets";
inline constexpr const char* widgetsInterface = "app.tokvane.Widgets";
inline constexpr const char* widgetsReloadSignal = "ReloadAllTimelines";

}  // namespace tokvane::BusNames
