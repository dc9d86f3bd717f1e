#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "history/history_store.h"
#include "qt/tools/tool_dialogs.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableView;

// The runs a filter lets through, newest first, fetched a page at a time as
// the view scrolls: a history of a hundred thousand runs opens as fast as one
// of a hundred.
class HistoryRunsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Number, Started, Serial, Model, Operator, Gas, Verdict, Unsent, ColumnCount };

    explicit HistoryRunsModel(HistoryStore& store, QObject* parent = nullptr);

    // Lists from the start under `filter` (its offset and limit are the
    // model's own).
    void setFilter(const RunFilter& filter);
    const RunSummary& run(int row) const { return runs_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // A page could not be read; what is listed stays.
    void failed(const QString& message);

private:
    HistoryStore& store_;
    RunFilter filter_;
    std::vector<RunSummary> runs_;
    bool complete_ = false;
};

// 历史记录: the runs kept in the history, filtered as one types or by the
// batch they were one of, each opening its report (a batch its batch
// report), selected ones exported to CSV. The history is opened
// the first time the window is shown, so that a start without it costs
// nothing; one that cannot be opened is said in the window instead of the
// list.
class QtHistoryWindow : public QWidget {
    Q_OBJECT
public:
    using Opener = std::function<Result<std::unique_ptr<HistoryStore>>()>;

    QtHistoryWindow(Opener open, ToolDialogs& dialogs, QWidget* parent = nullptr);
    ~QtHistoryWindow() override;

    // The list; only once the history is open.
    HistoryRunsModel* runs() const { return model_; }

    void setVisible(bool visible) override;

    // The report of the batch chosen, else of the selected run, as a PDF
    // file the user names and its JSON beside it.
    void saveReport();
    // The selected runs, one line each under a header, into a CSV file the
    // user names.
    void exportCsv();

private:
    void build();
    void applyFilter();
    // The batches the history holds, newest first, the one chosen kept.
    void listBatches();
    // The id of the batch chosen; empty for 全部.
    std::string chosenBatch() const;
    std::vector<int> selectedRows() const;
    void saveRunReport(std::int64_t number);

    Opener open_;
    ToolDialogs& dialogs_;
    std::unique_ptr<HistoryStore> store_;
    bool built_ = false;

    HistoryRunsModel* model_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* list_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QLineEdit* operator_ = nullptr;
    QLineEdit* gas_ = nullptr;
    QComboBox* verdict_ = nullptr;
    QDateEdit* since_ = nullptr;
    QDateEdit* until_ = nullptr;
    QComboBox* batch_ = nullptr;
    QTableView* table_ = nullptr;
};
