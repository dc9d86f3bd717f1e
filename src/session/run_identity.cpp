/*
 * Copies the header field by field into a fresh Run, whose other fields keep their initial values.
 */
#include "session/run_identity.h"

Run runOf(const RunHeader& header) {
    Run run;
    run.softwareVersion = GASBENCH_VERSION;
    run.port = header.port;
    run.baud = header.baud;
    run.serial = header.serial;
    run.model = header.model;
    run.operatorName = header.operatorName;
    run.gas = header.gas;
    run.batch = header.batch;
    return run;
}
