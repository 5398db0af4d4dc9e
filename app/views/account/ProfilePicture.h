#pragma once

// The signed-in user's profile picture, fetched from the address the authentication service gave for it: over
// https only, from that address only (no redirect is followed), and at most `largestProfilePicture` bytes:
// a larger answer is cut off as its length or its bytes show it and is never decoded. The picture is decoded
// on a pool thread, cropped to its centre square and scaled to `side` pixels.
//
// Thread: the GUI thread; resumes there. Cancelling `cancel` aborts the transfer.

#include "platform/CancelToken.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmo::views::account {

constexpr qint64 largestProfilePicture = 2 * 1024 * 1024;

// None when the address is not https, the transfer fails or grows too large, or the bytes are no picture.
QCoro::Task<std::optional<QImage>> fetchProfilePicture(QNetworkAccessManager* network, QUrl url, int side,
                                                       platform::CancelToken cancel);

}  // namespace velmo::views::account
