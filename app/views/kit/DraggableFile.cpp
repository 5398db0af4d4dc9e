// Starting a drag of a file from a view.

#include "views/kit/DraggableFile.h"

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

namespace velmo::views::kit {

// An event filter on the view drives the drag: a left press stores its position, a move far enough
// from it uses that position up and runs the drag, and a release clears it. The object is the
// view's child, so the view deletes it.
DraggableFile::DraggableFile(QWidget* view) : QObject(view), view_(view) {
    view->installEventFilter(this);
}

void DraggableFile::setFile(const std::optional<QUrl>& fileUrl, const QString& help) {
    fileUrl_ = fileUrl;
    help_ = help;
    view_->setToolTip(fileUrl ? help : QString());
}

QMimeData* DraggableFile::mimeDataFor(const QUrl& fileUrl) {
    auto* data = new QMimeData;
    if (fileUrl.isLocalFile() && QFileInfo(fileUrl.toLocalFile()).isReadable())
        data->setUrls({fileUrl});
    return data;
}

bool DraggableFile::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (fileUrl_ && press->button() == Qt::LeftButton)
                pressedAt_ = press->position().toPoint();
            break;
        }
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            // The distance is the sum of both axes: with a drag distance of 10, a move of 6 across
            // and 4 down starts a drag, 6 and 3 does not.
            if (!fileUrl_ || !pressedAt_ || !(move->buttons() & Qt::LeftButton) ||
                (move->position().toPoint() - *pressedAt_).manhattanLength() <
                    QApplication::startDragDistance())
                break;
            // Cleared before exec(), which blocks until the drop and may take the release with it;
            // a leftover position would let a later move start a second drag.
            pressedAt_.reset();
            auto* drag = new QDrag(view_);
            drag->setMimeData(mimeDataFor(*fileUrl_));
            // Copy, never move: the file stays where it is for the next drag.
            drag->exec(Qt::CopyAction, Qt::CopyAction);
            return true;
        }
        case QEvent::MouseButtonRelease:
            pressedAt_.reset();
            break;
        default:
            break;
    }
    return false;
}

}  // namespace velmo::views::kit
