#pragma once

#include <QIcon>
#include <QPixmap>

#include "form/form.h"

// The window's pictures: the three status lights, drawn here, and the
// program's icon.

// A round 16 x 16 light of that colour with a small white highlight, on a
// transparent background.
QPixmap lightPixmap(StatusLight colour);

// The program's icon, a gas sensor's can with its mesh and a reading light,
// at the sizes a desktop asks for. It is rendered from the one SVG drawing of
// it (data/io.github.gasbench.gasbench.svg), which the program carries as a
// resource and from which the installed PNGs are made.
QIcon applicationIcon();
