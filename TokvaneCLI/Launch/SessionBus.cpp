/*
 * Wraps the few libdbus calls that the open and refresh commands need, and finds each function by
 * name in libdbus-1.so.3 at run time. Building a Library loads the shared object and fills one
 * member per function, so a missing library or symbol throws std::runtime_error before any call is
 * made. The constructor then opens a private session-bus connection, and the destructor flushes,
 * closes and releases it. hasOwner, openURIs and emitSignal each work through that connection.
 * Library::Error pairs a DBusError's init with its free, so the error is released on every path,
 * including when an exception leaves.
 */
#include "TokvaneCLI/Launch/SessionBus.hpp"

#include <dbus/dbus.h>
#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "TokvaneCore/Bus/BusNames.hpp"
#include "TokvaneCore/Bus/LaunchToken.hpp"

namespace tokvane::cli {

namespace {

// openURIs blocks for at most 10 seconds waiting for the callee's reply. After that the call fails
// with the bus's error text, and openURIs throws.
constexpr int callTimeoutMilliseconds = 10'000;

// RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than at the
// first call. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded later. The
// handle is never closed.
void* loadLibrary() {
  void* handle = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(std::string("cannot load libdbus: ") + dlerror());
  return handle;
}

// Looks up one name and casts it to the pointer type taken from the dbus.h declaration, so each
// call through the member is type-checked against the header. A name the library lacks throws, and
// the message carries that name.
template <class Function>
Function symbol(void* handle, const char* name) {
  void* found = dlsym(handle, name);
  if (!found) throw std::runtime_error(std::string("cannot load libdbus: it lacks ") + name);
  return reinterpret_cast<Function>(found);
}

}  // namespace

// libdbus' functions, looked up in the library loaded at run time (it stays
// loaded until the process ends: libdbus keeps state of its own).
struct SessionBus::Library {
// A member named like the function it holds (the argument is a name, which
// no parentheses may enclose).
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define TOKVANE_DBUS_FUNCTION(name) decltype(&::name) name = symbol<decltype(&::name)>(handle, #name)
  // handle has to stay the first member. Members are initialised in declaration order, and every
  // macro line below reads handle.
  void* handle = loadLibrary();
  // Each line expands to a member named like the function, for example `dbus_error_init =
  // symbol<decltype(&::dbus_error_init)>(handle, "dbus_error_init")`.
  TOKVANE_DBUS_FUNCTION(dbus_error_init);
  TOKVANE_DBUS_FUNCTION(dbus_error_free);
  TOKVANE_DBUS_FUNCTION(dbus_error_is_set);
  TOKVANE_DBUS_FUNCTION(dbus_bus_get_private);
  TOKVANE_DBUS_FUNCTION(dbus_connection_set_exit_on_disconnect);
  TOKVANE_DBUS_FUNCTION(dbus_connection_close);
  TOKVANE_DBUS_FUNCTION(dbus_connection_unref);
  TOKVANE_DBUS_FUNCTION(dbus_connection_send);
  TOKVANE_DBUS_FUNCTION(dbus_connection_flush);
  TOKVANE_DBUS_FUNCTION(dbus_connection_send_with_reply_and_block);
  TOKVANE_DBUS_FUNCTION(dbus_bus_name_has_owner);
  TOKVANE_DBUS_FUNCTION(dbus_message_new_signal);
  TOKVANE_DBUS_FUNCTION(dbus_message_new_method_call);
  TOKVANE_DBUS_FUNCTION(dbus_message_unref);
  TOKVANE_DBUS_FUNCTION(dbus_message_iter_init_append);
  TOKVANE_DBUS_FUNCTION(dbus_message_iter_open_container);
  TOKVANE_DBUS_FUNCTION(dbus_message_iter_append_basic);
  TOKVANE_DBUS_FUNCTION(dbus_message_iter_close_container);
#undef TOKVANE_DBUS_FUNCTION

  // An error filled in by a call, freed with it.
  class Error {
   public:
    // Copying is deleted because two copies would free the same DBusError twice.
    explicit Error(Library& library) : library_(library) { library_.dbus_error_init(&error_); }
    ~Error() { library_.dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    DBusError* get() { return &error_; }
    bool isSet() const { return library_.dbus_error_is_set(&error_); }
    // The name and the message may each be null. Each is then replaced by an empty string, which
    // gives just ": " when neither is set.
    std::string text() const {
      return std::string(error_.name ? error_.name : "") + ": " + (error_.message ? error_.message : "");
    }

   private:
    Library& library_;
    DBusError error_{};
  };
};

// library_ is built first, so a load failure throws before any connection is attempted.
SessionBus::SessionBus() : library_(std::make_unique<Library>()) {
  Library::Error error(*library_);
  // A private connection, closed by this object: nothing else in the
  // process shares it.
  DBusConnection* connection = library_->dbus_bus_get_private(DBUS_BUS_SESSION, error.get());
  if (!connection) throw std::runtime_error("no session bus: " + error.text());
  // Turned off so that losing the bus shows up as failed calls here, instead of ending this
  // process.
  library_->dbus_connection_set_exit_on_disconnect(connection, false);
  // Kept as void* so the header needs no dbus.h.
  connection_ = connection;
}

SessionBus::~SessionBus() {
  auto* connection = static_cast<DBusConnection*>(connection_);
  if (!connection) return;
  // The flush comes before the close so that anything still queued, such as a signal, is written
  // out before the connection goes.
  library_->dbus_connection_flush(connection);
  library_->dbus_connection_close(connection);
  library_->dbus_connection_unref(connection);
}

// The error is checked instead of the return value, because false means both "no owner" and a
// failed call.
bool SessionBus::hasOwner(const std::string& name) {
  Library::Error error(*library_);
  const bool owned =
      library_->dbus_bus_name_has_owner(static_cast<DBusConnection*>(connection_), name.c_str(), error.get());
  if (error.isSet()) throw std::runtime_error(error.text());
  return owned;
}

// Builds the argument list Open(as uris, a{sv} platform data): an array of strings, then a
// dictionary from string to variant.
void SessionBus::openURIs(const std::string& name, const std::string& path, const std::vector<std::string>& uris) {
  Library& dbus = *library_;
  DBusMessage* call =
      dbus.dbus_message_new_method_call(name.c_str(), path.c_str(), BusNames::freedesktopApplication, "Open");
  if (!call) throw std::runtime_error("out of memory");
  DBusMessageIter arguments;
  DBusMessageIter list;
  DBusMessageIter platformData;
  dbus.dbus_message_iter_init_append(call, &arguments);
  // DBUS_TYPE_STRING_AS_STRING is the element signature of the string array.
  dbus.dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &list);
  for (const std::string& uri : uris) {
    const char* text = uri.c_str();
    // For a string, append_basic takes the address of the char pointer, not the pointer itself.
    dbus.dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &text);
  }
  dbus.dbus_message_iter_close_container(&arguments, &list);
  // The launcher's token, so that the running program may raise its window.
  dbus.dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &platformData);
  // Either variable may be null when it is not set. Each pair that launchPlatformData yields
  // becomes one entry whose variant holds a string, and no pairs gives an empty dictionary.
  for (const auto& [key, value] :
       launchPlatformData(std::getenv("XDG_ACTIVATION_TOKEN"), std::getenv("DESKTOP_STARTUP_ID"))) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    const char* keyText = key.c_str();
    const char* valueText = value.c_str();
    // A dict-entry container takes a null signature; its key and value are appended inside it.
    dbus.dbus_message_iter_open_container(&platformData, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus.dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &keyText);
    dbus.dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &variant);
    dbus.dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &valueText);
    dbus.dbus_message_iter_close_container(&entry, &variant);
    dbus.dbus_message_iter_close_container(&platformData, &entry);
  }
  dbus.dbus_message_iter_close_container(&arguments, &platformData);

  // Created just before the blocking call so it is ready to receive the call's failure.
  Library::Error error(dbus);
  DBusMessage* reply = dbus.dbus_connection_send_with_reply_and_block(static_cast<DBusConnection*>(connection_), call,
                                                                      callTimeoutMilliseconds, error.get());
  // The call message is released on both outcomes, before any throw.
  dbus.dbus_message_unref(call);
  // A null reply means the call failed, for example by timeout, an unknown name, or an error reply
  // from the callee. error.text() then carries that error's name and message.
  if (!reply) throw std::runtime_error(error.text());
  dbus.dbus_message_unref(reply);
}

void SessionBus::emitSignal(const std::string& path, const std::string& interface, const std::string& member,
                            const std::string& text) {
  Library& dbus = *library_;
  // A null message is reported as out of memory.
  DBusMessage* signal = dbus.dbus_message_new_signal(path.c_str(), interface.c_str(), member.c_str());
  if (!signal) throw std::runtime_error("out of memory");
  DBusMessageIter arguments;
  dbus.dbus_message_iter_init_append(signal, &arguments);
  const char* value = text.c_str();
  dbus.dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &value);
  // This only queues the message. The serial is not wanted, so null is passed, and a false result
  // is reported as out of memory.
  const bool queued = dbus.dbus_connection_send(static_cast<DBusConnection*>(connection_), signal, nullptr);
  dbus.dbus_message_unref(signal);
  if (!queued) throw std::runtime_error("out of memory");
  // Blocks until the queue is written, so the signal is with the bus before the caller returns and
  // the process may exit.
  dbus.dbus_connection_flush(static_cast<DBusConnection*>(connection_));
}

}  // namespace tokvane::cli
