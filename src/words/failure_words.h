#pragma once

#include <string>

#include "base/failure.h"
#include "words/captions.h"

// The command line's messages, and the files other systems read (the
// report's JSON), in English.
const Captions& englishCaptions();
std::string inEnglish(const Failure& failure);

// The windows and the PDF report, in Chinese.
const Captions& chineseCaptions();
std::string inChinese(const Failure& failure);
