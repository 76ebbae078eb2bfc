#pragma once

#include "TokvaneQt/Appearance/DynamicColor.hpp"

namespace tokvane {

// The desktop's named colours in both appearances, with the values the
// interface is drawn against (labels as translucent black or white, so they
// read on any background beneath them). Every colour text is drawn in
// reaches the contrast text needs (Contrast) on the surfaces it is drawn on.
namespace SystemColors {

// Text.
DynamicColor label();
DynamicColor secondaryLabel();
DynamicColor tertiaryLabel();
DynamicColor quaternaryLabel();  // never text: grid lines
// Text in the accent colour: links and text buttons.
DynamicColor link();

// Surfaces.
DynamicColor windowBackground();
DynamicColor controlBackground();
DynamicColor underPageBackground();
DynamicColor separator();
DynamicColor gridLine();
// A control's fill (a track, a badge, a segmented control's face).
DynamicColor fill();
DynamicColor secondaryFill();

// Accents.
DynamicColor red();
DynamicColor orange();
DynamicColor yellow();
DynamicColor green();
DynamicColor mint();
DynamicColor teal();
DynamicColor cyan();
DynamicColor blue();
DynamicColor indigo();
DynamicColor purple();
DynamicColor pink();
DynamicColor brown();
DynamicColor gray();
DynamicColor accent();
// The accent behind white text: the selection, the prominent button.
DynamicColor selectedContentBackground();

}  // namespace SystemColors

}  // namespace tokvane
