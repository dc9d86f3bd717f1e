#pragma once

#include "cli/console.h"
#include "cli/invocation.h"

// report --pdf, of a run or of a --batch. A PDF is laid out with Qt's
// fonts, which live in Qt GUI, and gasbench-cli stays on Qt Core so that it
// runs on a line without a display or GUI libraries loaded: the page is
// written by gasbench-report-pdf, a helper beside it (or in its libexec
// folder), which renders offscreen. Returns the helper's exit status, 1 when
// it is not there.
int writePdfThroughHelper(const Invocation& invocation, const Console& console);
