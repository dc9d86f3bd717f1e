#include "qt/calibration/calibration_memory.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "qthistory/history_location.h"

namespace {

const QString kOperator = QStringLiteral("operator");
const QString kModel = QStringLiteral("model");
const QString kGas = QStringLiteral("gas");
const QString kReportFolder = QStringLiteral("report_folder");

}  // namespace

QString calibrationMemoryPath() {
    return QFileInfo(settingsPath()).dir().filePath(QStringLiteral("calibration.conf"));
}

CalibrationMemory recalledCalibration() {
    const QSettings settings(calibrationMemoryPath(), QSettings::IniFormat);
    return {settings.value(kOperator).toString(), settings.value(kModel).toString(),
            settings.value(kGas).toString(), settings.value(kReportFolder).toString()};
}

void rememberCalibration(const CalibrationMemory& memory) {
    // Written when the settings go out of scope; one that cannot be written
    // costs the operator some typing at the next run, not this run.
    QSettings settings(calibrationMemoryPath(), QSettings::IniFormat);
    settings.setValue(kOperator, memory.operatorName);
    settings.setValue(kModel, memory.model);
    settings.setValue(kGas, memory.gas);
    settings.setValue(kReportFolder, memory.reportFolder);
}
