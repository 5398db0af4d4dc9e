/*
 * Keeps a round button in step with the authentication client's user and runs the popover behind
 * it. A state change reaches followUser, which renews the initials, tooltip and popover texts and
 * starts a picture fetch when the address differs; painting then chooses between picture and
 * initials. The popover's widgets are made on the first press and kept, and sign-out needs them to
 * be there, since it disables two of them before it waits. Both coroutines hold a guarded pointer
 * to the button and test it, and the cancel token, after their await.
 */
#include "views/account/AccountButton.h"

#include "views/account/AccountDiagnostics.h"
#include "views/account/AccountPortal.h"
#include "views/account/AccountProfileText.h"
#include "views/account/PopoverLines.h"
#include "views/account/ProfilePicture.h"
#include "views/account/SignOut.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmo::views::account {

namespace {

using views::kit::StudioPalette;

constexpr int kDiameter = 22;
// Enough pixels for the circle on a screen of three device pixels per point.
constexpr int kPictureSide = kDiameter * 3;
constexpr int kPopoverWidth = 240;

}  // namespace

AccountButton::AccountButton(velmo::auth::AuthClient* client, QString publishableKey, QWidget* parent)
    : QAbstractButton(parent),
      client_(client),
      publishableKey_(std::move(publishableKey)),
      openURL_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setFont(views::kit::studioFont(views::kit::StudioFace::medium, 10));
    setAccessibleName(QStringLiteral("Account"));
    setAccessibleDescription(QStringLiteral("Shows who is signed in, to manage the account or sign out"));
    views::kit::usePointingHandCursor(this);
    views::kit::followColorScheme(this);
    connect(this, &QAbstractButton::clicked, this, &AccountButton::openPopover);
    if (client_) {
        connect(client_, &velmo::auth::AuthClient::stateChanged, this, &AccountButton::followUser);
    }
    // The signal tells only of later changes, so a user the client already has is taken up here.
    followUser();
}

AccountButton::~AccountButton() {
    // The destructor body runs before the members are destroyed, so a running fetch is cancelled
    // while network_ still exists.
    cancel_.cancel();
}

void AccountButton::followUser() {
    const std::optional<velmo::auth::AuthUser> user = client_ ? client_->user() : std::nullopt;
    initials_ = accountInitials(user);
    const QString name = accountFullName(user);
    setToolTip(name.isEmpty() ? accountIdentityText(user) : name);
    const QUrl pictureURL = user ? user->imageURL : QUrl();
    // The address is stored before the outcome is known, so a state change that names the same
    // picture starts no second fetch, even after a failed one.
    if (pictureURL != pictureURL_) {
        pictureURL_ = pictureURL;
        // The initials stand in while the new picture loads, and for good when it cannot be had.
        picture_ = QImage();
        // Counts up for an empty address too: if fetch 1 is running when the picture is removed,
        // the count becomes 2 and the late result of fetch 1 no longer matches.
        const quint64 number = ++fetchesStarted_;
        // Set before the call, because a QCoro task starts running at once and may clear the flag
        // before it returns.
        fetchingPicture_ = !pictureURL_.isEmpty();
        if (fetchingPicture_) {
            runPictureFetch(this, &network_, pictureURL_, cancel_, number);
        }
    }
    updatePopoverTexts();
    update();
}

QCoro::Task<> AccountButton::runPictureFetch(QPointer<AccountButton> button, QNetworkAccessManager* network,
                                             QUrl url, platform::CancelToken cancel, quint64 number) {
    const std::optional<QImage> picture = co_await fetchProfilePicture(network, url, kPictureSide, cancel);
    // A fetch overtaken by a newer picture's is dropped.
    if (!button || cancel.isCancelled() || number != button->fetchesStarted_) {
        co_return;
    }
    // Only the latest fetch gets this far, so an overtaken one cannot clear the flag while its
    // successor runs.
    button->fetchingPicture_ = false;
    if (!picture) {
        co_return;
    }
    button->picture_ = *picture;
    button->update();
}

