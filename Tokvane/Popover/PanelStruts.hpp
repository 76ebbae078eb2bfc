#pragma once

#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <vector>

namespace tokvane {

// The space a panel (a dock window) reserves along the edges of the X
// screen, as its _NET_WM_STRUT_PARTIAL or _NET_WM_STRUT says: a thickness per
// edge, counted from the edge of the whole X screen (all monitors together),
// and the stretch of that edge it covers.
struct PanelStrut {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  int leftStartY = 0;
  int leftEndY = 0;
  int rightStartY = 0;
  int rightEndY = 0;
  int topStartX = 0;
  int topEndX = 0;
  int bottomStartX = 0;
  int bottomEndX = 0;

  // The twelve values of _NET_WM_STRUT_PARTIAL, in their order.
  static PanelStrut fromPartial(const std::array<uint32_t, 12>& values);
  // The four values of _NET_WM_STRUT (left, right, top, bottom): each covers
  // its whole edge of a root window of this size.
  static PanelStrut fromFull(const std::array<uint32_t, 4>& values, QSize root);

  bool operator==(const PanelStrut&) const = default;
};

// The part of `screen` (one monitor, in root coordinates) that the panels
// leave free: each strut that reaches into the monitor takes its edge away.
// The whole monitor when the struts would leave nothing.
QRect areaLessStruts(const QRect& screen, QSize root, const std::vector<PanelStrut>& struts);

// The work area to place the popover in on `screen`: `available` (what Qt
// read from _NET_WORKAREA) where the window manager publishes a work area or
// the display is not X11; where it publishes none (i3, sway's XWayland, a bare
// X server) the screen less the struts of the panels' dock windows.
QRect panelFreeArea(const QRect& screen, const QRect& available);

}  // namespace tokvane
