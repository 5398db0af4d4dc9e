#pragma once

// The signed-in user's button at the end of the account bar: their profile picture in a circle, or their
// initials in one while the picture loads, when it cannot be had, or when there is none. Pressing it opens a
// popover with the user's name and primary e-mail address, "Manage account" (the instance's account page in
// the browser) and "Sign out".
//
// The picture is fetched again whenever the client names another one. A fetch or a sign-out still running
// when the button goes is cancelled or guarded, and its late outcome touches nothing.
//
// Thread: GUI.

#include "auth/AuthClient.h"
#include "platform/CancelToken.h"

#include <QAbstractButton>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;

namespace velmo::views::kit {
class Popover;
class StudioButton;
}  // namespace velmo::views::kit

namespace velmo::views::account {

class AccountButton : public QAbstractButton {
    Q_OBJECT

public:
    // Opens a web page; the system browser unless a test puts something else in.
    using URLOpener = std::function<bool(const QUrl&)>;

    // `publishableKey` names the instance whose account page "Manage account" opens.
    AccountButton(velmo::auth::AuthClient* client, QString publishableKey, QWidget* parent = nullptr);
    ~AccountButton() override;

    void setURLOpener(URLOpener opener) { openURL_ = std::move(opener); }

    QString initials() const { return initials_; }
    bool showsPicture() const { return !picture_.isNull(); }
    // The picture the client names is still being fetched; the initials stand in until it is shown or
    // refused.
    bool isFetchingPicture() const { return fetchingPicture_; }
    // The popover, created on the first press.
    views::kit::Popover* popover() const { return popover_; }
    views::kit::StudioButton* manageAccountButton() const { return manageAccount_; }
    views::kit::StudioButton* signOutButton() const { return signOut_; }

    void manageAccount();
    void signOutOfAccount();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<> runPictureFetch(QPointer<AccountButton> button, QNetworkAccessManager* network,
                                         QUrl url, platform::CancelToken cancel, quint64 number);
    static QCoro::Task<> runSignOut(QPointer<AccountButton> button, QPointer<velmo::auth::AuthClient> client,
                                    platform::CancelToken cancel);
    void followUser();
    void openPopover();
    void updatePopoverTexts();
    void paintInitials(QPainter& painter, const QRectF& circle);

    QPointer<velmo::auth::AuthClient> client_;
    QString publishableKey_;
    URLOpener openURL_;
    QNetworkAccessManager network_;
    platform::CancelToken cancel_;
    QString initials_;
    QUrl pictureURL_;
    QImage picture_;
    quint64 fetchesStarted_ = 0;
    bool fetchingPicture_ = false;
    views::kit::Popover* popover_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* email_ = nullptr;
    QLabel* failure_ = nullptr;
    views::kit::StudioButton* manageAccount_ = nullptr;
    views::kit::StudioButton* signOut_ = nullptr;
};

}  // namespace velmo::views::account
