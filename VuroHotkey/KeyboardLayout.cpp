#include "VuroHotkey/KeyboardLayout.hpp"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QByteArray>
#include <array>
#include <memory>

#include "VuroHotkey/KeyPositions.hpp"
#include "VuroHotkey/X11Keyboard.hpp"

namespace vuro {

namespace {

struct ContextFree {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapFree {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateFree {
  void operator()(xkb_state* state) const { xkb_state_unref(state); }
};

// The layout in use. A state with no modifier held, in the active group.
struct Layout {
  std::unique_ptr<xkb_context, ContextFree> context;
  std::unique_ptr<xkb_keymap, KeymapFree> keymap;
  std::unique_ptr<xkb_state, StateFree> state;
  bool named = false;         // a layout chosen by name, not the X server's
  bool systemLoaded = false;  // the X server's keymap has been read (or found missing)
  xkb_layout_index_t group = 0;
};

Layout& layout() {
  static Layout instance;
  return instance;
}

xkb_context* context() {
  Layout& current = layout();
  if (!current.context) {
    // The environment's XKB_DEFAULT_* must not choose a named layout for us.
    current.context.reset(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    // A layout name it does not know is answered by having no layout.
    if (current.context) xkb_context_set_log_level(current.context.get(), XKB_LOG_LEVEL_CRITICAL);
  }
  return current.context.get();
}

void setKeymap(xkb_keymap* keymap, xkb_layout_index_t group) {
  Layout& current = layout();
  current.keymap.reset(keymap);
  current.state.reset();
  current.group = group;
  if (keymap == nullptr) return;
  current.state.reset(xkb_state_new(keymap));
  if (current.state) xkb_state_update_mask(current.state.get(), 0, 0, 0, 0, 0, group);
}

void loadSystemKeymap() {
  Layout& current = layout();
  current.systemLoaded = true;
  setKeymap(nullptr, 0);
  xcb_connection_t* connection = x11keyboard::connection();
  if (connection == nullptr || context() == nullptr) return;
  if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 0) {
    return;
  }
  const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
  if (device < 0) return;
  xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return;
  // Only the active group is taken from the server; the modifiers held
  // right now do not change what a key is labelled.
  xkb_layout_index_t group = 0;
  if (std::unique_ptr<xkb_state, StateFree> live{xkb_x11_state_new_from_device(keymap, connection, device)}) {
    group = xkb_state_serialize_layout(live.get(), XKB_STATE_LAYOUT_EFFECTIVE);
  }
  setKeymap(keymap, group);
  // Told when the map or the group changes from now on.
  x11keyboard::watch();
}

xkb_state* currentState() {
  Layout& current = layout();
  if (!current.named && !current.systemLoaded) loadSystemKeymap();
  return current.state.get();
}

bool isPrintable(const QString& text) {
  for (const QChar character : text) {
    if (character.category() == QChar::Other_Control) return false;
  }
  return !text.isEmpty();
}

struct DeadKey {
  xkb_keysym_t keysym;
  char16_t text;
};

// A dead key types nothing by itself; its cap shows the accent it adds.
constexpr std::array<DeadKey, 13> deadKeys{{
    {XKB_KEY_dead_grave, u'`'},
    {XKB_KEY_dead_acute, u'\u00B4'},
    {XKB_KEY_dead_circumflex, u'^'},
    {XKB_KEY_dead_tilde, u'~'},
    {XKB_KEY_dead_macron, u'\u00AF'},
    {XKB_KEY_dead_breve, u'\u02D8'},
    {XKB_KEY_dead_abovedot, u'\u02D9'},
    {XKB_KEY_dead_diaeresis, u'\u00A8'},
    {XKB_KEY_dead_abovering, u'\u02DA'},
    {XKB_KEY_dead_doubleacute, u'\u02DD'},
    {XKB_KEY_dead_caron, u'\u02C7'},
    {XKB_KEY_dead_cedilla, u'\u00B8'},
    {XKB_KEY_dead_ogonek, u'\u02DB'},
}};

std::optional<QString> deadKeyText(xkb_keysym_t keysym) {
  for (const auto& dead : deadKeys) {
    if (dead.keysym == keysym) return QString(QChar(dead.text));
  }
  return std::nullopt;
}

struct FixedName {
  quint16 keyCode;
  const char* name;
};

// Keys that type no text, or whose text is not what the cap shows.
constexpr std::array<FixedName, 30> fixedNames{{
    {36, "↩"},    {48, "⇥"},    {49, "Space"}, {51, "⌫"},    {53, "⎋"},    {117, "⌦"},   {123, "←"},   {124, "→"},
    {125, "↓"},   {126, "↑"},   {122, "F1"},   {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},
    {98, "F7"},   {100, "F8"},  {101, "F9"},   {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
    {113, "F15"}, {106, "F16"}, {64, "F17"},   {79, "F18"},  {80, "F19"},  {90, "F20"},
}};

}  // namespace

std::optional<QString> KeyboardLayout::character(quint16 macKeyCode) {
  const auto xKeyCode = KeyPositions::xKeyCode(macKeyCode);
  if (!xKeyCode) return std::nullopt;
  xkb_state* state = currentState();
  if (state == nullptr) return std::nullopt;
  std::array<char, 16> buffer{};
  const int length = xkb_state_key_get_utf8(state, *xKeyCode, buffer.data(), buffer.size());
  if (length == 0) return deadKeyText(xkb_state_key_get_one_sym(state, *xKeyCode));
  if (length < 0 || length >= int(buffer.size())) return std::nullopt;
  const QString text = QString::fromUtf8(buffer.data(), length);
  if (!isPrintable(text)) return std::nullopt;
  return text;
}

QString KeyboardLayout::displayName(quint16 macKeyCode) {
  for (const auto& fixed : fixedNames) {
    if (fixed.keyCode == macKeyCode) return QString::fromUtf8(fixed.name);
  }
  if (const auto text = character(macKeyCode)) return text->toUpper();
  return QStringLiteral("#%1").arg(macKeyCode);
}

std::optional<quint16> KeyboardLayout::keyCode(const QString& characters) {
  const QString wanted = characters.toLower();
  for (quint16 code = 0; code < 128; ++code) {
    const auto text = character(code);
    if (text && text->toLower() == wanted) return code;
  }
  return std::nullopt;
}

void KeyboardLayout::useNamedLayout(const QString& name, const QString& variant) {
  Layout& current = layout();
  current.named = true;
  const QByteArray layoutName = name.toUtf8();
  const QByteArray variantName = variant.toUtf8();
  const xkb_rule_names names{"evdev", "pc105", layoutName.constData(), variantName.constData(), ""};
  setKeymap(context() != nullptr ? xkb_keymap_new_from_names(context(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr,
            0);
}

void KeyboardLayout::useSystemLayout() {
  Layout& current = layout();
  current.named = false;
  current.systemLoaded = false;
  setKeymap(nullptr, 0);
}

namespace x11keyboard {

void systemKeyboardChanged() {
  Layout& current = layout();
  if (current.named) return;
  current.systemLoaded = false;  // read again at the next question
}

void systemGroupChanged(quint8 group) {
  Layout& current = layout();
  if (current.named || !current.systemLoaded || !current.keymap || current.group == group) return;
  setKeymap(xkb_keymap_ref(current.keymap.get()), group);
}

}  // namespace x11keyboard

}  // namespace vuro
