#pragma once

// One choice of a studio radio group: a round mark (a hairline ring; the accent colour with a white centre
// when chosen), the title in Space Grotesk Regular 13 and an optional caption below it in the secondary
// colour that wraps under the title. The whole row is the click target; a disabled row ignores the pointer
// and is drawn faded. The row is controlled: it shows the choice its owner sets and reports clicks.
//
// Thread: GUI.

#include <QAbstractButton>

#include <optional>

namespace velmo::views::kit {

class StudioRadioButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit StudioRadioButton(const QString& title, QWidget* parent = nullptr);

    void setChosen(bool chosen);
    bool isChosen() const { return chosen_; }
    void setCaption(const std::optional<QString>& caption);
    const std::optional<QString>& caption() const { return caption_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The width the edit popovers give a row, for the size hint before the row is laid out.
    static constexpr int kPreferredWidth = 276;

    QRect captionRect(int width) const;

    bool chosen_ = false;
    std::optional<QString> caption_;
};

}  // namespace velmo::views::kit
