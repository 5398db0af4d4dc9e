/*
 * Fetches one picture over the network and turns it into a square image ready to draw.
 * fetchProfilePicture turns unsuitable addresses away before any request, gathers the body under a
 * size limit, checks the finished answer and only then passes the bytes to decodeSquare in the
 * background. Refusals and failures come back as an empty optional, without a reason.
 */
#include "views/account/ProfilePicture.h"

#include "platform/BackgroundWork.h"
#include "platform/BoundedBody.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkReply>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace velmo::views::account {

namespace {

// Larger pictures are refused before their pixels are allocated.
constexpr qint64 largestPixelCount = 4096 * 4096;

std::optional<QImage> decodeSquare(const QByteArray& bytes, int side) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asked before read(), so the limit is applied before the picture is decoded; a picture whose
    // size the reader cannot tell is refused as well.
    const QSize size = reader.size();
    // The product is taken in 64 bits because two int sides can exceed 32: 65536 by 65536 is 2^32.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > largestPixelCount) {
        return std::nullopt;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // A picture of 300 by 200 gives a square of 200 that starts at x 50 and y 0. Because the cut
    // is already square, scaling it without regard to the aspect ratio distorts nothing.
    const int square = std::min(image.width(), image.height());
    const QRect centre((image.width() - square) / 2, (image.height() - square) / 2, square, square);
    return image.copy(centre)
        .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QCoro::Task<std::optional<QImage>> fetchProfilePicture(QNetworkAccessManager* network, QUrl url, int side,
                                                       platform::CancelToken cancel) {
    QPointer<QNetworkAccessManager> session(network);
    if (!session || !url.isValid() || url.scheme() != QString::fromLatin1("https") || cancel.isCancelled()) {
        co_return std::nullopt;
    }
    QNetworkRequest request(url);
    // Under the manual policy a redirect is delivered as the answer itself; its status, 302 for
    // example, is not 200 and is refused below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(30'000);
    QNetworkReply* reply = session->get(request);
    // Releases the reply on every way out of the coroutine. deleteLater is used because the
    // coroutine may be resumed from one of the reply's own signals, where deleting it at once
    // would pull it from under the caller.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    const platform::CancelRegistration abortOnCancel(cancel, [reply] { reply->abort(); });
    // The announced length first, then every arrival, then the finished body: a picture larger than the limit
    // is neither held nor decoded, however its bytes came.
    const std::shared_ptr<platform::BoundedBody> body =
        platform::BoundedBody::gather(reply, largestProfilePicture);
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::optional<QByteArray> bytes = body->finish(*reply);
    if (cancel.isCancelled() || !bytes || reply->error() != QNetworkReply::NoError || status != 200) {
        co_return std::nullopt;
    }
    // The bytes move into the closure, so the background work needs nothing that belongs to the
    // reply or to this coroutine.
    auto decode = [bytes = *std::move(bytes), side] { return decodeSquare(bytes, side); };
    std::optional<QImage> picture =
        co_await platform::runInBackground<std::optional<QImage>>(std::move(decode));
    co_return picture;
}

}  // namespace velmo::views::account
