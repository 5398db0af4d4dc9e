#pragma once

// Lets the user drag a file out of the application from a view (a row, a waveform): pressing and moving past
// the platform's drag distance starts a drag that carries the file's URL, which file managers and audio
// applications take as the file itself. The file is not moved or deleted by the drop. While a file is offered
// the view shows the help text on hover; without one the view neither drags nor shows help.
//
// Thread: GUI.

#include <QObject>
#include <QPoint>
#include <QUrl>

#include <optional>

class QMimeData;
class QWidget;

namespace velmo::views::kit {

class DraggableFile : public QObject {
    Q_OBJECT

public:
    // Follows `view`'s mouse events for the rest of its life.
    explicit DraggableFile(QWidget* view);

    // The file offered now (none while the caller has none) and its hover help.
    void setFile(const std::optional<QUrl>& fileUrl, const QString& help);

    // What a drag of `fileUrl` carries: its URL when the file can be read, else nothing (the drag still
    // starts).
    static QMimeData* mimeDataFor(const QUrl& fileUrl);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* view_;
    std::optional<QUrl> fileUrl_;
    QString help_;
    std::optional<QPoint> pressedAt_;
};

}  // namespace velmo::views::kit