void AccountButton::openPopover() {
    if (!popover_) {
        popover_ = new views::kit::Popover(this);
        auto* content = new QWidget;
        auto* column = popoverColumn(content);
        name_ = popoverLine(QString(), views::kit::StudioFace::medium, 13);
        email_ = popoverLine(QString(), views::kit::StudioFace::regular, 12);
        failure_ = popoverLine(QString(), views::kit::StudioFace::regular, 12);
        failure_->hide();
        manageAccount_ = new views::kit::StudioButton(views::kit::StudioButton::Kind::secondary,
                                                      QStringLiteral("Manage account"));
        signOut_ = new views::kit::StudioButton(views::kit::StudioButton::Kind::secondary,
                                                QStringLiteral("Sign out"));
        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addWidget(manageAccount_);
        actions->addWidget(signOut_);
        actions->addStretch();
        column->addWidget(name_);
        column->addWidget(email_);
        column->addWidget(failure_);
        column->addSpacing(4);
        column->addLayout(actions);
        content->setFixedWidth(kPopoverWidth);
        // The lambda reads the three labels, so it is registered after they are made.
        views::kit::followColorScheme(content, [this](platform::ColorScheme scheme) {
            colorPopoverLine(name_, StudioPalette::ink.resolve(scheme));
            colorPopoverLine(email_, StudioPalette::secondaryInk.resolve(scheme));
            colorPopoverLine(failure_, StudioPalette::accent.resolve(scheme));
        });
        connect(manageAccount_, &QAbstractButton::clicked, this, &AccountButton::manageAccount);
        connect(signOut_, &QAbstractButton::clicked, this, &AccountButton::signOutOfAccount);
        popover_->setContent(content);
        // Earlier state changes found no popover and wrote nothing, so the labels are still empty
        // here.
        updatePopoverTexts();
    }
    // A failure from an earlier attempt is hidden before the popover is measured, so it leaves no
    // gap.
    failure_->hide();
    popover_->adjustSize();
    popover_->open();
}

void AccountButton::updatePopoverTexts() {
    if (!popover_) {
        return;
    }
    const std::optional<velmo::auth::AuthUser> user = client_ ? client_->user() : std::nullopt;
    name_->setText(accountFullName(user));
    // An empty line is hidden rather than left blank: a user with an address but no name gets the
    // address alone, and the popover is resized to fit.
    name_->setVisible(!name_->text().isEmpty());
    email_->setText(user ? user->primaryEmailAddress.value_or(QString()) : QString());
    email_->setVisible(!email_->text().isEmpty());
    popover_->adjustSize();
}

void AccountButton::manageAccount() {
    if (const std::optional<QUrl> page = accountPageURL(publishableKey_)) {
        openURL_(*page);
    }
    if (popover_) {
        popover_->close();
    }
}

void AccountButton::signOutOfAccount() {
    runSignOut(this, client_, cancel_);
}

QCoro::Task<> AccountButton::runSignOut(QPointer<AccountButton> button,
                                        QPointer<velmo::auth::AuthClient> client,
                                        platform::CancelToken cancel) {
    button->manageAccount_->setEnabled(false);
    button->signOut_->setEnabled(false);
    button->failure_->hide();
    const auto outcome = co_await signOutCurrentSession(client);
    // A successful sign-out usually takes the account bar, and this button with it, away first.
    if (!button || cancel.isCancelled()) {
        co_return;
    }
    // Enabled again on success as well, because the popover is kept and a button that outlives the
    // sign-out can open it again.
    button->manageAccount_->setEnabled(true);
    button->signOut_->setEnabled(true);
    if (outcome) {
        button->popover_->close();
        co_return;
    }
    button->failure_->setText(QStringLiteral("Sign out failed: ") + outcome.error().localizedDescription());
    button->failure_->show();
    button->popover_->adjustSize();
}

QSize AccountButton::sizeHint() const {
    return QSize(kDiameter, kDiameter);
}

void AccountButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The circle keeps its size and is centred in whatever room the button has: at 30 × 24 it
    // starts at (4, 1).
    const QRectF circle((width() - kDiameter) / 2.0, (height() - kDiameter) / 2.0, kDiameter, kDiameter);
    if (isDown()) {
        painter.setOpacity(0.85);
    }
    if (picture_.isNull()) {
        paintInitials(painter, circle);
        return;
    }
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    // The image is scaled to the square around the circle, and the clip cuts off the corners.
    painter.drawImage(circle, picture_);
}

void AccountButton::paintInitials(QPainter& painter, const QRectF& circle) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(StudioPalette::accent.current());
    painter.drawEllipse(circle);
    if (!initials_.isEmpty()) {
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(circle, Qt::AlignCenter, initials_);
        return;
    }
    // Nothing to write: a head and shoulders.
    const QPointF centre = circle.center();
    // The figure is laid out on a grid of 22 units across the circle. From the centre, the head
    // spans -7 to 1 and the shoulders 3 to 15; the circle ends at 11, so the shoulders are
    // intersected with it to stay inside.
    const qreal unit = circle.width() / 22;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(centre.x(), centre.y() - 3 * unit), 4 * unit, 4 * unit);
    QPainterPath shoulders;
    shoulders.addEllipse(QPointF(centre.x(), centre.y() + 9 * unit), 8 * unit, 6 * unit);
    QPainterPath inside;
    inside.addEllipse(circle);
    painter.drawPath(shoulders.intersected(inside));
}

}  // namespace velmo::views::account
