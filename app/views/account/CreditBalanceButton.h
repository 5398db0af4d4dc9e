#pragma once

// The account bar's credit balance: asks the gateway for the account's remaining generation credits when it
// is shown and once after every successful generation ("korvandel.generationSucceeded"), shows the balance,
// and opens a small popover that explains credits. A balance of exactly 0 turns symbol and text to the accent
// colour and marks the bar as out of credits (`emptyChanged`); any failure clears that mark and keeps the
// last balance shown.
//
// Refreshes may overlap. Each is numbered when it starts and an answer older than the last one applied is
// dropped, so a slow answer never overwrites a fresher balance. A refresh still running when the button goes
// is cancelled and its late answer touches nothing.
//
// Thread: GUI.

#include "gateway/GenerationClient.h"
#include "platform/CancelToken.h"
#include "views/account/CreditBalanceText.h"

#include <QAbstractButton>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QLabel;

namespace velmo::views::kit {
class Popover;
}

namespace velmo::views::account {

class CreditBalanceButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CreditBalanceButton(std::shared_ptr<const gateway::GenerationClient> client,
                                 QWidget* parent = nullptr);
    ~CreditBalanceButton() override;

    std::optional<qint64> balance() const { return balance_; }
    bool failed() const { return failed_; }
    // True exactly when the latest refresh applied succeeded with 0.
    bool isEmpty() const { return isEmpty_; }
    CreditBalanceText currentText() const { return creditBalanceText(balance_, failed_); }
    QString symbolName() const;
    QColor contentColor() const;
    bool isShowingInfo() const;
    // The credits popover, created on the first press.
    views::kit::Popover* infoPopover() const { return popover_; }

    // Starts one refresh; its answer is applied when it arrives unless a fresher one was applied first.
    void refreshBalance();

    QSize sizeHint() const override;

signals:
    void emptyChanged(bool empty);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Holds only a guarded pointer across the request: the button may be gone when the answer arrives.
    static QCoro::Task<> runRefresh(QPointer<CreditBalanceButton> button,
                                    std::shared_ptr<const gateway::GenerationClient> client,
                                    platform::CancelToken cancel, quint64 number);
    void applyOutcome(quint64 number, std::optional<qint64> balance);
    void showInfo();
    void updateDescriptions();

    std::shared_ptr<const gateway::GenerationClient> client_;
    platform::CancelToken cancel_;
    std::optional<qint64> balance_;
    bool failed_ = false;
    bool isEmpty_ = false;
    quint64 refreshesStarted_ = 0;
    quint64 lastApplied_ = 0;
    views::kit::Popover* popover_ = nullptr;
    QLabel* outOfCreditsLine_ = nullptr;
};

}  // namespace velmo::views::account
