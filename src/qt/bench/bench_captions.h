#pragma once

#include <QString>
#include <string>

#include "client/answer_check.h"

// What the bench window calls how a module's read ended, in the words the
// trend window's link statistics use for the same replies.
QString outcomeCaption(Outcome outcome);

// A module's place on the bench: "COM3 站 11".
QString stationPlace(const std::string& port, int station);
