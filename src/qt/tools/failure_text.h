#pragma once

#include <QString>

#include "base/failure.h"
#include "words/failure_words.h"

// A failure as the windows say it.
inline QString chineseText(const Failure& failure) {
    return QString::fromStdString(inChinese(failure));
}
