#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "procedures/module_model.h"
#include "session/plan_inputs.h"

namespace Ui {
class PlanForm;
}

// The inputs of a calibration plan as a window offers them (the kind, the
// gas and its cylinder, the limits, the tests switched on), bounded as the
// plan bounds them: 标定与测试 for its module, 多模块 for every module of a
// bench. What the inputs may be is planFrom's to say.
class PlanForm : public QWidget {
    Q_OBJECT
public:
    explicit PlanForm(QWidget* parent = nullptr);
    ~PlanForm() override;

    // The inputs as the controls hold them, for `station`; the test points,
    // when switched on and none are listed, those `range` gives.
    PlanInputs inputs(const std::string& station, const std::optional<ShownRange>& range);
    // The gas and the test points are in `unit`; with no test points listed
    // yet, those `range` gives are offered.
    void showUnit(const QString& unit, const std::optional<ShownRange>& range);

private:
    bool fillDefaultTestPoints(const std::optional<ShownRange>& range);

    std::unique_ptr<Ui::PlanForm> ui_;
};
