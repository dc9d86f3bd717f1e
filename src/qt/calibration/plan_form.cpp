/*
 * Sets up the plan controls with their bounds and defaults, and reads them back as a PlanInputs.
 * Beyond the spin boxes' ranges nothing is judged here. showUnit() and inputs() both go through
 * fillDefaultTestPoints(), so an empty list of test points is filled either when the unit is shown
 * or, if still empty and switched on, when the inputs are read.
 */
#include "qt/calibration/plan_form.h"

#include "measure/local_time.h"
#include "ui_plan_form.h"

namespace {

// The range comes first because setValue() clamps to the range in force: under Qt's default
// maximum of 99.99, a value of 600 would be stored as 99.99.
void bound(QDoubleSpinBox* box, InputBounds bounds, double value) {
    box->setRange(bounds.low, bounds.high);
    box->setValue(value);
}

void bound(QSpinBox* box, InputBounds bounds, double value) {
    box->setRange(int(bounds.low), int(bounds.high));
    box->setValue(int(value));
}

}  // namespace

PlanForm::PlanForm(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::PlanForm>()) {
    ui_->setupUi(this);
    const PlanInputs defaults;
    ui_->expiry->setDate(QDate::currentDate().addYears(1));
    bound(ui_->tolerance, kToleranceBounds, defaults.tolerancePercent);
    bound(ui_->zeroBand, kZeroBandBounds, defaults.zeroBandPercent);
    bound(ui_->sensitivityLow, kSensitivityLowBounds, defaults.sensitivityLimits.low);
    bound(ui_->sensitivityHigh, kSensitivityHighBounds, defaults.sensitivityLimits.high);
    bound(ui_->stepWait, kWaitBounds, defaults.waitSeconds);
    bound(ui_->stabilityWindow, kWindowBounds, defaults.windowSeconds);
    bound(ui_->slopeLimit, kSlopeBounds, defaults.slopePercentPerMinute);
    bound(ui_->repeatability, kRepeatabilityBounds, 6);
    bound(ui_->zeroDrift, kZeroDriftBounds, 600);
    for (auto [on, value] : {std::pair<QCheckBox*, QWidget*>{ui_->testPointsOn, ui_->testPoints},
                             {ui_->repeatabilityOn, ui_->repeatability},
                             {ui_->zeroDriftOn, ui_->zeroDrift}}) {
        connect(on, &QCheckBox::toggled, value, &QWidget::setEnabled);
    }
}

PlanForm::~PlanForm() = default;

PlanInputs PlanForm::inputs(const std::string& station, const std::optional<ShownRange>& range) {
    PlanInputs in;
    // The index is cast as it is, so the entries of the list must stand in the order of
    // CalibrationKind.
    in.kind = CalibrationKind(ui_->kind->currentIndex());
    in.station = station;
    // At 0 in.gas stays unset, so that no gas given is distinct from a concentration.
    if (ui_->spanGas->value() > 0) {
        in.gas = ui_->spanGas->value();
    }
    in.cylinder = ui_->cylinder->text().trimmed().toStdString();
    in.expiry = ui_->expiry->date().toString(Qt::ISODate).toStdString();
    in.today = localToday();
    in.tolerancePercent = ui_->tolerance->value();
    in.zeroBandPercent = ui_->zeroBand->value();
    in.sensitivityLimits = {ui_->sensitivityLow->value(), ui_->sensitivityHigh->value()};
    in.waitSeconds = ui_->stepWait->value();
    in.windowSeconds = ui_->stabilityWindow->value();
    in.slopePercentPerMinute = ui_->slopeLimit->value();
    if (ui_->testPointsOn->isChecked()) {
        if (ui_->testPoints->text().trimmed().isEmpty()) {
            // Written into the field itself, so the operator sees which points are used. Without a
            // range the text stays empty and goes on as such.
            fillDefaultTestPoints(range);
        }
        in.testPoints = ui_->testPoints->text().toStdString();
        in.range = range;
    }
    if (ui_->repeatabilityOn->isChecked()) {
        in.repeatability = ui_->repeatability->value();
    }
    if (ui_->zeroDriftOn->isChecked()) {
        in.zeroDriftSeconds = ui_->zeroDrift->value();
    }
    return in;
}

void PlanForm::showUnit(const QString& unit, const std::optional<ShownRange>& range) {
    ui_->spanGas->setSuffix(unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
    ui_->testPoints->setToolTip(QStringLiteral("测试点浓度（%1），用逗号或空格分开").arg(unit));
    if (ui_->testPoints->text().trimmed().isEmpty()) {
        fillDefaultTestPoints(range);
    }
}

bool PlanForm::fillDefaultTestPoints(const std::optional<ShownRange>& range) {
    if (!range) {
        return false;
    }
    QStringList points;
    for (double point : defaultTestPoints(*range)) {
        // Up to six significant digits, without trailing zeros: 50.0 gives 50, and 12.5 stays
        // 12.5.
        points << QString::number(point);
    }
    ui_->testPoints->setText(points.join(QStringLiteral(", ")));
    return true;
}
