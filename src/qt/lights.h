#pragma once

#include <QIcon>
#include <QPixmap>

#include "form/form.h"

// The pictures the window draws itself: the three status lights and the
// program's icon. Nothing is loaded from files.

// A round 16 x 16 light of that colour with a small white highlight, on a
// transparent background.
QPixmap lightPixmap(StatusLight colour);

// The program's icon: a gas sensor's can with its mesh and a reading light.
QIcon applicationIcon();
